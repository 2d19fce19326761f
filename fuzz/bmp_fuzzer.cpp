// Fuzzed bytes as a file for the Bmp decoder, and the same file loaded into a surface through
// the decoder registry: both accept the same files, and the surface holds the decoded pixels.
// Needs an X display.
#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/gfx/glgfxdevice.h>

#include "imagefuzzing.h"

namespace {

using Mivo::Fuzzing::require;

// Surfaces are loaded only up to this size: the upload builds every mipmap level.
constexpr int surfaceSideLimit = 1024;

void compareWithSurface(const char* path, Mivo::Fuzzing::Decoded decoded,
                        const Mivo::Fuzzing::ArgbImage& image) {
    Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
    Mivo::GfxSurface* surface = device->createSurface();
    require(surface != nullptr, "a surface");
    const bool loaded = surface->loadFile(path);
    require(loaded == (decoded == Mivo::Fuzzing::Decoded::image),
            "the surface loads exactly what the decoder decodes");
    if (loaded) {
        require(surface->getWidth() == image.width && surface->getHeight() == image.height,
                "the surface has the decoded size");
        std::vector<unsigned int> pixels(image.pixels.size());
        surface->getPixels(0, 0, image.width - 1, image.height - 1, pixels.data(),
                           Mivo::MIVO_BITMAP_ARGB32);
        require(std::memcmp(pixels.data(), image.pixels.data(), pixels.size() * 4) == 0,
                "the surface holds the decoded pixels");
    }
    device->destroySurface(surface);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
    require(device->initialize(), "the graphics device starts (is DISPLAY set?)");
    require(device->setScreenMode(64, 64, 32, false), "a window opens");
    // The surface reads files through the registry: only the decoder under test is in it.
    Mivo::Decoder::unregisterAllDecoders();
    Mivo::Decoder::registerDecoder(new Mivo::BmpDecoder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Mivo::BmpDecoder prototype;
    static Mivo::Fuzzing::ScratchFile file;
    const char* path = file.write(data, size);
    Mivo::Fuzzing::ArgbImage image;
    const Mivo::Fuzzing::Decoded decoded = Mivo::Fuzzing::decodeToArgb(prototype, path, image);
    if (decoded == Mivo::Fuzzing::Decoded::refused ||
        (decoded == Mivo::Fuzzing::Decoded::image && image.width <= surfaceSideLimit &&
         image.height <= surfaceSideLimit)) {
        compareWithSurface(path, decoded, image);
    }
    return 0;
}
