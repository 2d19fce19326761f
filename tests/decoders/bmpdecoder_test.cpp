/*
 * Checks BmpDecoder against bitmap files that are mostly built in memory: a BmpLayout describes
 * the header fields, palette and pixel array, bmpFile turns it into bytes, the fixture writes them
 * to a temporary directory, and openFile reads them back. The decoded bytes are then compared with
 * values worked out by hand, with the stored array itself, or with the output of a plainer twin
 * file. Expected output is top row first, B, G, R or B, G, R, A per pixel, without row padding.
 * openFile must succeed before the source info describes an image, and an image is delivered once,
 * so tests that decode twice open the file twice. Further groups cover files that must be refused,
 * damaged files, and the static BMP writer.
 */
#include <ravoved/decoders/bmpdecoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decodertesting.h"

namespace Mivo {
namespace {

using Testing::bmpFile;
using Testing::BmpLayout;
using Testing::Bytes;
using Testing::storedRows;

// GoogleTest builds a new fixture object for each test, so dir_ and the files in it belong to one
// test and names may repeat between tests. The parameterised suites derive from this class to
// reuse write and decodeAll.
class BmpDecoderTest : public ::testing::Test {
protected:
    // Returns the path by value. In openFile(write(layout).c_str()) that temporary string lives
    // until the full expression ends, so the pointer stays valid for the whole openFile call, but
    // it must not be kept any longer. Tests that handle several files give each a name of its own.
    std::string write(const BmpLayout& layout, const std::string& name = "image.bmp") {
        const std::string path = dir_.file(name);
        Testing::writeFile(path, bmpFile(layout));
        return path;
    }

    // Takes the image out of the decoder: a second call needs another openFile first.
    Bytes decodeAll(BmpDecoder& decoder) { return Testing::decodeWholeImage(decoder); }

    Testing::TempDir dir_;
};

// Rows of the stored array without their padding, in the order given.
Bytes unpadded(const Bytes& stored, int width, int bits, const std::vector<int>& order) {
    // The division is exact only when a row fills whole bytes. Callers pass 24 and 32 bits; a
    // 10-pixel row at 1 bit would lose its last two pixels here.
    const std::size_t rowBytes = static_cast<std::size_t>(width * bits / 8);
    // Rounds up to a multiple of 4, as BMP rows are stored: 3 pixels at 24 bits give 9 bytes and a
    // stride of 12, while 2 pixels at 32 bits give 8 and stay at 8.
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    Bytes out;
    for (int row : order) {
        // Row numbers count in storage order, so {1, 0} flips a two-row bottom-up array. They are
        // not range-checked: each must name a row that stored really holds.
        const auto* begin = stored.data() + static_cast<std::size_t>(row) * stride;
        out.insert(out.end(), begin, begin + rowBytes);
    }
    return out;
}

// Works on its own copy of the layout and fills in the pixel array the dimensions call for.
BmpLayout withPixels(BmpLayout layout) {
    // A negative height marks a top-down file, so the row count is its absolute value. std::abs
    // cannot represent the result for INT32_MIN, which is why the lowestHeight case supplies its
    // pixels by hand.
    layout.pixels = storedRows(layout.width, std::abs(layout.height), layout.bits);
    return layout;
}

// A 2 x 2 top-down bit-field file with the masks given.
BmpLayout bitFieldFile(int bits, std::uint32_t compression, std::uint32_t infoSize,
                       std::vector<std::uint32_t> masks) {
    // Top-down, so the rows are already in output order. The info header size is a parameter
    // because it decides, together with the compression, whether a fourth (alpha) mask counts.
    BmpLayout layout{
        .width = 2, .height = -2, .bits = bits, .compression = compression, .infoSize = infoSize};
    layout.masks = std::move(masks);
    layout.pixels = storedRows(2, 2, bits);
    return layout;
}

// A bottom-up run-length file over a four-colour palette.
BmpLayout runLengthFile(int width, int height, int bits, std::uint32_t compression, Bytes data) {
    BmpLayout layout{.width = width, .height = height, .bits = bits, .compression = compression};
    layout.coloursUsed = 4;
    // Entries are B, G, R and a reserved byte, so the four colours come out as 0xFF102030,
    // 0xFF010203, 0xFF0000FF and 0xFF00FF00. The constants c0 to c3 used by the run-length tests
    // repeat these values and must change with them.
    layout.palette = {0x30, 0x20, 0x10, 0, 0x03, 0x02, 0x01, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0};
    layout.pixels = std::move(data);
    return layout;
}

TEST_F(BmpDecoderTest, TurnsBottomUpRowsUprightAndDropsRowPadding) {
    // 3 x 2 at 24 bits: 9 pixel bytes and 3 padding bytes per stored row.
    BmpLayout layout{.width = 3, .height = 2, .bits = 24};
    layout.pixels = storedRows(3, 2, 24);
    // Guards the premise of the test: 24 bytes are two rows of 12, so there really is padding to
    // drop. With 18 bytes the test would pass without proving anything about it.
    ASSERT_EQ(layout.pixels.size(), 24u);
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    const SourceInfo& info = *decoder.getSourceInfo();
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bits_per_pixel, 24);
    EXPECT_EQ(info.format, 0);
    EXPECT_EQ(info.frequency, 0);
    // The second stored row, 10 to 18, is the upper one and comes first. The result has 18 bytes,
    // not 24, because both rows lose their 3 padding bytes.
    const Bytes expected = {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(decodeAll(decoder), expected);
}

struct StoredLayoutCase {
    const char* name;
    int width;
    int height;  // as stored
    int bits;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Failure messages then show the case name instead of a dump of the raw bytes.
void PrintTo(const StoredLayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the file helpers of the fixture with GetParam; the test body runs once per
// StoredLayoutCase.
class BmpStoredLayoutTest : public BmpDecoderTest,
                            public ::testing::WithParamInterface<StoredLayoutCase> {};

// For 24 and 32 bits the pixel bytes are passed through as they are, so the expected output can be
// cut directly out of the stored array. The reported height is the positive row count even if the
// header holds a negative one.
TEST_P(BmpStoredLayoutTest, DeliversTheStoredPixelsUnchangedTopRowFirst) {
    const StoredLayoutCase& c = GetParam();
    const int rows = std::abs(c.height);
    BmpLayout layout{.width = c.width, .height = c.height, .bits = c.bits};
    layout.pixels = storedRows(c.width, rows, c.bits);
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->height, rows);
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, c.bits);
    std::vector<int> order;
    for (int i = 0; i < rows; ++i) {
        // Lists stored row numbers from the top of the image down: height 3 gives 2, 1, 0 and
        // height -2 gives 0, 1.
        order.push_back(c.height > 0 ? rows - 1 - i : i);
    }
    EXPECT_EQ(decodeAll(decoder), unpadded(layout.pixels, c.width, c.bits, order));
}

// The sizes vary the padding as well as the direction: 3 pixels at 24 bits need 3 padding bytes, 1
// pixel needs 1, and 32-bit rows need none. The lambda turns the case name into the test name
// suffix, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Depths, BmpStoredLayoutTest,
                         ::testing::Values(StoredLayoutCase{"rgb24TopDown", 3, -2, 24},
                                           StoredLayoutCase{"argb32BottomUp", 2, 3, 32},
                                           StoredLayoutCase{"argb32TopDown", 1, -4, 32},
                                           StoredLayoutCase{"rgb24OneByFive", 1, 5, 24}),
                         [](const auto& p) { return std::string(p.param.name); });

// An uncompressed 32-bit file has its fourth byte delivered untouched, even when it is zero in
// every pixel. That differs from 32-bit bit fields without an alpha mask, where the xrgb8888 cases
// expect 0xFF.
TEST_F(BmpDecoderTest, KeepsAZeroFourthByteAsAlpha) {
    BmpLayout layout{.width = 2, .height = 1, .bits = 32};
    layout.pixels = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00};
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decodeAll(decoder), layout.pixels);
}

