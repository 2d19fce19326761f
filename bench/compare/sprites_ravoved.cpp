// N alpha-blended 32 x 32 sprites per frame through the library's graphics device.

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "renderer.h"
#include "workload.h"

namespace {

// Draws the sprites with one blit each through the library's device. setUp applies the settings,
// opens the screen and loads the sprite surface, and the benchmark then clears, blits and swaps
// once per frame. The device and the sprite are shared by all of this, so setUp has to succeed
// before the benchmarks run.
Mivo::GlGfxDevice& device = *Mivo::GlGfxDevice::getInstance();
Mivo::GfxSurface* sprite = nullptr;

bool setUp(Compare::DeviceSettings settings) {
    // The settings go in before setScreenMode, since a window's depth buffer is fixed when the
    // window is created.
    device.set(Mivo::GLGFXDEVICE_ATTRIBUTE_DEPTH_BUFFER, &settings.depthBuffer);
    device.set(Mivo::GLGFXDEVICE_ATTRIBUTE_SMOOTHING, &settings.smoothing);
    device.set(Mivo::GLGFXDEVICE_ATTRIBUTE_HEAP_RETENTION, &settings.heapRetention);
    if (!device.setScreenMode(Compare::screenWidth, Compare::screenHeight, 24, false)) {
        return false;
    }
    device.disableVSynch();
    const std::vector<std::uint8_t> pixels = Compare::spritePixelsRgba();
    sprite = device.createSurface();
    // A missing surface or a failed load also returns false, and main then stops before a
    // benchmark could use the sprite.
    return sprite != nullptr &&
           sprite->loadFromMemory(pixels.data(), Compare::spriteSize, Compare::spriteSize,
                                  Mivo::MIVO_BITMAP_ABGR32);
}

void BM_RavovedSprites(benchmark::State& state) {
    const std::vector<Compare::Position> at =
        Compare::spritePositions(static_cast<int>(state.range(0)));
    Compare::measureFrames(state, [&] {
        device.clear(0);
        for (const Compare::Position& p : at) {
            device.blit(p.x, p.y, sprite, Mivo::MIVO_BLIT_MODE_ALPHA, 1.0f);
        }
        device.swapBuffers();
        // Waits for the drawing to finish, so that the frame's time includes it.
        glFinish();
    });
}
const int registered = Compare::registerSprites("BM_RavovedSprites", BM_RavovedSprites);

}  // namespace

// Given --no-depth-buffer, the device opens its window without a depth buffer; --nearest and
// --heap-retention change those device settings.
int main(int argc, char** argv) {
    if (!setUp(Compare::takeDeviceSettings(argc, argv))) {
        std::fprintf(stderr, "sprites_ravoved: no window (is DISPLAY set?)\n");
        return 1;
    }
    Compare::runBenchmarks(argc, argv);
    device.deinitialize();
    return 0;
}
