/*
 * Packs the glyph bitmaps of a font into one texture and adds them to a vertex batch as quads. The
 * calls go in order: layOut picks the texture size and gives each bitmap a slot, place fills the
 * staging texels, upload turns them into the texture, and addGlyph draws from it. The slots,
 * indexed by character code, carry the state between these steps. Until upload succeeds no slot is
 * marked placed, so addGlyph returns false for every glyph.
 */
#include "gfx/engine/glyphatlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ravoved/gfx/glgfxsurface.h>

#include "gfx/engine/pixeltransfer.h"
#include "gfx/engine/vertexbatch.h"
#include "gfx/glcheck.h"

namespace Mivo {

namespace {

constexpr int padding = 1;              // texels of nothing around each glyph
constexpr int texel_bytes = 4;          // RGBA
constexpr int smallest_side = 64;       // the atlas's least width
constexpr double area_headroom = 1.25;  // shelves leave gaps; the first guess leaves room

// Smallest power of two not below n: 64 stays 64, 65 becomes 128, and anything up to 1 gives 1.
int nextPowerOfTwo(int n) {
    int power = 1;
    while (power < n) {
        power *= 2;
    }
    return power;
}

}  // namespace

GlGlyphAtlas::~GlGlyphAtlas() {
    // The name stays 0 unless upload got as far as making a texture, and then no GL call is made
    // here.
    if (texture_ != 0) {
        glDeleteTextures(1, &texture_);
    }
}

// Shelves of glyphs in code order, as wide as the square root of their area.
void GlGlyphAtlas::layOut(const Glyphs& glyphs) {
    double area = 0.0;
    int widest = 0;
    for (const auto& glyph : glyphs) {
        if (glyph != nullptr && glyph->pixels_ != nullptr) {
            area +=
                static_cast<double>(glyph->width_ + 2 * padding) * (glyph->height_ + 2 * padding);
            widest = std::max(widest, glyph->width_ + 2 * padding);
        }
    }
    // Taking the widest padded glyph into account means that any glyph fits on an empty shelf. For
    // 95 glyphs of 10 by 14, each cell is 12 by 16, the area 18240, the root of 22800 about 151,
    // and the width 256.
    width_ = nextPowerOfTwo(
        std::max({smallest_side, widest, static_cast<int>(std::sqrt(area * area_headroom))}));
    int penX = 0;
    int penY = 0;
    int shelfHeight = 0;
    for (unsigned int code = 0; code < glyphs.size(); ++code) {
        const GlGfxGlyph* glyph = glyphs[code].get();
        if (glyph == nullptr || glyph->pixels_ == nullptr) {
            continue;
        }
        // A glyph that ends exactly at the right edge still fits. At width 256, 21 cells of 12
        // take 252 texels and the next one starts a new shelf, below the tallest glyph of this
        // one.
        if (penX + glyph->width_ + 2 * padding > width_) {
            penX = 0;
            penY += shelfHeight;
            shelfHeight = 0;
        }
        // The slot covers the bitmap without its padding. Codes skipped above keep a width of 0,
        // which upload tests for.
        slots_[code] = {penX + padding, penY + padding, glyph->width_, glyph->height_, nullptr, 0,
                        false};
        penX += glyph->width_ + 2 * padding;
        shelfHeight = std::max(shelfHeight, glyph->height_ + 2 * padding);
    }
    // With no bitmaps at all the height is still 2. The 95 glyphs above fill five shelves of 16,
    // so 80 becomes 128.
    height_ = nextPowerOfTwo(std::max(penY + shelfHeight, 2));
    staging_.assign(static_cast<std::size_t>(width_) * height_ * texel_bytes, 0);
}

void GlGlyphAtlas::place(unsigned int code, const unsigned char* rgba) {
    Slot& slot = slots_[code];
    for (int row = 0; row < slot.height; ++row) {
        // Source rows are packed tightly, while staging rows are a whole atlas width apart. In a
        // 256-wide atlas, a slot at (13, 1) starts at byte (1 * 256 + 13) * 4 = 1076.
        std::memcpy(
            &staging_[(static_cast<std::size_t>(slot.y + row) * width_ + slot.x) * texel_bytes],
            rgba + static_cast<std::size_t>(row) * slot.width * texel_bytes,
            static_cast<std::size_t>(slot.width) * texel_bytes);
    }
}

bool GlGlyphAtlas::upload(const Glyphs& glyphs) {
    GLint largest = 0;
    GL_CHECKED(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest));
    if (width_ > largest || height_ > largest) {
        staging_ = {};
        return false;
    }
    GL_CHECKED(glGenTextures(1, &texture_));
    const TextureTransferScope scope(texture_);
    GL_CHECKED(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, staging_.data()));
    // Glyphs are drawn texel on pixel: the texel itself is what any filter would give.
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    GL_CHECKED(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    staging_ = {};
    for (unsigned int code = 0; code < glyphs.size(); ++code) {
        const GlGfxGlyph* glyph = glyphs[code].get();
        if (glyph != nullptr && glyph->surface_ != nullptr && slots_[code].width > 0) {
            slots_[code].surface = glyph->surface_.get();
            slots_[code].version = glyph->surface_->getImageVersion();
            slots_[code].placed = true;
            // Spans divide by the final atlas size, so they are worked out only after layOut has
            // fixed it.
            slots_[code].span = spanOf(slots_[code]);
        }
    }
    return true;
}

