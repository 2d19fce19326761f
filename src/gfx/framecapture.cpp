/*
 * Copies pixels from the GL back buffer into top-down 0xAARRGGBB numbers and can write the whole
 * frame out as BMP or PNG. Both savers take the full-frame read, which is a rectangle read with
 * the outermost corners; that one checks and orders the corners before the GL call. An empty
 * vector means nothing could be read, and the savers turn it into false. A GL context must be
 * current on the calling thread.
 */
#include <ravoved/gfx/framecapture.h>

#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/gfx/glgfxdevice.h>

#include "gfx/engine/pixeltransfer.h"

namespace Mivo {

namespace {

constexpr int rgbBytes = 3;

// Lets unique_ptr close the file if writePng is left early, for instance by an exception from a
// vector allocation.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool isOnScreen(int x, int y, int width, int height) {
    return x >= 0 && y >= 0 && x < width && y < height;
}

// One glReadPixels of the rectangle, rows from the bottom as GL counts them, turned upright.
// Blue, green, red, alpha bytes, as the frame buffer holds them, are the 0xAARRGGBB numbers
// getPixel builds from the same pixel (the formats are defined little-endian).
std::vector<std::uint32_t> readRows(int x, int glRow, int width, int height) {
    const std::size_t rowPixels = static_cast<std::size_t>(width);
    std::vector<std::uint32_t> pixels(rowPixels * static_cast<std::size_t>(height));
    {
        // Must be set up before the read: its plain packing puts rows of 4-byte pixels end to end,
        // which is the layout the vector is sized for.
        const PixelTransferScope scope;
        glReadBuffer(GL_BACK);
        glReadPixels(x, glRow, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // GL counts rows from the bottom.
    for (std::size_t top = 0, bottom = static_cast<std::size_t>(height) - 1; top < bottom;
         ++top, --bottom) {
        // Swaps whole rows from the outside in: with height 5, rows 0 and 4, then 1 and 3, while
        // row 2 stays. The height must be at least 1, or the bottom index would wrap around;
        // readRectangle sees to that.
        std::swap_ranges(pixels.begin() + static_cast<long>(top * rowPixels),
                         pixels.begin() + static_cast<long>((top + 1) * rowPixels),
                         pixels.begin() + static_cast<long>(bottom * rowPixels));
    }
    return pixels;
}

// The frame as RGB rows for libpng, red first.
std::vector<png_byte> rgbRows(const std::vector<std::uint32_t>& pixels) {
    std::vector<png_byte> rgb(pixels.size() * rgbBytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The casts keep the low byte, so 0xFF102030 becomes 0x10, 0x20, 0x30 and the alpha is
        // dropped.
        rgb[i * rgbBytes] = static_cast<png_byte>(pixels[i] >> 16);
        rgb[i * rgbBytes + 1] = static_cast<png_byte>(pixels[i] >> 8);
        rgb[i * rgbBytes + 2] = static_cast<png_byte>(pixels[i]);
    }
    return rgb;
}

// libpng reports errors by a jump back here, where no object with a destructor is skipped.
bool writePngRows(png_structp png, png_infop info, std::FILE* file, int width, int height,
                  png_bytepp rows) {
    // The direct call returns 0; a libpng error in a call below comes back here with another
    // value. Cleanup is left to writePng, which owns the structs and the file.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

bool writePng(const char* fileName, const std::vector<std::uint32_t>& pixels, int width,
              int height) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName, "wb"));
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    std::vector<png_byte> rgb = rgbRows(pixels);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        // These pointers reach into rgb, so it must neither be resized nor destroyed before the
        // write ends. Both vectors live here because a jump out of libpng must not skip their
        // destructors.
        rows[y] = rgb.data() + y * static_cast<std::size_t>(width) * rgbBytes;
    }
    const bool written =
        info != nullptr && writePngRows(png, info, file.get(), width, height, rows.data());
    // Reached after success and failure alike; libpng accepts null structs here.
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only now. It comes first in the
    // condition so the file is closed even when writing failed, and release keeps the deleter from
    // closing it twice.
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace

std::vector<std::uint32_t> FrameCapture::readFrame() {
    GlGfxDevice* device = GlGfxDevice::getInstance();
    // Corners are inclusive: a 640 x 480 mode reads (0, 0) to (639, 479).
    return readRectangle(0, 0, device->getScreenModeWidth() - 1, device->getScreenModeHeight() - 1);
}

std::vector<std::uint32_t> FrameCapture::readRectangle(int x1, int y1, int x2, int y2) {
    GlGfxDevice* device = GlGfxDevice::getInstance();
    const int screenWidth = device->getScreenModeWidth();
    const int screenHeight = device->getScreenModeHeight();
    if (device->getWindow() == nullptr || !isOnScreen(x1, y1, screenWidth, screenHeight) ||
        !isOnScreen(x2, y2, screenWidth, screenHeight)) {
        return {};
    }
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    // The lowest screen row is the first GL row: on a 480-row screen, y 10 to 19 starts at GL row
    // 480 - 1 - 19 = 460 and spans 10 rows.
    return readRows(x1, screenHeight - 1 - y2, x2 - x1 + 1, y2 - y1 + 1);
}

bool FrameCapture::saveBmp(const char* fileName) {
    const std::vector<std::uint32_t> pixels = readFrame();
    GlGfxDevice* device = GlGfxDevice::getInstance();
    return fileName != nullptr && !pixels.empty() &&
           BmpDecoder::writeARGB32ToBmp(fileName, reinterpret_cast<const char*>(pixels.data()),
                                        device->getScreenModeWidth(),
                                        device->getScreenModeHeight());
}

bool FrameCapture::savePng(const char* fileName) {
    const std::vector<std::uint32_t> pixels = readFrame();
    GlGfxDevice* device = GlGfxDevice::getInstance();
    return fileName != nullptr && !pixels.empty() &&
           writePng(fileName, pixels, device->getScreenModeWidth(), device->getScreenModeHeight());
}

}  // namespace Mivo
