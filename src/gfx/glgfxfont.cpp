/*
 * Turns the printable Latin-1 characters of a FreeType face into white textures with coverage as
 * alpha, and draws text from them as quads in a vertex batch. Loading a face sets a pixel size,
 * which empties the glyph table, renders the bitmaps, measures the line and uploads the result.
 * Drawing and measuring then read that table and need no FreeType call. A glyph is drawn from the
 * shared atlas where that works and from its own surface otherwise. The instances share one
 * FreeType library through a count, so a face has to be closed before the last instance lets the
 * library go.
 */
#include <ravoved/gfx/glgfxfont.h>

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <ravoved/foundation/log.h>
#include <ravoved/gfx/glgfxdevice.h>

#include "foundation/address.h"
#include "foundation/logline.h"
#include "gfx/engine/glyphatlas.h"
#include "gfx/engine/glyphpages.h"
#include "gfx/engine/queuestamp.h"
#include "gfx/engine/texturespan.h"
#include "gfx/engine/vertexbatch.h"
#include "gfx/fontdrawing.h"

namespace Mivo {

namespace {

// Only these codes get glyphs; 0-31 and 127-159 are control codes.
constexpr unsigned int first_ascii = 32;
constexpr unsigned int last_ascii = 126;
constexpr unsigned int first_latin1 = 160;
constexpr unsigned int last_latin1 = 255;
constexpr int fixed_point_one = 64;  // FreeType advances are 26.6 fixed point
constexpr int line_gap_divisor = 6;  // lines are the tallest bitmap plus one sixth apart
constexpr char line_feed = '\n';
constexpr const char* surface_printing_notice = "printing to surface???";

bool isCachedCode(unsigned int code) {
    return (code >= first_ascii && code <= last_ascii) ||
           (code >= first_latin1 && code <= last_latin1);
}

// Row r of the bitmap from the top, whichever way its rows run in memory.
const unsigned char* bitmapRow(const FT_Bitmap& bitmap, int row) {
    if (bitmap.pitch >= 0) {
        return bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    }
    // A negative pitch means the bottom row comes first in memory. With 3 rows and a pitch of -4,
    // row 0 is at offset 8 and row 2 at offset 0.
    const std::ptrdiff_t rowBytes = -bitmap.pitch;
    return bitmap.buffer + (static_cast<std::ptrdiff_t>(bitmap.rows) - 1 - row) * rowBytes;
}

// Grey coverage widened to ARGB32 becomes white with the coverage as alpha.
void coverageToAlpha(unsigned char* pixels, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        std::uint32_t pixel;
        // The copy through memcpy is there because a byte array carries no alignment promise for
        // 32-bit access.
        std::memcpy(&pixel, pixels + i * 4, sizeof pixel);
        // The low byte is the coverage: a pixel ending in 0x80 becomes 0x80FFFFFF, half
        // transparent white, which a vertex colour can then tint.
        pixel = ((pixel & 0xFF) << 24) | 0x00FFFFFF;
        std::memcpy(pixels + i * 4, &pixel, sizeof pixel);
    }
}

}  // namespace

// Set by the first instance and reset to null by the last, so it is shared state that
// num_font_instances_ guards.
FT_LibraryRec_* GlGfxFont::library_ = nullptr;
int GlGfxFont::num_font_instances_ = 0;

GlGfxFont::GlGfxFont() {
    if (num_font_instances_ == 0) {
        FT_Init_FreeType(&library_);
    }
    ++num_font_instances_;
    clearGlyphCache();
}

GlGfxFont::~GlGfxFont() {
    GlQueueStamps::settle(queue_generation_);
    // The face goes first because FT_Done_FreeType also destroys the faces of its library, and
    // closing one afterwards would touch freed memory.
    if (face_ != nullptr) {
        FT_Done_Face(face_);
        face_ = nullptr;
    }
    --num_font_instances_;
    if (num_font_instances_ == 0) {
        FT_Done_FreeType(library_);
        library_ = nullptr;
    }
    clearGlyphCache();
}

