/*
 * Tests the pixel format conversions of GfxSurface twice over: on short inputs with results
 * written out by hand, and in a sweep over pixel counts where a one-pixel formula gives the
 * expected value. Conversions to another format size take the address of a new[] array and replace
 * it with another one, which the caller then has to delete[]. The red and blue exchange and the
 * colour key change the caller's bytes in place. Sizes are passed in bytes throughout, and a
 * trailing piece of a pixel must be ignored or left as it was.
 */
#include <ravoved/gfx/glgfxsurface.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Mivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 32-bit pixel numbers as they lie in memory.
Bytes pixels32(std::initializer_list<std::uint32_t> values) {
    Bytes bytes;
    for (std::uint32_t v : values) {
        // The low byte goes first, so 0xFF302010 becomes 10 20 30 FF whatever the byte order of
        // the machine running the test.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    return bytes;
}

Bytes pixels16(std::initializer_list<std::uint16_t> values) {
    Bytes bytes;
    for (std::uint16_t v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

using Reallocating = void (GfxSurface::*)(unsigned char**, unsigned int);

// The length of input is passed as the size, and the length of expected decides how many output
// bytes are compared. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct ReallocatingCase {
    const char* name;
    Reallocating routine;
    Bytes input;
    Bytes expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure; without it
// the case would be shown as raw bytes.
void PrintTo(const ReallocatingCase& c, std::ostream* os) {
    *os << c.name;
}

class ReallocatingConversionTest : public ::testing::TestWithParam<ReallocatingCase> {};

// The routines need no texture: a surface that never made one will do.
TEST_P(ReallocatingConversionTest, ReplacesTheBufferWithTheConvertedPixels) {
    const ReallocatingCase& c = GetParam();
    GlGfxSurface surface;
    // For the sizeZero case new[] of length 0 still returns a pointer that is not null and must be
    // deleted. The copy is skipped then, because data() of an empty vector may be null, which
    // memcpy does not accept.
    auto* buffer = new unsigned char[c.input.size()];
    if (!c.input.empty()) {
        std::memcpy(buffer, c.input.data(), c.input.size());
    }
    unsigned char* const original = buffer;
    (surface.*c.routine)(&buffer, static_cast<unsigned int>(c.input.size()));
    ASSERT_NE(buffer, nullptr);
    // This can be relied on only if the new array is allocated before the old one is deleted; in
    // the other order the allocator may hand out the same address again.
    EXPECT_NE(buffer, original);  // the old array is released (the sanitizers check it)
    // The routine reports no output size, so the comparison trusts the length of expected and
    // cannot notice extra bytes written after it.
    EXPECT_EQ(Bytes(buffer, buffer + c.expected.size()), c.expected);
    delete[] buffer;
}

// The first byte of an RGB24 pixel ends up lowest, so 10 20 30 widens to 0xFF302010. Widening from
// 16 bits leaves the low bits zero: 0x0821 holds 1 in each channel and gives 0xFF080408, and white
// becomes 0xFFF8FCF8. Narrowing cuts the low bits off, so the bytes 07 03 07 turn into 0; the 0x99
// after them is a partial pixel.
INSTANTIATE_TEST_SUITE_P(
    Routines, ReallocatingConversionTest,
    ::testing::Values(ReallocatingCase{"rgb24ToArgb32",
                                       &GfxSurface::convertRGB24toARGB32,
                                       {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00},
                                       pixels32({0xFF302010, 0xFFFFFFFF, 0xFF000000})},
                      ReallocatingCase{"rgb24ToArgb32IgnoresAPartialPixel",
                                       &GfxSurface::convertRGB24toARGB32,
                                       {1, 2, 3, 4, 5, 6, 7},
                                       pixels32({0xFF030201, 0xFF060504})},
                      ReallocatingCase{"rgb16ToArgb32Extremes", &GfxSurface::convertRGB16toARGB32,
                                       pixels16({0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x0821}),
                                       pixels32({0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFFF8FCF8,
                                                 0xFF000000, 0xFF080408})},
                      ReallocatingCase{"rgb16ToArgb32IgnoresAnOddByte",
                                       &GfxSurface::convertRGB16toARGB32,
                                       {0x1F, 0x00, 0xAB},
                                       pixels32({0xFF0000F8})},
                      ReallocatingCase{"grayscaleToArgb32",
                                       &GfxSurface::convertGRAYSCALE8toARGB32,
                                       {0x00, 0x80, 0xFF},
                                       pixels32({0xFF000000, 0xFF808080, 0xFFFFFFFF})},
                      ReallocatingCase{"rgb24ToRgb16",
                                       &GfxSurface::convertRGB24toRGB16,
                                       {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                        0x00, 0x00, 0x07, 0x03, 0x07, 0x99},
                                       pixels16({0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000})},
                      ReallocatingCase{"argb32ToRgb16DropsAlpha", &GfxSurface::convertARGB32toRGB16,
                                       pixels32({0xFFFFFFFF, 0x00FF0000, 0x8000FF00, 0x120000FF}),
                                       pixels16({0xFFFF, 0xF800, 0x07E0, 0x001F})},
                      ReallocatingCase{"argb32ToRgb16IgnoresAPartialPixel",
                                       &GfxSurface::convertARGB32toRGB16,
                                       {0x00, 0x00, 0xFF, 0xFF, 0x01, 0x02},
                                       pixels16({0xF800})},
                      ReallocatingCase{"sizeZero", &GfxSurface::convertRGB24toARGB32, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// Even with nothing to convert, the caller gets an array of its own, so the pointer can be treated
// the same way after each of these calls. Deleting the null input is a no-op in C++.
TEST(ConversionBufferTest, NullInputOfSizeZeroGetsANewEmptyArray) {
    const Reallocating routines[] = {
        &GfxSurface::convertRGB24toARGB32, &GfxSurface::convertRGB16toARGB32,
        &GfxSurface::convertGRAYSCALE8toARGB32, &GfxSurface::convertRGB24toRGB16,
        &GfxSurface::convertARGB32toRGB16};
    GlGfxSurface surface;
    for (Reallocating routine : routines) {
        unsigned char* buffer = nullptr;
        (surface.*routine)(&buffer, 0);
        EXPECT_NE(buffer, nullptr);
        delete[] buffer;
    }
}

TEST(InPlaceConversionTest, ExchangingRedAndBlueIsItsOwnInverse) {
    GlGfxSurface surface;
    Bytes pixels = pixels32({0x80112233, 0x00FF00FF, 0xFF0000FF});
    pixels.push_back(0x5A);  // a partial pixel stays as it is
    pixels.push_back(0x5B);
    const Bytes original = pixels;
    // The size is 14 bytes: three pixels and two bytes left over. Alpha and green keep their
    // places, so 0x80112233 becomes 0x80332211, while 0x00FF00FF, with equal red and blue, does
    // not change.
    surface.convertARGB32toABGR32(pixels.data(), static_cast<unsigned int>(pixels.size()));
    Bytes expected = pixels32({0x80332211, 0x00FF00FF, 0xFFFF0000});
    expected.push_back(0x5A);
    expected.push_back(0x5B);
    EXPECT_EQ(pixels, expected);
    surface.convertARGB32toABGR32(pixels.data(), static_cast<unsigned int>(pixels.size()));
    EXPECT_EQ(pixels, original);
}

struct ColorKeyCase {
    const char* name;
    std::uint32_t key;
    std::uint32_t pixel;
    std::uint32_t expected;
};

void PrintTo(const ColorKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ColorKeyTest : public ::testing::TestWithParam<ColorKeyCase> {};

TEST_P(ColorKeyTest, ClearsAlphaOnlyWhereAllColourBitsMatch) {
    const ColorKeyCase& c = GetParam();
    GlGfxSurface surface;
    Bytes pixels = pixels32({c.pixel});
    // The size is in bytes, so 4 means one pixel. A match clears the top byte and leaves the
    // colour: 0x7F112233 with the key 0xAB112233 gives 0x00112233, since the top bytes of both
    // take no part in the comparison.
    surface.convertColorKeyToAlphaChannel(pixels.data(), 4, c.key);
    EXPECT_EQ(pixels, pixels32({c.expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ColorKeyTest,
    ::testing::Values(ColorKeyCase{"matchKeepsItsColour", 0x112233, 0xFF112233, 0x00112233},
                      ColorKeyCase{"topByteOfTheKeyIgnored", 0xAB112233, 0x7F112233, 0x00112233},
                      ColorKeyCase{"oneBitOffKeepsAlpha", 0x112233, 0xFF112232, 0xFF112232},
                      ColorKeyCase{"otherChannelKeepsAlpha", 0x112233, 0x80102233, 0x80102233},
                      ColorKeyCase{"alreadyTransparent", 0x112233, 0x00112233, 0x00112233},
                      ColorKeyCase{"blackKey", 0x000000, 0xFF000000, 0x00000000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(InPlaceConversionTest, ColourKeyCoversWholePixelsOnly) {
    GlGfxSurface surface;
    Bytes pixels = pixels32({0xFF000001, 0xFF000002, 0xFF000001});
    // This leftover byte equals the low byte of the key, so a routine that looked beyond the third
    // pixel would have something to match. The size passed is 13 bytes.
    pixels.push_back(0x01);
    surface.convertColorKeyToAlphaChannel(pixels.data(), static_cast<unsigned int>(pixels.size()),
                                          0x000001);
    Bytes expected = pixels32({0x00000001, 0xFF000002, 0x00000001});
    expected.push_back(0x01);
    EXPECT_EQ(pixels, expected);
}

}  // namespace
}  // namespace Mivo

namespace Mivo {
namespace {

// Each routine against its formula, pixel by pixel, on every pixel count from none through
// many whole blocks of the fast path and every remainder after them, with a partial pixel
// trailing where the input size allows one.
struct Formula {
    // One of the two routine pointers is set and the other is null, and the test chooses its call
    // by that. For the in-place routines inBytes and outBytes must be equal.
    const char* name;
    unsigned int inBytes;
    unsigned int outBytes;
    Reallocating reallocating;                                   // null for the in-place routines
    void (*inPlace)(GfxSurface&, unsigned char*, unsigned int);  // null for the others
    std::uint32_t (*pixel)(std::uint32_t in);                    // input pixel as a number
};

std::uint32_t widenRgb24(std::uint32_t p) {
    return 0xFF000000u | p;
}
std::uint32_t widenRgb16(std::uint32_t p) {
    // Each field is moved down to bit 0, widened, and then moved to its byte. For 0x8410 the
    // fields are 16, 32 and 16, which widen to 0x80 each and give 0xFF808080.
    return 0xFF000000u | (p >> 11) << 3 << 16 | ((p >> 5) & 0x3F) << 2 << 8 | (p & 0x1F) << 3;
}
std::uint32_t widenGrey(std::uint32_t g) {
    return 0xFF000000u | g << 16 | g << 8 | g;
}
std::uint32_t narrowToRgb16(std::uint32_t p) {
    // Serves both 3-byte and 4-byte input, because the masks drop whatever lies above bit 23.
    // 0x808080 gives 16 << 11 | 32 << 5 | 16 = 0x8410.
    return (((p >> 16) & 0xFF) >> 3) << 11 | (((p >> 8) & 0xFF) >> 2) << 5 | ((p & 0xFF) >> 3);
}
std::uint32_t swapRedAndBlue(std::uint32_t p) {
    return (p & 0xFF00FF00u) | (p & 0xFF) << 16 | ((p >> 16) & 0xFF);
}
// The top byte has to stay zero: keyToAlpha compares this number with a pixel whose top byte is
// masked off, so anything else there would never match.
constexpr std::uint32_t block_test_key = 0x00A0B0C0;
std::uint32_t keyToAlpha(std::uint32_t p) {
    return (p & 0x00FFFFFFu) == block_test_key ? p & 0x00FFFFFFu : p;
}

std::uint32_t readPixel(const unsigned char* bytes, unsigned int size) {
    std::uint32_t value = 0;
    for (unsigned int b = 0; b < size; ++b) {
        // Puts the bytes together low byte first, the inverse of pixels32. The result has 32 bits,
        // so size may be at most 4.
        value |= static_cast<std::uint32_t>(bytes[b]) << (8 * b);
    }
    return value;
}

// Varied bytes with the key colour sprinkled in, so that the key routine meets matches.
Bytes varied(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        // A linear congruential step that wraps at 32 bits, so a seed gives the same bytes on each
        // run. The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<std::uint8_t>(state >> 24);
    }
    // Marks one 4-byte pixel in seven. Copying three bytes leaves the fourth varied, so matching
    // pixels meet different alpha values. The copy takes the key's low bytes, as the formula
    // expects, on a little-endian machine.
    for (std::size_t i = 0; i + 4 <= size; i += 4 * 7) {
        std::memcpy(&bytes[i], &block_test_key, 3);
    }
    return bytes;
}

void PrintTo(const Formula& f, std::ostream* os) {
    *os << f.name;
}

class FormulaTest : public ::testing::TestWithParam<Formula> {};

TEST_P(FormulaTest, EveryPixelCountGivesTheFormulaForEveryPixel) {
    const Formula& f = GetParam();
    constexpr unsigned int last_count = 1199;
    GlGfxSurface surface;
    for (unsigned int count = 0; count <= last_count; ++count) {
        // The leftover length runs through the possible remainders as count grows. For 3-byte
        // pixels a count of 5 gives 15 + 2 = 17 bytes; for 1-byte pixels the remainder is 0.
        const unsigned int size = count * f.inBytes + (count % f.inBytes);  // a partial pixel
        const Bytes input = varied(size, count + 1);
        auto* buffer = new unsigned char[size == 0 ? 1 : size];
        if (!input.empty()) {
            std::memcpy(buffer, input.data(), input.size());
        }
        if (f.reallocating != nullptr) {
            (surface.*f.reallocating)(&buffer, size);
        } else {
            f.inPlace(surface, buffer, size);
        }
        for (unsigned int i = 0; i < count; ++i) {
            // The expected value comes from the separate input vector, because by now the routine
            // has either deleted the buffer it was given or overwritten it.
            const std::uint32_t expected = f.pixel(readPixel(&input[i * f.inBytes], f.inBytes));
            ASSERT_EQ(readPixel(&buffer[i * f.outBytes], f.outBytes), expected)
                << count << " pixels, pixel " << i;
        }
        if (f.inPlace != nullptr) {
            ASSERT_EQ(Bytes(buffer + count * f.inBytes, buffer + size),
                      Bytes(input.begin() + count * f.inBytes, input.end()))
                << count << " pixels: the partial pixel is left alone";
        }
        delete[] buffer;
    }
}

// Plain functions with one common signature, so that the table can hold them; the colour key
// routine takes an extra argument that has to be bound here.
void exchanged(GfxSurface& surface, unsigned char* data, unsigned int size) {
    surface.convertARGB32toABGR32(data, size);
}
// The key's top byte is ignored.
void keyed(GfxSurface& surface, unsigned char* data, unsigned int size) {
    surface.convertColorKeyToAlphaChannel(data, size, 0xFF000000u | block_test_key);
}

INSTANTIATE_TEST_SUITE_P(
    Routines, FormulaTest,
    ::testing::Values(
        Formula{"rgb24ToArgb32", 3, 4, &GfxSurface::convertRGB24toARGB32, nullptr, widenRgb24},
        Formula{"rgb16ToArgb32", 2, 4, &GfxSurface::convertRGB16toARGB32, nullptr, widenRgb16},
        Formula{"grayscaleToArgb32", 1, 4, &GfxSurface::convertGRAYSCALE8toARGB32, nullptr,
                widenGrey},
        Formula{"rgb24ToRgb16", 3, 2, &GfxSurface::convertRGB24toRGB16, nullptr, narrowToRgb16},
        Formula{"argb32ToRgb16", 4, 2, &GfxSurface::convertARGB32toRGB16, nullptr, narrowToRgb16},
        Formula{"argb32ToAbgr32", 4, 4, nullptr, exchanged, swapRedAndBlue},
        Formula{"colourKeyToAlpha", 4, 4, nullptr, keyed, keyToAlpha}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Mivo
