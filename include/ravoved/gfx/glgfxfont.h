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

protected:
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

    static FT_LibraryRec_* library_;  ///< FreeType, shared by every font
    static int num_font_instances_;   ///< living fonts; FreeType lives while it is above 0

private:
    friend class GlGfxDevice;  // stamps the font when a command names it

    unsigned int queue_generation_ = 0;  ///< the queue that last named the font
};

}  // namespace Mivo
