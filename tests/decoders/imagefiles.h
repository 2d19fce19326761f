#pragma once

// Image files that the tests write themselves: BMP files byte by byte, PNG files with libpng.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/tempdir.h"

namespace Mivo::Testing {

using Bytes = std::vector<std::uint8_t>;

inline void writeFile(const std::string& path, const Bytes& bytes) {
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
        }
        std::fclose(file);
    }
}

inline Bytes readFile(const std::string& path) {
    Bytes bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
        std::fclose(file);
    }
    return bytes;
}

inline void putU16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint32_t getU32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// What goes into a BMP file. The stored pixel array is given as it lies in the file (rows with
// their padding, in stored order); the header's offset points right behind the info header and
// the palette unless pixelOffset says otherwise.
struct BmpLayout {
    int width = 1;
    int height = 1;  // as stored: negative for top-down files
    int bits = 24;
    std::uint32_t compression = 0;
    // Bytes of info header written; more than 40 are zeros. 12 writes the OS/2 1.x core header
    // (16-bit sides, depth at its own offsets), 16 to 39 the first bytes of the 40-byte one.
    std::uint32_t infoSize = 40;
    Bytes palette = {};  // B, G, R, reserved per entry (B, G, R for the core header)
    std::uint32_t coloursUsed = 0;
    // Bit-field masks from offset 54: inside an info header of more than 40 bytes, else
    // between the header and the palette.
    std::vector<std::uint32_t> masks = {};
    long pixelOffset = -1;  // -1: right after the headers and the palette
    Bytes pixels = {};
};

namespace Detail {

// The 40-byte layout cut to a shorter info header.
inline void shortenInfoHeader(Bytes& bytes, const BmpLayout& layout) {
    if (layout.infoSize == 12) {
        putU16(bytes, 18, static_cast<std::uint32_t>(layout.width));
        putU16(bytes, 20, static_cast<std::uint32_t>(layout.height));
        putU16(bytes, 22, 1);
        putU16(bytes, 24, static_cast<std::uint32_t>(layout.bits));
    }
    bytes.resize(14 + layout.infoSize);
}

}  // namespace Detail

inline Bytes bmpFile(const BmpLayout& layout) {
    const std::size_t infoSize = layout.infoSize < 40 ? 40 : layout.infoSize;
    const std::size_t maskBytes = 4 * layout.masks.size();
    std::size_t headerBytes = std::max(14 + infoSize, 54 + maskBytes);
    Bytes bytes(headerBytes, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    if (layout.infoSize < 40) {
        headerBytes = 14 + layout.infoSize;
    }
    const std::size_t natural = headerBytes + layout.palette.size();
    const std::uint32_t offset = layout.pixelOffset < 0
                                     ? static_cast<std::uint32_t>(natural)
                                     : static_cast<std::uint32_t>(layout.pixelOffset);
    putU32(bytes, 2, static_cast<std::uint32_t>(natural + layout.pixels.size()));
    putU32(bytes, 10, offset);
    putU32(bytes, 14, layout.infoSize);
    putU32(bytes, 18, static_cast<std::uint32_t>(layout.width));
    putU32(bytes, 22, static_cast<std::uint32_t>(layout.height));
    putU16(bytes, 26, 1);
    putU16(bytes, 28, static_cast<std::uint32_t>(layout.bits));
    putU32(bytes, 30, layout.compression);
    putU32(bytes, 34, static_cast<std::uint32_t>(layout.pixels.size()));
    putU32(bytes, 46, layout.coloursUsed);
    for (std::size_t i = 0; i < layout.masks.size(); ++i) {
        putU32(bytes, 54 + 4 * i, layout.masks[i]);
    }
    if (layout.infoSize < 40) {
        Detail::shortenInfoHeader(bytes, layout);
    }
    bytes.insert(bytes.end(), layout.palette.begin(), layout.palette.end());
    if (offset > bytes.size() && layout.pixelOffset >= 0) {
        bytes.resize(offset, 0);
    }
    bytes.insert(bytes.end(), layout.pixels.begin(), layout.pixels.end());
    return bytes;
}

// A stored pixel array: rows of width x bits / 8 bytes counting up from first, each padded
// with 0xEE bytes to a multiple of 4 (so padding that leaks into the output shows).
inline Bytes storedRows(int width, int rows, int bits, std::uint8_t first = 1) {
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) / 8;
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    Bytes bytes;
    std::uint8_t value = first;
    for (int row = 0; row < rows; ++row) {
        for (std::size_t i = 0; i < rowBytes; ++i) {
            bytes.push_back(value++);
        }
        bytes.insert(bytes.end(), stride - rowBytes, 0xEE);
    }
    return bytes;
}

struct PngLayout {
    int width = 1;
    int height = 1;
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    // Rows top first, channels in the file's order (R, G, B, A), samples of less than 8 bits
    // packed as the file packs them, 16-bit samples high byte first; no row padding.
    Bytes samples = {};
    std::vector<png_color> palette = {{0, 0, 0}, {255, 255, 255}};  // palette files only
    Bytes paletteAlpha = {};         // a transparency chunk for the first entries of the palette
    bool transparentColour = false;  // a transparency chunk naming the colour below
    png_color_16 transparent = {};   // gray, or red, green and blue, in the file's bit depth
    double gamma = 0.0;              // a gamma chunk with this value; 0: none
    bool srgb = false;               // an sRGB chunk
};

namespace Detail {

inline bool writePngRows(png_structp png, png_infop info, std::FILE* file, const PngLayout& layout,
                         std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette = layout.palette;
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!layout.paletteAlpha.empty() || layout.transparentColour) {
        Bytes alpha = layout.paletteAlpha;
        png_color_16 colour = layout.transparent;
        png_set_tRNS(png, info, alpha.empty() ? nullptr : alpha.data(),
                     static_cast<int>(alpha.size()), layout.transparentColour ? &colour : nullptr);
    }
    if (layout.gamma > 0.0) {
        png_set_gAMA(png, info, layout.gamma);
    }
    if (layout.srgb) {
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace Detail

// Writes the PNG file; false if libpng refused.
inline bool writePng(const std::string& path, const PngLayout& layout) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const std::size_t rowBytes = layout.samples.size() / static_cast<std::size_t>(layout.height);
    Bytes samples = layout.samples;
    std::vector<png_bytep> rows;
    for (int y = 0; y < layout.height; ++y) {
        rows.push_back(samples.data() + static_cast<std::size_t>(y) * rowBytes);
    }
    const bool ok = Detail::writePngRows(png, info, file, layout, rows);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

// The image as libpng's simplified reader delivers it: 8-bit RGBA, R first; empty if refused.
// It applies gamma, so only files without a gamma chunk (16-bit ones tagged sRGB, which it
// otherwise takes as linear) give the file's own samples.
inline Bytes libpngRgba(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    return rgba;
}

// Samples counting up from first, for width x height pixels of the given channel count.
inline Bytes countingSamples(int width, int height, int channels, std::uint8_t first = 1) {
    Bytes bytes(static_cast<std::size_t>(width * height * channels));
    std::uint8_t value = first;
    for (auto& b : bytes) {
        b = value++;
    }
    return bytes;
}

}  // namespace Mivo::Testing
