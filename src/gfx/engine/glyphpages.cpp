#include "gfx/engine/glyphpages.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "gfx/engine/pixeltransfer.h"
#include "gfx/engine/vertexbatch.h"
#include "gfx/glcheck.h"

namespace Mivo {

namespace {

constexpr int padding = 1;           // texels of nothing around each glyph
constexpr int texel_bytes = 4;       // RGBA, white with the coverage as alpha
constexpr int smallest_side = 512;   // a page's least side
constexpr int glyphs_across = 2;     // a page holds at least this many glyphs of the size a row
constexpr int fixed_point_one = 64;  // FreeType advances are 26.6 fixed point
constexpr unsigned char white = 0xFF;

int nextPowerOfTwo(int n) {
    int power = 1;
    while (power < n) {
        power *= 2;
    }
    return power;
}

// Row r of the bitmap from the top, whichever way its rows run in memory.
const unsigned char* rowOf(const FT_Bitmap& bitmap, int row) {
    const int rows = static_cast<int>(bitmap.rows);
    const int fromTop = bitmap.pitch >= 0 ? row : rows - 1 - row;
    const std::ptrdiff_t rowBytes = bitmap.pitch >= 0 ? bitmap.pitch : -bitmap.pitch;
    return bitmap.buffer + static_cast<std::ptrdiff_t>(fromTop) * rowBytes;
}

// Loads and renders as the Latin-1 glyphs are, so both give the same coverage.
const FT_Bitmap* render(FT_Face face, unsigned int index) {
    if (face == nullptr || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0 ||
        face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        return nullptr;
    }
    return &face->glyph->bitmap;
}

}  // namespace

GlGlyphPages::GlGlyphPages(FT_FaceRec_* face) {
    const int size = face != nullptr ? face->size->metrics.y_ppem : 0;
    side_ = nextPowerOfTwo(std::max(smallest_side, glyphs_across * (size + 2 * padding)));
}

GlGlyphPages::~GlGlyphPages() {
    for (const Page& page : pages_) {
        glDeleteTextures(1, &page.texture);
    }
}

const GlGlyphPages::Glyph* GlGlyphPages::metrics(FT_FaceRec_* face, unsigned int index) {
    if (auto found = glyphs_.find(index); found != glyphs_.end()) {
        return &found->second;
    }
    if (glyphs_.size() >= glyphBudget) {
        // Glyphs on a page are bounded by the pages; the others are cheap to measure again.
        std::erase_if(glyphs_, [](const auto& entry) { return entry.second.page < 0; });
    }
    const FT_Bitmap* bitmap = render(face, index);
    if (bitmap == nullptr) {
        return nullptr;
    }
    Glyph glyph;
    glyph.advance = static_cast<int>(face->glyph->advance.x / fixed_point_one);
    if (bitmap->buffer != nullptr && bitmap->width > 0 && bitmap->rows > 0) {
        glyph.width = static_cast<int>(bitmap->width);
        glyph.height = static_cast<int>(bitmap->rows);
        glyph.left = face->glyph->bitmap_left;
        glyph.top = face->glyph->bitmap_top;
    }
    return &glyphs_.emplace(index, glyph).first->second;
}

bool GlGlyphPages::add(GlVertexBatch& batch, FT_FaceRec_* face, unsigned int index, int left,
                       int top, const GLfloat rgba[4]) {
    if (metrics(face, index) == nullptr) {
        return false;
    }
    Glyph& glyph = glyphs_.at(index);
    if (glyph.width == 0 || (glyph.page < 0 && !place(face, index, glyph, batch))) {
        return false;
    }
    Page& page = pages_[static_cast<std::size_t>(glyph.page)];
    page.used = stamp_;
    batch.bindTexture(page.texture);
    const auto side = static_cast<float>(side_);
    const TextureSpan span = {static_cast<float>(glyph.x) / side,
                              static_cast<float>(glyph.y) / side,
                              static_cast<float>(glyph.x + glyph.width) / side,
                              static_cast<float>(glyph.y + glyph.height) / side};
    batch.addQuad(static_cast<float>(left), static_cast<float>(top),
                  static_cast<float>(glyph.width), static_cast<float>(glyph.height), span, rgba);
    return true;
}

bool GlGlyphPages::place(FT_FaceRec_* face, unsigned int index, Glyph& glyph,
                         GlVertexBatch& batch) {
    int chosen = -1;
    for (std::size_t i = 0; i < pages_.size() && chosen < 0; ++i) {
        if (fit(pages_[i], glyph.width, glyph.height, glyph.x, glyph.y)) {
            chosen = static_cast<int>(i);
        }
    }
    if (chosen < 0) {
        batch.draw();  // held quads may sample the page about to be emptied
        if (pages_.size() < page_limit_) {
            chosen = newPage();
        } else {
            chosen = leastRecentPage();
            empty(chosen);
        }
        if (chosen < 0 || !fit(pages_[static_cast<std::size_t>(chosen)], glyph.width, glyph.height,
                               glyph.x, glyph.y)) {
            return false;  // no texture, or a glyph larger than a page
        }
    }
    if (!upload(face, index, glyph, pages_[static_cast<std::size_t>(chosen)].texture)) {
        return false;
    }
    glyph.page = chosen;
    return true;
}

// Shelves: a glyph goes on the first shelf tall enough with room left, else on a new one.
bool GlGlyphPages::fit(Page& page, int width, int height, int& x, int& y) const {
    const int paddedWidth = width + 2 * padding;
    const int paddedHeight = height + 2 * padding;
    if (paddedWidth > side_ || paddedHeight > side_) {
        return false;
    }
    for (Shelf& shelf : page.shelves) {
        if (paddedHeight <= shelf.height && shelf.x + paddedWidth <= side_) {
            x = shelf.x + padding;
            y = shelf.y + padding;
            shelf.x += paddedWidth;
            return true;
        }
    }
    if (page.bottom + paddedHeight > side_) {
        return false;
    }
    page.shelves.push_back({page.bottom, paddedHeight, paddedWidth});
    x = padding;
    y = page.bottom + padding;
    page.bottom += paddedHeight;
    return true;
}

int GlGlyphPages::newPage() {
    if (pages_.empty()) {
        GLint largest = 0;
        GL_CHECKED(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest));
        side_ = std::min(side_, static_cast<int>(largest));
        if (side_ <= 2 * padding) {
            return -1;
        }
        const auto texels = static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_);
        page_limit_ = std::max<std::size_t>(1, texelBudget / texels);
    }
    Page page;
    GL_CHECKED(glGenTextures(1, &page.texture));
    pages_.push_back(page);
    const int chosen = static_cast<int>(pages_.size()) - 1;
    empty(chosen);
    return chosen;
}

