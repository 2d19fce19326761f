#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

namespace Mivo {

class GlVertexBatch;

// The glyphs a font draws beyond its Latin-1 table, by FreeType glyph index, rendered on first
// use into pages of one texture each. Pages are added as needed up to a texel budget; when all
// are full the page used least recently is emptied and filled again. Metrics are kept apart
// from the texels, so measuring never touches GL.
class GlGlyphPages {
public:
    struct Glyph {
        int advance = 0;  // whole pixels, as the Latin-1 glyphs round them
        int left = 0;
        int top = 0;
        int width = 0;  // 0 for a glyph without pixels
        int height = 0;
        int page = -1;  // -1 while it is on no page
        int x = 0;      // its texels' top-left corner on the page
        int y = 0;
    };

    static constexpr std::size_t texelBudget = 2u << 20;  // 8 MiB of RGBA per font
    static constexpr std::size_t glyphBudget = 1u << 16;  // metrics kept before starting over
    static constexpr GLuint unknownTexture = ~0u;         // bound: no texture has this name

    explicit GlGlyphPages(FT_FaceRec_* face);  // the face at the size its glyphs are for
    ~GlGlyphPages();                           // deletes the page textures
    GlGlyphPages(const GlGlyphPages&) = delete;
    GlGlyphPages& operator=(const GlGlyphPages&) = delete;

    // The glyph's metrics, rendered on first use; null when FreeType cannot render it.
    const Glyph* metrics(FT_FaceRec_* face, unsigned int index);
    void beginText() { ++stamp_; }  // glyphs drawn from here on mark their page as used
    // Adds the glyph's quad at (left, top), first placing it on a page, and binds that page
    // through the batch. False when it cannot be drawn.
    bool add(GlVertexBatch& batch, FT_FaceRec_* face, unsigned int index, int left, int top,
             const GLfloat rgba[4]);
    std::size_t pageCount() const { return pages_.size(); }
    int pageSide() const { return side_; }

private:
    struct Shelf {
        int y = 0;
        int height = 0;
        int x = 0;
    };
    struct Page {
        GLuint texture = 0;
        std::vector<Shelf> shelves;
        int bottom = 0;  // first row below every shelf
        unsigned int used = 0;
    };

    bool place(FT_FaceRec_* face, unsigned int index, Glyph& glyph, GlVertexBatch& batch);
    bool fit(Page& page, int width, int height, int& x, int& y) const;
    int newPage();
    int leastRecentPage() const;
    void empty(int page);
    bool upload(FT_FaceRec_* face, unsigned int index, const Glyph& glyph, GLuint texture);

    std::unordered_map<unsigned int, Glyph> glyphs_;
    std::vector<Page> pages_;
    std::size_t page_limit_ = 1;
    int side_ = 0;
    unsigned int stamp_ = 0;
};

}  // namespace Mivo