TextureSpan GlGlyphAtlas::spanOf(const Slot& slot) const {
    const float width = static_cast<float>(width_);
    const float height = static_cast<float>(height_);
    // A 10 by 14 slot at (13, 1) in a 256 by 128 atlas runs from 13/256 to 23/256 across and from
    // 1/128 to 15/128 down.
    return {static_cast<float>(slot.x) / width, static_cast<float>(slot.y) / height,
            static_cast<float>(slot.x + slot.width) / width,
            static_cast<float>(slot.y + slot.height) / height};
}

bool GlGlyphAtlas::refresh(Slot& slot, GlGfxSurface& surface) {
    // A surface smaller than the slot cannot fill it, so the caller is told to draw the glyph
    // without the atlas.
    if (surface.getWidth() < slot.width || surface.getHeight() < slot.height) {
        return false;
    }
    std::vector<unsigned int> texels(static_cast<std::size_t>(slot.width) * slot.height);
    surface.getPixels(0, 0, slot.width - 1, slot.height - 1, texels.data(), MIVO_BITMAP_ABGR32);
    const TextureTransferScope scope(texture_);
    GL_CHECKED(glTexSubImage2D(GL_TEXTURE_2D, 0, slot.x, slot.y, slot.width, slot.height, GL_RGBA,
                               GL_UNSIGNED_BYTE, texels.data()));
    // Recording the version keeps the next addGlyph from copying the same texels again.
    slot.version = surface.getImageVersion();
    return true;
}

bool GlGlyphAtlas::addGlyph(GlVertexBatch& batch, unsigned int code, const GlGfxGlyph& glyph,
                            int left, int top, const GLfloat rgba[4]) {
    Slot& slot = slots_[code];
    // A placed slot has a surface that is not null, so passing the surface comparison also means
    // glyph.surface_ can be dereferenced below.
    if (!slot.placed || glyph.surface_.get() != slot.surface || glyph.width_ != slot.width ||
        glyph.height_ != slot.height) {
        return false;
    }
    if (slot.version != glyph.surface_->getImageVersion() && !refresh(slot, *glyph.surface_)) {
        return false;
    }
    batch.addQuad(static_cast<float>(left), static_cast<float>(top), static_cast<float>(slot.width),
                  static_cast<float>(slot.height), slot.span, rgba);
    return true;
}

}  // namespace Mivo
