#include <ravoved/decoders/pngdecoder.h>

#include <gtest/gtest.h>

#include "decodertesting.h"

namespace Mivo {
namespace {

using Testing::Bytes;
using Testing::PngLayout;

class PngDecoderTest : public ::testing::Test {
protected:
    std::string write(const PngLayout& layout, const std::string& name = "image.png") {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(Testing::writePng(path, layout));
        return path;
    }

    Bytes decodeAll(PngDecoder& decoder) { return Testing::decodeWholeImage(decoder); }

    Testing::TempDir dir_;
};

// The samples with red and blue exchanged in every pixel.
Bytes blueFirst(Bytes samples, int channels) {
    for (std::size_t i = 0; i + 2 < samples.size(); i += static_cast<std::size_t>(channels)) {
        std::swap(samples[i], samples[i + 2]);
    }
    return samples;
}

TEST_F(PngDecoderTest, DeliversRgbaPixelsBlueFirst) {
    PngLayout layout{.width = 1, .height = 1, .colorType = PNG_COLOR_TYPE_RGB_ALPHA};
    layout.samples = {0x11, 0x22, 0x33, 0x44};
    PngDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    const SourceInfo& info = *decoder.getSourceInfo();
    EXPECT_EQ(info.bits_per_pixel, 32);
    EXPECT_EQ(info.width, 1);
    EXPECT_EQ(info.height, 1);
    EXPECT_EQ(info.format, 0);
    EXPECT_EQ(info.frequency, 0);
    EXPECT_EQ(decodeAll(decoder), (Bytes{0x33, 0x22, 0x11, 0x44}));
}

struct TruecolourCase {
    const char* name;
    int colorType;
    int channels;
    bool interlaced;
};

void PrintTo(const TruecolourCase& c, std::ostream* os) {
    *os << c.name;
}

class PngTruecolourTest : public PngDecoderTest,
                          public ::testing::WithParamInterface<TruecolourCase> {};

TEST_P(PngTruecolourTest, DecodesEveryRowTopFirst) {
    // 13 x 9 exercises every interlace pass with partial blocks.
    const TruecolourCase& c = GetParam();
    PngLayout layout{
        .width = 13, .height = 9, .colorType = c.colorType, .interlaced = c.interlaced};
    layout.samples = Testing::countingSamples(13, 9, c.channels);
    PngDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, c.channels * 8);
    EXPECT_EQ(decoder.getSourceInfo()->width, 13);
    EXPECT_EQ(decoder.getSourceInfo()->height, 9);
    EXPECT_EQ(decodeAll(decoder), blueFirst(layout.samples, c.channels));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PngTruecolourTest,
    ::testing::Values(TruecolourCase{"rgb", PNG_COLOR_TYPE_RGB, 3, false},
                      TruecolourCase{"rgbInterlaced", PNG_COLOR_TYPE_RGB, 3, true},
                      TruecolourCase{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 4, false},
                      TruecolourCase{"rgbaInterlaced", PNG_COLOR_TYPE_RGB_ALPHA, 4, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PngDecoderTest, InterlacedTwinDecodesToTheSamePixels) {
    PngLayout plain{.width = 8, .height = 8, .colorType = PNG_COLOR_TYPE_RGB};
    plain.samples = Testing::countingSamples(8, 8, 3, 40);
    PngLayout twin = plain;
    twin.interlaced = true;
    PngDecoder first;
    PngDecoder second;
    ASSERT_TRUE(first.openFile(write(plain, "plain.png").c_str()));
    ASSERT_TRUE(second.openFile(write(twin, "twin.png").c_str()));
    EXPECT_EQ(decodeAll(first), decodeAll(second));
}

struct RefusedCase {
    const char* name;
    int colorType;
    int bitDepth;
    int samplesPerPixel;  // bytes per pixel in the written rows
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class PngRefusedLayoutTest : public PngDecoderTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PngRefusedLayoutTest, RefusesLayoutsOtherThanEightBitTruecolour) {
    const RefusedCase& c = GetParam();
    PngLayout layout{.width = 4, .height = 2, .colorType = c.colorType, .bitDepth = c.bitDepth};
    layout.samples = Bytes(static_cast<std::size_t>(4 * 2 * c.samplesPerPixel), 1);
    PngDecoder decoder;
    EXPECT_FALSE(decoder.openFile(write(layout).c_str()));
    char buffer[128];
    int decoded = -1;
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngRefusedLayoutTest,
                         ::testing::Values(RefusedCase{"palette", PNG_COLOR_TYPE_PALETTE, 8, 1},
                                           RefusedCase{"grey", PNG_COLOR_TYPE_GRAY, 8, 1},
                                           RefusedCase{"greyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8,
                                                       2},
                                           RefusedCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, 6},
                                           RefusedCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PngDecoderTest, RefusesDamagedAndForeignFiles) {
    PngLayout layout{.width = 16, .height = 16, .colorType = PNG_COLOR_TYPE_RGB};
    layout.samples = Testing::countingSamples(16, 16, 3);
    const Bytes good = Testing::readFile(write(layout, "good.png"));
    ASSERT_GT(good.size(), 100u);

    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes corrupted = good;
    corrupted[good.size() / 2] ^= 0xFF;  // inside the image data: its checksum fails
    Bytes headerOnly(good.begin(), good.begin() + 33);
    Bytes shortSignature(good.begin(), good.begin() + 5);
    Bytes notPng = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    const std::pair<const char*, Bytes> files[] = {
        {"truncated", truncated},           {"corrupted", corrupted}, {"headerOnly", headerOnly},
        {"shortSignature", shortSignature}, {"notPng", notPng},       {"empty", {}}};
    PngDecoder decoder;
    for (const auto& [name, bytes] : files) {
        const std::string path = dir_.file(std::string(name) + ".png");
        Testing::writeFile(path, bytes);
        EXPECT_FALSE(decoder.openFile(path.c_str())) << name;
        char buffer[8];
        int decoded = -1;
        EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded)) << name;
    }
    EXPECT_FALSE(decoder.openFile(dir_.file("missing.png").c_str()));
    EXPECT_FALSE(decoder.openFile(nullptr));
    // The same object still reads a good file afterwards.
    EXPECT_TRUE(decoder.openFile(dir_.file("good.png").c_str()));
}

// Every cut of a file and damage across it: refused or decoded, never outside the buffers.
TEST_F(PngDecoderTest, SurvivesEveryTruncationAndCorruption) {
    PngLayout layout{
        .width = 5, .height = 4, .colorType = PNG_COLOR_TYPE_RGB_ALPHA, .interlaced = true};
    layout.samples = Testing::countingSamples(5, 4, 4);
    const Bytes good = Testing::readFile(write(layout, "good.png"));
    const std::string path = dir_.file("damaged.png");
    PngDecoder decoder;
    auto tryFile = [&](const Bytes& bytes) {
        Testing::writeFile(path, bytes);
        if (decoder.openFile(path.c_str())) {
            const SourceInfo& info = *decoder.getSourceInfo();
            Bytes out(static_cast<std::size_t>(info.width * info.height * info.bits_per_pixel / 8));
            int decoded = 0;
            EXPECT_TRUE(decoder.decode(reinterpret_cast<char*>(out.data()),
                                       static_cast<unsigned int>(out.size()), &decoded));
        }
    };
    for (std::size_t length = 0; length < good.size(); ++length) {
        tryFile(Bytes(good.begin(), good.begin() + static_cast<long>(length)));
    }
    for (std::size_t at = 8; at < good.size(); ++at) {
        Bytes damaged = good;
        damaged[at] ^= 0xFF;
        tryFile(damaged);
    }
}

TEST_F(PngDecoderTest, DecodeCopiesWhatFitsOnce) {
    PngLayout layout{.width = 2, .height = 2, .colorType = PNG_COLOR_TYPE_RGB};
    layout.samples = Testing::countingSamples(2, 2, 3);
    const std::string path = write(layout);
    PngDecoder decoder;
    char buffer[64];
    int decoded = -1;

    ASSERT_TRUE(decoder.openFile(path.c_str()));
    EXPECT_TRUE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_EQ(decoded, 12);  // the image size, not the buffer's
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));

    ASSERT_TRUE(decoder.openFile(path.c_str()));
    std::fill(std::begin(buffer), std::end(buffer), 0x5A);
    EXPECT_TRUE(decoder.decode(buffer, 5, &decoded));
    EXPECT_EQ(decoded, 5);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{3, 2, 1, 6, 5, 0x5A}));
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));  // the rest is gone

    ASSERT_TRUE(decoder.openFile(path.c_str()));
    EXPECT_TRUE(decoder.closeFile());
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_TRUE(decoder.closeFile());
}

TEST_F(PngDecoderTest, CreatesFreshInstancesOfItsOwnKind) {
    PngDecoder prototype;
    std::unique_ptr<Decoder> instance(prototype.createInstance());
    EXPECT_NE(dynamic_cast<PngDecoder*>(instance.get()), nullptr);
    char buffer[4];
    int decoded = -1;
    EXPECT_FALSE(instance->decode(buffer, sizeof buffer, &decoded));
}

}  // namespace
}  // namespace Mivo