// The old face is closed before the new one is opened, so a failed load leaves face_ null. setSize
// and the UTF-8 lookups test for that.
bool GlGfxFont::loadFont(const String& fileName) {
    GlQueueStamps::settle(queue_generation_);
    if (face_ != nullptr) {
        FT_Done_Face(face_);
        face_ = nullptr;
    }
    if (FT_New_Face(library_, fileName.c_str(), 0, &face_) != 0) {
        // Prevents a later load or the destructor from handing a failed handle to FT_Done_Face.
        face_ = nullptr;
        logLine("Font: couldn't load font from file ", fileName, "\n");
        return false;
    }
    if (!FT_IS_SCALABLE(face_)) {
        FT_Done_Face(face_);
        face_ = nullptr;
        logLine("Font: couldn't load font from file ", fileName, ", font is not scalable\n");
        return false;
    }
    // Fills the glyph table as well: a new face has no pixel size yet, and setSize renders as soon
    // as it has set one.
    setSize(defaultSize);
    logLine("Font: loaded font from file ", fileName, "\n");
    return true;
}

void GlGfxFont::setSize(unsigned int size) {
    // A refused size changes nothing; the glyphs of the former size stay in use.
    if (size == 0 || size > maximumSize || face_ == nullptr) {
        return;
    }
    // A width of 0 tells FreeType to use the height for both directions.
    FT_Set_Pixel_Sizes(face_, 0, size);
    precacheGlyphs();
}

// Pointers handed out by getGlyph and getGlyphTexture dangle after this call. The line height and
// ascent are not touched here, so precacheGlyphs resets them itself.
void GlGfxFont::clearGlyphCache() {
    GlQueueStamps::settle(queue_generation_);
    for (std::unique_ptr<GlGfxGlyph>& glyph : glyphs_) {
        glyph.reset();
    }
    atlas_.reset();
    pages_.reset();
    logLine("Font: font at ", addressAsInt(this), " cleared glyph cache\n");
}

// Both measures start from 0 because renderGlyph raises them to the largest value it meets; a
// leftover from a bigger size would otherwise survive.
void GlGfxFont::precacheGlyphs() {
    line_height_ = 0;
    clearGlyphCache();
    ascent_ = 0;
    renderGlyphs();
    if (!uploadGlyphs()) {
        return;
    }
    logLine("Font: font at ", addressAsInt(this), " precached first 256 glyphs\n");
    // Added once the maximum is final. A tallest bitmap of 20 pixels gives 20 + 20 / 6 = 23.
    line_height_ += line_height_ / line_gap_divisor;
}

void GlGfxFont::renderGlyphs() {
    for (unsigned int code = 0; code < glyphCount; ++code) {
        if (isCachedCode(code)) {
            renderGlyph(code);
        }
    }
}

