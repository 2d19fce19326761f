// UTF-8 text against FreeType itself: each string is decoded by hand in the table, rendered
// glyph by glyph straight from FreeType into one texture each and drawn with immediate-mode GL;
// the device's frame must equal that one pixel for pixel, and its widths the advances.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <GL/gl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>

#include "gfx/engine/screenprojection.h"
#include "gfx/utf8.h"
#include "referencepainter.h"
#include "screenframe.h"

namespace Mivo::Testing {
namespace {

// The tests need these fonts installed at exactly these paths; a missing one shows up as a failed
// loadFont.
constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* droid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
constexpr const char* noto = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
constexpr GLbitfield all_attribute_groups = 0xFFFFF;

// Picks the length by range and puts six bits into each continuation byte: U+00E9 gives C3 A9,
// U+65E5 gives E6 97 A5, U+1F600 gives F0 9F 98 80. Surrogates and values above U+10FFFF are not
// refused, so ill-formed input has to be written out as bytes instead.
std::string utf8Of(const std::u32string& text) {
    std::string bytes;
    for (char32_t c : text) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return bytes;
}

// Codes 0 to 31 and 127 to 159. They draw nothing and take no width; the line feed is among them,
// so print and widthOf handle it before they ask for a glyph.
bool isControl(char32_t c) {
    return c < 32 || (c >= 127 && c < 160);
}

// The font as FreeType renders it: the printable codes of the first 256 give the line metrics
// (the face's own when there are none); every other code point its glyph, or glyph 0.
class CodePointFont {
public:
    // Any early return leaves ok_ false, and the font must not be used then, since glyph lookup
    // needs an open face.
    CodePointFont(const char* file, unsigned int size) {
        if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, file, 0, &face_) != 0) {
            return;
        }
        FT_Set_Pixel_Sizes(face_, 0, size);
        for (char32_t code = 32; code < 256; ++code) {
            const FT_UInt index = FT_Get_Char_Index(face_, code);
            // A code without a glyph stays absent from the table, so glyphOf later falls through
            // to glyph 0 for it, and glyph 0 does not influence the line metrics.
            if (isControl(code) || index == 0 || !render(index, latin_[code])) {
                continue;
            }
            ascent_ = std::max(ascent_, latin_[code].top);
            line_height_ = std::max(line_height_, latin_[code].height);
        }
        // Adds a sixth of the tallest bitmap as line gap, rounded down: 18 rows give a line height
        // of 21.
        line_height_ += line_height_ / 6;
        // Zero means that no code in the range produced a bitmap with rows. The face's metrics are
        // in 64ths of a pixel; the ascender is rounded up and the height down, so 1000 becomes 16
        // and 1200 becomes 18.
        if (line_height_ == 0) {
            ascent_ = static_cast<int>((face_->size->metrics.ascender + 63) / 64);
            line_height_ = static_cast<int>(face_->size->metrics.height / 64);
        }
        ok_ = true;
    }
    ~CodePointFont() {
        latin_ = {};
        paged_.clear();
        // The face goes before its library: FT_Done_FreeType also destroys faces still open, and
        // face_ would then dangle.
        if (face_ != nullptr) {
            FT_Done_Face(face_);
        }
        FT_Done_FreeType(library_);
    }
    // A copy would release the same FreeType handles a second time.
    CodePointFont(const CodePointFont&) = delete;
    CodePointFont& operator=(const CodePointFont&) = delete;

    bool ok() const { return ok_; }
    bool has(char32_t code) const { return FT_Get_Char_Index(face_, code) != 0; }

    // Width of the widest line, as a sum of whole-pixel advances. The final max counts the last
    // line, which has no line feed after it; text ending in a line feed adds an empty line of
    // width 0.
    int widthOf(const std::u32string& text) {
        int width = 0;
        int widest = 0;
        for (char32_t c : text) {
            if (c == '\n') {
                widest = std::max(widest, width);
                width = 0;
            } else if (const Glyph* glyph = glyphOf(c)) {
                width += glyph->advance;
            }
        }
        return std::max(widest, width);
    }