TEST_F(BmpDecoderTest, LooksEightBitIndicesUpInThePalette) {
    // Three palette entries; index 7 lies beyond them and comes out opaque black.
    BmpLayout layout{.width = 3, .height = -2, .bits = 8};
    layout.coloursUsed = 3;
    // The fourth byte of an entry is reserved and must not reach the output: the last entry has
    // 0x7F there, yet its pixels are expected with alpha 0xFF.
    layout.palette = {0x33, 0x22, 0x11, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x7F};
    // Two top-down rows of three indices and one padding byte. A padding byte taken for an index
    // would add a pixel, since 0xEE lies beyond the three entries and would turn opaque black.
    layout.pixels = {0, 1, 2, 0xEE, 2, 7, 0, 0xEE};
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 32);
    const Bytes expected = {0x33, 0x22, 0x11, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                            0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x33, 0x22, 0x11, 0xFF};
    EXPECT_EQ(decodeAll(decoder), expected);
}

// ARGB32 pixel numbers as the bytes decode delivers (B, G, R, A each).
Bytes argbBytes(const std::vector<std::uint32_t>& pixels) {
    // Splits by shifting, so the result does not depend on the byte order of the machine:
    // 0xFF102030 becomes 30 20 10 FF.
    Bytes bytes;
    for (std::uint32_t p : pixels) {
        bytes.insert(bytes.end(),
                     {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                      static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)});
    }
    return bytes;
}

// One stored row of little-endian pixels of the given width in bytes, padded to 4 bytes.
Bytes storedRow(const std::vector<std::uint32_t>& pixels, int bytesPerPixel) {
    // Example with 2 bytes per pixel: {0x7FFF, 0x7C00, 0x03E0} becomes FF 7F 00 7C E0 03, then EE
    // EE to reach 8 bytes.
    Bytes row;
    for (std::uint32_t p : pixels) {
        for (int i = 0; i < bytesPerPixel; ++i) {
            row.push_back(static_cast<std::uint8_t>(p >> (8 * i)));
        }
    }
    // Padding is 0xEE rather than zero so that a decoder reading it as pixel data produces visibly
    // wrong colours.
    row.resize((row.size() + 3) / 4 * 4, 0xEE);
    return row;
}

TEST_F(BmpDecoderTest, SixteenBitPixelsWithoutBitFieldsAreFiveFiveFive) {
    // Bottom row stored first; the top bit of each pixel is unused.
    BmpLayout layout{.width = 3, .height = 2, .bits = 16};
    // These three pixels are white, full red and full green, and they form the lower row, so they
    // appear last in the expected output.
    layout.pixels = storedRow({0x7FFF, 0x7C00, 0x03E0}, 2);
    // Full blue, a pixel with just the unused top bit set, and one with the value 1 in each
    // channel. The second must come out as plain opaque black; the third widens from 1 of 31 to 8
    // of 255, which gives 0xFF080808.
    const Bytes top = storedRow({0x001F, 0x8000, 0x0421}, 2);
    layout.pixels.insert(layout.pixels.end(), top.begin(), top.end());
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 32);
    // White stays white: every channel widens to the full range.
    EXPECT_EQ(decodeAll(decoder),
              argbBytes({0xFF0000FF, 0xFF000000, 0xFF080808, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00}));
}

// One row of pixels together with the masks that explain them. The values in stored are raw pixel
// numbers of the given depth, those in expected are ARGB32 numbers, so the two lists must have the
// same length.
struct BitFieldCase {
    const char* name;
    int bits;
    std::uint32_t compression;
    std::uint32_t infoSize;
    std::vector<std::uint32_t> masks;  // as written; how many are read is the decoder's choice
    std::vector<std::uint32_t> stored;
    std::vector<std::uint32_t> expected;
};

void PrintTo(const BitFieldCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpBitFieldTest : public BmpDecoderTest,
                        public ::testing::WithParamInterface<BitFieldCase> {};

// The image is a single top-down row as wide as the stored list, which keeps row order out of the
// picture. Whatever the stored depth, the output is 32 bits per pixel, so argbBytes describes it
// in full.
TEST_P(BmpBitFieldTest, WidensEveryChannelOfItsMask) {
    const BitFieldCase& c = GetParam();
    const int width = static_cast<int>(c.stored.size());
    BmpLayout layout{.width = width,
                     .height = -1,
                     .bits = c.bits,
                     .compression = c.compression,
                     .infoSize = c.infoSize};
    layout.masks = c.masks;
    // The pixel size in bytes comes from the depth, 2 for 16 bits and 4 for 32; only the 16-bit
    // rows with an odd pixel count get padding.
    layout.pixels = storedRow(c.stored, c.bits / 8);
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->width, width);
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 32);
    EXPECT_EQ(decodeAll(decoder), argbBytes(c.expected));
}

