#pragma once

#include <array>
#include <memory>

#include <ravoved/foundation/export.h>
#include <ravoved/gfx/gfxfont.h>
#include <ravoved/gfx/glgfxsurface.h>

struct FT_FaceRec_;
struct FT_LibraryRec_;

namespace Mivo {

class GlGlyphAtlas;
class GlGlyphPages;
class GlVertexBatch;

/// One cached character of a GlGfxFont: its metrics in pixels and its texture, white with the
/// glyph's coverage as alpha.
struct MIVO_API GlGfxGlyph {
    std::unique_ptr<unsigned char[]> pixels_;  ///< coverage bytes until uploaded, then null
    std::unique_ptr<GlGfxSurface> surface_;    ///< the glyph's texture; null for a blank glyph
    int width_ = 0;                            ///< bitmap width
    int height_ = 0;                           ///< bitmap rows
    int pitch_ = 0;                            ///< bytes per row of the rendered bitmap
    int advance_ = 0;                          ///< pen advance, whole pixels
    int top_ = 0;                              ///< baseline up to the bitmap's top row
    int left_ = 0;                             ///< pen to the bitmap's left column; may be < 0
};

/// A scalable font drawn through OpenGL. Each size renders the 191 printable codes of the
/// first 256 (32-126 and 160-255) once into textures, one per glyph and all of them together
/// in one more, so drawing a text costs one draw and no FreeType call. There is no kerning. Every
/// operation may make GL calls: use fonts on the thread that owns the GL context.
class MIVO_API GlGfxFont : public GfxFont {
public:
    static constexpr unsigned int glyphCount = 256;   ///< table entries, one per byte value
    static constexpr unsigned int defaultSize = 10;   ///< size set by loadFont
    static constexpr unsigned int maximumSize = 300;  ///< largest size setSize accepts

    GlGfxFont();            ///< no face, empty cache
    ~GlGfxFont() override;  ///< releases the face, the glyphs and, last of all, FreeType

    bool loadFont(const String& fileName) override;  ///< face 0 of a scalable file, size 10
    void setSize(unsigned int size) override;  ///< 1 to 300 rebuilds the cache; others ignored
    /// Not supported: says so on standard output
    void printAt(const String& text, int x, int y, unsigned int color,
                 GfxSurface* surface) override;
    /// Draws in the current GL colour; the device sets colour, blending and texturing first.
    void printAt(const String& text, int x, int y, unsigned int color, GfxDevice* device) override;
    /// Sum of advances x lines
    void getTextDimensions(const String& text, unsigned int& width, unsigned int& height) override;
    int getAdvance(unsigned char character) override;  ///< 0 without a glyph
    int getLeft(unsigned char character) override;     ///< 0 without a glyph

    void clearGlyphCache();                         ///< destroys every cached glyph
    void precacheGlyphs();                          ///< rebuilds the cache for face and size
    GlGfxGlyph* getGlyph(unsigned char character);  ///< the cached glyph, or null
    GlGfxSurface* getGlyphTexture(unsigned char character);  ///< its surface, or null
    /// The device's text drawing: adds the text's glyph quads in the colour to the batch, whose
    /// texture the font binds (glyphTexture()); a glyph it cannot batch is drawn on its own.
    void addText(GlVertexBatch& batch, const String& text, int x, int y, const float rgba[4]);
    unsigned int glyphTexture();  ///< the texture holding every glyph, 0 when none

    /// Draws UTF-8 text as printAt draws bytes: a code point of the Latin-1 table with the
    /// same glyph, any other with the font's glyph for it, rendered on first use into pages of
    /// glyphs (added as needed up to a bound, the least recently used one then refilled); a
    /// code point the font lacks and each ill-formed part as U+FFFD or, without that, the
    /// font's missing glyph. Control codes other than the line feed draw nothing.
    void printUtf8At(const String& text, int x, int y, unsigned int color, GfxDevice* device);
    /// The device's UTF-8 text drawing, as addText; leaves glyphTexture() bound.
    void addUtf8Text(GlVertexBatch& batch, const String& text, int x, int y, const float rgba[4]);
    /// The pen advance printUtf8At gives the code point; 0 for control codes or without a glyph.
    int getCodePointAdvance(char32_t code);
    /// Baseline to baseline of UTF-8 text: that of the Latin-1 table, or of the face when the
    /// font has no Latin-1 glyph.
    int getUtf8LineHeight();
    unsigned int getGlyphPageCount() const;  ///< pages the UTF-8 glyphs occupy now

protected:
    struct Utf8Glyph;                           ///< where a code point's glyph comes from
    Utf8Glyph resolveCodePoint(char32_t code);  ///< the glyph printUtf8At draws for the code
    int getUtf8Ascent();                        ///< baseline below the line's top

    void renderGlyphs();                  ///< renders every printable code with FreeType
    void renderGlyph(unsigned int code);  ///< renders one code into its cache entry
    bool uploadGlyphs();                  ///< turns the rendered bitmaps into textures
    /// Adds the glyph's quad on the line; from its own surface when the atlas cannot draw it.
    void addGlyph(GlVertexBatch& batch, unsigned int code, const GlGfxGlyph& glyph, int penX,
                  int lineY, const float rgba[4]);

    std::array<std::unique_ptr<GlGfxGlyph>, glyphCount> glyphs_;  ///< by byte value
    int ascent_ = 0;                       ///< largest top_ of the cached glyphs
    int line_height_ = 0;                  ///< baseline to baseline, pixels
    FT_FaceRec_* face_ = nullptr;          ///< the loaded face, null when none
    std::unique_ptr<GlGlyphAtlas> atlas_;  ///< every glyph of the size in one texture
    std::unique_ptr<GlGlyphPages> pages_;  ///< glyphs beyond the table, made on first use

    static FT_LibraryRec_* library_;  ///< FreeType, shared by every font
    static int num_font_instances_;   ///< living fonts; FreeType lives while it is above 0

private:
    friend class GlGfxDevice;  // stamps the font when a command names it

    unsigned int queue_generation_ = 0;  ///< the queue that last named the font
};

}  // namespace Mivo
