/*
 * Writes 0xAARRGGBB pixels to 8-bit PNG files through libpng, either as RGBA or with a palette.
 * Both entry points check the pixel count against the size, turn the pixels into bytes in file
 * order and hand them to one shared row writer. Failure is reported by a false result, and a
 * rejected size or too many colours is noticed before the file is opened.
 */
#include "pngfile.h"

#include <cstdio>
#include <map>
#include <memory>

#include <png.h>

namespace Examples {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Shifts make the order R, G, B, A on any machine, whatever its byte order: 0x80FF2010 becomes FF
// 20 10 80.
std::vector<unsigned char> rgbaRows(const std::vector<std::uint32_t>& pixels) {
    std::vector<unsigned char> bytes;
    bytes.reserve(pixels.size() * 4);
    for (std::uint32_t pixel : pixels) {
        bytes.push_back(static_cast<unsigned char>(pixel >> 16));
        bytes.push_back(static_cast<unsigned char>(pixel >> 8));
        bytes.push_back(static_cast<unsigned char>(pixel));
        bytes.push_back(static_cast<unsigned char>(pixel >> 24));
    }
    return bytes;
}

// One palette index per pixel, and the palette; empty indices for more than 256 colours.
std::vector<unsigned char> paletteIndices(const std::vector<std::uint32_t>& pixels,
                                          std::vector<png_color>& palette) {
    constexpr std::size_t paletteCapacity = 256;
    std::map<std::uint32_t, unsigned char> index_of;
    std::vector<unsigned char> indices;
    indices.reserve(pixels.size());
    for (std::uint32_t pixel : pixels) {
        // Alpha is dropped, so pixels that differ only in alpha share one palette entry.
        const std::uint32_t rgb = pixel & 0xFFFFFFu;
        auto found = index_of.find(rgb);
        if (found == index_of.end()) {
            // Tested before adding, so 256 colours still fit and the indices 0 to 255 fit a byte;
            // the 257th colour gives up.
            if (palette.size() == paletteCapacity) {
                return {};
            }
            // The new index is the palette's size before the colour is appended, so this must come
            // before push_back.
            found = index_of.emplace(rgb, static_cast<unsigned char>(palette.size())).first;
            palette.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                               static_cast<png_byte>(rgb)});
        }
        indices.push_back(found->second);
    }
    return indices;
}

// Writes rows of the given colour type and bytes per pixel; a palette for palette files.
bool writeRows(const std::string& fileName, std::vector<unsigned char>& bytes, int width,
               int height, int colorType, int bytesPerPixel,
               const std::vector<png_color>* palette) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "wb"));
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is null if either structure could not be made; the destroy call accepts a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The rows only point into bytes, which has to stay alive and unmoved until the image is
        // written.
        rows[static_cast<std::size_t>(y)] =
            bytes.data() + static_cast<std::size_t>(y) * width * bytesPerPixel;
    }
    // libpng reports errors by longjmp: nothing with a destructor may be created below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
        png_set_PLTE(png, info, palette->data(), static_cast<int>(palette->size()));
    }
    png_set_rows(png, info, rows.data());
    // Writes the header, palette, rows and end in one go, from what was stored in info above.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // The closer ignores the result of fclose, so flushing here is what brings a late write error,
    // such as a full disk, to the caller.
    return std::fflush(file.get()) == 0;
}

bool validSize(const std::vector<std::uint32_t>& pixels, int width, int height) {
    // The signs are tested first, because a negative size would become huge in the cast.
    // Multiplying as size_t avoids overflow of int.
    return width > 0 && height > 0 &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

bool writePalettePng(const std::string& fileName, const std::vector<std::uint32_t>& pixels,
                     int width, int height) {
    std::vector<png_color> palette;
    std::vector<unsigned char> indices = validSize(pixels, width, height)
                                             ? paletteIndices(pixels, palette)
                                             : std::vector<unsigned char>();
    // A valid size has at least one pixel, so empty indices can only mean a rejected size or too
    // many colours.
    return !indices.empty() &&
           writeRows(fileName, indices, width, height, PNG_COLOR_TYPE_PALETTE, 1, &palette);
}

bool writePng(const std::string& fileName, const std::vector<std::uint32_t>& pixels, int width,
              int height) {
    if (!validSize(pixels, width, height)) {
        return false;
    }
    std::vector<unsigned char> bytes = rgbaRows(pixels);
    return writeRows(fileName, bytes, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 4, nullptr);
}

}  // namespace Examples