// Channels scale to 0..255 with their maximum landing on 255. In rgb565, 0x8410 holds red 16 of
// 31, green 32 of 63 and blue 16 of 31, giving 0x84, 0x82 and 0x84. In a2rgb10, alpha 1 of 3
// becomes 0x55 and green 512 of 1023 becomes 0x80. A colour mask of zero yields 0 for that
// channel, as noGreen shows, whereas a lacking alpha mask yields 0xFF. Compression 6 brings an
// alpha mask even with a 40-byte header; with compression 3 it takes one of the larger headers,
// such as 108 or 124 bytes.
INSTANTIATE_TEST_SUITE_P(
    Masks, BmpBitFieldTest,
    ::testing::Values(
        BitFieldCase{"rgb565",
                     16,
                     3,
                     40,
                     {0xF800, 0x07E0, 0x001F},
                     {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410},
                     {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF848284}},
        BitFieldCase{"rgb555",
                     16,
                     3,
                     40,
                     {0x7C00, 0x03E0, 0x001F},
                     {0x7FFF, 0x4210},
                     {0xFFFFFFFF, 0xFF848484}},
        BitFieldCase{"argb1555AlphaCompression",
                     16,
                     6,
                     40,
                     {0x7C00, 0x03E0, 0x001F, 0x8000},
                     {0xFFFF, 0x7FFF, 0x801F},
                     {0xFFFFFFFF, 0x00FFFFFF, 0xFF0000FF}},
        BitFieldCase{"argb1555V3Header",
                     16,
                     6,
                     56,
                     {0x7C00, 0x03E0, 0x001F, 0x8000},
                     {0x0000, 0xFFFF},
                     {0x00000000, 0xFFFFFFFF}},
        BitFieldCase{"argb4444V5Header",
                     16,
                     3,
                     124,
                     {0x0F00, 0x00F0, 0x000F, 0xF000},
                     {0xF123, 0x0FED},
                     {0xFF112233, 0x00FFEEDD}},
        BitFieldCase{"noGreen", 16, 3, 40, {0xF800, 0, 0x001F}, {0xFFFF}, {0xFFFF00FF}},
        BitFieldCase{"xrgb8888",
                     32,
                     3,
                     40,
                     {0xFF0000, 0xFF00, 0xFF},
                     {0x00112233, 0x80445566},
                     {0xFF112233, 0xFF445566}},
        // A 40-byte header with plain bit fields has no alpha mask: a fourth one is not read.
        BitFieldCase{"xrgb8888FourthMaskIgnored",
                     32,
                     3,
                     40,
                     {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                     {0x00112233},
                     {0xFF112233}},
        BitFieldCase{
            "xrgb8888V2Header", 32, 3, 52, {0xFF0000, 0xFF00, 0xFF}, {0x7F010203}, {0xFF010203}},
        BitFieldCase{"argb8888V4Header",
                     32,
                     3,
                     108,
                     {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                     {0x80112233, 0x00445566},
                     {0x80112233, 0x00445566}},
        BitFieldCase{"rgba8888V5Header",
                     32,
                     3,
                     124,
                     {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
                     {0x11223344},
                     {0x44112233}},
        BitFieldCase{"a2rgb10V5Header",
                     32,
                     3,
                     124,
                     {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                     {0xFFF80001, 0x400003FF},
                     {0xFFFF8000, 0x550000FF}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BmpDecoderTest, LooksOneAndFourBitIndicesUpInThePalette) {
    // 10 one-bit pixels per row, leftmost in the highest bit; unused low bits are set.
    BmpLayout oneBit{.width = 10, .height = 2, .bits = 1};
    // Entry 0 decodes to 0xFF112233 and entry 1 to 0xFFAABBCC, the constants o and i below.
    oneBit.palette = {0x33, 0x22, 0x11, 0x00, 0xCC, 0xBB, 0xAA, 0x00};
    // Ten pixels take two bytes, then two bytes of padding. In the upper row 0x0F gives o o o o i
    // i i i and the top two bits of 0x7F give o i; its six remaining bits are set but must be
    // ignored. The lower row starts with 0xAA, which alternates i and o.
    oneBit.pixels = {0xAA, 0xFF, 0xEE, 0xEE, 0x0F, 0x7F, 0xEE, 0xEE};  // bottom row first
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(oneBit, "one.bmp").c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 32);
    const std::uint32_t o = 0xFF112233, i = 0xFFAABBCC;
    EXPECT_EQ(decodeAll(decoder),
              argbBytes({o, o, o, o, i, i, i, i, o, i, i, o, i, o, i, o, i, o, i, i}));

    // Five four-bit pixels; indices 3 and 15 lie beyond the three colours: opaque black.
    BmpLayout fourBit{.width = 5, .height = -1, .bits = 4, .coloursUsed = 3};
    fourBit.palette = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    // The high nibble is the left pixel: 0x01 and 0x23 give indices 0, 1, 2, 3, and 0xFE gives 15.
    // Its low nibble belongs to no pixel, and the last byte is padding.
    fourBit.pixels = {0x01, 0x23, 0xFE, 0xEE};
    ASSERT_TRUE(decoder.openFile(write(fourBit, "four.bmp").c_str()));
    EXPECT_EQ(decodeAll(decoder),
              argbBytes({0xFF030201, 0xFF060504, 0xFF090807, 0xFF000000, 0xFF000000}));
}

TEST_F(BmpDecoderTest, ExpandsRunLengthIndicesWithMovesAndUntouchedPixels) {
    // 6 x 3, bottom row first: a run of three, a copied stretch of three (padded to an even
    // length), end of line; a move to (2, 2) that leaves the middle row untouched, a run of
    // two, end of the bitmap. Untouched pixels take the first colour.
    const BmpLayout layout =
        runLengthFile(6, 3, 8, 1, {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 1});
    // The move offsets are relative to the current position. The end of line leaves the position
    // at column 0 of row 1, counted from the bottom, so the codes 0, 2, 2, 1 lead to column 2 of
    // row 2, where the run of two colour 3 pixels starts.
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 32);
    const std::uint32_t c0 = 0xFF102030, c1 = 0xFF010203, c2 = 0xFF0000FF, c3 = 0xFF00FF00;
    EXPECT_EQ(decodeAll(decoder), argbBytes({c0, c0, c3, c3, c0, c0,     // top row
                                             c0, c0, c0, c0, c0, c0,     // untouched
                                             c1, c1, c1, c2, c3, c1}));  // bottom row

    // 7 x 2 of four-bit indices: runs alternate their two nibbles; copied stretches hold two
    // indices a byte and are padded to an even byte count.
    const BmpLayout nibbles =
        runLengthFile(7, 2, 4, 2, {4, 0x12, 0,    3,    0x32, 0x10, 0, 0,  // bottom row
                                   0, 5,    0x01, 0x23, 0x00, 0x00, 2, 0x33, 0, 0, 0, 1});
    ASSERT_TRUE(decoder.openFile(write(nibbles, "nibbles.bmp").c_str()));
    // Lower row: the run 4, 0x12 gives 1 2 1 2, and the copied stretch of three takes 3 2 1 from
    // 0x32 0x10, whose last nibble is unused. Upper row: a stretch of five fills two and a half
    // bytes, giving 0 1 2 3 0, and is padded to four bytes before the run 2, 0x33 adds the last
    // two pixels.
    EXPECT_EQ(decodeAll(decoder), argbBytes({c0, c1, c2, c3, c0, c3, c3,     // top row
                                             c1, c2, c1, c2, c3, c2, c1}));  // bottom row
}

// Holds a complete run-length layout by value, so the parameter list can be built by calls to
// runLengthFile.
struct ClippedRunCase {
    const char* name;
    BmpLayout layout;
    std::vector<std::uint32_t> expected;  // top row first
};

void PrintTo(const ClippedRunCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpClippedRunTest : public BmpDecoderTest,
                          public ::testing::WithParamInterface<ClippedRunCase> {};

// Pixels of a run beyond the row's end are dropped; the next code still starts where it
// would, and an end of line goes on with the next row.
TEST_P(BmpClippedRunTest, DropsThePixelsPastTheRowsEnd) {
    // First pass: decode the whole image and check which pixels survive. The second pass below
    // needs the file opened again because this one uses the image up.
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(GetParam().layout).c_str()));
    EXPECT_EQ(decodeAll(decoder), argbBytes(GetParam().expected));

    // Into a larger buffer: the image at its start, the size of the buffer reported.
    ASSERT_TRUE(decoder.openFile(write(GetParam().layout).c_str()));
    const Bytes expected = argbBytes(GetParam().expected);
    // Six spare bytes are filled with 0xAB. They must still hold that value afterwards, which
    // shows that a clipped run does not write past the end of the image either.
    Bytes buffer(expected.size() + 6, 0xAB);
    int decoded = -1;
    ASSERT_TRUE(decoder.decode(reinterpret_cast<char*>(buffer.data()),
                               static_cast<unsigned int>(buffer.size()), &decoded));
    EXPECT_EQ(decoded, static_cast<int>(buffer.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(Bytes(buffer.begin() + static_cast<long>(expected.size()), buffer.end()),
              Bytes(6, 0xAB));
}

// The colours of the runLengthFile palette as ARGB32 numbers, at namespace scope because the case
// list below is built outside any test body.
constexpr std::uint32_t c0 = 0xFF102030, c1 = 0xFF010203, c2 = 0xFF0000FF, c3 = 0xFF00FF00;

// Extra pixels are dropped, not wrapped into the next row. In runPastTheRowEnd the fifth pixel of
// 5, 1 vanishes and the row changes only at the codes 0, 0. In copyPastTheRowEnd all five index
// bytes and the padding byte are consumed although four pixels are shown; otherwise the following
// codes would be read from the wrong place. In runsPastTheLastRowsEnd a single end of line after
// the top row is accepted because the end of the bitmap follows at once.
INSTANTIATE_TEST_SUITE_P(
    Runs, BmpClippedRunTest,
    ::testing::Values(
        ClippedRunCase{"runPastTheRowEnd",
                       runLengthFile(4, 2, 8, 1, {5, 1, 0, 0, 4, 2, 0, 1}),
                       {c2, c2, c2, c2, c1, c1, c1, c1}},
        ClippedRunCase{"runAfterAFullRow",
                       runLengthFile(4, 2, 8, 1, {4, 1, 1, 2, 0, 0, 1, 3, 0, 1}),
                       {c3, c0, c0, c0, c1, c1, c1, c1}},
        ClippedRunCase{"copyPastTheRowEnd",
                       runLengthFile(4, 2, 8, 1, {0, 5, 1, 2, 3, 1, 2, 0, 0, 0, 1, 3, 0, 1}),
                       {c3, c0, c0, c0, c1, c2, c3, c1}},
        ClippedRunCase{"runsPastTheLastRowsEnd",
                       runLengthFile(2, 1, 8, 1, {3, 1, 2, 2, 0, 0, 0, 1}),
                       {c1, c1}},
        ClippedRunCase{
            "nibbleRunPastTheRowEnd", runLengthFile(3, 1, 4, 2, {4, 0x12, 0, 1}), {c1, c2, c1}},
        ClippedRunCase{"nibbleCopyPastTheRowEnd",
                       runLengthFile(3, 1, 4, 2, {0, 4, 0x12, 0x30, 0, 1}),
                       {c1, c2, c3}}),
    [](const auto& p) { return std::string(p.param.name); });

// A palette of 2^bits entries, each a colour of its own: B, G, R and, unless the entries are
// the 3-byte ones of an OS/2 1.x file, a reserved byte.
Bytes distinctPalette(int bits, int entryBytes) {
    // The third byte, 255 - i, differs for each index up to 255, so a wrong lookup cannot yield
    // the right colour by chance. The other two wrap modulo 256: index 40 gives 280 and 525,
    // stored as 24 and 13, with 215 as the third.
    Bytes palette;
    for (int i = 0; i < (1 << bits); ++i) {
        const Bytes entry = {static_cast<std::uint8_t>(i * 7),
                             static_cast<std::uint8_t>(i * 13 + 5),
                             static_cast<std::uint8_t>(255 - i), 0};
        // With entryBytes 3 the reserved byte is left off, so a 256-colour palette shrinks from
        // 1024 to 768 bytes.
        palette.insert(palette.end(), entry.begin(), entry.begin() + entryBytes);
    }
    return palette;
}

// Pairs an info header size with a depth; the test derives everything else, including the palette
// entry size, from these two.
struct HeaderSizeCase {
    const char* name;
    std::uint32_t infoSize;
    int bits;
};

void PrintTo(const HeaderSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpHeaderSizeTest : public BmpDecoderTest,
                          public ::testing::WithParamInterface<HeaderSizeCase> {};

// OS/2 files: the palette follows the info header at its real size, with 3-byte entries after
// the 12-byte core header; every pixel equals the twin with a 40-byte header.
TEST_P(BmpHeaderSizeTest, DecodesLikeItsTwinWithAFortyByteHeader) {
    // Expected bytes come from decoding the 40-byte twin, so this test shows that both headers
    // lead to the same image; the absolute colours are checked by the palette tests above.
    const HeaderSizeCase& c = GetParam();
    BmpLayout os2{.width = 8, .height = 3, .bits = c.bits, .infoSize = c.infoSize};
    os2.pixels = storedRows(8, 3, c.bits, 3);
    // Copied after the pixels are set and before the palette is, so both files share the same
    // pixel array while their palettes differ in entry size.
    BmpLayout twin = os2;
    twin.infoSize = 40;
    // Depths up to 8 bits need a full palette of 2^bits entries; 24-bit files carry none. If
    // 3-byte entries were read as 4-byte ones, each colour after the first would be assembled from
    // the wrong bytes.
    if (c.bits <= 8) {
        os2.palette = distinctPalette(c.bits, c.infoSize == 12 ? 3 : 4);
        twin.palette = distinctPalette(c.bits, 4);
    }
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(twin, "twin.bmp").c_str()));
    const Bytes expected = decodeAll(decoder);
    ASSERT_TRUE(decoder.openFile(write(os2, "os2.bmp").c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->width, 8);
    EXPECT_EQ(decoder.getSourceInfo()->height, 3);
    EXPECT_EQ(decodeAll(decoder), expected);
}

INSTANTIATE_TEST_SUITE_P(Headers, BmpHeaderSizeTest,
                         ::testing::Values(HeaderSizeCase{"core1Bit", 12, 1},
                                           HeaderSizeCase{"core4Bits", 12, 4},
                                           HeaderSizeCase{"core8Bits", 12, 8},
                                           HeaderSizeCase{"core24Bits", 12, 24},
                                           HeaderSizeCase{"os2v2Short8Bits", 16, 8},
                                           HeaderSizeCase{"os2v2Short24Bits", 16, 24},
                                           HeaderSizeCase{"os2v2Of20Bytes", 20, 4},
                                           HeaderSizeCase{"os2v2Full8Bits", 64, 8},
                                           HeaderSizeCase{"os2v2Full1Bit", 64, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// In an OS/2 2.x header compression 3 is Huffman coding, not bit fields, and 4 is 24-bit
// runs: neither is read. A core header cut short refuses the file too.
TEST_F(BmpDecoderTest, RefusesOs2CompressionsItCannotRead) {
    // The same number 3 means bit fields in the other headers, so the 64-byte size has to be taken
    // into account before the compression is interpreted. The pixel array is complete, which rules
    // out a short file as the reason for the refusal.
    for (std::uint32_t compression : {3u, 4u}) {
        BmpLayout layout{
            .width = 2, .height = 2, .bits = 24, .compression = compression, .infoSize = 64};
        layout.pixels = storedRows(2, 2, 24);
        BmpDecoder decoder;
        EXPECT_FALSE(decoder.openFile(write(layout).c_str())) << compression;
    }
    BmpLayout core{.width = 2, .height = 2, .bits = 24, .infoSize = 12};
    Bytes cut = bmpFile(core);
    // The file header takes 14 bytes, which leaves 6 of the 12 bytes of the core header.
    cut.resize(20);
    Testing::writeFile(dir_.file("cut.bmp"), cut);
    BmpDecoder decoder;
    EXPECT_FALSE(decoder.openFile(dir_.file("cut.bmp").c_str()));
}

// Run-length data coded as ImageMagick 6 codes it: each row holds the image's indices and
// its padding to a multiple of 4 bytes as pixels of index 0, in runs of equal indices (so
// runs pass the row's end, alone or joined with the row's last pixels), then an end of line.
Bytes imageMagickRuns(const std::vector<Bytes>& storedRowsOfIndices) {
    Bytes data;
    // Each row is taken by value, so padding it does not alter the rows of the caller, which also
    // serve to build the uncompressed twin.
    for (Bytes row : storedRowsOfIndices) {
        row.resize((row.size() + 3) / 4 * 4, 0);
        for (std::size_t x = 0; x < row.size();) {
            std::size_t run = 1;
            // A run length has to fit in one byte, hence the limit of 255. For the row 0 0 1,
            // padded to 0 0 1 0, the codes are 2 0, 1 1, 1 0 and then 0 0 for the end of line.
            while (x + run < row.size() && run < 255 && row[x + run] == row[x]) {
                ++run;
            }
            data.insert(data.end(), {static_cast<std::uint8_t>(run), row[x]});
            x += run;
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return data;
}

TEST_F(BmpDecoderTest, ReadsImageMagickRunLengthFilesOfEveryWidth) {
    // Widths 1 to 9 go through each remainder modulo 4, so rows with zero to three padding pixels
    // all occur.
    for (int width = 1; width <= 9; ++width) {
        SCOPED_TRACE(width);
        std::vector<Bytes> rows;  // bottom row first, as stored
        for (int y = 0; y < 3; ++y) {
            Bytes row;
            for (int x = 0; x < width; ++x) {
                // Indices come in pairs, shifted by one from row to row. At width 5 the second row
                // is 1 1 2 2 0: its last pixel joins the three padding zeros in a run of four, of
                // which three pixels must be dropped.
                row.push_back(static_cast<std::uint8_t>((x / 2 + y) % 3));
            }
            rows.push_back(row);
        }
        BmpLayout twin{.width = width, .height = 3, .bits = 8, .coloursUsed = 256};
        twin.palette = distinctPalette(8, 4);
        for (const Bytes& row : rows) {
            twin.pixels.insert(twin.pixels.end(), row.begin(), row.end());
            // Rounding the size of the whole array pads just the row added last, since the earlier
            // rows already end on a multiple of 4. The palette has 256 different entries, so a
            // padding value of 0xEE used as an index would show up as a colour of its own.
            twin.pixels.resize((twin.pixels.size() + 3) / 4 * 4, 0xEE);
        }
        // Starts from the twin so that size and palette are identical and only the coding of the
        // pixels differs.
        BmpLayout runs = twin;
        runs.compression = 1;
        runs.pixels = imageMagickRuns(rows);
        BmpDecoder decoder;
        ASSERT_TRUE(decoder.openFile(write(twin, "twin.bmp").c_str()));
        const Bytes expected = decodeAll(decoder);
        ASSERT_TRUE(decoder.openFile(write(runs, "runs.bmp").c_str()));
        EXPECT_EQ(decodeAll(decoder), expected);
    }
}

// The decoded image as R, G, B triplets, top row first, whatever its depth.
Bytes rgbOf(BmpDecoder& decoder) {
    // Gives 3 for 24-bit output and 4 for 32-bit output; this is the step from pixel to pixel.
    const int pixelBytes = decoder.getSourceInfo()->bits_per_pixel / 8;
    const Bytes decoded = Testing::decodeWholeImage(decoder);
    Bytes rgb;
    // The bound at + 2 keeps all three reads inside the data. Swapping the first and third byte
    // turns B, G, R into R, G, B, and a fourth byte, if present, is stepped over.
    for (std::size_t at = 0; at + 2 < decoded.size(); at += static_cast<std::size_t>(pixelBytes)) {
        rgb.insert(rgb.end(), {decoded[at + 2], decoded[at + 1], decoded[at]});
    }
    return rgb;
}

// ImageMagick 6 itself (tools/install-deps installs it): its RLE8 palette files (row padding
// coded as pixels), its uncompressed palette files and its OS/2 1.x ("BMP2:") files of widths
// 1 to 9, each read back as the pixels of the PNG they were made from.
TEST_F(BmpDecoderTest, ReadsWhatImageMagickWrites) {
    // A missing convert makes the test fail instead of being skipped, so the lack of the tool
    // cannot go unnoticed.
    ASSERT_EQ(std::system("command -v convert >/dev/null 2>&1"), 0)
        << "ImageMagick's convert is needed (tools/install-deps installs it)";
    const std::string source = dir_.file("source.png");
    // The options end in a format prefix such as "BMP3:", to which the output path is attached
    // without a space. The two numbers are the header values the produced file must have, so the
    // test cannot pass on a variant other than the one named.
    struct Written {
        const char* options;
        std::uint32_t infoSize;
        std::uint32_t compression;
    };
    const Written written[] = {{"-type Palette -compress RLE BMP3:", 40, 1},
                               {"-type Palette -compress None BMP3:", 40, 0},
                               {"-type Palette BMP2:", 12, 0},
                               {"-type TrueColor BMP2:", 12, 0}};
    for (int width = 1; width <= 9; ++width) {
        Testing::PngLayout png{.width = width, .height = 3, .colorType = PNG_COLOR_TYPE_RGB};
        for (int i = 0; i < width * 3; ++i) {
            // The shades are 30, 90 and 150, and the third channel is 0 or 200. That makes at most
            // six different colours, few enough for a palette to hold exactly, so even the palette
            // files must give the PNG samples back unchanged.
            const std::uint8_t shade = static_cast<std::uint8_t>(60 * ((i / 2) % 3) + 30);
            png.samples.insert(png.samples.end(), {shade, static_cast<std::uint8_t>(255 - shade),
                                                   static_cast<std::uint8_t>(i % 2 * 200)});
        }
        ASSERT_TRUE(Testing::writePng(source, png));
        for (const Written& w : written) {
            SCOPED_TRACE(std::to_string(width) + " wide, " + w.options);
            const std::string path = dir_.file("magick.bmp");
            const std::string command = "convert " + source + " " + w.options + path;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            const Bytes file = Testing::readFile(path);
            // The read of the compression field at offset 30 covers bytes 30 to 33.
            ASSERT_GE(file.size(), 34u);
            ASSERT_EQ(Testing::getU32(file, 14), w.infoSize);
            // A 12-byte header ends at byte 26 of the file and has no compression field, so offset
            // 30 is checked only for the 40-byte kind.
            if (w.infoSize == 40) {
                ASSERT_EQ(Testing::getU32(file, 30), w.compression);
            }
            BmpDecoder decoder;
            ASSERT_TRUE(decoder.openFile(path.c_str()));
            // The PNG samples are R, G, B with the top row first and no padding, the very form
            // rgbOf produces, so the two can be compared directly.
            EXPECT_EQ(rgbOf(decoder), png.samples);
        }
    }
}

TEST_F(BmpDecoderTest, ReadsThePixelArrayFromTheOffsetTheHeaderGives) {
    // A 124-byte info header, as image editors write; the palette follows it.
    BmpLayout layout{.width = 2, .height = 2, .bits = 24, .infoSize = 124};
    layout.pixels = storedRows(2, 2, 24);
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    // Two stored rows from the bottom up: stored row 1 is the upper one.
    EXPECT_EQ(decodeAll(decoder), unpadded(layout.pixels, 2, 24, {1, 0}));

    BmpLayout paletted{.width = 2, .height = -1, .bits = 8, .infoSize = 124};
    paletted.coloursUsed = 2;
    paletted.palette = {1, 2, 3, 0, 4, 5, 6, 0};
    // Index 1 precedes index 0, so the output starts with the second entry, 4 5 6. This only works
    // if the palette is looked for behind all 124 bytes of the info header.
    paletted.pixels = {1, 0, 0xEE, 0xEE};
    ASSERT_TRUE(decoder.openFile(write(paletted, "paletted.bmp").c_str()));
    EXPECT_EQ(decodeAll(decoder), (Bytes{4, 5, 6, 0xFF, 1, 2, 3, 0xFF}));

    // Gaps between the headers and the array are skipped.
    BmpLayout gap{.width = 1, .height = 1, .bits = 32, .pixelOffset = 100};
    // The array starts at byte 100 because the offset field says so; reading straight on after the
    // headers would deliver gap bytes instead of 9 8 7 6.
    gap.pixels = {9, 8, 7, 6};
    ASSERT_TRUE(decoder.openFile(write(gap, "gap.bmp").c_str()));
    EXPECT_EQ(decodeAll(decoder), gap.pixels);
}

// Describes a file that openFile must refuse, either because its layout is invalid or because its
// end is missing.
struct RejectedCase {
    const char* name;
    BmpLayout layout;
    long cutBytes;  // bytes removed from the end of the written file
};

void PrintTo(const RejectedCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpRejectedTest : public BmpDecoderTest,
                        public ::testing::WithParamInterface<RejectedCase> {};

// Refusal has to leave the decoder without an image: the decode call after it must fail as well
// and leave the output count at its initial -1.
TEST_P(BmpRejectedTest, RefusesTheFileAndHoldsNothing) {
    const RejectedCase& c = GetParam();
    Bytes bytes = bmpFile(c.layout);
    // The cut happens after the headers are built, so they still describe the full file. cutBytes
    // must not exceed the file size, or the unsigned subtraction would wrap around to a huge size.
    bytes.resize(bytes.size() - static_cast<std::size_t>(c.cutBytes));
    const std::string path = dir_.file("rejected.bmp");
    Testing::writeFile(path, bytes);
    BmpDecoder decoder;
    EXPECT_FALSE(decoder.openFile(path.c_str()));
    char buffer[64];
    int decoded = -1;
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_EQ(decoded, -1);
}

// Many cases are just over a limit. The mask 0x1F000 uses bit 16 of a 16-bit pixel; masksCut
// removes the 8 pixel bytes and the last mask; pixelArrayOneByteShort lacks a mere padding byte.
// moveRight asks for column 5 of 4, moveUp for row 3 of 2. Running past the end of a row is
// tolerated, but a run, copy or second end of line above the top row is not, nor is a move that
// starts beyond the row end. In runsEndEarly the data stops halfway through the last row without
// an end code. For lowestHeight, negating INT32_MIN would overflow a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpRejectedTest,
    ::testing::Values(
        RejectedCase{"maskPastSixteenBits", bitFieldFile(16, 3, 40, {0x1F000, 0x7E0, 0x1F}), 0},
        RejectedCase{"maskInTheHighHalf", bitFieldFile(16, 3, 40, {0xFFFF0000, 0x7E0, 0x1F}), 0},
        RejectedCase{"maskNotContiguous", bitFieldFile(16, 3, 40, {0xF00F, 0x7E0, 0x10}), 0},
        RejectedCase{"alphaMaskNotContiguous",
                     bitFieldFile(32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0x81000000}), 0},
        RejectedCase{"masksCut", bitFieldFile(16, 3, 40, {0xF800, 0x7E0, 0x1F}), 12},
        RejectedCase{"bitFieldsOf24Bits", bitFieldFile(24, 3, 40, {0xFF0000, 0xFF00, 0xFF}), 0},
        RejectedCase{"jpegCompression",
                     withPixels({.width = 2, .height = 2, .bits = 24, .compression = 4}), 0},
        RejectedCase{"pngCompression",
                     withPixels({.width = 2, .height = 2, .bits = 32, .compression = 5}), 0},
        RejectedCase{"runLength8Of4Bits", runLengthFile(4, 1, 4, 1, {2, 1, 0, 1}), 0},
        RejectedCase{"runLength4Of8Bits", runLengthFile(4, 1, 8, 2, {2, 1, 0, 1}), 0},
        RejectedCase{"copyPastTheRowEndThenCut",
                     runLengthFile(4, 2, 8, 1, {0, 5, 1, 2, 3, 4, 5, 0}), 0},
        RejectedCase{"moveRight", runLengthFile(4, 2, 8, 1, {0, 2, 5, 0, 0, 1}), 0},
        RejectedCase{"moveUp", runLengthFile(4, 2, 8, 1, {0, 2, 0, 3, 0, 1}), 0},
        RejectedCase{"rowPastTheTop", runLengthFile(4, 1, 8, 1, {0, 0, 1, 1, 0, 1}), 0},
        RejectedCase{"endOfLinePastTheTop", runLengthFile(4, 1, 8, 1, {0, 0, 0, 0, 0, 1}), 0},
        RejectedCase{"runsEndEarly", runLengthFile(4, 2, 8, 1, {2, 1, 0, 0, 2, 1}), 0},
        RejectedCase{"copyCut", runLengthFile(8, 1, 8, 1, {0, 6, 1, 2}), 0},
        RejectedCase{"moveCut", runLengthFile(8, 1, 8, 1, {0, 2, 1}), 0},
        RejectedCase{"runPastTheLastRow", runLengthFile(2, 1, 8, 1, {3, 1, 0, 0, 1, 1, 0, 1}), 0},
        RejectedCase{"copyPastTheLastRow",
                     runLengthFile(2, 1, 8, 1, {0, 0, 0, 3, 1, 2, 3, 0, 0, 1}), 0},
        RejectedCase{"moveFromTheRowEnd", runLengthFile(4, 2, 8, 1, {5, 1, 0, 2, 1, 0, 0, 1}), 0},
        RejectedCase{"oneBitPaletteCut", {.width = 8, .height = 1, .bits = 1, .pixels = {0, 0}}, 0},
        RejectedCase{"zeroBits", withPixels({.width = 2, .height = 1, .bits = 0}), 0},
        RejectedCase{"widthZero", {.width = 0, .height = 1, .bits = 24}, 0},
        RejectedCase{
            "widthNegative", {.width = -3, .height = 1, .bits = 24, .pixels = Bytes(12)}, 0},
        RejectedCase{"heightZero", {.width = 3, .height = 0, .bits = 24}, 0},
        RejectedCase{"pixelArrayOneByteShort", withPixels({.width = 3, .height = 2, .bits = 24}),
                     1},
        RejectedCase{"pixelArrayMissing", withPixels({.width = 3, .height = 2, .bits = 24}), 24},
        RejectedCase{"infoHeaderCut", withPixels({.width = 1, .height = 1, .bits = 24}), 20},
        RejectedCase{"fileHeaderCut", withPixels({.width = 1, .height = 1, .bits = 24}), 50},
        RejectedCase{"offsetInsideHeaders",
                     withPixels({.width = 1, .height = 1, .bits = 24, .pixelOffset = 40}), 0},
        RejectedCase{"offsetPastTheEnd",
                     withPixels({.width = 1, .height = 1, .bits = 24, .pixelOffset = 5000}), 4950},
        RejectedCase{
            "paletteCut",
            {.width = 4, .height = 1, .bits = 8, .coloursUsed = 256, .pixels = {0, 1, 2, 3}},
            0},
        // 50000 x 50000 32-bit pixels would take 10 GB: refused before anything is allocated.
        RejectedCase{
            "tooLarge", {.width = 50000, .height = -50000, .bits = 32, .pixels = Bytes(16)}, 0},
        RejectedCase{
            "lowestHeight", {.width = 1, .height = INT32_MIN, .bits = 24, .pixels = Bytes(4)}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BmpDecoderTest, RefusesFilesThatAreNotBitmaps) {
    BmpDecoder decoder;
    Bytes bytes = bmpFile(withPixels({.width = 1, .height = 1, .bits = 24}));
    // Everything else in the file is valid, so the second signature byte alone causes the refusal.
    bytes[1] = 'A';
    const std::string path = dir_.file("wrong-signature.bmp");
    Testing::writeFile(path, bytes);
    EXPECT_FALSE(decoder.openFile(path.c_str()));
    EXPECT_FALSE(decoder.openFile(dir_.file("missing.bmp").c_str()));
    // A null path, a missing file and an empty file must all be reported by returning false.
    EXPECT_FALSE(decoder.openFile(nullptr));
    Testing::writeFile(dir_.file("empty.bmp"), {});
    EXPECT_FALSE(decoder.openFile(dir_.file("empty.bmp").c_str()));
}

TEST_F(BmpDecoderTest, DeliversTheImageOnceAndOnlyIntoABufferThatHoldsIt) {
    BmpLayout layout = withPixels({.width = 3, .height = 2, .bits = 24});
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    // The image takes 3 x 2 x 3 = 18 bytes, so 17 is the largest size that must be refused and 32
    // leaves room to spare.
    char buffer[32];
    int decoded = -1;
    EXPECT_FALSE(decoder.decode(buffer, 17, &decoded));  // one byte short: data kept
    EXPECT_EQ(decoded, -1);
    EXPECT_TRUE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_EQ(decoded, static_cast<int>(sizeof buffer));  // the size of the buffer given
    // The successful call above used up the image, so even a sufficient buffer gets nothing now.
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));

    // Opening again makes the image available once more; closing before decoding discards it.
    // Closing a decoder that holds nothing still returns true.
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_TRUE(decoder.closeFile());
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_TRUE(decoder.closeFile());
}

// The larger file comes first and is never decoded, so any of its 64 pixel bytes left behind would
// show in the size or content of the second result.
TEST_F(BmpDecoderTest, ReopeningReplacesThePreviousFile) {
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(withPixels({.width = 4, .height = 4, .bits = 32})).c_str()));
    BmpLayout small{.width = 1, .height = 1, .bits = 24, .pixels = {7, 8, 9, 0}};
    ASSERT_TRUE(decoder.openFile(write(small, "small.bmp").c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->width, 1);
    EXPECT_EQ(decodeAll(decoder), (Bytes{7, 8, 9}));
}

TEST_F(BmpDecoderTest, CreatesFreshInstancesOfItsOwnKind) {
    BmpDecoder prototype;
    // createInstance returns a raw pointer whose ownership passes to the caller; the unique_ptr
    // takes it over at once. The new object must be a BmpDecoder too and hold no image: width 0,
    // and decode fails.
    std::unique_ptr<Decoder> instance(prototype.createInstance());
    ASSERT_NE(dynamic_cast<BmpDecoder*>(instance.get()), nullptr);
    EXPECT_EQ(instance->getSourceInfo()->width, 0);
    char buffer[4];
    int decoded = -1;
    EXPECT_FALSE(instance->decode(buffer, sizeof buffer, &decoded));
}

// Every cut of a file and every byte of it set to extreme values: the decoder refuses or
// decodes, never reads or writes outside its buffers (the sanitizers watch).
TEST_F(BmpDecoderTest, SurvivesEveryTruncationAndCorruption) {
    BmpLayout paletted{.width = 3, .height = -3, .bits = 8, .coloursUsed = 2};
    paletted.palette = {1, 2, 3, 0, 4, 5, 6, 0};
    paletted.pixels = storedRows(3, 3, 8, 0);
    // One layout for each way of reading pixels: palette lookup, 16-bit and 32-bit masks, 8-bit
    // and 4-bit runs, and single bits.
    const BmpLayout layouts[] = {
        paletted,
        bitFieldFile(16, 3, 40, {0xF800, 0x7E0, 0x1F}),
        bitFieldFile(32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
        runLengthFile(6, 3, 8, 1, {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 1}),
        runLengthFile(7, 2, 4, 2, {4, 0x12, 0, 3, 0x32, 0x10, 0, 0, 0, 5, 0x01, 0x23, 0, 0, 0, 1}),
        {.width = 10, .height = 2, .bits = 1, .pixels = {0xAA, 0xFF, 0, 0, 0x0F, 0x7F, 0, 0}}};
    const std::string path = dir_.file("damaged.bmp");
    // A single decoder goes through all the damaged files, so leftovers of one file would also
    // have a chance to disturb the next.
    BmpDecoder decoder;
    // Either outcome of openFile is accepted, but success is binding: the dimensions must be
    // positive and decode must then fill a buffer of exactly the computed size. The assertions on
    // the dimensions come first because a negative number converted to std::size_t would request
    // an enormous buffer. A failing ASSERT here leaves only the lambda, not the test.
    auto tryFile = [&](const Bytes& bytes) {
        Testing::writeFile(path, bytes);
        if (!decoder.openFile(path.c_str())) {
            return;
        }
        const SourceInfo& info = *decoder.getSourceInfo();
        ASSERT_GT(info.width, 0);
        ASSERT_GT(info.height, 0);
        Bytes out(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height) *
                  static_cast<std::size_t>(info.bits_per_pixel) / 8);
        int decoded = 0;
        EXPECT_TRUE(decoder.decode(reinterpret_cast<char*>(out.data()),
                                   static_cast<unsigned int>(out.size()), &decoded));
    };
    for (const BmpLayout& layout : layouts) {
        const Bytes good = bmpFile(layout);
        // Run-length data may end early where only its closing codes are cut; nothing else may.
        const bool runLength = layout.compression == 1 || layout.compression == 2;
        // Goes from the empty file to one byte short of the complete one.
        for (std::size_t length = 0; length < good.size(); ++length) {
            const Bytes cut(good.begin(), good.begin() + static_cast<long>(length));
            // From byte 54 on, behind the 14-byte file header and the 40-byte info header, tryFile
            // allows both results for run-length files. Shorter cuts, and cuts of the other
            // layouts at any point, have to be refused.
            if (runLength && length >= 54) {
                tryFile(cut);
            } else {
                Testing::writeFile(path, cut);
                EXPECT_FALSE(decoder.openFile(path.c_str())) << "cut at " << length;
            }
        }
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (std::uint8_t value :
                 {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
                // Starts from the intact file each time, so exactly one position is overwritten
                // and damage does not add up.
                Bytes damaged = good;
                damaged[at] = value;
                tryFile(damaged);
            }
        }
    }
}

// The expected size is 54 header bytes plus the rows, each of width x 3 bytes rounded up to a
// multiple of 4. For 3 x 2 that is 54 + 2 x 12 = 78, for 1 x 1 it is 54 + 4 = 58.
struct WrittenSizeCase {
    int width;
    int height;
    std::size_t fileBytes;
};

void PrintTo(const WrittenSizeCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height;
}

class BmpWriterSizeTest : public BmpDecoderTest,
                          public ::testing::WithParamInterface<WrittenSizeCase> {};

TEST_P(BmpWriterSizeTest, WritesTheHeadersAndPaddedRows) {
    const WrittenSizeCase& c = GetParam();
    // The source has 4 bytes per pixel while the file stores 3, so its size follows from the
    // dimensions and not from this buffer.
    const std::vector<char> pixels(static_cast<std::size_t>(c.width * c.height * 4), 0x55);
    const std::string path = dir_.file("written.bmp");
    ASSERT_TRUE(BmpDecoder::writeARGB32ToBmp(path.c_str(), pixels.data(), c.width, c.height));
    const Bytes file = Testing::readFile(path);
    ASSERT_EQ(file.size(), c.fileBytes);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Testing::getU32(file, 2), c.fileBytes);
    EXPECT_EQ(Testing::getU32(file, 10), 54u);
    EXPECT_EQ(Testing::getU32(file, 14), 40u);
    EXPECT_EQ(Testing::getU32(file, 18), static_cast<std::uint32_t>(c.width));
    // A positive height declares the rows to be stored from the bottom up.
    EXPECT_EQ(Testing::getU32(file, 22), static_cast<std::uint32_t>(c.height));
    // Both 16-bit fields are little-endian and put together from two bytes: one plane here, 24
    // bits per pixel on the next line.
    EXPECT_EQ(file[26] | file[27] << 8, 1);
    EXPECT_EQ(file[28] | file[29] << 8, 24);
    EXPECT_EQ(Testing::getU32(file, 30), 0u);
    EXPECT_EQ(Testing::getU32(file, 34), c.fileBytes - 54);
    // The last 16 header bytes, which hold the resolution and the colour counts, are written as
    // zero.
    for (std::size_t at = 38; at < 54; ++at) {
        EXPECT_EQ(file[at], 0) << "at " << at;
    }
}

// 4 x 1 needs no padding, since its 12 bytes are already a multiple of 4; 3 x 2 and 2 x 3 reach
// the same file size through different row lengths.
INSTANTIATE_TEST_SUITE_P(Sizes, BmpWriterSizeTest,
                         ::testing::Values(WrittenSizeCase{1, 1, 58}, WrittenSizeCase{4, 1, 66},
                                           WrittenSizeCase{3, 2, 78}, WrittenSizeCase{2, 3, 78}),
                         [](const auto& p) {
                             // Builds names such as 3x2 from the dimensions, so two cases of the
                             // same size would clash.
                             return std::to_string(p.param.width) + "x" +
                                    std::to_string(p.param.height);
                         });

TEST_F(BmpDecoderTest, WrittenFilesReadBackAsTheirColoursWithoutAlpha) {
    // 3 x 2 ARGB32 pixels, top row first: bytes B, G, R, A.
    const std::vector<unsigned char> argb = {0x01, 0x02, 0x03, 0x80, 0x04, 0x05, 0x06, 0x00,
                                             0x07, 0x08, 0x09, 0xFF, 0x11, 0x12, 0x13, 0x80,
                                             0x14, 0x15, 0x16, 0x00, 0x17, 0x18, 0x19, 0xFF};
    const std::string path = dir_.file("roundtrip.bmp");
    ASSERT_TRUE(BmpDecoder::writeARGB32ToBmp(path.c_str(),
                                             reinterpret_cast<const char*>(argb.data()), 3, 2));
    const Bytes file = Testing::readFile(path);
    // The bottom image row is stored first, then 3 zero padding bytes.
    const Bytes firstStored(file.begin() + 54, file.begin() + 66);
    // The fourth byte of each source pixel is gone here, and 9 pixel bytes plus 3 zeros make up
    // the 12-byte row.
    EXPECT_EQ(firstStored, (Bytes{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0, 0, 0}));

    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(path.c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 24);
    // The writer stores the rows from the bottom up and the decoder turns them round again, so the
    // original order returns, without the alpha bytes.
    const Bytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                            0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
    EXPECT_EQ(decodeAll(decoder), expected);
}

TEST_F(BmpDecoderTest, WriterRefusesEmptySizesAndUnwritablePaths) {
    const char pixels[16] = {};
    const std::string path = dir_.file("none.bmp");
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(path.c_str(), pixels, 0, 1));
    // Unlike in a file header, a negative height is no request for top-down rows here; it is
    // refused.
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(path.c_str(), pixels, 1, -1));
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(path.c_str(), nullptr, 1, 1));
    // The three calls above must fail before the file is created, so that no empty or partial file
    // is left behind.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The arguments are valid this time; the failure comes from a parent directory that does not
    // exist.
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(dir_.file("no/such/dir.bmp").c_str(), pixels, 1, 1));
}

}  // namespace
}  // namespace Mivo
