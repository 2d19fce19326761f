#include <ravoved/decoders/bmpdecoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "decodertesting.h"

namespace Mivo {
namespace {

using Testing::bmpFile;
using Testing::BmpLayout;
using Testing::Bytes;
using Testing::storedRows;

class BmpDecoderTest : public ::testing::Test {
protected:
    std::string write(const BmpLayout& layout, const std::string& name = "image.bmp") {
        const std::string path = dir_.file(name);
        Testing::writeFile(path, bmpFile(layout));
        return path;
    }

    Bytes decodeAll(BmpDecoder& decoder) { return Testing::decodeWholeImage(decoder); }

    Testing::TempDir dir_;
};

// Rows of the stored array without their padding, in the order given.
Bytes unpadded(const Bytes& stored, int width, int bits, const std::vector<int>& order) {
    const std::size_t rowBytes = static_cast<std::size_t>(width * bits / 8);
    const std::size_t stride = (rowBytes + 3) / 4 * 4;
    Bytes out;
    for (int row : order) {
        const auto* begin = stored.data() + static_cast<std::size_t>(row) * stride;
        out.insert(out.end(), begin, begin + rowBytes);
    }
    return out;
}

TEST_F(BmpDecoderTest, TurnsBottomUpRowsUprightAndDropsRowPadding) {
    // 3 x 2 at 24 bits: 9 pixel bytes and 3 padding bytes per stored row.
    BmpLayout layout{.width = 3, .height = 2, .bits = 24};
    layout.pixels = storedRows(3, 2, 24);
    ASSERT_EQ(layout.pixels.size(), 24u);
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    const SourceInfo& info = *decoder.getSourceInfo();
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bits_per_pixel, 24);
    EXPECT_EQ(info.format, 0);
    EXPECT_EQ(info.frequency, 0);
    const Bytes expected = {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(decodeAll(decoder), expected);
}

struct StoredLayoutCase {
    const char* name;
    int width;
    int height;  // as stored
    int bits;
};

void PrintTo(const StoredLayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpStoredLayoutTest : public BmpDecoderTest,
                            public ::testing::WithParamInterface<StoredLayoutCase> {};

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
        order.push_back(c.height > 0 ? rows - 1 - i : i);
    }
    EXPECT_EQ(decodeAll(decoder), unpadded(layout.pixels, c.width, c.bits, order));
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpStoredLayoutTest,
                         ::testing::Values(StoredLayoutCase{"rgb24TopDown", 3, -2, 24},
                                           StoredLayoutCase{"rgb16OddWidthBottomUp", 3, 3, 16},
                                           StoredLayoutCase{"rgb16TopDown", 5, -2, 16},
                                           StoredLayoutCase{"argb32BottomUp", 2, 3, 32},
                                           StoredLayoutCase{"argb32TopDown", 1, -4, 32},
                                           StoredLayoutCase{"rgb24OneByFive", 1, 5, 24}),
                         [](const auto& p) { return std::string(p.param.name); });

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
    layout.palette = {0x33, 0x22, 0x11, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x7F};
    layout.pixels = {0, 1, 2, 0xEE, 2, 7, 0, 0xEE};
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 32);
    const Bytes expected = {0x33, 0x22, 0x11, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                            0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x33, 0x22, 0x11, 0xFF};
    EXPECT_EQ(decodeAll(decoder), expected);
}

TEST_F(BmpDecoderTest, ReadsThePixelArrayFromTheOffsetTheHeaderGives) {
    // A 124-byte info header, as image editors write; the palette follows it.
    BmpLayout layout{.width = 2, .height = 2, .bits = 24, .infoSize = 124};
    layout.pixels = storedRows(2, 2, 24);
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decodeAll(decoder), unpadded(layout.pixels, 2, 24, {1, 0}));

    BmpLayout paletted{.width = 2, .height = -1, .bits = 8, .infoSize = 124};
    paletted.coloursUsed = 2;
    paletted.palette = {1, 2, 3, 0, 4, 5, 6, 0};
    paletted.pixels = {1, 0, 0xEE, 0xEE};
    ASSERT_TRUE(decoder.openFile(write(paletted, "paletted.bmp").c_str()));
    EXPECT_EQ(decodeAll(decoder), (Bytes{4, 5, 6, 0xFF, 1, 2, 3, 0xFF}));

    // Gaps between the headers and the array are skipped.
    BmpLayout gap{.width = 1, .height = 1, .bits = 32, .pixelOffset = 100};
    gap.pixels = {9, 8, 7, 6};
    ASSERT_TRUE(decoder.openFile(write(gap, "gap.bmp").c_str()));
    EXPECT_EQ(decodeAll(decoder), gap.pixels);
}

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