void GlGfxFont::renderGlyph(unsigned int code) {
    const FT_UInt index = FT_Get_Char_Index(face_, code);
    // Index 0 means the face lacks the character. Its table entry stays null, which the drawing
    // and measuring code reads as no glyph.
    if (index == 0) {
        return;
    }
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) {
        logLine("Font: font at ", addressAsInt(this), " couldn't load glyph ",
                static_cast<int>(code), "\n");
        return;
    }
    // The slot belongs to the face and is overwritten by the next load, so whatever is needed
    // later has to be copied out.
    FT_GlyphSlot slot = face_->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        logLine("Font: font at ", addressAsInt(this), " couldn't render glyph ",
                static_cast<int>(code), "\n");
        return;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    // Rendering leaves an embedded bitmap in its own pixel mode, while the copy below counts on
    // one byte per pixel.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        logLine("Font: font at ", addressAsInt(this), " couldn't load glyph ",
                static_cast<int>(code), " because pixelmode of glyph is not 8-bit\n");
        return;
    }
    auto glyph = std::make_unique<GlGfxGlyph>();
    // The fraction is dropped: an advance of 650 gives 10 pixels.
    glyph->advance_ = static_cast<int>(slot->advance.x / fixed_point_one);
    // A bitmap without pixels (the space) only moves the pen.
    if (bitmap.buffer != nullptr && bitmap.width > 0 && bitmap.rows > 0) {
        glyph->width_ = static_cast<int>(bitmap.width);
        glyph->height_ = static_cast<int>(bitmap.rows);
        glyph->pitch_ = bitmap.pitch;
        glyph->top_ = slot->bitmap_top;
        glyph->left_ = slot->bitmap_left;
        glyph->pixels_ = std::make_unique<unsigned char[]>(bitmap.width * bitmap.rows);
        // Copying by row removes the padding or reversed order that the pitch allows, so pixels_
        // is packed, top row first, width_ bytes to a row.
        for (int row = 0; row < glyph->height_; ++row) {
            std::memcpy(glyph->pixels_.get() + static_cast<std::size_t>(row) * bitmap.width,
                        bitmapRow(bitmap, row), bitmap.width);
        }
    }
    // The greatest height above the baseline in the table; addGlyph uses it to put all glyphs of a
    // line on one baseline.
    ascent_ = std::max(ascent_, glyph->top_);
    line_height_ = std::max(line_height_, glyph->height_);
    glyphs_[code] = std::move(glyph);
}

// The layout needs the sizes of all glyphs, so it precedes the loop. A missing surface empties the
// whole cache and fails, while a failed atlas upload still counts as success because the single
// surfaces can be drawn.
bool GlGfxFont::uploadGlyphs() {
    auto atlas = std::make_unique<GlGlyphAtlas>();
    atlas->layOut(glyphs_);
    for (unsigned int code = 0; code < glyphCount; ++code) {
        std::unique_ptr<GlGfxGlyph>& glyph = glyphs_[code];
        if (glyph == nullptr || glyph->pixels_ == nullptr) {
            continue;
        }
        glyph->surface_.reset(GlGfxDevice::getInstance()->createSurfaceNoRegistering());
        if (glyph->surface_ == nullptr) {
            logLine("Font: couldn't create texture from font\n");
            clearGlyphCache();
            return false;
        }
        const unsigned int count = static_cast<unsigned int>(glyph->width_ * glyph->height_);
        // The conversion takes the address of the pointer and may replace the array, so ownership
        // is given up for the call and taken back right after it.
        unsigned char* pixels = glyph->pixels_.release();
        glyph->surface_->convertGRAYSCALE8toARGB32(&pixels, count);
        glyph->pixels_.reset(pixels);
        // Has to follow the widening, since it steps through the array four bytes at a time.
        coverageToAlpha(pixels, count);
        // The surface converts a copy of its own, so this array keeps its byte order and is
        // exchanged separately for the atlas.
        glyph->surface_->loadFromMemory(pixels, static_cast<unsigned int>(glyph->width_),
                                        static_cast<unsigned int>(glyph->height_),
                                        MIVO_BITMAP_ARGB32);
        // The atlas takes the texels in the byte order the surface uploaded them in.
        glyph->surface_->convertARGB32toABGR32(pixels, count * 4);
        atlas->place(code, pixels);
        glyph->pixels_.reset();
    }
    if (atlas->upload(glyphs_)) {
        atlas_ = std::move(atlas);
    }
    return true;
}

void GlGfxFont::printAt(const String&, int, int, unsigned int, GfxSurface*) {
    std::fputs(surface_printing_notice, stdout);
}

// The unsigned argument is ignored; the colour in rgba is supplied by drawInCurrentColour.
void GlGfxFont::printAt(const String& text, int x, int y, unsigned int, GfxDevice*) {
    drawInCurrentColour(glyphTexture(), [&](GlVertexBatch& batch, const GLfloat rgba[4]) {
        addText(batch, text, x, y, rgba);
    });
}

unsigned int GlGfxFont::glyphTexture() {
    return atlas_ != nullptr ? atlas_->texture() : 0;
}

