/*
 * Tests GlGfxSurface in a live GL context: loading from memory and from files, padding to
 * power-of-two textures, colour keys, refusals, and copying pixels in and out. Many checks read
 * the texture straight from GL, so a mistake in the surface's own reading code cannot hide one in
 * its loading code. Texels keep red in the low byte, which is why ARGB32 input has red and blue
 * exchanged on its way in. The base fixture supplies the context, a temporary directory and
 * freshly registered BMP and PNG decoders; the pixel transfer tests add a loaded 100 x 50 surface.
 */
#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/gfx/glgfxsurface.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../decoders/imagefiles.h"
#include "foundation/address.h"
#include "glcontext.h"
#include "logcapture.h"

namespace Mivo {
namespace {

using Testing::Bytes;
using Pixels = std::vector<std::uint32_t>;

// Fills output buffers before a call, so that a call which must write nothing can be recognised by
// the value still being there.
constexpr std::uint32_t sentinel = 0x5A5A5A5A;

// Level 0 of the surface's texture read straight from GL, as 0xAABBGGRR numbers.
Pixels textureTexels(GlGfxSurface& surface) {
    // The size of the texture is needed here, not getWidth and getHeight: glGetTexImage returns
    // the whole level with its padding, and a buffer sized for the image alone would be overrun.
    unsigned int width = 0;
    unsigned int height = 0;
    surface.get(MIVO_GFXSURFACE_TEXTURE_WIDTH, &width);
    surface.get(MIVO_GFXSURFACE_TEXTURE_HEIGHT, &height);
    Pixels texels(std::size_t{width} * height, sentinel);
    glBindTexture(GL_TEXTURE_2D, surface.getTextureHandle());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Leaves no texture bound, so callers cannot count on an earlier 2D binding surviving this
    // function.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

Bytes asBytes(const Pixels& pixels) {
    Bytes bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

class GlGfxSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context is a member and so already exists when SetUp runs. The registry is static
        // and shared by the tests of the process, so it is emptied before registering as well as
        // in TearDown.
        ASSERT_TRUE(context_.ok()) << "needs an X display";
        Decoder::unregisterAllDecoders();
        Decoder::registerDecoder(new BmpDecoder());
        Decoder::registerDecoder(new PngDecoder());
    }
    void TearDown() override { Decoder::unregisterAllDecoders(); }

    // Loads width x height ARGB32 pixels; the surface then holds them as ABGR32 texels.
    void loadArgb(GlGfxSurface& surface, const Pixels& pixels, unsigned int width,
                  unsigned int height) {
        // The byte copy dies when this helper returns, so the surface must have taken what it
        // needs by then. A failed assertion leaves only the helper, not the test that called it.
        // The caller must supply width * height pixels.
        const Bytes bytes = asBytes(pixels);
        ASSERT_TRUE(surface.loadFromMemory(bytes.data(), width, height, MIVO_BITMAP_ARGB32));
    }

    std::string writeBmp(const Testing::BmpLayout& layout, const std::string& name) {
        const std::string path = dir_.file(name);
        Testing::writeFile(path, Testing::bmpFile(layout));
        return path;
    }

    Testing::GlContext context_;
    Testing::TempDir dir_;
};

// The expected u and v are the image size divided by the texture size: 100 / 128 = 0.78125, 50 /
// 64 = 0.78125 and 17 / 32 for the tall case. Where the image fills its texture they are 1.
struct TextureSizeCase {
    unsigned int width;
    unsigned int height;
    unsigned int textureWidth;
    unsigned int textureHeight;
    double u;  // of the image's far corner
    double v;
};

void PrintTo(const TextureSizeCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height;
}

class TextureSizeTest : public GlGfxSurfaceTest,
                        public ::testing::WithParamInterface<TextureSizeCase> {};

TEST_P(TextureSizeTest, PadsToPowersOfTwoAndMapsTheImageCorner) {
    const TextureSizeCase& c = GetParam();
    GlGfxSurface surface;
    loadArgb(surface, Pixels(std::size_t{c.width} * c.height, 0xFF808080), c.width, c.height);
    EXPECT_TRUE(surface.isValid());
    EXPECT_EQ(surface.getWidth(), static_cast<int>(c.width));
    EXPECT_EQ(surface.getHeight(), static_cast<int>(c.height));
    EXPECT_EQ(surface.getBitDepth(), 32);
    unsigned int handle = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    surface.get(MIVO_GFXSURFACE_TEXTURE_HANDLE, &handle);
    surface.get(MIVO_GFXSURFACE_TEXTURE_WIDTH, &width);
    surface.get(MIVO_GFXSURFACE_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(handle, surface.getTextureHandle());
    EXPECT_EQ(glIsTexture(handle), GL_TRUE);
    EXPECT_EQ(width, c.textureWidth);
    EXPECT_EQ(height, c.textureHeight);
    double u = 0;
    double v = 0;
    // Width and height are passed as a position one past the last pixel, so the result is the
    // image's far edge and not the start of its last pixel.
    surface.getTextureCoordinates(static_cast<int>(c.width), static_cast<int>(c.height), u, v);
    EXPECT_DOUBLE_EQ(u, c.u);
    EXPECT_DOUBLE_EQ(v, c.v);
    GLint texWidth = 0;
    glBindTexture(GL_TEXTURE_2D, handle);
    // Asks GL for the size it really stored, since the attributes above only repeat what the
    // surface remembers.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texWidth);
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texWidth, static_cast<GLint>(c.textureWidth));
    // With this filter GL treats a texture as incomplete unless its smaller mipmap levels exist
    // too, so uploading level 0 alone would not be enough for drawing.
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextureSizeTest,
                         ::testing::Values(TextureSizeCase{100, 50, 128, 64, 0.78125, 0.78125},
                                           TextureSizeCase{64, 64, 64, 64, 1.0, 1.0},
                                           TextureSizeCase{1, 1, 2, 2, 0.5, 0.5},
                                           TextureSizeCase{3, 17, 4, 32, 0.75, 17.0 / 32}),
                         [](const auto& p) {
                             return std::to_string(p.param.width) + "x" +
                                    std::to_string(p.param.height);
                         });

TEST_F(GlGfxSurfaceTest, NextPowerOf2NeverGivesOneAndStopsAt2To27) {
    // Exact powers are kept, except that 1 becomes 2. The result stops at 2 to the 27th, so for
    // larger arguments it is smaller than n, and a caller cannot assume that the image fits the
    // returned size.
    const std::pair<unsigned int, unsigned int> cases[] = {{1, 2},
                                                           {2, 2},
                                                           {3, 4},
                                                           {64, 64},
                                                           {65, 128},
                                                           {1000, 1024},
                                                           {1u << 26, 1u << 26},
                                                           {(1u << 26) + 1, 1u << 27},
                                                           {UINT_MAX, 1u << 27}};
    GlGfxSurface surface;
    for (const auto& [n, expected] : cases) {
        EXPECT_EQ(surface.nextPowerOf2(n), expected) << n;
    }
}

TEST_F(GlGfxSurfaceTest, FixSizeKeepsPowerOfTwoBuffersAndPadsOthersWithTransparentBlack) {
    GlGfxSurface surface;
    char* square = new char[64 * 64 * 4];
    unsigned int width = 64;
    unsigned int height = 64;
    // When both sizes are powers of two the same pointer comes back, so the caller still has one
    // array to delete.
    EXPECT_EQ(surface.fixSize(square, width, height), square);
    EXPECT_EQ(width, 64u);
    delete[] square;

    const Pixels image = {1, 2, 3, 4, 5, 6};  // 3 x 2
    char* buffer = new char[image.size() * 4];
    std::memcpy(buffer, image.data(), image.size() * 4);
    width = 3;
    height = 2;
    // Here a different array comes back and width and height are changed to the padded size. The
    // test deletes only the returned array and leaves the one it passed in to fixSize.
    char* padded = surface.fixSize(buffer, width, height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    Pixels out(8);
    std::memcpy(out.data(), padded, 32);
    // The row length grows from 3 to 4, so each row gets a zero pixel at its end and the second
    // row starts at index 4 instead of 3.
    EXPECT_EQ(out, (Pixels{1, 2, 3, 0, 4, 5, 6, 0}));
    delete[] padded;
}

TEST_F(GlGfxSurfaceTest, FixColorsClearsPixelsWithFullRedAndBlue) {
    GlGfxSurface surface;
    // What counts is 0xFF in both the lowest and the third byte. Green and alpha are not looked
    // at, so white is cleared as well, and a cleared pixel loses its alpha too. 0x80FF00FE and
    // 0xFF7F00FF each miss by one channel and stay.
    Pixels pixels = {0xFFFF00FF, 0x00FFFFFF, 0x80FF00FE, 0xFF7F00FF, 0x12340000};
    surface.fixColors(reinterpret_cast<char*>(pixels.data()), 5, 1);
    EXPECT_EQ(pixels, (Pixels{0, 0, 0x80FF00FE, 0xFF7F00FF, 0x12340000}));
}

TEST_F(GlGfxSurfaceTest, MemoryLoadsExchangeRedAndBlueUnlessGivenTheTextureLayout) {
    const Bytes pixel = {0x33, 0x22, 0x11, 0x44};  // ARGB32 0x44112233: red 0x11, blue 0x33
    const Bytes original = pixel;
    GlGfxSurface argb;
    GlGfxSurface abgr;
    ASSERT_TRUE(argb.loadFromMemory(pixel.data(), 1, 1, MIVO_BITMAP_ARGB32));
    ASSERT_TRUE(abgr.loadFromMemory(pixel.data(), 1, 1, MIVO_BITMAP_ABGR32));
    // The exchange for ARGB32 has to be made on a copy: the loader gets a const pointer, and the
    // second load above needs the bytes in their first order.
    EXPECT_EQ(pixel, original);
    // Texture bytes are R, G, B, A.
    EXPECT_EQ(textureTexels(argb)[0], 0x44332211u);
    EXPECT_EQ(textureTexels(abgr)[0], 0x44112233u);
}

struct WideningCase {
    const char* name;
    MIVO_BITMAP_FORMAT format;
    Bytes pixel;
    std::uint32_t texel;  // 0xAABBGGRR
};

void PrintTo(const WideningCase& c, std::ostream* os) {
    *os << c.name;
}

class WideningTest : public GlGfxSurfaceTest, public ::testing::WithParamInterface<WideningCase> {};

TEST_P(WideningTest, EveryFormatBecomesThirtyTwoBitTexels) {
    const WideningCase& c = GetParam();
    GlGfxSurface surface;
    ASSERT_TRUE(surface.loadFromMemory(c.pixel.data(), 1, 1, c.format));
    EXPECT_EQ(surface.getBitDepth(), 32);
    // A 1 x 1 image is padded to a 2 x 2 texture, so the image is texel 0 and the other three are
    // padding.
    EXPECT_EQ(textureTexels(surface)[0], c.texel);
}

// The first byte of RGB24 is blue and lands in bits 16 to 23, so 10 20 30 becomes 0xFF102030. The
// 16-bit bytes 00 F8 are the number 0xF800, pure red, which widens to 0xF8 in the low byte.
// Formats without alpha come out opaque, while the two 32-bit formats keep their fourth byte.
INSTANTIATE_TEST_SUITE_P(
    Formats, WideningTest,
    ::testing::Values(WideningCase{"grey", MIVO_BITMAP_GRAYSCALE8, {0x80}, 0xFF808080},
                      WideningCase{"rgb16Red", MIVO_BITMAP_RGB16, {0x00, 0xF8}, 0xFF0000F8},
                      WideningCase{"rgb16Blue", MIVO_BITMAP_RGB16, {0x1F, 0x00}, 0xFFF80000},
                      WideningCase{"rgb24", MIVO_BITMAP_RGB24, {0x10, 0x20, 0x30}, 0xFF102030},
                      WideningCase{"argb32", MIVO_BITMAP_ARGB32, {1, 2, 3, 4}, 0x04010203},
                      WideningCase{"abgr32", MIVO_BITMAP_ABGR32, {1, 2, 3, 4}, 0x04030201}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GlGfxSurfaceTest, PaddingTexelsAreTransparentBlack) {
    GlGfxSurface surface;
    loadArgb(surface, Pixels(3 * 3, 0xFFFFFFFF), 3, 3);
    const Pixels texels = textureTexels(surface);
    ASSERT_EQ(texels.size(), 16u);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        // The 3 x 3 image sits in a 4 x 4 texture, so i % 4 is the column and i / 4 the row. Nine
        // texels belong to the image and seven are padding.
        const bool inImage = i % 4 < 3 && i / 4 < 3;
        EXPECT_EQ(texels[i], inImage ? 0xFFFFFFFFu : 0u) << "texel " << i;
    }
}

struct FileKeyCase {
    const char* name;
    unsigned int key;
    std::uint32_t redTexel;
    std::uint32_t blueTexel;
};

void PrintTo(const FileKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class FileColorKeyTest : public GlGfxSurfaceTest,
                         public ::testing::WithParamInterface<FileKeyCase> {};

// Keys are compared in the texture's order, where red is the low byte.
TEST_P(FileColorKeyTest, KeyIsReadWithRedInTheLowByte) {
    const FileKeyCase& c = GetParam();
    // One row: pure red, pure blue (bytes B, G, R), then 2 bytes of padding.
    Testing::BmpLayout layout{.width = 2, .height = 1, .bits = 24};
    // A BMP row is rounded up to a multiple of 4 bytes, so two 3-byte pixels need 8 bytes.
    layout.pixels = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    GlGfxSurface surface;
    ASSERT_TRUE(surface.loadFileColorKeyed(writeBmp(layout, "keyed.bmp"), c.key));
    const Pixels texels = textureTexels(surface);
    EXPECT_EQ(texels[0], c.redTexel);
    EXPECT_EQ(texels[1], c.blueTexel);
}

// Red is the texel 0xFF0000FF, so the key 0x0000FF clears its alpha and leaves 0x000000FF, while
// blue stays 0xFFFF0000. With 0xFF0000 it is the other way round. A key written in the usual
// red-first order would therefore hit the wrong colour.
INSTANTIATE_TEST_SUITE_P(
    Keys, FileColorKeyTest,
    ::testing::Values(FileKeyCase{"redKey", 0x0000FF, 0x000000FF, 0xFFFF0000},
                      FileKeyCase{"blueKey", 0xFF0000, 0xFF0000FF, 0x00FF0000},
                      FileKeyCase{"topByteIgnored", 0xAB0000FF, 0x000000FF, 0xFFFF0000},
                      FileKeyCase{"noMatch", 0x00FF00, 0xFF0000FF, 0xFFFF0000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GlGfxSurfaceTest, MemoryColourKeyMakesOnlyTheKeyTransparent) {
    // The second pixel is one step of red away from the key and stays opaque; as a texel it reads
    // 0xFFFF00FE. The third matches although its alpha is 0x80, because alpha takes no part in the
    // match.
    const Pixels argb = {0xFFFF00FF, 0xFFFE00FF, 0x80FF00FF};  // magenta reads the same both ways
    const Bytes bytes = asBytes(argb);
    GlGfxSurface surface;
    ASSERT_TRUE(surface.loadFromMemoryColorKeyed(bytes.data(), 3, 1, MIVO_BITMAP_ARGB32, 0xFF00FF));
    const Pixels texels = textureTexels(surface);
    EXPECT_EQ(texels[0], 0x00FF00FFu);
    EXPECT_EQ(texels[1], 0xFFFF00FEu);
    EXPECT_EQ(texels[2], 0x00FF00FFu);
}

TEST_F(GlGfxSurfaceTest, LoadsEveryDecodedDepthFromFiles) {
    // One surface takes all the loads below, so each of them also has to replace the image before
    // it.
    GlGfxSurface surface;
    // 16 bits without bit fields: 5-5-5, pure red widened to the full range.
    Testing::BmpLayout rgb16{.width = 1, .height = 1, .bits = 16, .pixels = {0x00, 0x7C, 0, 0}};
    ASSERT_TRUE(surface.loadFile(writeBmp(rgb16, "rgb16.bmp")));
    // Full red arrives as 0xFF here, whereas RGB16 pixels loaded from memory reach only 0xF8.
    EXPECT_EQ(textureTexels(surface)[0], 0xFF0000FFu);

    // A 32-bit file with zero fourth bytes is fully transparent.
    Testing::BmpLayout argb{.width = 1, .height = 1, .bits = 32, .pixels = {0x10, 0x20, 0x30, 0}};
    ASSERT_TRUE(surface.loadFile(writeBmp(argb, "argb.bmp")));
    EXPECT_EQ(textureTexels(surface)[0], 0x00102030u);

    Testing::BmpLayout paletted{.width = 1, .height = 1, .bits = 8, .coloursUsed = 1};
    // The single palette entry is stored as B, G, R and a spare byte, so red is 3 and the texel is
    // 0xFF010203. The index row needs one byte and is filled up to 4.
    paletted.palette = {0x01, 0x02, 0x03, 0x00};
    paletted.pixels = {0, 0, 0, 0};
    ASSERT_TRUE(surface.loadFile(writeBmp(paletted, "paletted.bmp")));
    EXPECT_EQ(textureTexels(surface)[0], 0xFF010203u);

    Testing::PngLayout png{.width = 3, .height = 2, .colorType = PNG_COLOR_TYPE_RGB_ALPHA};
    png.samples = Testing::countingSamples(3, 2, 4);
    const std::string pngPath = dir_.file("image.png");
    ASSERT_TRUE(Testing::writePng(pngPath, png));
    ASSERT_TRUE(surface.loadFile(pngPath));
    EXPECT_EQ(surface.getWidth(), 3);
    EXPECT_EQ(surface.getHeight(), 2);
    const Pixels texels = textureTexels(surface);
    EXPECT_EQ(texels[0], 0x04030201u);  // R, G, B, A as in the file
    // The texture is 4 texels wide for a 3-pixel image, so pixel (2, 1) lies at 4 + 2. It is the
    // sixth pixel, whose four samples are 0x15 to 0x18.
    EXPECT_EQ(texels[4 + 2], 0x18171615u);
}

TEST_F(GlGfxSurfaceTest, LoadingAgainReplacesTheTexture) {
    GlGfxSurface surface;
    loadArgb(surface, Pixels(4, 0xFF000000), 2, 2);
    const unsigned int first = surface.getTextureHandle();
    loadArgb(surface, Pixels(1, 0xFF00FF00), 1, 1);
    // GL may give a deleted name out again, so this holds only if the new texture has a different
    // name from the old one.
    EXPECT_EQ(glIsTexture(first), GL_FALSE);
    EXPECT_EQ(surface.getWidth(), 1);
    EXPECT_EQ(textureTexels(surface)[0], 0xFF00FF00u);
}

TEST_F(GlGfxSurfaceTest, MissingOrDamagedFilesKeepTheNameWithoutAnImage) {
    Testing::PngLayout png{.width = 2, .height = 2, .colorType = PNG_COLOR_TYPE_PALETTE};
    png.samples = Bytes(4, 1);
    const std::string damagedPath = dir_.file("damaged.png");
    ASSERT_TRUE(Testing::writePng(damagedPath, png));
    Bytes cut = Testing::readFile(damagedPath);
    // Half of the file still starts with the PNG signature but lacks its end. The decoder must
    // already refuse it on opening, since the expected message is the same as for a missing file.
    cut.resize(cut.size() / 2);
    Testing::writeFile(damagedPath, cut);
    for (const std::string& path : {dir_.file("missing.png"), damagedPath}) {
        Testing::LogCapture log;
        GlGfxSurface surface;
        // The surface starts with a 2 x 2 image, so the zero sizes below show that the failed load
        // dropped it and did not merely leave an empty surface empty.
        loadArgb(surface, Pixels(4, 0xFFFFFFFF), 2, 2);
        EXPECT_FALSE(surface.loadFile(path));
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"GlGfxSurface:: couldn't load GlGfxSurface at " +
                                           std::to_string(addressAsInt(&surface)) + " from file " +
                                           path + " because no proper decoder could be found\n"});
        // A file that no decoder opens leaves a valid surface with a texture name but no image. A
        // failure while decoding, tested further down, leaves no texture at all, so callers cannot
        // tell from isValid that an image was loaded.
        EXPECT_TRUE(surface.isValid());
        EXPECT_EQ(surface.getWidth(), 0);
        EXPECT_EQ(surface.getHeight(), 0);
        EXPECT_NE(surface.getTextureHandle(), 0u);
    }
}

// Accepts every file and reports what the case asks for, then fails or succeeds to decode.
class ScriptedDecoder : public Decoder {
public:
    ScriptedDecoder(SourceInfo info, bool decodes) : info_(info), decodes_(decodes) {}
    // Passes both settings on, so an instance made from the registered decoder follows the same
    // script.
    Decoder* createInstance() override { return new ScriptedDecoder(info_, decodes_); }
    bool openFile(const char*) override {
        source_info_ = info_;
        return true;
    }
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override {
        if (!decodes_) {
            return false;
        }
        // Fills exactly the size asked for and reports it as decoded. At 24 bits each pixel
        // becomes the texel 0xFF7F7F7F, with the alpha added by the widening.
        std::memset(buffer, 0x7F, size);
        *decodedBytes = static_cast<int>(size);
        return true;
    }
    bool closeFile() override { return true; }

private:
    SourceInfo info_;
    bool decodes_;
};

TEST_F(GlGfxSurfaceTest, DecodingFailuresAndUnusableSizesEmptyTheSurface) {
    // One decoder fails to decode; the others would succeed but report a zero width, a negative
    // width, a depth of 12 bits, or 70000 x 70000 pixels. That last product is 4,900,000,000,
    // already more than 32 bits can hold before it is multiplied by the pixel size.
    const std::pair<SourceInfo, bool> decoders[] = {
        {{.bits_per_pixel = 24, .width = 4, .height = 4}, false},
        {{.bits_per_pixel = 24, .width = 0, .height = 4}, true},
        {{.bits_per_pixel = 32, .width = -8, .height = 4}, true},
        {{.bits_per_pixel = 12, .width = 4, .height = 4}, true},
        {{.bits_per_pixel = 32, .width = 70000, .height = 70000}, true}};
    for (const auto& [info, decodes] : decoders) {
        // The decoder carries the data of its case, so the registry is emptied and filled again on
        // each round.
        Decoder::unregisterAllDecoders();
        Decoder::registerDecoder(new ScriptedDecoder(info, decodes));
        Testing::LogCapture log;
        GlGfxSurface surface;
        EXPECT_FALSE(surface.loadFileColorKeyed("any-file", 0));
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"GlGfxSurface:: couldn't load GlGfxSurface at " +
                                           std::to_string(addressAsInt(&surface)) +
                                           " because an error occured while decoding\n"})
            << info.width << "x" << info.height << " at " << info.bits_per_pixel;
        EXPECT_FALSE(surface.isValid());
        EXPECT_EQ(surface.getTextureHandle(), 0u);
    }
    Decoder::unregisterAllDecoders();
    // A usable size with the same kind of decoder loads, which shows that the refusals above come
    // from the reported values. The width of 3 is not a power of two, so the padding step runs as
    // well.
    Decoder::registerDecoder(
        new ScriptedDecoder({.bits_per_pixel = 24, .width = 3, .height = 1}, true));
    GlGfxSurface surface;
    EXPECT_TRUE(surface.loadFile("any-file"));
    EXPECT_EQ(textureTexels(surface)[2], 0xFF7F7F7Fu);
}

TEST_F(GlGfxSurfaceTest, MemoryLoadersRefuseEmptySizesUnknownFormatsAndNullPixels) {
    const Bytes pixels(64, 0xFF);
    struct Refused {
        const unsigned char* pixels;
        unsigned int width;
        unsigned int height;
        int format;
    };
    // The array has 64 bytes, so the huge sizes must be refused before any pixel is read. In
    // 32-bit arithmetic 70000 * 70000 would wrap to 605,032,704 and look plausible, and UINT_MAX
    // exceeds the largest size nextPowerOf2 returns.
    const Refused cases[] = {{pixels.data(), 0, 4, MIVO_BITMAP_ARGB32},
                             {pixels.data(), 4, 0, MIVO_BITMAP_RGB24},
                             {pixels.data(), 2, 2, 5},
                             {pixels.data(), 2, 2, -1},
                             {nullptr, 2, 2, MIVO_BITMAP_ARGB32},
                             {pixels.data(), 70000, 70000, MIVO_BITMAP_GRAYSCALE8},
                             {pixels.data(), UINT_MAX, 1, MIVO_BITMAP_GRAYSCALE8}};
    for (const Refused& c : cases) {
        GlGfxSurface surface;
        // An image is loaded first, so a refused call must actively empty the surface. The second,
        // colour-keyed call then meets a surface that is already empty.
        loadArgb(surface, Pixels(4, 0xFFFFFFFF), 2, 2);
        const auto format = static_cast<MIVO_BITMAP_FORMAT>(c.format);
        EXPECT_FALSE(surface.loadFromMemory(c.pixels, c.width, c.height, format));
        EXPECT_FALSE(surface.isValid());
        EXPECT_FALSE(surface.loadFromMemoryColorKeyed(c.pixels, c.width, c.height, format, 0));
        EXPECT_EQ(surface.getTextureHandle(), 0u);
    }
}

TEST_F(GlGfxSurfaceTest, CreateOnlyTakesATextureName) {
    GlGfxSurface surface;
    // The sizes and the depth have no visible effect: the width stays 0 and there is a texture
    // name without an image.
    EXPECT_TRUE(surface.create(640, 480, 32));
    EXPECT_TRUE(surface.isValid());
    EXPECT_EQ(surface.getWidth(), 0);
    EXPECT_NE(surface.getTextureHandle(), 0u);

    // Without a current context no name can be made, and GL reports no error either.
    Testing::LogCapture log;
    GlGfxSurface refused;
    glfwMakeContextCurrent(nullptr);
    // The results are kept and checked only after the context is current again; a fatal assertion
    // in between would leave the test without a context for its cleanup.
    const bool created = refused.create(0, 0, 0);
    const bool loaded = refused.loadFromMemory(Bytes(4).data(), 1, 1, MIVO_BITMAP_ARGB32);
    glfwMakeContextCurrent(context_.window());
    EXPECT_FALSE(created);
    EXPECT_FALSE(refused.isValid());
    EXPECT_EQ(refused.getTextureHandle(), 0u);
    EXPECT_FALSE(loaded);
    // Two messages, because loadFromMemory tries to make a texture name of its own after create
    // has failed.
    EXPECT_EQ(log.count("GlGfxSurface: couldn't create texture handle, error code0\n"), 2);
}

TEST_F(GlGfxSurfaceTest, DestroyDeletesTheTextureButKeepsTheTextureSize) {
    GlGfxSurface surface;
    loadArgb(surface, Pixels(100 * 50, 0), 100, 50);
    const unsigned int handle = surface.getTextureHandle();
    surface.destroy();
    EXPECT_FALSE(surface.isValid());
    EXPECT_EQ(glIsTexture(handle), GL_FALSE);
    EXPECT_EQ(surface.getWidth(), 0);
    EXPECT_EQ(surface.getBitDepth(), 0);
    EXPECT_EQ(surface.getTextureHandle(), 0u);
    unsigned int width = 0;
    surface.get(MIVO_GFXSURFACE_TEXTURE_WIDTH, &width);
    // The remembered texture size outlives the texture, so a size that is not zero does not prove
    // that a texture exists; isValid or the handle has to be asked.
    EXPECT_EQ(width, 128u);
}

TEST_F(GlGfxSurfaceTest, AttributesAndCapabilities) {
    GlGfxSurface surface;
    loadArgb(surface, Pixels(4, 0), 2, 2);
    // A null destination must be ignored, not written through.
    surface.get(MIVO_GFXSURFACE_TEXTURE_WIDTH, nullptr);
    unsigned int value = sentinel;
    surface.get(static_cast<MIVO_GFXSURFACE_ATTRIBUTE>(3), &value);
    EXPECT_EQ(value, sentinel);
    // At this point value still holds the sentinel, so if set stored it, the next read would give
    // that and not 2.
    surface.set(MIVO_GFXSURFACE_TEXTURE_WIDTH, &value);
    surface.get(MIVO_GFXSURFACE_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 2u);
    // Runs one past MIVO_GFX_CAPS_TINTING, so a number beyond that capability has to be answered
    // with false as well.
    for (int cap = 0; cap <= MIVO_GFX_CAPS_TINTING + 1; ++cap) {
        EXPECT_FALSE(surface.isMethodImplemented(static_cast<MIVO_GFX_CAPS>(cap)));
    }
    EXPECT_FALSE(surface.isBlitterImplemented(MIVO_BLIT_MODE_SOLID, MIVO_BLIT_METHOD_NORMAL));
    EXPECT_FALSE(surface.isBlitterImplemented(MIVO_BLIT_MODE_ALPHA, MIVO_BLIT_METHOD_SCALED));
}

// A 100 x 50 surface (texture 128 x 64) whose pixel (x, y) is 0xFF000000 | y << 8 | x.
class PixelTransferTest : public GlGfxSurfaceTest {
protected:
    void SetUp() override {
        // The base SetUp has to come first, since loading needs its GL context.
        GlGfxSurfaceTest::SetUp();
        Pixels pixels;
        for (std::uint32_t y = 0; y < 50; ++y) {
            for (std::uint32_t x = 0; x < 100; ++x) {
                // x stays below 100 and y below 50, so each fits its byte and a read value names
                // its own position: (99, 49) is 0xFF003163.
                pixels.push_back(0xFF000000 | y << 8 | x);
            }
        }
        loadArgb(surface_, pixels, 100, 50);
    }