int GlGlyphPages::leastRecentPage() const {
    // Ages count back from the current stamp, so a wrapped counter still orders them.
    const auto oldest =
        std::max_element(pages_.begin(), pages_.end(), [this](const Page& a, const Page& b) {
            return stamp_ - a.used < stamp_ - b.used;
        });
    return static_cast<int>(oldest - pages_.begin());
}

// Gives the page fresh transparent texels and forgets what was on it.
void GlGlyphPages::empty(int chosen) {
    Page& page = pages_[static_cast<std::size_t>(chosen)];
    page.shelves.clear();
    page.bottom = 0;
    for (auto& entry : glyphs_) {
        if (entry.second.page == chosen) {
            entry.second.page = -1;
        }
    }
    const std::vector<unsigned char> clear(
        static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_) * texel_bytes, 0);
    const TextureTransferScope scope(page.texture);
    GL_CHECKED(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side_, side_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            clear.data()));
    // Glyphs are drawn texel on pixel: the texel itself is what any filter would give.
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
}

// Renders the glyph again and copies its coverage to its place on the page.
bool GlGlyphPages::upload(FT_FaceRec_* face, unsigned int index, const Glyph& glyph,
                          GLuint texture) {
    const FT_Bitmap* bitmap = render(face, index);
    if (bitmap == nullptr || static_cast<int>(bitmap->width) != glyph.width ||
        static_cast<int>(bitmap->rows) != glyph.height) {
        return false;
    }
    std::vector<unsigned char> texels(static_cast<std::size_t>(glyph.width) *
                                          static_cast<std::size_t>(glyph.height) * texel_bytes,
                                      white);
    for (int row = 0; row < glyph.height; ++row) {
        const unsigned char* coverage = rowOf(*bitmap, row);
        unsigned char* out = &texels[static_cast<std::size_t>(row) *
                                     static_cast<std::size_t>(glyph.width) * texel_bytes];
        for (int column = 0; column < glyph.width; ++column) {
            out[column * texel_bytes + 3] = coverage[column];
        }
    }
    const TextureTransferScope scope(texture);
    GL_CHECKED(glTexSubImage2D(GL_TEXTURE_2D, 0, glyph.x, glyph.y, glyph.width, glyph.height,
                               GL_RGBA, GL_UNSIGNED_BYTE, texels.data()));
    return true;
}

}  // namespace Mivo
