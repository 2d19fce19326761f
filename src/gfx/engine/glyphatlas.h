#pragma once

#include <GL/gl.h>

#include <array>
#include <memory>
#include <vector>

#include <ravoved/gfx/glgfxfont.h>

#include "gfx/engine/vertexbatch.h"

namespace Mivo {

// Every glyph of one font size in one texture, so a text is one draw. Each glyph keeps a
// texel of padding around it. A glyph is drawn from the atlas only while the atlas still holds
// what its own surface holds; an edited surface is copied in again, and a glyph whose size or
// surface no longer matches its place is drawn from its own surface.
class GlGlyphAtlas {
public:
    using Glyphs = std::array<std::unique_ptr<GlGfxGlyph>, GlGfxFont::glyphCount>;

    GlGlyphAtlas() = default;
    ~GlGlyphAtlas();  ///< deletes the texture
    GlGlyphAtlas(const GlGlyphAtlas&) = delete;
    GlGlyphAtlas& operator=(const GlGlyphAtlas&) = delete;

    void layOut(const Glyphs& glyphs);  ///< places every glyph with a bitmap
    /// Copies a glyph's white-with-coverage RGBA texels to its place, before upload().
    void place(unsigned int code, const unsigned char* rgba);
    bool upload(const Glyphs& glyphs);  ///< makes the texture; false: glyphs draw on their own
    unsigned int texture() const { return texture_; }
    /// Adds the glyph's quad at (left, top) to the batch when the atlas can draw it; false
    /// when it must be drawn from its own surface.
    bool addGlyph(GlVertexBatch& batch, unsigned int code, const GlGfxGlyph& glyph, int left,
                  int top, const GLfloat rgba[4]);

private:
    struct Slot {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        const GlGfxSurface* surface = nullptr;  ///< the glyph surface the texels came from
        unsigned int version = 0;               ///< its image version when copied
        bool placed = false;
        TextureSpan span{};  ///< its texture positions, worked out once at upload
    };

    bool refresh(Slot& slot, GlGfxSurface& surface);
    TextureSpan spanOf(const Slot& slot) const;  ///< copies an edited surface in again

    std::array<Slot, GlGfxFont::glyphCount> slots_{};
    std::vector<unsigned char> staging_;  ///< texels until uploaded
    int width_ = 0;
    int height_ = 0;
    GLuint texture_ = 0;
};

}  // namespace Mivo