    Pixels read(int x1, int y1, int x2, int y2, MIVO_BITMAP_FORMAT format, std::size_t count) {
        // getPixels is not told the buffer's size, so count must cover the whole rectangle
        // including both corners. Entries it does not write keep the sentinel.
        Pixels out(count, sentinel);
        surface_.getPixels(x1, y1, x2, y2, out.data(), format);
        return out;
    }

    std::uint32_t pixelAt(int x, int y) { return read(x, y, x, y, MIVO_BITMAP_ARGB32, 1)[0]; }

    // Members of a derived class are destroyed before those of its base, so this surface goes away
    // while the context is still there.
    GlGfxSurface surface_;
};

TEST_F(PixelTransferTest, ReadsRectanglesOfTheTextureIncludingItsPadding) {
    EXPECT_EQ(read(2, 3, 3, 3, MIVO_BITMAP_ARGB32, 2), (Pixels{0xFF000302, 0xFF000303}));
    EXPECT_EQ(read(99, 49, 99, 49, MIVO_BITMAP_ARGB32, 1), (Pixels{0xFF003163}));
    // These 8 x 4 = 32 texels lie outside the image but inside the 128 x 64 texture. Reading is
    // limited by the texture, while writing is limited by the image.
    EXPECT_EQ(read(120, 60, 127, 63, MIVO_BITMAP_ARGB32, 32), Pixels(32, 0));
    EXPECT_EQ(read(2, 3, 5, 7, MIVO_BITMAP_ARGB32, 20), read(5, 7, 2, 3, MIVO_BITMAP_ARGB32, 20));
    EXPECT_EQ(read(2, 7, 5, 3, MIVO_BITMAP_ABGR32, 20), read(5, 3, 2, 7, MIVO_BITMAP_ABGR32, 20));
    // The texture's own order, also for formats that are not 32-bit.
    EXPECT_EQ(read(1, 2, 1, 2, MIVO_BITMAP_ABGR32, 1), (Pixels{0xFF010200}));
    // The requested format does not narrow the output: for RGB24 a full 32-bit texel is written,
    // so a buffer with 3 bytes per pixel would be too small.
    EXPECT_EQ(read(1, 2, 1, 2, MIVO_BITMAP_RGB24, 1), (Pixels{0xFF010200}));
}

TEST_F(PixelTransferTest, ReadsNothingOutsideTheTexture) {
    // The last valid corner is (127, 63), and either corner may be the bad one. The buffer holds a
    // single pixel, so a rectangle that was clipped instead of refused could write past its end.
    const int corners[][4] = {{-1, 0, 3, 3},  {0, -1, 3, 3}, {0, 0, 128, 3},    {0, 0, 3, 64},
                              {128, 0, 0, 0}, {0, 64, 0, 0}, {INT_MIN, 0, 0, 0}};
    for (const auto& c : corners) {
        EXPECT_EQ(read(c[0], c[1], c[2], c[3], MIVO_BITMAP_ARGB32, 1), Pixels{sentinel})
            << c[0] << "," << c[1] << " " << c[2] << "," << c[3];
    }
    surface_.getPixels(0, 0, 0, 0, nullptr, MIVO_BITMAP_ARGB32);
}

TEST_F(PixelTransferTest, WrittenPixelsReadBackInEitherLayout) {
    const Pixels argb = {0x80112233, 0x7F445566};
    // putPixels takes a position with a width and a height, whereas getPixels takes two inclusive
    // corners: the 2 x 1 block at (10, 20) is read back as (10, 20) to (11, 20).
    surface_.putPixels(10, 20, 2, 1, argb.data(), MIVO_BITMAP_ARGB32);
    EXPECT_EQ(read(10, 20, 11, 20, MIVO_BITMAP_ARGB32, 2), argb);
    EXPECT_EQ(read(10, 20, 11, 20, MIVO_BITMAP_ABGR32, 2), (Pixels{0x80332211, 0x7F665544}));
    EXPECT_EQ(argb, (Pixels{0x80112233, 0x7F445566}));  // the caller's pixels stay as they were

    const Pixels abgr = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    surface_.putPixels(0, 0, 2, 2, abgr.data(), MIVO_BITMAP_ABGR32);
    EXPECT_EQ(read(0, 0, 1, 1, MIVO_BITMAP_ABGR32, 4), abgr);
    EXPECT_EQ(pixelAt(2, 0), 0xFF000002u);  // the neighbours are untouched
    EXPECT_EQ(pixelAt(0, 2), 0xFF000200u);
}

TEST_F(PixelTransferTest, WritesOnlyInsideTheImage) {
    const Pixels one = {0xFFABCDEF};
    surface_.putPixels(99, 49, 1, 1, one.data(), MIVO_BITMAP_ARGB32);
    EXPECT_EQ(pixelAt(99, 49), 0xFFABCDEFu);

    const Pixels many(400, 0xFF123456);
    // Blocks that stick out are refused whole: 3 pixels from x = 98 would reach 100, one past the
    // image, and (98, 0) must then keep its value too. With INT_MAX a plain sum of position and
    // size, such as 1 + INT_MAX, would overflow. (120, 60) is inside the texture but in its
    // padding.
    const int refused[][4] = {{100, 0, 1, 1},     {0, 50, 1, 1},      {-1, 0, 1, 1},
                              {0, -1, 1, 1},      {98, 0, 3, 1},      {0, 48, 1, 3},
                              {0, 0, 0, 1},       {0, 0, 1, 0},       {0, 0, -2, 1},
                              {0, 0, INT_MAX, 1}, {1, 1, 1, INT_MAX}, {120, 60, 1, 1}};
    for (const auto& r : refused) {
        surface_.putPixels(r[0], r[1], r[2], r[3], many.data(), MIVO_BITMAP_ARGB32);
    }
    EXPECT_EQ(pixelAt(0, 0), 0xFF000000u);
    EXPECT_EQ(pixelAt(98, 0), 0xFF000062u);
    EXPECT_EQ(pixelAt(0, 48), 0xFF003000u);
    EXPECT_EQ(read(120, 60, 120, 60, MIVO_BITMAP_ARGB32, 1), Pixels{0});
    surface_.putPixels(0, 0, 1, 1, nullptr, MIVO_BITMAP_ARGB32);
}

TEST_F(PixelTransferTest, WritesOnlyThirtyTwoBitLayouts) {
    const Pixels pixel = {0xFFFFFFFF};
    // Unlike getPixels, which answers a request for RGB24 with 32-bit texels, putPixels ignores a
    // format that is not one of the two 32-bit layouts.
    for (auto format : {MIVO_BITMAP_RGB24, MIVO_BITMAP_RGB16, MIVO_BITMAP_GRAYSCALE8,
                        static_cast<MIVO_BITMAP_FORMAT>(9)}) {
        surface_.putPixels(0, 0, 1, 1, pixel.data(), format);
    }
    EXPECT_EQ(pixelAt(0, 0), 0xFF000000u);
}

TEST_F(PixelTransferTest, SurfacesWithoutATextureImageTransferNothing) {
    const Pixels pixel = {0xFFFFFFFF};
    GlGfxSurface named;
    // This surface has a texture name but no image behind it, so a check of the handle alone would
    // let the transfer through.
    ASSERT_TRUE(named.create(0, 0, 0));
    Pixels out = {sentinel};
    named.getPixels(0, 0, 0, 0, out.data(), MIVO_BITMAP_ARGB32);
    named.putPixels(0, 0, 1, 1, pixel.data(), MIVO_BITMAP_ARGB32);
    EXPECT_EQ(out[0], sentinel);

    // The opposite case: the handle is gone while the texture size is still remembered as 128 x
    // 64, so a check of the bounds alone would let (0, 0) through.
    surface_.destroy();
    surface_.getPixels(0, 0, 0, 0, out.data(), MIVO_BITMAP_ARGB32);
    surface_.putPixels(0, 0, 1, 1, pixel.data(), MIVO_BITMAP_ARGB32);
    EXPECT_EQ(out[0], sentinel);
}

// The pixel-store, pixel-transfer, colour and viewport settings a game might have made.
struct GlSettings {
    GLint unpackAlignment, unpackRowLength, unpackSkipPixels, packAlignment, packRowLength;
    GLfloat redScale, greenBias;
    GLfloat color[4];
    GLint viewport[4];
    GLint boundTexture;

