// Fuzzed sizes, formats, colour keys and pixels for the surface loaders from memory, then fuzzed
// rectangles for reading and writing pixels of the loaded surface. Needs an X display.
#include <cstring>
#include <vector>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "fuzzinput.h"

namespace {

using Mivo::Fuzzing::require;

// Byte 0 is the width, 1 the height, 2 the format, 3 the flags; 4 to 7 hold the key, 8 to 11
// putRect and 12 to 15 getRect. Pixels start after them.
constexpr std::size_t headerBytes = 16;
constexpr unsigned int sideLimit = 200;  ///< widths and heights 0 to 199: padding both ways
constexpr int formatValues = 8;          ///< the five formats and three that are none

// The rectangles are signed bytes, -128 to 127, so they can start left of or above the surface or
// reach past it. putRect holds x, y, width and height; getRect holds two corners.
struct Request {
    unsigned int width;
    unsigned int height;
    Mivo::MIVO_BITMAP_FORMAT format;
    bool keyed;
    bool put;
    bool get;
    unsigned int key;
    signed char putRect[4];
    signed char getRect[4];
};

// The caller must have checked that at least headerBytes bytes are there.
Request readRequest(const std::uint8_t* data) {
    Request request{};
    // The remainder folds the byte into 0 to 199: 200 becomes 0 and 255 becomes 55.
    request.width = data[0] % sideLimit;
    request.height = data[1] % sideLimit;
    request.format = static_cast<Mivo::MIVO_BITMAP_FORMAT>(data[2] % formatValues);
    // Three independent bits: a flag byte of 5 asks for a keyed load and a read, without a write.
    request.keyed = (data[3] & 1) != 0;
    request.put = (data[3] & 2) != 0;
    request.get = (data[3] & 4) != 0;
    std::memcpy(&request.key, data + 4, sizeof request.key);
    std::memcpy(request.putRect, data + 8, 4);
    std::memcpy(request.getRect, data + 12, 4);
    return request;
}

// The pixels: the rest of the input over and over, as many bytes as the largest format needs.
std::vector<unsigned char> pixelsOf(const Request& request, const std::uint8_t* rest,
                                    std::size_t restSize) {
    std::vector<unsigned char> pixels(std::size_t{request.width} * request.height * 4);
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        // The test for an empty rest avoids a remainder by zero and gives all-zero pixels.
        // Otherwise three bytes a, b, c repeat as a b c a b c.
        pixels[index] = restSize == 0 ? 0 : rest[index % restSize];
    }
    return pixels;
}

bool isThirtyTwoBit(Mivo::MIVO_BITMAP_FORMAT format) {
    return format == Mivo::MIVO_BITMAP_ARGB32 || format == Mivo::MIVO_BITMAP_ABGR32;
}

// A plain 32-bit load reads back exactly as given, in the layout it was given.
void checkReadBack(Mivo::GfxSurface& surface, const Request& request,
                   const std::vector<unsigned char>& pixels) {
    std::vector<unsigned int> back(std::size_t{request.width} * request.height);
    // The corners are inclusive, hence the - 1: a 10 x 5 surface is read from (0, 0) to (9, 4), 50
    // pixels in all.
    surface.getPixels(0, 0, static_cast<int>(request.width) - 1,
                      static_cast<int>(request.height) - 1, back.data(), request.format);
    require(std::memcmp(back.data(), pixels.data(), back.size() * 4) == 0,
            "a 32-bit image reads back unchanged");
}

void putRectangle(Mivo::GfxSurface& surface, const Request& request) {
    const int width = request.putRect[2];
    const int height = request.putRect[3];
    // Both sides are at most 127, so the product, at most 16129, fits an int. An empty or negative
    // rectangle still gets one element, so the pointer passed is not null, while putPixels
    // receives the sizes unchanged.
    std::vector<unsigned int> pixels(width > 0 && height > 0 ? std::size_t(width * height) : 1,
                                     0x80402010u);
    surface.putPixels(request.putRect[0], request.putRect[1], width, height, pixels.data(),
                      request.format);
}

void getRectangle(Mivo::GfxSurface& surface, const Request& request) {
    const int x1 = request.getRect[0], y1 = request.getRect[1];
    const int x2 = request.getRect[2], y2 = request.getRect[3];
    // The corners may come in either order and both count: x1 = 5 and x2 = -3 give 9 columns. The
    // buffer holds the whole rectangle, even where it lies outside the surface; the largest is 256
    // x 256 pixels.
    const std::size_t columns = static_cast<std::size_t>(x1 > x2 ? x1 - x2 : x2 - x1) + 1;
    const std::size_t rows = static_cast<std::size_t>(y1 > y2 ? y1 - y2 : y2 - y1) + 1;
    std::vector<unsigned int> pixels(columns * rows);
    surface.getPixels(x1, y1, x2, y2, pixels.data(), request.format);
}

}  // namespace

// Runs once before the first input. The device and its window are then shared by all runs, while
// each run creates and destroys its own surface.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
    require(device->initialize(), "the graphics device starts (is DISPLAY set?)");
    require(device->setScreenMode(64, 64, 32, false), "a window opens");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // readRequest reads up to byte 15, so shorter inputs are skipped. Exactly 16 bytes is enough:
    // the pixels are then all zero.
    if (size < headerBytes) {
        return 0;
    }
    const Request request = readRequest(data);
    const std::vector<unsigned char> pixels =
        pixelsOf(request, data + headerBytes, size - headerBytes);
    Mivo::GlGfxDevice* device = Mivo::GlGfxDevice::getInstance();
    Mivo::GfxSurface* surface = device->createSurface();
    require(surface != nullptr, "a surface");
    const bool loaded =
        request.keyed
            ? surface->loadFromMemoryColorKeyed(pixels.data(), request.width, request.height,
                                                request.format, request.key)
            : surface->loadFromMemory(pixels.data(), request.width, request.height, request.format);
    if (loaded) {
        require(surface->isValid(), "a loaded surface is valid");
        require(surface->getWidth() == static_cast<int>(request.width) &&
                    surface->getHeight() == static_cast<int>(request.height),
                "a loaded surface has the size given");
        require(surface->getBitDepth() == 32, "a loaded surface has 32 bits per pixel");
        if (!request.keyed && isThirtyTwoBit(request.format)) {
            // This has to come before putRectangle, which may overwrite pixels that the comparison
            // expects unchanged.
            checkReadBack(*surface, request, pixels);
        }
    }
    // Outside the loaded branch on purpose of coverage: writing and reading also run on a surface
    // whose load failed. With both flags set, the read comes after the write.
    if (request.put) {
        putRectangle(*surface, request);
    }
    if (request.get) {
        getRectangle(*surface, request);
    }
    device->destroySurface(surface);
    return 0;
}