void GlGfxFont::addText(GlVertexBatch& batch, const String& text, int x, int y,
                        const float rgba[4]) {
    int penX = x;
    int lineY = y + 1;
    const char* bytes = text.c_str();
    for (unsigned int i = 0; i < text.size(); ++i) {
        if (bytes[i] == line_feed) {
            penX = x;
            lineY += line_height_;
            continue;
        }
        // Without the cast through unsigned char, a byte such as 0xE9 could turn negative and
        // index outside the table.
        const unsigned int code = static_cast<unsigned char>(bytes[i]);
        const GlGfxGlyph* glyph = glyphs_[code].get();
        if (glyph == nullptr) {
            logLine("Font: font at ", addressAsInt(this), " has no glyph for chacter", bytes[i],
                    "\n");
            continue;
        }
        // The bearing is added for the quad and taken off again afterwards. With left_ 2 and
        // advance_ 9 the quad starts 2 pixels on, and the pen moves 9 in all.
        penX += glyph->left_;
        addGlyph(batch, code, *glyph, penX, lineY, rgba);
        penX += glyph->advance_ - glyph->left_;
    }
}

void GlGfxFont::addGlyph(GlVertexBatch& batch, unsigned int code, const GlGfxGlyph& glyph, int penX,
                         int lineY, const float rgba[4]) {
    GlGfxSurface* surface = glyph.surface_.get();
    // A glyph without pixels, such as the space, has no surface; the caller still moves the pen.
    if (surface == nullptr) {
        return;
    }
    // With an ascent_ of 14 and a top_ of 10, the bitmap starts 4 pixels below the top of the
    // line.
    const int top = lineY + ascent_ - glyph.top_;
    if (atlas_ != nullptr && atlas_->addGlyph(batch, code, glyph, penX, top, rgba)) {
        return;
    }
    batch.bindTexture(surface->getTextureHandle());
    batch.addQuad(static_cast<float>(penX), static_cast<float>(top),
                  static_cast<float>(glyph.width_), static_cast<float>(glyph.height_),
                  textureSpanOf(*surface, 0, 0, glyph.width_, glyph.height_), rgba);
    // Puts the atlas texture back, as the glyphs that follow expect it to be bound.
    batch.bindTexture(glyphTexture());
}

// Width is the largest sum of advances on a line, not the extent of the bitmaps. Each line feed
// adds a line height, even at the end, so "ab\n" is two lines high.
void GlGfxFont::getTextDimensions(const String& text, unsigned int& width, unsigned int& height) {
    width = 0;
    height = 0;
    if (text.size() == 0) {
        return;
    }
    height = static_cast<unsigned int>(line_height_);
    unsigned int widest = 0;
    const char* bytes = text.c_str();
    for (unsigned int i = 0; i < text.size(); ++i) {
        if (bytes[i] == line_feed) {
            widest = std::max(widest, width);
            width = 0;
            height += static_cast<unsigned int>(line_height_);
            continue;
        }
        if (const GlGfxGlyph* glyph = glyphs_[static_cast<unsigned char>(bytes[i])].get()) {
            width += static_cast<unsigned int>(glyph->advance_);
        }
    }
    // The last line has no line feed to record it, so it is compared here.
    width = std::max(width, widest);
}

int GlGfxFont::getAdvance(unsigned char character) {
    const GlGfxGlyph* glyph = glyphs_[character].get();
    return glyph != nullptr ? glyph->advance_ : 0;
}

int GlGfxFont::getLeft(unsigned char character) {
    const GlGfxGlyph* glyph = glyphs_[character].get();
    return glyph != nullptr ? glyph->left_ : 0;
}

GlGfxGlyph* GlGfxFont::getGlyph(unsigned char character) {
    return glyphs_[character].get();
}

// Null stands both for a character without a glyph and for a glyph without pixels.
GlGfxSurface* GlGfxFont::getGlyphTexture(unsigned char character) {
    const GlGfxGlyph* glyph = glyphs_[character].get();
    return glyph != nullptr ? glyph->surface_.get() : nullptr;
}

}  // namespace Mivo
