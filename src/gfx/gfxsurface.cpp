#include <ravoved/gfx/gfxsurface.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace Mivo {

namespace {

constexpr std::size_t grayBytes = 1;
constexpr std::size_t rgb16Bytes = 2;
constexpr std::size_t rgb24Bytes = 3;
constexpr std::size_t argb32Bytes = 4;
constexpr std::uint32_t opaque = 0xFF000000u;
constexpr std::uint32_t colorBits = 0x00FFFFFFu;

// Pixels are numbers in the machine's byte order; memcpy reads and writes them at any alignment
// and compiles to plain loads and stores that the vectoriser can widen.
inline std::uint32_t load32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store32(unsigned char* p, std::uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline std::uint16_t load16(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store16(unsigned char* p, std::uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline std::uint32_t rgb16ToArgb32(std::uint32_t p) {
    const std::uint32_t red = (p >> 11) << 3;
    const std::uint32_t green = ((p >> 5) & 0x3F) << 2;
    const std::uint32_t blue = (p & 0x1F) << 3;
    return opaque | red << 16 | green << 8 | blue;
}

// 0xRRGGBB (alpha above it ignored) to 5-6-5: the top 5, 6 and 5 bits of red, green, blue.
inline std::uint16_t toRgb16(std::uint32_t rgb) {
    return static_cast<std::uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) |
                                      ((rgb >> 3) & 0x001F));
}

inline std::uint32_t swapRedBlue(std::uint32_t p) {
    return (p & 0xFF00FF00u) | ((p & 0xFF) << 16) | ((p >> 16) & 0xFF);
}

// Runs step(i) for the pixels 0 to count - 1. Whole blocks of a fixed length come first: with a
// trip count it knows, the compiler vectorises them even at -O2; the rest goes one by one.
template <typename Step>
inline void forEachPixel(std::size_t count, Step step) {
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= count; i += block) {
        for (std::size_t j = 0; j < block; ++j) {
            step(i + j);
        }
    }
    for (; i < count; ++i) {
        step(i);
    }
}

// The same for a conversion from one buffer into another; the blocks are spelt out here so
// that the compiler sees the two buffers as distinct.
template <std::size_t inBytes, std::size_t outBytes, typename Convert>
void convertPixels(const unsigned char* __restrict in, unsigned char* __restrict out,
                   std::size_t count, Convert convert) {
    constexpr std::size_t block = 64;
    std::size_t i = 0;
    for (; i + block <= count; i += block) {
        for (std::size_t j = i; j < i + block; ++j) {
            convert(in + j * inBytes, out + j * outBytes);
        }
    }
    for (; i < count; ++i) {
        convert(in + i * inBytes, out + i * outBytes);
    }
}

// The buffer handover of the routines that change the pixel size: a new array for the whole
// pixels of the input, filled, then the old array released and the caller's pointer replaced.
template <std::size_t inBytes, std::size_t outBytes, typename Convert>
void convertIntoNewBuffer(unsigned char** data, unsigned int size, Convert convert) {
    const std::size_t count = size / inBytes;
    unsigned char* converted = new unsigned char[count * outBytes];
    if (*data != nullptr) {
        convertPixels<inBytes, outBytes>(*data, converted, count, convert);
        delete[] * data;
    }
    *data = converted;
}

// A 24-bit pixel as the number 0xRRGGBB, read byte by byte.
inline std::uint32_t load24(const unsigned char* p) {
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]};
}

// RGB24 input read as 0xRRGGBB numbers. On little-endian machines one 32-bit load takes a pixel
// and the first byte of the next, which is masked off; the last pixel, which has no next byte
// inside the buffer, is read byte by byte.
template <std::size_t outBytes, typename Convert>
void convertRgb24IntoNewBuffer(unsigned char** data, unsigned int size, Convert convert) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::size_t count = size / rgb24Bytes;
        unsigned char* converted = new unsigned char[count * outBytes];
        if (*data != nullptr && count > 0) {
            convertPixels<rgb24Bytes, outBytes>(
                *data, converted, count - 1,
                [convert](const unsigned char* in, unsigned char* out) {
                    convert(load32(in) & colorBits, out);
                });
            const std::size_t last = count - 1;
            convert(load24(*data + last * rgb24Bytes), converted + last * outBytes);
        }
        delete[] * data;
        *data = converted;
    } else {
        convertIntoNewBuffer<rgb24Bytes, outBytes>(
            data, size,
            [convert](const unsigned char* in, unsigned char* out) { convert(load24(in), out); });
    }
}

}  // namespace

void GfxSurface::convertRGB24toARGB32(unsigned char** data, unsigned int size) {
    convertRgb24IntoNewBuffer<argb32Bytes>(
        data, size, [](std::uint32_t rgb, unsigned char* out) { store32(out, opaque | rgb); });
}

void GfxSurface::convertRGB16toARGB32(unsigned char** data, unsigned int size) {
    convertIntoNewBuffer<rgb16Bytes, argb32Bytes>(data, size,
                                                  [](const unsigned char* in, unsigned char* out) {
                                                      store32(out, rgb16ToArgb32(load16(in)));
                                                  });
}

void GfxSurface::convertGRAYSCALE8toARGB32(unsigned char** data, unsigned int size) {
    convertIntoNewBuffer<grayBytes, argb32Bytes>(data, size,
                                                 [](const unsigned char* in, unsigned char* out) {
                                                     const std::uint32_t g = in[0];
                                                     store32(out, opaque | g << 16 | g << 8 | g);
                                                 });
}

void GfxSurface::convertRGB24toRGB16(unsigned char** data, unsigned int size) {
    convertRgb24IntoNewBuffer<rgb16Bytes>(
        data, size, [](std::uint32_t rgb, unsigned char* out) { store16(out, toRgb16(rgb)); });
}

void GfxSurface::convertARGB32toRGB16(unsigned char** data, unsigned int size) {
    convertIntoNewBuffer<argb32Bytes, rgb16Bytes>(
        data, size,
        [](const unsigned char* in, unsigned char* out) { store16(out, toRgb16(load32(in))); });
}

void GfxSurface::convertARGB32toABGR32(unsigned char* data, unsigned int size) {
    forEachPixel(size / argb32Bytes, [=](std::size_t i) {
        unsigned char* pixel = data + i * argb32Bytes;
        store32(pixel, swapRedBlue(load32(pixel)));
    });
}

void GfxSurface::convertColorKeyToAlphaChannel(unsigned char* data, unsigned int size,
                                               unsigned int colorKey) {
    const std::uint32_t key = colorKey & colorBits;
    forEachPixel(size / argb32Bytes, [=](std::size_t i) {
        unsigned char* pixel = data + i * argb32Bytes;
        const std::uint32_t p = load32(pixel);
        store32(pixel, (p & colorBits) == key ? p & colorBits : p);
    });
}

}  // namespace Mivo