    void print(const std::u32string& text, int x, int y, unsigned int color) {
        // Attributes and matrices are saved separately, because glPushAttrib does not cover the
        // contents of the matrix stacks.
        glPushAttrib(all_attribute_groups);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // One unit per pixel with y growing downwards, the coordinates the text positions are
        // given in.
        glOrtho(0.0, screen_width, screen_height, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // The colour is 0xRRGGBB; the top byte is ignored and alpha is always 1.
        glColor4f(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                  (color & 0xFF) / 255.0f, 1.0f);
        int penX = x;
        // Text starts one pixel below the given y. The frames are compared pixel by pixel, so
        // dropping this offset would shift the whole reference against the device's drawing.
        int lineY = y + 1;
        for (char32_t c : text) {
            if (c == '\n') {
                penX = x;
                lineY += line_height_;
                continue;
            }
            const Glyph* glyph = glyphOf(c);
            if (glyph == nullptr) {
                continue;
            }
            // The left bearing moves the pen for drawing and is taken back afterwards, so the net
            // step is the advance: with left 2 and advance 10 the bitmap sits at x + 2 and the
            // next glyph starts from x + 10.
            penX += glyph->left;
            if (glyph->texture != nullptr) {
                // The baseline lies ascent_ below the line's top and the bitmap begins top pixels
                // above it: for y 30, ascent 15 and top 12 it is drawn at 31 + 15 - 12 = 34.
                glyph->texture->drawAt(penX, lineY + ascent_ - glyph->top);
            }
            penX += glyph->advance - glyph->left;
        }
        // The modelview stack is still the current one, so it is popped first; the attribute pop
        // then brings back the caller's matrix mode.
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glPopAttrib();
        // Waits for the drawing to complete, as callers read the frame right after this returns.
        glFinish();
    }

private:
    // Metrics in whole pixels, top and left measured from the pen position on the baseline. A
    // present glyph without a texture is a blank such as a space: it moves the pen and draws
    // nothing.
    struct Glyph {
        int width = 0;
        int height = 0;
        int top = 0;
        int left = 0;
        int advance = 0;
        bool present = false;
        std::unique_ptr<ReferenceTexture> texture;
    };

    // Looks in the Latin table first, then drops control codes, then renders on demand. Null means
    // that the code is skipped, without any advance.
    const Glyph* glyphOf(char32_t c) {
        if (c < 256 && latin_[c].present) {
            return &latin_[c];
        }
        if (isControl(c)) {
            return nullptr;
        }
        const FT_UInt index = FT_Get_Char_Index(face_, c);
        // The key is the glyph index, not the code point, so all codes the face lacks share the
        // entry for index 0. A glyph that fails to render stays cached as not present and is not
        // tried again.
        auto found = paged_.find(index);
        if (found == paged_.end()) {
            found = paged_.emplace(index, Glyph{}).first;
            render(index, found->second);
        }
        return found->second.present ? &found->second : nullptr;
    }

    // Leaves the glyph untouched on failure, so present stays false. A blank bitmap counts as
    // success and sets only present and advance.
    bool render(FT_UInt index, Glyph& glyph) {
        if (FT_Load_Glyph(face_, index, 0) != 0 ||
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0 ||
            face_->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            return false;
        }
        const FT_Bitmap& bitmap = face_->glyph->bitmap;
        glyph.present = true;
        // The advance is in 64ths of a pixel and loses its fraction: 640 gives 10, and so does
        // 700.
        glyph.advance = static_cast<int>(face_->glyph->advance.x / 64);
        if (bitmap.buffer == nullptr || bitmap.width == 0 || bitmap.rows == 0) {
            return true;
        }
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.top = face_->glyph->bitmap_top;
        glyph.left = face_->glyph->bitmap_left;
        std::vector<unsigned char> coverage;
        // Copies row by row because pitch, the distance between rows, can exceed the width: with
        // width 5 and pitch 8, row 2 starts at byte 16 and only 5 bytes are taken. The copy is
        // needed anyway, as the next FT_Load_Glyph reuses the face's glyph slot.
        for (int row = 0; row < glyph.height; ++row) {
            const unsigned char* start =
                bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            coverage.insert(coverage.end(), start, start + glyph.width);
        }
        glyph.texture = std::make_unique<ReferenceTexture>(coverage, glyph.width, glyph.height);
        return true;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    // Indexed by code and filled once in the constructor, while paged_ grows as texts ask for
    // glyphs. Both own their textures.
    std::array<Glyph, 256> latin_{};
    std::map<FT_UInt, Glyph> paged_;
    int ascent_ = 0;
    int line_height_ = 0;
    bool ok_ = false;
};

struct Utf8Case {
    // Becomes the end of the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    const char* name;
    const char* file;
    unsigned int size;
    std::u32string decoded;  // what the bytes stand for, U+FFFD for each ill-formed part
    std::string bytes;       // empty: the UTF-8 of decoded
};

// GoogleTest prints the parameter through this; without it, a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const Utf8Case& c) {
    return out << c.name;
}

// The ill-formed rows fix how many U+FFFD come out. A valid beginning cut short counts once, so E6
// 97 gives one; bytes that cannot belong to any sequence count singly, so the overlong E0 80 AF
// gives three. The literal with \x80 is split in two because a "b" right after it would be read as
// another hex digit.
const Utf8Case utf8_cases[] = {
    {"ascii", dejavu, 16, U"Hello, world! 0123 {x}", ""},
    {"latin1", dejavu, 16, U"Grüße, Ünïcödé ½ © ÿ", ""},
    {"greek", dejavu, 17, U"Καλημέρα κόσμε", ""},
    {"cyrillic", dejavu, 15, U"Съешь же ещё этих булок", ""},
    {"lines", dejavu, 14, U"Zwei Zeilen\nΓραμμές δύο\n", ""},
    {"combining", dejavu, 24, U"e\u0301 a\u0308 n\u0303 o\u0302\u0323", ""},
    {"cjk", droid, 20, U"日本語のテキスト中文한국어", ""},
    {"cjk_and_latin", droid, 18, U"東京 Tokyo", ""},
    {"emoji_missing", noto, 18, U"smile \U0001F600 end", ""},
    {"controls", dejavu, 16, U"tab\there\rcr\u0085nel", ""},
    {"stray_continuation", dejavu, 16, U"a\uFFFDb",
     "a\x80"
     "b"},
    {"truncated_at_end", dejavu, 16, U"ab\uFFFD", "ab\xE6\x97"},
    {"truncated_before_ascii", dejavu, 16, U"\uFFFDx", "\xE6\x97x"},
    {"truncated_four_bytes", dejavu, 16, U"\U0001F600\uFFFD", "\xF0\x9F\x98\x80\xE2\x82"},
    {"overlong", dejavu, 16, U"\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD", "\xC0\xAF|\xE0\x80\xAF"},
    {"surrogate", dejavu, 16, U"<\uFFFD\uFFFD\uFFFD>", "<\xED\xA0\x80>"},
    {"above_10ffff", dejavu, 16, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD",
     "\xF4\x90\x80\x80\xF5\x80"},
    {"bad_bytes", dejavu, 16, U"\uFFFD\uFFFD ok", "\xFF\xFE ok"},
    {"replacement_missing", droid, 16, U"\uFFFD\uFFFD日", "\xFF\xC3\xE6\x97\xA5"},
};

class Utf8TextTest : public DeviceWindowTest, public ::testing::WithParamInterface<Utf8Case> {
protected:
    GfxFont* loadFont(const char* file, unsigned int size) {
        GfxFont* font = device_->createFont();
        // EXPECT rather than ASSERT, since the fatal form needs a function returning void.
        EXPECT_TRUE(font->loadFont(file));
        font->setSize(size);
        return font;
    }