    static GlSettings read() {
        GlSettings s{};
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpackRowLength);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &s.unpackSkipPixels);
        glGetIntegerv(GL_PACK_ALIGNMENT, &s.packAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &s.packRowLength);
        glGetFloatv(GL_RED_SCALE, &s.redScale);
        glGetFloatv(GL_GREEN_BIAS, &s.greenBias);
        glGetFloatv(GL_CURRENT_COLOR, s.color);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.boundTexture);
        return s;
    }
    // Comparing bytes works because the members are 4-byte GLint and GLfloat values with no
    // padding between them. The floats are compared bit for bit, which suits values that should
    // not have been touched.
    bool operator==(const GlSettings& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

TEST_F(PixelTransferTest, LeavesTheCallersGlStateAsItWas) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Left in force during the upload, the skip would make GL start at the second source pixel,
    // and the row length would set a wrong distance between rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 300);
    // Scale and bias change colour values on their way through GL, so the pixels read back below
    // match only if the transfers run with neutral values.
    glPixelTransferf(GL_RED_SCALE, 0.5f);
    glPixelTransferf(GL_GREEN_BIAS, 0.25f);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    glViewport(1, 2, 30, 40);
    const GlSettings before = GlSettings::read();

    // Values still pass unchanged, whatever the caller set up.
    const Pixels pixels = {0x80112233, 0x7F445566, 0x10203040};
    surface_.putPixels(5, 5, 3, 1, pixels.data(), MIVO_BITMAP_ARGB32);
    // Checked once after the write and again after the read, so each direction has to restore the
    // settings by itself.
    EXPECT_TRUE(GlSettings::read() == before);
    EXPECT_EQ(read(5, 5, 7, 5, MIVO_BITMAP_ARGB32, 3), pixels);
    EXPECT_TRUE(GlSettings::read() == before);
    // GL keeps an error until it is asked for, so this one call covers the transfers and the setup
    // before them.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace Mivo
