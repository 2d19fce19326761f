// 200 strings of 40 characters per frame through the library's graphics device and font.

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include <ravoved/gfx/gfxfont.h>
#include <ravoved/gfx/glgfxdevice.h>

#include "renderer.h"
#include "workload.h"

namespace {

// Times the same text frame drawn by the library itself. setUp configures the shared device, opens
// its window and loads the font; the benchmark then clears, prints each string and swaps buffers
// once per frame. The colour is packed as 0xRRGGBB, here 0xFFEE88.
constexpr int color = Compare::textRed << 16 | Compare::textGreen << 8 | Compare::textBlue;

Mivo::GlGfxDevice& device = *Mivo::GlGfxDevice::getInstance();
Mivo::GfxFont* font = nullptr;

bool setUp(Compare::DeviceSettings settings) {
    // The attributes are set before setScreenMode, because the depth buffer is chosen when the
    // window is created.
    device.set(Mivo::GLGFXDEVICE_ATTRIBUTE_DEPTH_BUFFER, &settings.depthBuffer);
    device.set(Mivo::GLGFXDEVICE_ATTRIBUTE_SMOOTHING, &settings.smoothing);
    device.set(Mivo::GLGFXDEVICE_ATTRIBUTE_HEAP_RETENTION, &settings.heapRetention);
    if (!device.setScreenMode(Compare::screenWidth, Compare::screenHeight, 24, false)) {
        return false;
    }
    // Waiting for the display's refresh would cap the measured frame rate.
    device.disableVSynch();
    font = device.createFont();
    if (font == nullptr || !font->loadFont(Compare::fontFile)) {
        return false;
    }
    font->setSize(Compare::textSize);
    return true;
}

void BM_RavovedText(benchmark::State& state) {
    const std::vector<Compare::Position> at = Compare::textPositions();
    // Converted once, outside the measured frames, so building the string isn't timed.
    const Mivo::String text(Compare::text);
    Compare::measureFrames(state, [&] {
        device.clear(0);
        for (const Compare::Position& p : at) {
            device.printAt(text, p.x, p.y, color, font, 1.0f);
        }
        device.swapBuffers();
        glFinish();
    });
}
BENCHMARK(BM_RavovedText)->Apply(Compare::frameSettings);

}  // namespace

// Given --no-depth-buffer, the device opens its window without a depth buffer; --nearest and
// --heap-retention change those device settings.
int main(int argc, char** argv) {
    // takeDeviceSettings removes its flags from argc and argv, so runBenchmarks gets only the
    // remaining arguments.
    if (!setUp(Compare::takeDeviceSettings(argc, argv))) {
        std::fprintf(stderr, "text_ravoved: no window or no font (is DISPLAY set?)\n");
        return 1;
    }
    Compare::runBenchmarks(argc, argv);
    device.deinitialize();
    return 0;
}