    ScreenFrame deviceFrame(const std::string& bytes, GfxFont* font, bool utf8) {
        device_->clear(0);
        if (utf8) {
            device_->printUtf8At(bytes, 4, 30, 0xFFFFFF, font, 1.0f);
        } else {
            device_->printAt(bytes, 4, 30, 0xFFFFFF, font, 1.0f);
        }
        // Printing only queues the text; it has to be flushed before ScreenFrame captures the
        // screen.
        device_->flushCommandBuffer();
        return ScreenFrame();
    }

    // Uses the position and colour of deviceFrame, which must stay the same in both. No flush
    // follows the text, as print issues its GL calls directly.
    ScreenFrame referenceFrame(CodePointFont& reference, const std::u32string& text) {
        device_->clear(0);
        reference.print(text, 4, 30, 0xFFFFFF);
        return ScreenFrame();
    }
};

TEST_P(Utf8TextTest, DrawsWhatFreeTypeRendersAndMeasuresItsAdvances) {
    const Utf8Case& c = GetParam();
    const std::string bytes = c.bytes.empty() ? utf8Of(c.decoded) : c.bytes;
    GfxFont* font = loadFont(c.file, c.size);
    CodePointFont reference(c.file, c.size);
    ASSERT_TRUE(reference.ok());

    const ScreenFrame drawn = deviceFrame(bytes, font, true);
    const ScreenFrame expected = referenceFrame(reference, c.decoded);
    // Two blank frames would compare equal, so the reference must have lit pixels.
    EXPECT_GT(expected.litCount(), 0) << "the case draws nothing and proves nothing";
    EXPECT_TRUE(drawn == expected)
        << "drawn " << drawn.litBox() << ", FreeType " << expected.litBox();
    EXPECT_EQ(font->getUtf8TextWidth(bytes),
              static_cast<unsigned int>(reference.widthOf(c.decoded)));
}

INSTANTIATE_TEST_SUITE_P(Strings, Utf8TextTest, ::testing::ValuesIn(utf8_cases),
                         [](const auto& parameter) { return std::string(parameter.param.name); });

using Utf8FontTest = Utf8TextTest;

// What Latin-1 can say prints the same through both calls, byte for byte on the frame.
TEST_F(Utf8FontTest, Latin1TextGivesTheFramesOfPrintAt) {
    GfxFont* font = loadFont(dejavu, 19);
    const std::u32string text = U"Äpfel & Öl: 12,50 € nicht, aber £ ¥ ±\n«çà» ÿ";
    std::string latin1;
    std::u32string shared;
    for (char32_t c : text) {
        // Drops codes above 255, such as the euro sign, from both strings. The rest takes one byte
        // in Latin-1 and one or two in UTF-8: U+00C4 is C4 in the first and C3 84 in the second.
        if (c < 256) {
            latin1 += static_cast<char>(c);
            shared += c;
        }
    }
    const ScreenFrame viaUtf8 = deviceFrame(utf8Of(shared), font, true);
    const ScreenFrame viaLatin1 = deviceFrame(latin1, font, false);
    EXPECT_GT(viaLatin1.litCount(), 0);
    EXPECT_TRUE(viaUtf8 == viaLatin1) << viaUtf8.litBox() << " vs " << viaLatin1.litBox();
    unsigned int width = 0;
    unsigned int height = 0;
    font->getTextDimensions(latin1, width, height);
    EXPECT_EQ(font->getUtf8TextWidth(utf8Of(shared)), width);
    EXPECT_EQ(font->getUtf8TextHeight(utf8Of(shared)), height);
}

// A font drawing on its own, in the state a caller set up, gives the queue's frame.
TEST_F(Utf8FontTest, TheFontsOwnDrawingGivesTheQueuedFrames) {
    auto* font = static_cast<GlGfxFont*>(loadFont(dejavu, 19));
    const std::string latin1 = "\xC4pfel \xB1 12";
    const std::string utf8 = utf8Of(U"Äpfel € Ω 日");
    for (const bool viaUtf8 : {false, true}) {
        const std::string& bytes = viaUtf8 ? utf8 : latin1;
        const ScreenFrame queued = deviceFrame(bytes, font, viaUtf8);
        // Removes the queued text from the screen, and flushes so that nothing left in the queue
        // can land on top of the direct drawing.
        device_->clear(0);
        device_->flushCommandBuffer();
        pushScreenProjection(screen_width, screen_height);
        // These groups cover what is changed below: the two enables, the blend function and the
        // current colour.
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        if (viaUtf8) {
            font->printUtf8At(bytes, 4, 30, 0xFFFFFF, device_);
        } else {
            font->printAt(bytes, 4, 30, 0xFFFFFF, device_);
        }
        glPopAttrib();
        popScreenProjection();
        const ScreenFrame direct;
        EXPECT_GT(queued.litCount(), 0) << viaUtf8;
        EXPECT_TRUE(direct == queued)
            << viaUtf8 << ": " << direct.litBox() << " vs " << queued.litBox();
    }
}

// Latin-1 and paged glyphs mixed in queued texts of two fonts: each text keeps its font's
// textures, whatever the other bound last.
TEST_F(Utf8FontTest, QueuedTextsOfTwoFontsMixTableAndPages) {
    GfxFont* sans = loadFont(dejavu, 16);
    GfxFont* cjk = loadFont(droid, 16);
    CodePointFont sansReference(dejavu, 16);
    CodePointFont cjkReference(droid, 16);
    device_->clear(0);
    // All four texts wait in the queue for a single flush, in the order sans, cjk, sans, sans, so
    // the later sans texts must get their own textures back after the other font's.
    device_->printUtf8At(utf8Of(U"Ωmega é ж"), 4, 10, 0xFFFFFF, sans, 1.0f);
    device_->printUtf8At(utf8Of(U"漢字かな"), 4, 40, 0xFFFFFF, cjk, 1.0f);
    device_->printAt("plain", 4, 70, 0xFFFFFF, sans, 1.0f);
    device_->printUtf8At(utf8Of(U"ещё"), 4, 100, 0xFFFFFF, sans, 1.0f);
    device_->flushCommandBuffer();
    const ScreenFrame drawn;
    device_->clear(0);
    sansReference.print(U"Ωmega é ж", 4, 10, 0xFFFFFF);
    cjkReference.print(U"漢字かな", 4, 40, 0xFFFFFF);
    sansReference.print(U"plain", 4, 70, 0xFFFFFF);
    sansReference.print(U"ещё", 4, 100, 0xFFFFFF);
    const ScreenFrame expected;
    EXPECT_TRUE(drawn == expected) << drawn.litBox() << " vs " << expected.litBox();
}

// Thousands of distinct glyphs fill the pages up to their bound and then reuse them; a glyph
// drawn before its page is refilled within the same text keeps its pixels.
TEST_F(Utf8FontTest, PagesStayBoundedAndRefillWithoutChangingPixels) {
    constexpr unsigned int size = 120;
    GfxFont* font = loadFont(droid, size);
    auto* glFont = dynamic_cast<GlGfxFont*>(font);
    ASSERT_NE(glFont, nullptr);
    std::u32string many;
    // 400 different characters in a single line: the first ones are in view, and those far off to
    // the right still have to go through the pages.
    for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c) {
        many += c;
    }
    CodePointFont reference(droid, size);
    const ScreenFrame drawn = deviceFrame(utf8Of(many), font, true);
    const ScreenFrame expected = referenceFrame(reference, many);
    EXPECT_TRUE(drawn == expected) << drawn.litBox() << " vs " << expected.litBox();
    // The page count after 400 large glyphs serves as the ceiling for the loop below; more than
    // one page shows that the text did not fit into a single one.
    const unsigned int bound = glFont->getGlyphPageCount();
    EXPECT_GT(bound, 1u);
    EXPECT_LE(bound, 8u);

