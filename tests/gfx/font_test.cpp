/*
 * Compares the font class with glyphs that FreeType renders directly, and printed text with the
 * pixels and log messages it leaves. A test takes a font from the device, loads a typeface into it
 * and either asks the glyph cache for measures or prints through the command queue, flushes and
 * reads a ScreenFrame. The device keeps a registry of its fonts, while one FreeType library and a
 * count of fonts are static state, so fonts left over would disturb tests that check the count.
 * Glyph textures need a GL context, which FontTest has and FontWithoutWindow does not.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>

#include "devicetesting.h"
#include "foundation/address.h"
#include "logcapture.h"
#include "screenframe.h"

namespace Mivo::Testing {
namespace {

constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint32_t white = 0xFFFFFF;

std::string fontAt(const void* font) {
    return std::to_string(addressAsInt(font));
}

// What FreeType itself renders for one code at one pixel size, to compare the cache with.
struct ReferenceGlyph {
    int width = 0;
    int rows = 0;
    int top = 0;
    int left = 0;
    int advance = 0;
    // One byte for each pixel, row after row from the top with no padding, so it holds width *
    // rows values.
    std::vector<unsigned char> coverage;
};

// Returns zeros and no coverage when a step fails, so a font file that cannot be opened shows up
// as mismatched measures. The coverage is copied because the bitmap belongs to the face and goes
// with it.
ReferenceGlyph renderWithFreeType(unsigned int size, unsigned int code) {
    ReferenceGlyph glyph;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return glyph;
    }
    if (FT_New_Face(library, dejavu, 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, size);
        // Load flags 0 are FreeType's defaults, hinting included. Other flags could change the
        // measures and so the reference the cache is held to.
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), 0) == 0 &&
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            glyph.width = static_cast<int>(bitmap.width);
            glyph.rows = static_cast<int>(bitmap.rows);
            glyph.top = face->glyph->bitmap_top;
            glyph.left = face->glyph->bitmap_left;
            // FreeType gives the advance in 64ths of a pixel, and the division drops the fraction:
            // 450 / 64 gives 7.
            glyph.advance = static_cast<int>(face->glyph->advance.x / 64);
            // Rows start pitch bytes apart, which need not be the bitmap's width, so they are
            // copied one at a time. With a pitch of 12 and a width of 10, two bytes are skipped
            // after a row.
            for (unsigned int r = 0; r < bitmap.rows; ++r) {
                glyph.coverage.insert(glyph.coverage.end(), bitmap.buffer + r * bitmap.pitch,
                                      bitmap.buffer + r * bitmap.pitch + bitmap.width);
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyph;
}

// Compares measures, not pixels. A missing glyph ends this function alone, since a fatal assertion
// returns from the function it stands in, and the calling test goes on.
void expectGlyphMatches(GlGfxFont& font, unsigned int size, unsigned char code) {
    SCOPED_TRACE(testing::Message() << "code " << static_cast<int>(code) << " at size " << size);
    const ReferenceGlyph expected = renderWithFreeType(size, code);
    const GlGfxGlyph* glyph = font.getGlyph(code);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->width_, expected.width);
    EXPECT_EQ(glyph->height_, expected.rows);
    EXPECT_EQ(glyph->top_, expected.top);
    EXPECT_EQ(glyph->left_, expected.left);
    EXPECT_EQ(glyph->advance_, expected.advance);
}

// Reads the FreeType library and instance count that all fonts share.
struct SharedFreeType : GlGfxFont {
    static FT_LibraryRec_* library() { return library_; }
    static int instances() { return num_font_instances_; }
};

// Largest top_ of the cache: where printAt puts the baseline below the line's top.
int ascentOf(GlGfxFont& font) {
    int ascent = 0;
    for (unsigned int c = 0; c < GlGfxFont::glyphCount; ++c) {
        if (const GlGfxGlyph* glyph = font.getGlyph(static_cast<unsigned char>(c))) {
            ascent = std::max(ascent, glyph->top_);
        }
    }
    return ascent;
}

// Takes the full bitmap height, so the part of a g below the baseline counts too. ascentOf
// measures from the baseline up, so the two can differ.
int tallestBitmap(GlGfxFont& font) {
    int tallest = 0;
    for (unsigned int c = 0; c < GlGfxFont::glyphCount; ++c) {
        if (const GlGfxGlyph* glyph = font.getGlyph(static_cast<unsigned char>(c))) {
            tallest = std::max(tallest, glyph->height_);
        }
    }
    return tallest;
}

unsigned int lineHeightOf(GlGfxFont& font) {
    unsigned int width = 0;
    unsigned int height = 0;
    font.getTextDimensions("A", width, height);
    return height;
}

class FontTest : public DeviceWindowTest {
protected:
    // The device owns the font, so a test must not delete it. Loading already sets the default
    // size, which is why setSize runs just for another one. EXPECT is used because a fatal
    // assertion cannot stand in a function that returns a value.
    GlGfxFont* loadedFont(unsigned int size = GlGfxFont::defaultSize) {
        GlGfxFont* font = static_cast<GlGfxFont*>(device_->createFont());
        EXPECT_TRUE(font->loadFont(dejavu));
        if (size != GlGfxFont::defaultSize) {
            font->setSize(size);
        }
        return font;
    }

    // clear blackens the frame, drops what is still queued and resets the tint, so the picture
    // holds this text alone. The flush has to come before ScreenFrame, as printAt just queues the
    // text.
    ScreenFrame frameOf(GlGfxFont* font, const char* text, int x, int y) {
        device_->clear(0);
        device_->printAt(text, x, y, static_cast<int>(white), font, 1.0f);
        device_->flushCommandBuffer();
        return ScreenFrame();
    }
};

TEST_F(FontTest, LoadingSetsSizeTenAndCachesThePrintableCodes) {
    LogCapture log;
    GlGfxFont* font = static_cast<GlGfxFont*>(device_->createFont());
    ASSERT_TRUE(font->loadFont(dejavu));

    EXPECT_TRUE(log.contains(std::string("Font: loaded font from file ") + dejavu + "\n"));
    EXPECT_TRUE(log.contains("Font: font at " + fontAt(font) + " precached first 256 glyphs\n"));
    for (unsigned char code : {'A', 'g', '~', '0'}) {
        expectGlyphMatches(*font, 10, code);
    }
    // Codes 0 to 31 and 127 to 159 have no glyph. The values test the ends of both ranges, with
    // tab, line feed and carriage return between them.
    for (unsigned int code : {0u, 9u, 10u, 13u, 31u, 127u, 128u, 159u}) {
        EXPECT_EQ(font->getGlyph(static_cast<unsigned char>(code)), nullptr) << code;
    }
}

// The limits 1 and 300 themselves are accepted. A size outside them logs nothing, which shows that
// the cache was not rebuilt, and the glyph keeps its measures from size 10.
TEST_F(FontTest, SizesOutsideOneToThreeHundredAreIgnored) {
    GlGfxFont* font = loadedFont();
    LogCapture log;
    font->setSize(0);
    font->setSize(301);
    EXPECT_TRUE(log.messages().empty());
    expectGlyphMatches(*font, 10, 'A');

    font->setSize(300);
    EXPECT_TRUE(log.contains("Font: font at " + fontAt(font) + " cleared glyph cache\n"));
    EXPECT_TRUE(log.contains("Font: font at " + fontAt(font) + " precached first 256 glyphs\n"));
    expectGlyphMatches(*font, 300, 'A');
    font->setSize(1);
    expectGlyphMatches(*font, 1, 'A');
}

TEST_F(FontTest, LineHeightIsTheTallestBitmapPlusOneSixth) {
    GlGfxFont* font = loadedFont();
    for (unsigned int size : {10u, 17u, 48u}) {
        SCOPED_TRACE(size);
        font->setSize(size);
        const int tallest = tallestBitmap(*font);
        // The sixth is an integer division: a tallest bitmap of 20 pixels gives a line of 20 + 3 =
        // 23.
        EXPECT_EQ(lineHeightOf(*font), static_cast<unsigned int>(tallest + tallest / 6));
    }
}

TEST_F(FontTest, GlyphTexturesAreWhiteWithTheCoverageAsAlpha) {
    GlGfxFont* font = loadedFont(24);
    const ReferenceGlyph expected = renderWithFreeType(24, 'R');
    GlGfxSurface* texture = font->getGlyphTexture('R');
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->getWidth(), expected.width);
    ASSERT_EQ(texture->getHeight(), expected.rows);

    // Has room for the whole texture because its sides were just checked against the reference.
    // getPixels takes inclusive corners, hence the - 1 on both.
    std::vector<unsigned int> pixels(expected.coverage.size());
    texture->getPixels(0, 0, expected.width - 1, expected.rows - 1, pixels.data(),
                       MIVO_BITMAP_ARGB32);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The shift binds before the or, so coverage 0x80 gives 0x80FFFFFF. A pixel with no
        // coverage is white as well, with alpha 0.
        ASSERT_EQ(pixels[i], static_cast<unsigned int>(expected.coverage[i]) << 24 | white) << i;
    }
}

TEST_F(FontTest, SpaceAdvancesThePenWithoutATexture) {
    GlGfxFont* font = loadedFont(24);
    const GlGfxGlyph* space = font->getGlyph(' ');
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->surface_, nullptr);
    EXPECT_EQ(font->getGlyphTexture(' '), nullptr);
    EXPECT_EQ(space->width_, 0);
    EXPECT_EQ(space->top_, 0);
    EXPECT_GT(font->getAdvance(' '), 0);

    const ScreenFrame spaced = frameOf(font, " I", 20, 20);
    const ScreenFrame moved = frameOf(font, "I", 20 + font->getAdvance(' '), 20);
    EXPECT_GT(spaced.litCount(), 0);
    EXPECT_EQ(spaced, moved);
}

// The picture must equal that of AB, as if the byte between were not there. Line feed is not in
// the list because it starts a new line instead.
TEST_F(FontTest, BytesWithoutGlyphLogAndLeaveThePenWhereItIs) {
    GlGfxFont* font = loadedFont(24);
    const ScreenFrame plain = frameOf(font, "AB", 20, 20);
    for (char code : {'\t', '\r', '\x7F', '\x80', '\x9F', '\x01'}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(code)));
        const std::string text = std::string("A") + code + "B";
        LogCapture log;
        EXPECT_EQ(frameOf(font, text.c_str(), 20, 20), plain);
        // The message ends in the raw byte, and its wording has to match the logged text letter
        // for letter.
        EXPECT_EQ(
            log.count("Font: font at " + fontAt(font) + " has no glyph for chacter" + code + "\n"),
            1);
        EXPECT_EQ(font->getAdvance(static_cast<unsigned char>(code)), 0);
        EXPECT_EQ(font->getLeft(static_cast<unsigned char>(code)), 0);
        EXPECT_EQ(font->getGlyphTexture(static_cast<unsigned char>(code)), nullptr);
    }
}

TEST_F(FontTest, LatinOneCodesAreDrawnWithTheirOwnGlyphs) {
    GlGfxFont* font = loadedFont(24);
    // Latin-1 bytes have the same numbers as the first 256 Unicode codes, so FreeType can be asked
    // for the byte value as it is.
    for (unsigned int code : {0xA9u, 0xC4u, 0xE9u, 0xFFu}) {
        expectGlyphMatches(*font, 24, static_cast<unsigned char>(code));
        const char text[] = {static_cast<char>(code), '\0'};
        EXPECT_GT(frameOf(font, text, 20, 20).litCount(), 0) << code;
    }
}

TEST_F(FontTest, LineFeedStartsTheNextLineOneLineHeightBelowAtTheSameX) {
    GlGfxFont* font = loadedFont(24);
    const int lineHeight = static_cast<int>(lineHeightOf(*font));
    const ScreenFrame twoLines = frameOf(font, "A\nB", 30, 20);

    device_->clear(0);
    device_->printAt("A", 30, 20, static_cast<int>(white), font, 1.0f);
    device_->printAt("B", 30, 20 + lineHeight, static_cast<int>(white), font, 1.0f);
    device_->flushCommandBuffer();
    EXPECT_EQ(twoLines, ScreenFrame());
}

// Printing at y 20 puts the baseline at 21 + ascent. With an ascent of 38 and an H 29 rows high,
// the H covers rows 21 + 38 - 29 = 30 to 21 + 38 - 1 = 58.
TEST_F(FontTest, BaselineLiesOnePixelLowerThanAskedPlusTheAscent) {
    GlGfxFont* font = loadedFont(40);
    const int ascent = ascentOf(*font);
    const GlGfxGlyph* h = font->getGlyph('H');
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->top_, h->height_);  // H sits on the baseline

    const ScreenFrame::Box box = frameOf(font, "H", 10, 20).litBox();
    EXPECT_EQ(box.y2, 21 + ascent - 1);  // the last row above the baseline
    EXPECT_EQ(box.y1, 21 + ascent - h->top_);
    EXPECT_GE(box.x1, 10 + h->left_);
    EXPECT_LE(box.x2, 10 + h->left_ + h->width_ - 1);
}

TEST_F(FontTest, TextDimensions) {
    GlGfxFont* font = loadedFont(24);
    const unsigned int a = static_cast<unsigned int>(font->getAdvance('A'));
    const unsigned int w = static_cast<unsigned int>(font->getAdvance('W'));
    const unsigned int line = lineHeightOf(*font);
    struct Case {
        const char* text;
        unsigned int width;
        unsigned int height;
    };
    // The width is that of the widest line and the height counts lines. A line feed adds a line
    // even at the end, so two of them alone give three lines, while empty text gives none. Tab has
    // no glyph and adds no width.
    const Case cases[] = {
        {"", 0, 0},
        {"A", a, line},
        {"AW", a + w, line},
        {"A\nWW", 2 * w, 2 * line},
        {"WW\nA", 2 * w, 2 * line},
        {"AW\n", a + w, 2 * line},
        {"\n\n", 0, 3 * line},
        {"A\tW", a + w, line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned int width = 99;
        unsigned int height = 99;
        font->getTextDimensions(c.text, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(FontTest, TextKeepsItsOwnColourUnderATint) {
    GlGfxFont* font = loadedFont(40);
    std::vector<std::uint32_t> whitePixels(16 * 16, 0xFFFFFFFF);
    Surface surface = surfaceOf(whitePixels, 16, 16);
    device_->setTintingColor(0x00FF00);
    // The tinted surface proves that the tint was in force when the queue ran. At x 200 it lies
    // outside the columns scanned below.
    device_->blit(200, 20, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->printAt("H", 10, 20, static_cast<int>(white), font, 1.0f);
    device_->printAt("H", 10, 120, 0xFF0000, font, 1.0f);
    device_->flushCommandBuffer();

    ScreenFrame frame;
    EXPECT_EQ(frame.at(205, 25), 0x00FF00u);
    int whiteText = 0;
    int redText = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const std::uint32_t pixel = frame.at(x, y);
            // White text blended on black is grey, with three equal channels, and a green tint
            // would make them differ. The red text is read 100 rows lower and must have no green
            // or blue.
            ASSERT_EQ(frame.red(x, y), frame.green(x, y)) << x << ", " << y;
            ASSERT_EQ(frame.red(x, y), frame.blue(x, y)) << x << ", " << y;
            whiteText += pixel == white ? 1 : 0;
            ASSERT_EQ(frame.at(x, y + 100) & 0x00FFFF, 0u) << x << ", " << y + 100;
            redText += frame.at(x, y + 100) == 0xFF0000 ? 1 : 0;
        }
    }
    // Both counts take fully covered pixels, so they agree for the same letter. The check above
    // zero keeps the comparison from passing on blank text.
    EXPECT_GT(whiteText, 0);
    EXPECT_EQ(redText, whiteText);
}

TEST_F(FontTest, TextOpacityBlendsWithTheFrame) {
    GlGfxFont* font = loadedFont(40);
    // The opaque print serves to find a pixel with full coverage, where half opacity over black
    // gives about 128.
    const ScreenFrame opaque = frameOf(font, "H", 10, 20);
    device_->clear(0);
    device_->printAt("H", 10, 20, static_cast<int>(white), font, 0.5f);
    device_->flushCommandBuffer();
    const ScreenFrame half;
    const ScreenFrame::Box box = opaque.litBox();
    const int x = box.x1 + 1;  // inside the left stem
    const int y = (box.y1 + box.y2) / 2;
    ASSERT_EQ(opaque.at(x, y), white);
    EXPECT_NEAR(half.red(x, y), 128, 2);
}

TEST_F(FontTest, OpaqueTextIsStillBlendedSoTheGapsKeepTheFrame) {
    GlGfxFont* font = loadedFont(40);
    const GlGfxGlyph* h = font->getGlyph('H');
    ASSERT_NE(h, nullptr);
    device_->clear(0x0000FF);
    device_->printAt("H", 10, 20, static_cast<int>(white), font, 1.0f);
    device_->flushCommandBuffer();

    // Between the stems, inside the glyph's quad, the coverage is 0.
    const int top = 21 + ascentOf(*font) - h->top_;
    const int gapX = 10 + h->left_ + h->width_ / 2;
    ScreenFrame frame;
    // Two rows below the top of the H lies the gap above its crossbar, and the middle row cuts
    // through the bar itself. Without blending, the gap would cover the blue.
    EXPECT_EQ(frame.at(gapX, top + 2), 0x0000FFu);
    EXPECT_EQ(frame.at(gapX, top + h->height_ / 2), white);
}

// A font of another device: the GL device does not record text for it.
struct ForeignFont : GfxFont {
    bool loadFont(const String&) override { return true; }
    void setSize(unsigned int) override {}
    void printAt(const String&, int, int, unsigned int, GfxSurface*) override {}
    void printAt(const String&, int, int, unsigned int, GfxDevice*) override { ++drawn; }
    void getTextDimensions(const String&, unsigned int&, unsigned int&) override {}
    int getAdvance(unsigned char) override { return 0; }
    int getLeft(unsigned char) override { return 0; }
    int drawn = 0;
};

TEST_F(FontTest, TextInAFontOfAnotherKindIsNotRecorded) {
    ForeignFont foreign;
    device_->printAt("Hi", 10, 10, static_cast<int>(white), &foreign, 1.0f);
    device_->flushCommandBuffer();
    EXPECT_EQ(foreign.drawn, 0);
}

TEST_F(FontTest, TwoFontsShareOneFreeTypeLibrary) {
    GlGfxFont* first = loadedFont();
    GlGfxFont* second = loadedFont();
    FT_LibraryRec_* library = SharedFreeType::library();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(SharedFreeType::instances(), 2);

    // The library outlives the first font because the second still needs it: the new size makes it
    // render its glyphs again. It goes with the last font and is made anew for the third.
    device_->destroyFont(first);
    EXPECT_EQ(SharedFreeType::library(), library);
    second->setSize(30);
    expectGlyphMatches(*second, 30, 'A');

    device_->destroyFont(second);
    EXPECT_EQ(SharedFreeType::instances(), 0);
    EXPECT_EQ(SharedFreeType::library(), nullptr);

    GlGfxFont* third = loadedFont();
    EXPECT_NE(SharedFreeType::library(), nullptr);
    expectGlyphMatches(*third, 10, 'A');
}

TEST_F(FontTest, FontWithoutAFaceDrawsNothingAndNamesEveryCharacter) {
    LogCapture log;
    GlGfxFont* font = static_cast<GlGfxFont*>(device_->createFont());
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(log.contains("GfxDevice: created font at " + fontAt(font) + "\n"));
    font->setSize(20);
    EXPECT_EQ(font->getGlyph('a'), nullptr);

    // Drops the messages from creating the font, so the list below holds what printing logged: one
    // line for each character, in text order.
    log.clear();
    EXPECT_EQ(frameOf(font, "ab", 10, 10).litCount(), 0);
    const std::string prefix = "Font: font at " + fontAt(font) + " has no glyph for chacter";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{prefix + "a\n", prefix + "b\n"}));
}

// A one-character bitmap font: FreeType opens it but it has no outlines.
std::string writeBitmapFont() {
    const std::string path = testing::TempDir() + "ravoved_bitmap_font.bdf";
    std::ofstream out(path);
    out << "STARTFONT 2.1\nFONT -ravoved-test-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
           "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\n"
           "FONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\n"
           "DWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\n"
           "ENDFONT\n";
    return path;
}

std::string writeNonFont() {
    const std::string path = testing::TempDir() + "ravoved_not_a_font.ttf";
    std::ofstream(path) << "this is not a font";
    return path;
}

TEST_F(FontTest, FilesThatAreNotScalableFontsAreRefused) {
    const std::string bitmapFont = writeBitmapFont();
    const std::string notAFont = writeNonFont();
    const std::string missing = testing::TempDir() + "ravoved_no_such_font.ttf";
    // A file left under this name would turn the missing-file case into another one.
    std::remove(missing.c_str());
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {missing, "Font: couldn't load font from file " + missing + "\n"},
        {notAFont, "Font: couldn't load font from file " + notAFont + "\n"},
        {bitmapFont,
         "Font: couldn't load font from file " + bitmapFont + ", font is not scalable\n"},
    };
    // One font takes all three files in turn, so a refused file must not keep the next from being
    // tried. The exact list shows that a refusal logs one message and does not clear the cache.
    GlGfxFont* font = static_cast<GlGfxFont*>(device_->createFont());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        EXPECT_FALSE(font->loadFont(c.path));
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.message});
    }
}

// After the failed load the glyphs made at size 24 still print, but setSize(40) does nothing: no
// message is logged and H keeps its old measures.
TEST_F(FontTest, FailedLoadKeepsTheOldGlyphsButSizesNoLongerChange) {
    GlGfxFont* font = loadedFont(24);
    const ScreenFrame before = frameOf(font, "Hi", 10, 10);
    EXPECT_FALSE(font->loadFont(writeNonFont()));

    LogCapture log;
    font->setSize(40);
    EXPECT_TRUE(log.messages().empty());
    expectGlyphMatches(*font, 24, 'H');
    EXPECT_EQ(frameOf(font, "Hi", 10, 10), before);
}

TEST_F(FontTest, ClearingTheCacheForgetsEveryGlyph) {
    GlGfxFont* font = loadedFont();
    LogCapture log;
    font->clearGlyphCache();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Font: font at " + fontAt(font) + " cleared glyph cache\n"});
    for (unsigned int c = 0; c < GlGfxFont::glyphCount; ++c) {
        ASSERT_EQ(font->getGlyph(static_cast<unsigned char>(c)), nullptr) << c;
    }
    unsigned int width = 0;
    unsigned int height = 0;
    font->getTextDimensions("AB", width, height);
    EXPECT_EQ(width, 0u);
}

TEST_F(FontTest, PrintingToASurfaceOnlySaysSo) {
    GlGfxFont* font = loadedFont();
    Surface surface = surfaceOf(std::vector<std::uint32_t>(4, 0xFF000000), 2, 2);
    // The text goes to standard output rather than the log, so capturing starts just before the
    // call. It has no line end, so it can sit in the stdio buffer until fflush pushes it out.
    testing::internal::CaptureStdout();
    font->printAt("Hi", 0, 0, white, surface.get());
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "printing to surface???");
}

TEST_F(FontTest, DeviceRegistryDestroysFontsAndSaysWhich) {
    LogCapture log;
    device_->destroyFont(nullptr);
    EXPECT_TRUE(log.messages().empty());

    GfxFont* one = device_->createFont();
    GfxFont* two = device_->createFont();
    GfxFont* three = device_->createFont();
    log.clear();
    device_->destroyFont(two);
    EXPECT_EQ(log.messages().back(), "GfxDevice: destroyed Font at " + fontAt(two) + "\n");

    log.clear();
    device_->destroyAllFonts();
    const std::string cleared = " cleared glyph cache\n";
    // The first and third font go in the order they were created, each clearing its cache before
    // it is reported. They no longer exist here, so the pointers serve as addresses and must not
    // be followed.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Font: font at " + fontAt(one) + cleared,
                                  "GfxDevice: destroyed font at " + fontAt(one) + "\n",
                                  "Font: font at " + fontAt(three) + cleared,
                                  "GfxDevice: destroyed font at " + fontAt(three) + "\n",
                              }));
    log.clear();
    device_->destroyAllFonts();
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(FontTest, NewScreenModeDestroysTheFontsBeforeTheSurfaces) {
    GfxSurface* surface = device_->createSurface();
    GfxFont* font = loadedFont();
    LogCapture log;
    ASSERT_TRUE(device_->setScreenMode(screen_width, screen_height, 24, false));

    const std::vector<std::string> messages = log.messages();
    const auto fontGone = std::find(messages.begin(), messages.end(),
                                    "GfxDevice: destroyed font at " + fontAt(font) + "\n");
    const auto surfaceGone = std::find(messages.begin(), messages.end(),
                                       "GfxDevice: destroyed surface at " + fontAt(surface) + "\n");
    // Both have to be found before they are compared: without a surface message, surfaceGone would
    // be the end and the font would seem to come first.
    ASSERT_NE(fontGone, messages.end());
    ASSERT_NE(surfaceGone, messages.end());
    EXPECT_LT(fontGone, surfaceGone);
    EXPECT_EQ(SharedFreeType::instances(), 0);
}

TEST_F(FontTest, GlyphSurfacesStayOutOfTheDeviceSurfaceList) {
    LogCapture log;
    GlGfxFont* font = loadedFont(24);
    for (const std::string& message : log.messages()) {
        EXPECT_EQ(message.rfind("GfxDevice: create surface at ", 0), std::string::npos) << message;
    }
    log.clear();
    // Frees what is in the device's surface list and logs it. The glyph textures are not in that
    // list, so they stay valid and the font can still print.
    device_->destroyAllSurfaces();
    EXPECT_TRUE(log.messages().empty());
    ASSERT_NE(font->getGlyphTexture('H'), nullptr);
    EXPECT_TRUE(font->getGlyphTexture('H')->isValid());
    EXPECT_GT(frameOf(font, "H", 10, 10).litCount(), 0);
}

TEST_F(FontTest, EmptyTextInALoadedFontRecordsAndDrawsNothing) {
    GlGfxFont* font = loadedFont();
    LogCapture log;
    device_->printAt("", 10, 10, static_cast<int>(white), font, 1.0f);
    device_->printAt(String(), 10, 30, static_cast<int>(white), font, 0.5f);
    // Checked before the flush, so a text that was recorded but draws nothing would still be
    // noticed.
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
    device_->flushCommandBuffer();
    EXPECT_EQ(ScreenFrame().litCount(), 0);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(FontTest, DeinitializeDestroysEveryFontWithItsGlyphs) {
    GlGfxFont* one = loadedFont();
    GfxFont* two = device_->createFont();
    // The second font counts although no file was loaded into it.
    ASSERT_EQ(SharedFreeType::instances(), 2);
    LogCapture log;
    device_->deinitialize();
    const std::string cleared = " cleared glyph cache\n";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Font: font at " + fontAt(one) + cleared,
                                  "GfxDevice: destroyed font at " + fontAt(one) + "\n",
                                  "Font: font at " + fontAt(two) + cleared,
                                  "GfxDevice: destroyed font at " + fontAt(two) + "\n",
                              }));
    EXPECT_EQ(SharedFreeType::instances(), 0);
    log.clear();
    device_->destroyAllFonts();
    EXPECT_TRUE(log.messages().empty());
}

// Glyph textures need a GL context: a font loaded before the first screen mode has none.
using FontWithoutWindow = DeviceResetTest;

TEST_F(FontWithoutWindow, GlyphTexturesThatCannotBeMadeClearTheWholeCache) {
    GlGfxDevice& device = *GlGfxDevice::getInstance();
    auto* font = static_cast<GlGfxFont*>(device.createFont());
    LogCapture log;
    EXPECT_TRUE(font->loadFont(dejavu));

    const std::string cleared = "Font: font at " + fontAt(font) + " cleared glyph cache\n";
    // Loading clears the cache, fails at the first texture and clears the cache again. A single
    // failure is logged, so filling stops there, and no precaching message follows. The load still
    // returns true, since the typeface itself was read.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  cleared,
                                  "GlGfxSurface: couldn't create texture handle, error code0\n",
                                  "GfxDevice: couldn't create surface\n",
                                  "Font: couldn't create texture from font\n",
                                  cleared,
                                  std::string("Font: loaded font from file ") + dejavu + "\n",
                              }));
    for (unsigned int code = 0; code < GlGfxFont::glyphCount; ++code) {
        EXPECT_EQ(font->getGlyph(static_cast<unsigned char>(code)), nullptr) << code;
    }
    // The line spacing stays the tallest bitmap, without the sixth added after the uploads.
    int tallest = 0;
    for (unsigned int code = 32; code < GlGfxFont::glyphCount; ++code) {
        // These are the codes that normally get a glyph, 32 to 126 and 160 to 255. The cache is
        // empty by now, so the heights come from FreeType instead of tallestBitmap.
        if (code < 127 || code >= 160) {
            tallest = std::max(tallest, renderWithFreeType(GlGfxFont::defaultSize, code).rows);
        }
    }
    // With a tallest bitmap of 12 the height is 12 here, not 12 + 2 = 14. The width starts at 1 so
    // that the expected 0 has to be written.
    unsigned int width = 1;
    unsigned int height = 0;
    font->getTextDimensions("A", width, height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, static_cast<unsigned int>(tallest));
    device.destroyFont(font);
}

}  // namespace
}  // namespace Mivo::Testing
