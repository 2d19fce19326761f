// Loads one image file in a process of its own and reports what it cost, so a test can bound
// the memory and time of a single call without its own process's history in the figures.
//   image_probe decoder FILE            Decoder::getDecoder with the BMP and PNG decoders
//   image_probe surface FILE [HEADROOM] GlGfxSurface::loadFile in a hidden window; with
//                                       HEADROOM (MiB), the address space is limited to what
//                                       the process uses before the call plus that much
// Prints "result", "valid", "width", "height", "cost_kib" (peak resident memory of the call
// above the resident memory before it), "seconds", "corner" (the loaded surface's bottom-right
// pixel, 0xAARRGGBB) and one "log" line per message the call logged.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "glcontext.h"
#include "logcapture.h"

namespace {

long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// The peak from here on: the kernel resets VmHWM to the current resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void limitAddressSpace(long headroomMib) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(statusKib("VmSize") + headroomMib * 1024) * 1024;
    setrlimit(RLIMIT_AS, &limit);
}

void liftAddressSpaceLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
}

struct Outcome {
    bool result = false;
    bool valid = false;
    int width = 0;
    int height = 0;
    unsigned int corner = 0;
};

Outcome openDecoder(const char* path) {
    std::unique_ptr<Mivo::Decoder> decoder(Mivo::Decoder::getDecoder(path));
    Outcome outcome;
    outcome.result = decoder != nullptr;
    if (decoder) {
        outcome.width = decoder->getSourceInfo()->width;
        outcome.height = decoder->getSourceInfo()->height;
    }
    return outcome;
}

Outcome loadSurface(Mivo::GlGfxSurface& surface, const char* path, long headroomMib) {
    if (headroomMib > 0) {
        limitAddressSpace(headroomMib);
    }
    Outcome outcome;
    outcome.result = surface.loadFile(path);
    liftAddressSpaceLimit();
    outcome.valid = surface.isValid();
    outcome.width = surface.getWidth();
    outcome.height = surface.getHeight();
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: image_probe decoder|surface FILE [HEADROOM_MIB]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char* path = argv[2];
    const long headroom = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
    Mivo::Decoder::unregisterAllDecoders();
    Mivo::Decoder::registerDecoder(new Mivo::BmpDecoder());
    Mivo::Decoder::registerDecoder(new Mivo::PngDecoder());
    std::unique_ptr<Mivo::Testing::GlContext> context;
    if (mode == "surface") {
        context = std::make_unique<Mivo::Testing::GlContext>();
        if (!context->ok()) {
            std::fprintf(stderr, "image_probe: no GL context (is DISPLAY set?)\n");
            return 3;
        }
    }
    Mivo::GlGfxSurface surface;
    Mivo::Testing::LogCapture log;
    const long residentBefore = statusKib("VmRSS");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome = mode == "surface" ? loadSurface(surface, path, headroom) : openDecoder(path);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long cost = statusKib("VmHWM") - residentBefore;
    if (outcome.result && mode == "surface" && outcome.width > 0 && outcome.height > 0) {
        surface.getPixels(outcome.width - 1, outcome.height - 1, outcome.width - 1,
                          outcome.height - 1, &outcome.corner, Mivo::MIVO_BITMAP_ARGB32);
    }
    std::printf("result %d\nvalid %d\nwidth %d\nheight %d\ncost_kib %ld\nseconds %.3f\n"
                "corner 0x%08X\n",
                outcome.result ? 1 : 0, outcome.valid ? 1 : 0, outcome.width, outcome.height, cost,
                elapsed.count(), outcome.corner);
    for (const std::string& message : log.messages()) {
        std::printf("log %s", message.c_str());
    }
    surface.destroy();
    Mivo::Decoder::unregisterAllDecoders();
    return 0;
}