    unsigned int printed = 0;
    // Thirty texts of 100 new characters each, U+5000 to U+5BB7, none of which occur in the first
    // text.
    for (char32_t first = 0x5000; first < 0x5000 + 3000; first += 100) {
        std::u32string chunk;
        for (char32_t c = first; c < first + 100; ++c) {
            chunk += c;
        }
        device_->printUtf8At(utf8Of(chunk), 4, 30, 0xFFFFFF, font, 1.0f);
        device_->flushCommandBuffer();
        printed += 100;
        ASSERT_LE(glFont->getGlyphPageCount(), bound) << "after " << printed << " glyphs";
    }
    // Draws the first text again and compares it with the reference frame captured before the
    // loop.
    EXPECT_TRUE(deviceFrame(utf8Of(many), font, true) == expected) << "after the pages refilled";
}

// A text longer than the pages hold, whose visible lines are in its middle: the pages those
// lines were drawn from are emptied and filled again later in the same text, which must not
// change the quads given before.
TEST_F(Utf8FontTest, APageRefilledWithinOneTextKeepsWhatWasDrawnFromItBefore) {
    constexpr unsigned int size = 120;
    GfxFont* font = loadFont(droid, size);
    auto* glFont = dynamic_cast<GlGfxFont*>(font);
    ASSERT_NE(glFont, nullptr);
    std::u32string lines;
    // Two characters a line, so 400 codes make 200 lines.
    for (char32_t c = 0x4E00; c < 0x4E00 + 400; c += 2) {
        lines += c;
        lines += c + 1;
        lines += U'\n';
    }
    const int y = 40 - 100 * glFont->getUtf8LineHeight();  // lines 100 and 101 on the screen
    CodePointFont reference(droid, size);
    device_->clear(0);
    device_->printUtf8At(utf8Of(lines), 4, y, 0xFFFFFF, font, 1.0f);
    device_->flushCommandBuffer();
    const ScreenFrame drawn;
    device_->clear(0);
    reference.print(lines, 4, y, 0xFFFFFF);
    const ScreenFrame painted;
    EXPECT_GT(painted.litCount(), 0);
    EXPECT_TRUE(drawn == painted) << drawn.litBox() << " vs " << painted.litBox();
}

