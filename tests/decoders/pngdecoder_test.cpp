/*
 * Writes PNG files with libpng into a temporary directory, has PngDecoder read them back, and
 * compares the pixels with the samples written, with a twin file or with libpng's simplified
 * reader. A test fills a layout, passes it through the fixture's write, opens the path and
 * decodes; since a decode uses the image up, each further one needs a new openFile. The decoder
 * delivers blue first, so blueFirst reorders expected samples and asRgba reorders decoded ones
 * before they are compared. The remaining tests cut or alter good files and check refusal, short
 * buffers and reuse of one decoder object.
 */
#include <ravoved/decoders/pngdecoder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decodertesting.h"

namespace Mivo {
namespace {

using Testing::Bytes;
using Testing::PngLayout;

class PngDecoderTest : public ::testing::Test {
protected:
    // writePng divides the samples evenly among the rows, so layout.samples must hold every row
    // before this call. A second file of the same name replaces the first, so tests that need two
    // at once pass names.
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
    // Needs 8-bit samples and 3 or 4 channels. With 3, {1, 2, 3, 4, 5, 6} becomes {3, 2, 1, 6, 5,
    // 4}; with 4, the alpha byte at i + 3 stays in place.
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

// channels must agree with colorType, since it sizes the samples and gives the expected depth: 3
// for 24 bits, 4 for 32.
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
    // The counter wraps after 255, but each row still starts with a value of its own, so exchanged
    // rows show: with 3 channels a row has 39 bytes and the rows start at 1, 40, 79 and so on, the
    // last at 57.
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
    // 192 samples counted from 40 end at 231, so no value repeats and a misplaced byte shows. An 8
    // x 8 image is one full interlace tile, with pixels in all seven passes.
    plain.samples = Testing::countingSamples(8, 8, 3, 40);
    PngLayout twin = plain;
    twin.interlaced = true;
    PngDecoder first;
    PngDecoder second;
    ASSERT_TRUE(first.openFile(write(plain, "plain.png").c_str()));
    ASSERT_TRUE(second.openFile(write(twin, "twin.png").c_str()));
    EXPECT_EQ(decodeAll(first), decodeAll(second));
}

// Bytes that look random, the same in every run.
Bytes scrambled(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    for (auto& b : bytes) {
        // The arithmetic wraps at 32 bits, which is well defined for unsigned values. The top byte
        // is taken because the low bits of such a generator repeat after short cycles.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Counts samples as stored, so a palette pixel is one index here, although it decodes to a colour.
int channelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

// The first pixel's samples as a transparency chunk's colour.
png_color_16 firstPixelColour(const PngLayout& layout) {
    const Bytes& s = layout.samples;
    // The index counts samples, not bytes. At 16 bits two bytes are joined, high one first. Below
    // 8 bits the first pixel lies in the top bits: at depth 2, 0xB4 >> 6 gives 2. For packed bytes
    // this holds at index 0 only, which is enough, because the packed files that come here are
    // grey and ask for sample 0.
    auto sample = [&](std::size_t index) -> png_uint_16 {
        if (layout.bitDepth == 16) {
            return static_cast<png_uint_16>(s[2 * index] << 8 | s[2 * index + 1]);
        }
        return static_cast<png_uint_16>(s[index] >> (8 - layout.bitDepth));
    };
    png_color_16 colour{};
    if (layout.colorType == PNG_COLOR_TYPE_GRAY) {
        colour.gray = sample(0);
    } else {
        colour.red = sample(0);
        colour.green = sample(1);
        colour.blue = sample(2);
    }
    return colour;
}

// Decoded pixels (blue first, 24 or 32 bits) as R, G, B, A; 24-bit pixels are opaque.
Bytes asRgba(const Bytes& decoded, int bitsPerPixel) {
    // The step must be 3 or 4. The 24-bit pixel {3, 2, 1} becomes {1, 2, 3, 255}, the order in
    // which libpngRgba delivers its pixels; trailing bytes that make no whole pixel are left out.
    const std::size_t step = static_cast<std::size_t>(bitsPerPixel / 8);
    Bytes rgba;
    for (std::size_t i = 0; i + step <= decoded.size(); i += step) {
        rgba.insert(rgba.end(), {decoded[i + 2], decoded[i + 1], decoded[i],
                                 step == 4 ? decoded[i + 3] : std::uint8_t{0xFF}});
    }
    return rgba;
}

Bytes opaque(Bytes rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 0xFF;
    }
    return rgba;
}

// One file of each colour type and bit depth the format allows, with and without a
// transparency chunk where one can be given: the conformance suite's basic and transparency
// files, with pixels of their own.
struct ConformanceCase {
    std::string name;
    int colorType;
    int bitDepth;
    bool transparency;
};

void PrintTo(const ConformanceCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ConformanceCase> conformanceCases() {
    struct Kind {
        const char* name;
        int colorType;
        std::vector<int> depths;
        bool transparency;
    };
    // Gives 26 cases: the 11 depths of grey, RGB and palette twice each, and 4 for the types that
    // store alpha, for which the format allows no transparency chunk.
    const Kind kinds[] = {{"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
                          {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}, true},
                          {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
                          {"greyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
                          {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false}};
    std::vector<ConformanceCase> cases;
    for (const Kind& kind : kinds) {
        for (int depth : kind.depths) {
            const std::string name = kind.name + std::to_string(depth);
            cases.push_back({name, kind.colorType, depth, false});
            if (kind.transparency) {
                cases.push_back({name + "Transparent", kind.colorType, depth, true});
            }
        }
    }
    return cases;
}

PngLayout conformanceLayout(const ConformanceCase& c, bool interlaced) {
    // 13 x 9 gives every interlace pass partial blocks and every packed row unused low bits.
    PngLayout layout{.width = 13,
                     .height = 9,
                     .colorType = c.colorType,
                     .bitDepth = c.bitDepth,
                     .interlaced = interlaced};
    // Rounds a row up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes with 3 bits
    // unused, and 13 of 16-bit RGB take 78.
    const std::size_t rowBytes =
        (13u * static_cast<std::size_t>(channelsOf(c.colorType) * c.bitDepth) + 7) / 8;
    // The seed depends on colour type and depth but not on interlacing, so both layouts of a case
    // hold the same pixels. The conformance test relies on that when it takes its reference from
    // the plain one.
    layout.samples =
        scrambled(rowBytes * 9, static_cast<std::uint32_t>(c.colorType * 100 + c.bitDepth));
    // The simplified reader takes 16-bit files without a colour-space chunk as linear light.
    layout.srgb = true;
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Every index the depth can hold names an entry; transparency covers the first half.
        const Bytes colours = scrambled(3u << c.bitDepth, 77);
        // A layout starts out with a black and a white entry; left in, they would shift all
        // colours and make more entries than the depth can index.
        layout.palette.clear();
        for (std::size_t i = 0; i < colours.size(); i += 3) {
            layout.palette.push_back({colours[i], colours[i + 1], colours[i + 2]});
        }
        if (c.transparency) {
            layout.paletteAlpha = scrambled(std::max<std::size_t>(1, layout.palette.size() / 2), 5);
        }
    } else if (c.transparency) {
        // Taking the first pixel's colour makes sure that at least one pixel matches. The samples
        // must be filled in before this point.
        layout.transparentColour = true;
        layout.transparent = firstPixelColour(layout);
    }
    return layout;
}

class PngConformanceTest : public PngDecoderTest,
                           public ::testing::WithParamInterface<ConformanceCase> {};

TEST_P(PngConformanceTest, DecodesAsLibpngDoesToEightBitRgba) {
    const ConformanceCase& c = GetParam();
    // Grey and palette files gain an alpha channel from a transparency chunk, RGB files do not:
    // grey8Transparent is expected at 32 bits, rgb8Transparent at 24.
    const bool alpha = (c.colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                       (c.transparency && c.colorType != PNG_COLOR_TYPE_RGB);
    // The reference is the twin without interlacing: the simplified reader of libpng 1.6.39
    // misplaces the pixels of interlaced 16-bit files.
    const Bytes reference = Testing::libpngRgba(write(conformanceLayout(c, false), "plain.png"));
    ASSERT_EQ(reference.size(), 13u * 9u * 4u);
    // An RGB file's transparent colour stays opaque: a 24-bit image, as it always was.
    const Bytes expected = c.colorType == PNG_COLOR_TYPE_RGB ? opaque(reference) : reference;
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        PngDecoder decoder;
        ASSERT_TRUE(decoder.openFile(write(conformanceLayout(c, interlaced)).c_str()));
        const SourceInfo& info = *decoder.getSourceInfo();
        EXPECT_EQ(info.width, 13);
        EXPECT_EQ(info.height, 9);
        // Fatal, because asRgba steps by this depth: with 0 its loop would never get past the
        // first pixel.
        ASSERT_EQ(info.bits_per_pixel, alpha ? 32 : 24);
        EXPECT_EQ(asRgba(decodeAll(decoder), info.bits_per_pixel), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(ColourTypesAndDepths, PngConformanceTest,
                         ::testing::ValuesIn(conformanceCases()),
                         [](const auto& p) { return p.param.name; });

TEST_F(PngDecoderTest, TransparentColourOfAnRgbFileGivesTodaysOpaquePixels) {
    PngLayout layout{.width = 3, .height = 1, .colorType = PNG_COLOR_TYPE_RGB};
    layout.samples = {1, 2, 3, 4, 5, 6, 1, 2, 3};
    layout.transparentColour = true;
    // The fields are index, red, green, blue and gray, so this names the colour 1, 2, 3 of the
    // first and third pixels.
    layout.transparent = {0, 1, 2, 3, 0};
    PngDecoder decoder;
    ASSERT_TRUE(decoder.openFile(write(layout).c_str()));
    EXPECT_EQ(decoder.getSourceInfo()->bits_per_pixel, 24);
    EXPECT_EQ(decodeAll(decoder), blueFirst(layout.samples, 3));
}

struct GammaCase {
    const char* name;
    int colorType;
    int bitDepth;
    double gamma;
};

void PrintTo(const GammaCase& c, std::ostream* os) {
    *os << c.name;
}

class PngGammaTest : public PngDecoderTest, public ::testing::WithParamInterface<GammaCase> {};

TEST_P(PngGammaTest, GammaChunkLeavesTheSamplesAsStored) {
    const GammaCase& c = GetParam();
    PngLayout plain = conformanceLayout({c.name, c.colorType, c.bitDepth, false}, false);
    // By the PNG standard an sRGB chunk takes precedence over a gamma chunk. Left in, it could
    // hide a decoder that applies gamma.
    plain.srgb = false;
    PngLayout withGamma = plain;
    withGamma.gamma = c.gamma;
    PngDecoder first;
    PngDecoder second;
    ASSERT_TRUE(first.openFile(write(plain, "plain.png").c_str()));
    ASSERT_TRUE(second.openFile(write(withGamma, "gamma.png").c_str()));
    const Bytes decoded = decodeAll(second);
    EXPECT_EQ(decoded, decodeAll(first));
    // In these cases the decoded bytes are the stored ones apart from their order. Palette indices
    // become colours and 16-bit samples are reduced, so the other cases rest on the two files
    // being equal.
    if (c.bitDepth == 8 && c.colorType == PNG_COLOR_TYPE_RGB) {
        EXPECT_EQ(decoded, blueFirst(plain.samples, 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PngGammaTest,
                         ::testing::Values(GammaCase{"rgbLinear", PNG_COLOR_TYPE_RGB, 8, 1.0},
                                           GammaCase{"rgbDark", PNG_COLOR_TYPE_RGB, 8, 0.2},
                                           GammaCase{"palette", PNG_COLOR_TYPE_PALETTE, 4, 1.0},
                                           GammaCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, 0.45455},
                                           GammaCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 1.0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PngDecoderTest, RefusesDamagedAndForeignFiles) {
    PngLayout layout{.width = 16, .height = 16, .colorType = PNG_COLOR_TYPE_RGB};
    layout.samples = Testing::countingSamples(16, 16, 3);
    const Bytes good = Testing::readFile(write(layout, "good.png"));
    ASSERT_GT(good.size(), 100u);

    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes corrupted = good;
    corrupted[good.size() / 2] ^= 0xFF;  // inside the image data: its checksum fails
    // The signature's 8 bytes and the header chunk's 25: length 4, type 4, data 13, checksum 4.
    Bytes headerOnly(good.begin(), good.begin() + 33);
    Bytes shortSignature(good.begin(), good.begin() + 5);
    Bytes notPng = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A palette file whose palette chunk is cut out: its indices name nothing.
    PngLayout paletted{.width = 4, .height = 4, .colorType = PNG_COLOR_TYPE_PALETTE};
    // The parentheses make 16 bytes of value 1, where braces would make a list of two. Index 1
    // exists in the layout's default palette of two colours.
    paletted.samples = Bytes(16, 1);
    Bytes noPalette = Testing::readFile(write(paletted, "paletted.png"));
    const auto plte =
        std::search(noPalette.begin(), noPalette.end(), std::begin("PLTE"), std::end("PLTE") - 1);
    ASSERT_NE(plte, noPalette.end());
    noPalette.erase(plte - 4, plte + 8 + 6 + 4);  // length, type, two entries, checksum

    const std::pair<const char*, Bytes> files[] = {
        {"truncated", truncated},   {"corrupted", corrupted},
        {"headerOnly", headerOnly}, {"shortSignature", shortSignature},
        {"notPng", notPng},         {"empty", {}},
        {"noPalette", noPalette}};
    // One object takes the whole list, so leftovers of a refused file could show in the next, and
    // the decode after each refusal must find nothing to hand out.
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
    PngLayout rgba{
        .width = 5, .height = 4, .colorType = PNG_COLOR_TYPE_RGB_ALPHA, .interlaced = true};
    rgba.samples = Testing::countingSamples(5, 4, 4);
    const PngLayout layouts[] = {
        rgba, conformanceLayout({"palette", PNG_COLOR_TYPE_PALETTE, 2, true}, true),
        conformanceLayout({"grey", PNG_COLOR_TYPE_GRAY, 16, true}, false),
        conformanceLayout({"greyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, true)};
    const std::string path = dir_.file("damaged.png");
    PngDecoder decoder;
    // Either outcome of openFile is accepted, but a file that opens must also decode in full, so
    // damage has to be noticed while opening and not later in decode.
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
    for (const PngLayout& layout : layouts) {
        const Bytes good = Testing::readFile(write(layout, "good.png"));
        for (std::size_t length = 0; length < good.size(); ++length) {
            tryFile(Bytes(good.begin(), good.begin() + static_cast<long>(length)));
        }
        // The 8 signature bytes stay whole; with one of them changed, the file would be refused
        // before its chunks were looked at.
        for (std::size_t at = 8; at < good.size(); ++at) {
            Bytes damaged = good;
            damaged[at] ^= 0xFF;
            tryFile(damaged);
        }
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
    // Marks the buffer, so that a write beyond the 5 bytes allowed shows.
    std::fill(std::begin(buffer), std::end(buffer), 0x5A);
    EXPECT_TRUE(decoder.decode(buffer, 5, &decoded));
    EXPECT_EQ(decoded, 5);
    // The cut falls inside the second pixel: its blue 6 and green 5 arrive, its red 4 must not,
    // and the sixth byte keeps the mark.
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{3, 2, 1, 6, 5, 0x5A}));
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));  // the rest is gone

    ASSERT_TRUE(decoder.openFile(path.c_str()));
    // Closing discards an image that was opened but not decoded, and closing again with nothing
    // open still succeeds.
    EXPECT_TRUE(decoder.closeFile());
    EXPECT_FALSE(decoder.decode(buffer, sizeof buffer, &decoded));
    EXPECT_TRUE(decoder.closeFile());
}

TEST_F(PngDecoderTest, CreatesFreshInstancesOfItsOwnKind) {
    PngDecoder prototype;
    std::unique_ptr<Decoder> instance(prototype.createInstance());
    EXPECT_NE(dynamic_cast<PngDecoder*>(instance.get()), nullptr);
    // The new instance has opened no file, so its decode must report failure.
    char buffer[4];
    int decoded = -1;
    EXPECT_FALSE(instance->decode(buffer, sizeof buffer, &decoded));
}

}  // namespace
}  // namespace Mivo
