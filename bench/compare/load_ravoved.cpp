// A 1024 x 1024 RGBA PNG into a mipmapped texture through the library's surface.

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include <ravoved/gfx/glgfxdevice.h>

#include "pngfile.h"
#include "renderer.h"
#include "workload.h"

namespace {

// Times the library's own way from a PNG file to a texture. main opens the screen on the shared
// device, then measureLoads calls loadOnce, which creates, fills and destroys one surface per
// call. The screen mode must be set first, as the loads need a current context.
Mivo::GlGfxDevice& device = *Mivo::GlGfxDevice::getInstance();

bool loadOnce() {
    Mivo::GfxSurface* surface = device.createSurface();
    const bool loaded = surface != nullptr && surface->loadFile(Compare::imagePath());
    // Waits for the GL work of this load, so that it is not charged to the next.
    glFinish();
    device.destroySurface(surface);
    return loaded;
}

void BM_RavovedLoad(benchmark::State& state) {
    Compare::measureLoads(state, loadOnce);
}
BENCHMARK(BM_RavovedLoad)->Apply(Compare::loadSettings);

}  // namespace

int main(int argc, char** argv) {
    if (!device.setScreenMode(Compare::screenWidth, Compare::screenHeight, 24, false)) {
        std::fprintf(stderr, "load_ravoved: no window (is DISPLAY set?)\n");
        return 1;
    }
    Compare::runBenchmarks(argc, argv);
    device.deinitialize();
    return 0;
}