TEST_F(Utf8FontTest, WrapsAtSpacesAndBetweenCharactersOfLongWords) {
    GfxFont* font = loadFont(dejavu, 16);
    // The limit is exactly the width of the first two words, so a line that just reaches it must
    // not be broken.
    const unsigned int limit = font->getUtf8TextWidth("Γειά σου");
    const String wrapped = font->wrapUtf8Text(utf8Of(U"Γειά σου κόσμε, καλημέρα"), limit);
    std::string text(wrapped.c_str(), wrapped.size());
    // A break at a space replaces the space. The last word is wider than the limit on its own and
    // is cut after seven of its eight letters.
    EXPECT_EQ(text, utf8Of(U"Γειά σου\nκόσμε,\nκαλημέρ\nα"));
    // Measures each line. Without a further line feed, find returns npos and min turns it into the
    // text's size, so start then passes the size and the loop ends: "ab\nc" gives the ranges 0 to
    // 2 and 3 to 4.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        EXPECT_LE(font->getUtf8TextWidth(text.substr(start, end - start)), limit);
        start = end + 1;
    }

    GfxFont* cjk = loadFont(droid, 16);
    const unsigned int three = cjk->getUtf8TextWidth(utf8Of(U"日本語"));
    const String cjkWrapped = cjk->wrapUtf8Text(utf8Of(U"日本語のテキスト"), three);
    // There are no spaces to break at, so eight characters split into 3, 3 and 2.
    EXPECT_EQ(std::string(cjkWrapped.c_str()), utf8Of(U"日本語\nのテキ\nスト"));
    // A combining mark stays with its letter even where the letter fills the line.
    const String marks = font->wrapUtf8Text(utf8Of(U"ée\u0301"), font->getUtf8TextWidth("e"));
    EXPECT_EQ(std::string(marks.c_str()), utf8Of(U"é\ne\u0301"));
    // With room to spare, the text's own line feed is kept and none is added.
    EXPECT_EQ(std::string(font->wrapUtf8Text("a\nb", 1000).c_str()), "a\nb");
}

