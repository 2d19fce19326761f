// Reading a 640 x 480 frame: one FrameCapture::readFrame call against the 307200 getPixel
// calls a game needed before it. Needs an X display.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <ravoved/gfx/framecapture.h>
#include <ravoved/gfx/glgfxdevice.h>

namespace {

constexpr int width = 640;
constexpr int height = 480;

// The device with a window showing a drawn frame, opened once for the whole run.
bool frameShown() {
    static const bool shown = [] {
        Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
        if (!device->setScreenMode(width, height, 24, false)) {
            return false;
        }
        device->clear(0x203040);
        device->solidBox(100, 100, 400, 300, 0xFF8020, 1.0f);
        device->flushCommandBuffer();
        return true;
    }();
    return shown;
}

void BM_FrameInOneCall(benchmark::State& state) {
    if (!frameShown()) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        std::vector<std::uint32_t> frame = Mivo::FrameCapture::readFrame();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_FrameInOneCall)->Unit(benchmark::kMillisecond);

void BM_FramePixelByPixel(benchmark::State& state) {
    if (!frameShown()) {
        state.SkipWithError("no display");
        return;
    }
    Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
    for (auto _ : state) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                frame[static_cast<std::size_t>(y) * width + x] = device->getPixel(x, y);
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_FramePixelByPixel)->Unit(benchmark::kMillisecond);

}  // namespace
