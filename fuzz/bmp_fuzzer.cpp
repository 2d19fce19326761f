// Fuzzed bytes as a file for the Bmp decoder, and the same file loaded into a surface through
// the decoder registry: both accept the same files, and the surface holds the decoded pixels.
// Files declaring a side the GL cannot hold reach the surface too, which must refuse them from
// the header. Needs an X display.
#include <GL/gl.h>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/gfx/glgfxdevice.h>

#include "imagefuzzing.h"

namespace {

using Mivo::Fuzzing::require;

// Surfaces are loaded only up to this size: the upload builds every mipmap level.
constexpr int surfaceSideLimit = 1024;
GLint max_texture_side = 0;

// A side above the GL's limit once padded to a power of two (the padded side is at most twice
// the image's): the surface refuses such a file before decoding it.
bool exceedsTexture(int side) {
    return side > max_texture_side;
}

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

// Opened with the decoder's header size only: the surface must refuse, keeping nothing.
void requireSurfaceRefuses(const char* path) {
    Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
    Mivo::GfxSurface* surface = device->createSurface();
    require(surface != nullptr, "a surface");
    require(!surface->loadFile(path), "a side beyond the texture limit is refused");
    require(!surface->isValid() && surface->getWidth() == 0, "a refused surface is empty");
    device->destroySurface(surface);
}

// The size the decoder reads from the header, without decoding the pixels.
bool declaredSize(const char* path, int& width, int& height) {
    std::unique_ptr<Mivo::Decoder> decoder(Mivo::BmpDecoder().createInstance());
    if (!decoder->openFile(path)) {
        return false;
    }
    width = decoder->getSourceInfo()->width;
    height = decoder->getSourceInfo()->height;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
    require(device->initialize(), "the graphics device starts (is DISPLAY set?)");
    require(device->setScreenMode(64, 64, 32, false), "a window opens");
    // The surface reads files through the registry: only the decoder under test is in it.
    Mivo::Decoder::unregisterAllDecoders();
    Mivo::Decoder::registerDecoder(new Mivo::BmpDecoder());
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_side);
    require(max_texture_side > 0, "the GL names its texture limit");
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
        return 0;
    }
    int width = 0;
    int height = 0;
    if (declaredSize(path, width, height) && (exceedsTexture(width) || exceedsTexture(height))) {
        requireSurfaceRefuses(path);
    }
    return 0;
}