// Every ill-formed input ends where it ends: nothing past the last byte is read, which the
// sanitizer builds check, and each part gives one U+FFFD.
TEST(Utf8DecoderTest, NeverReadsPastTheEndOfAnyTruncatedSequence) {
    // One character of each encoded length, 1 + 2 + 3 + 4 = 10 bytes, so the prefixes cut every
    // multi-byte sequence at each possible place.
    const std::string valid = utf8Of(U"aé日\U0001F600");
    for (std::size_t length = 0; length <= valid.size(); ++length) {
        // The block is exactly as long as the prefix, so one byte too far leaves the allocation;
        // reading from the string itself would find its remaining bytes there.
        const auto heap = std::make_unique<char[]>(length);
        std::copy_n(valid.data(), length, heap.get());
        std::size_t position = 0;
        int codes = 0;
        while (position < length) {
            const std::size_t before = position;
            nextCodePoint(heap.get(), length, position);
            // Each call must consume at least one byte, or this loop would not end. For length 5
            // the calls take 1, 2 and 2 bytes, the last being the cut-off E6 97.
            ASSERT_GT(position, before);
            ASSERT_LE(position, length);
            ++codes;
        }
        EXPECT_LE(codes, static_cast<int>(length));
    }
}

}  // namespace
}  // namespace Mivo::Testing
