// The font's UTF-8 text: the Latin-1 table for the code points it holds, glyph pages for the
// rest.
#include <ravoved/gfx/glgfxfont.h>

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "foundation/address.h"
#include "foundation/logline.h"
#include "gfx/engine/glyphpages.h"
#include "gfx/engine/vertexbatch.h"
#include "gfx/fontdrawing.h"
#include "gfx/utf8.h"

namespace Mivo {

namespace {

constexpr char32_t line_feed = '\n';
// Codes below this limit may index glyphs_ directly.
constexpr char32_t latin1_end = 256;
constexpr int fixed_point_one = 64;  // FreeType metrics are 26.6 fixed point

bool isControl(char32_t code) {
    return code < 32 || (code >= 127 && code < 160);
}

}  // namespace

// Exactly one of latin and paged is set for a glyph that prints; neither for one that does not.
struct GlGfxFont::Utf8Glyph {
    // Borrowed from glyphs_, so it is valid until the cache is cleared.
    const GlGfxGlyph* latin = nullptr;
    const GlGlyphPages::Glyph* paged = nullptr;
    unsigned int index = 0;  // FreeType glyph index of a paged glyph
};

// The table comes first. A printable Latin-1 code it lacks goes on to the pages like any higher
// code point, and the pages are created when first needed, which even a measuring call can cause.
GlGfxFont::Utf8Glyph GlGfxFont::resolveCodePoint(char32_t code) {
    Utf8Glyph glyph;
    if (code < latin1_end && glyphs_[code] != nullptr) {
        glyph.latin = glyphs_[code].get();
        return glyph;
    }
    // Tested before FreeType is asked, so a control code is not drawn as the missing glyph.
    if (isControl(code) || face_ == nullptr) {
        return glyph;
    }
    if (pages_ == nullptr) {
        pages_ = std::make_unique<GlGlyphPages>(face_);
    }
    // Index 0 is the font's missing glyph, drawn for what it lacks.
    glyph.index = FT_Get_Char_Index(face_, code);
    glyph.paged = pages_->metrics(face_, glyph.index);
    return glyph;
}

// A positive line height means the table holds bitmaps, and their measured ascent keeps both kinds
// of glyph on one baseline. Otherwise the face's ascender is rounded up: 833 gives (833 + 63) / 64
// = 14.
int GlGfxFont::getUtf8Ascent() {
    if (line_height_ > 0 || face_ == nullptr) {
        return ascent_;
    }
    return static_cast<int>((face_->size->metrics.ascender + fixed_point_one - 1) /
                            fixed_point_one);
}

int GlGfxFont::getUtf8LineHeight() {
    if (line_height_ > 0 || face_ == nullptr) {
        return line_height_;
    }
    // Rounded down, unlike the ascent: 1000 / 64 gives 15.
    return static_cast<int>(face_->size->metrics.height / fixed_point_one);
}

int GlGfxFont::getCodePointAdvance(char32_t code) {
    const Utf8Glyph glyph = resolveCodePoint(code);
    if (glyph.latin != nullptr) {
        return glyph.latin->advance_;
    }
    return glyph.paged != nullptr ? glyph.paged->advance : 0;
}

unsigned int GlGfxFont::getGlyphPageCount() const {
    return pages_ != nullptr ? static_cast<unsigned int>(pages_->pageCount()) : 0;
}

void GlGfxFont::printUtf8At(const String& text, int x, int y, unsigned int, GfxDevice*) {
    drawInCurrentColour(glyphTexture(), [&](GlVertexBatch& batch, const GLfloat rgba[4]) {
        addUtf8Text(batch, text, x, y, rgba);
    });
}

void GlGfxFont::addUtf8Text(GlVertexBatch& batch, const String& text, int x, int y,
                            const float rgba[4]) {
    // Remembered because the text may switch between this texture and those of the pages.
    const GLuint table = glyphTexture();
    if (pages_ != nullptr) {
        pages_->beginText();
    }
    const int ascent = getUtf8Ascent();
    const int lineHeight = getUtf8LineHeight();
    int penX = x;
    int lineY = y + 1;
    const char* bytes = text.c_str();
    const std::size_t size = text.size();
    // There is no increment here: nextCodePoint takes position by reference and moves it past the
    // bytes it has read.
    for (std::size_t position = 0; position < size;) {
        const char32_t code = nextCodePoint(bytes, size, position);
        if (code == line_feed) {
            penX = x;
            lineY += lineHeight;
            continue;
        }
        const Utf8Glyph glyph = resolveCodePoint(code);
        if (glyph.latin != nullptr) {
            // A paged glyph earlier in the text may have left another texture bound.
            batch.bindTexture(table);
            penX += glyph.latin->left_;
            addGlyph(batch, static_cast<unsigned int>(code), *glyph.latin, penX, lineY, rgba);
            penX += glyph.latin->advance_ - glyph.latin->left_;
        } else if (glyph.paged != nullptr) {
            const GlGlyphPages::Glyph paged = *glyph.paged;  // adding may move the record
            penX += paged.left;
            pages_->add(batch, face_, glyph.index, penX, lineY + ascent - paged.top, rgba);
            penX += paged.advance - paged.left;
        } else if (isControl(code)) {
            logLine("Font: font at ", addressAsInt(this), " has no glyph for code point ",
                    static_cast<unsigned int>(code), "\n");
        }
    }
    // Leaves the batch on the table texture, whichever kind of glyph came last.
    batch.bindTexture(table);
}

}  // namespace Mivo