TEST_P(BmpRejectedTest, RefusesTheFileAndHoldsNothing) {
    const RejectedCase& c = GetParam();
    Bytes bytes = bmpFile(c.layout);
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

BmpLayout withPixels(BmpLayout layout) {
    layout.pixels = storedRows(layout.width, std::abs(layout.height), layout.bits);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpRejectedTest,
    ::testing::Values(
        RejectedCase{"bitFields",
                     withPixels({.width = 2, .height = 2, .bits = 32, .compression = 3}), 0},
        RejectedCase{"runLength",
                     withPixels({.width = 2, .height = 2, .bits = 8, .compression = 1}), 0},
        RejectedCase{"oneBit", {.width = 8, .height = 1, .bits = 1, .pixels = {0, 0, 0, 0}}, 0},
        RejectedCase{"fourBits", {.width = 2, .height = 1, .bits = 4, .pixels = {0, 0, 0, 0}}, 0},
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
    bytes[1] = 'A';
    const std::string path = dir_.file("wrong-signature.bmp");
    Testing::writeFile(path, bytes);
    EXPECT_FALSE(decoder.openFile(path.c_str()));
    EXPECT_FALSE(decoder.openFile(dir_.file("missing.bmp").c_str()));
    EXPECT_FALSE(decoder.openFile(nullptr));
    Testing::writeFile(dir_.file("empty.bmp"), {});
    EXPECT_FALSE(decoder.openFile(dir_.file("empty.bmp").c_str()));
}

TEST_F(BmpDecoderTest, DeliversTheImageOnceAndOnlyIntoABufferThatHoldsIt) {
    BmpLayout layout = withPixels({.width = 3, .height = 2, .bits = 24});
    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    char buffer[32];
    int decoded = -1;
    EXPECT_FALSE(decoder.decode(buffer, 17, &decoded));  // one byte short: data kept
    EXPECT_EQ(decoded, -1);
    EXPECT_TRUE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_EQ(decoded, static_cast<int>(sizeof buffer));  // the size of the buffer given
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));

    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_TRUE(decoder.closeFile());
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_TRUE(decoder.closeFile());
}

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
    std::unique_ptr<Decoder> instance(prototype.createInstance());
    ASSERT_NE(dynamic_cast<BmpDecoder*>(instance.get()), nullptr);
    EXPECT_EQ(instance->getSourceInfo()->width, 0);
    char buffer[4];
    int decoded = -1;
    EXPECT_FALSE(instance->decode(buffer, sizeof buffer, &decoded));
}

// Every cut of a file and every byte of its headers set to extreme values: the decoder refuses
// or decodes, never reads or writes outside its buffers (the sanitizers watch).
TEST_F(BmpDecoderTest, SurvivesEveryTruncationAndHeaderCorruption) {
    BmpLayout layout{.width = 3, .height = -3, .bits = 8, .coloursUsed = 2};
    layout.palette = {1, 2, 3, 0, 4, 5, 6, 0};
    layout.pixels = storedRows(3, 3, 8, 0);
    const Bytes good = bmpFile(layout);
    const std::string path = dir_.file("damaged.bmp");
    BmpDecoder decoder;
    for (std::size_t length = 0; length < good.size(); ++length) {
        Testing::writeFile(path, Bytes(good.begin(), good.begin() + static_cast<long>(length)));
        EXPECT_FALSE(decoder.openFile(path.c_str())) << "cut at " << length;
    }
    for (std::size_t at = 0; at < 54; ++at) {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            Bytes damaged = good;
            damaged[at] = value;
            Testing::writeFile(path, damaged);
            if (decoder.openFile(path.c_str())) {
                const SourceInfo& info = *decoder.getSourceInfo();
                ASSERT_GT(info.width, 0);
                ASSERT_GT(info.height, 0);
                Bytes out(static_cast<std::size_t>(info.width) *
                          static_cast<std::size_t>(info.height) *
                          static_cast<std::size_t>(info.bits_per_pixel) / 8);
                int decoded = 0;
                EXPECT_TRUE(decoder.decode(reinterpret_cast<char*>(out.data()),
                                           static_cast<unsigned int>(out.size()), &decoded));
            }
        }
    }
}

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
    EXPECT_EQ(Testing::getU32(file, 22), static_cast<std::uint32_t>(c.height));
    EXPECT_EQ(file[26] | file[27] << 8, 1);
    EXPECT_EQ(file[28] | file[29] << 8, 24);
    EXPECT_EQ(Testing::getU32(file, 30), 0u);
    EXPECT_EQ(Testing::getU32(file, 34), c.fileBytes - 54);
    for (std::size_t at = 38; at < 54; ++at) {
        EXPECT_EQ(file[at], 0) << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpWriterSizeTest,
                         ::testing::Values(WrittenSizeCase{1, 1, 58}, WrittenSizeCase{4, 1, 66},
                                           WrittenSizeCase{3, 2, 78}, WrittenSizeCase{2, 3, 78}),
                         [](const auto& p) {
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
    EXPECT_EQ(firstStored, (Bytes{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0, 0, 0}));

    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(path.c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 24);
    const Bytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                            0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
    EXPECT_EQ(decodeAll(decoder), expected);
}

TEST_F(BmpDecoderTest, WriterRefusesEmptySizesAndUnwritablePaths) {
    const char pixels[16] = {};
    const std::string path = dir_.file("none.bmp");
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(path.c_str(), pixels, 0, 1));
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(path.c_str(), pixels, 1, -1));
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(path.c_str(), nullptr, 1, 1));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(BmpDecoder::writeARGB32ToBmp(dir_.file("no/such/dir.bmp").c_str(), pixels, 1, 1));
}

}  // namespace
}  // namespace Mivo
