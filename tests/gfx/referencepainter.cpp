/*
 * Replays a scene of drawing steps with immediate-mode GL to give the picture a device frame can
 * be compared with. Pictures and rendered glyphs become power-of-two textures first, which needs a
 * current GL context; the painter then looks them up by a step's image index. A scene runs between
 * begin and end, which save and restore the GL state, and a dispatcher sends a step to the
 * primitive, blit or text code. Tint and clipping live in the painter rather than in GL, so they
 * outlast a flush in the middle of a scene.
 */
#include "referencepainter.h"

#include <GL/glu.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace Mivo::Testing {
namespace {

constexpr GLbitfield all_attribute_groups = 0xFFFFF;
constexpr double line_offset = 0.375;
// Outline corners sit off the pixel centres as line ends do; a one-pixel outline reaches to the
// pixel's right side so that it has a length and draws its pixel once.
constexpr float outline_offset = 0.375f;
constexpr float single_pixel_reach = 1.0f;
constexpr float odd_size_shift = 0.5f;
constexpr int first_low_code = 32;
constexpr int last_low_code = 126;
constexpr int first_high_code = 160;
constexpr int fixed_point_one = 64;  // FreeType advances are 26.6 fixed point
constexpr int line_spacing_share = 6;
constexpr unsigned char line_feed = 10;
constexpr std::uint32_t white_texel = 0x00FFFFFF;

// Doubles from 2, so the result is never below 2: 1 gives 2, 3 gives 4, 64 stays 64 and 100 gives
// 128.
int powerOfTwoAtLeast(int n) {
    int power = 2;
    while (power < n) {
        power *= 2;
    }
    return power;
}

float channel(unsigned int color, int shift) {
    return static_cast<float>((color >> shift) & 0xFF) / 255.0f;
}

// The top byte of color is ignored; opacity comes from alpha alone.
void setColor(unsigned int color, float alpha) {
    glColor4f(channel(color, 16), channel(color, 8), channel(color, 0), alpha);
}

void setBlending(bool on) {
    if (on) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

bool isRanged(Step::Kind kind) {
    return kind == Step::Kind::blitRanged || kind == Step::Kind::scaledRanged ||
           kind == Step::Kind::rotatedRanged || kind == Step::Kind::rotatedScaledRanged;
}

bool isRotated(Step::Kind kind) {
    return kind == Step::Kind::rotated || kind == Step::Kind::rotatedRanged ||
           kind == Step::Kind::rotatedScaled || kind == Step::Kind::rotatedScaledRanged;
}

bool isScaled(Step::Kind kind) {
    return kind == Step::Kind::scaled || kind == Step::Kind::scaledRanged ||
           kind == Step::Kind::rotatedScaled || kind == Step::Kind::rotatedScaledRanged;
}

// What a blit shows: width x height image pixels from (x, y).
struct Source {
    int x;
    int y;
    int width;
    int height;
};

// The corners of a ranged step are inclusive, hence the added 1: x1 = 0 and x2 = 3 mean four
// columns. For the other kinds the area is not looked at and the whole image is taken.
Source sourceOf(const Step& step, const ReferenceTexture& texture) {
    if (!isRanged(step.kind)) {
        return {0, 0, texture.width(), texture.height()};
    }
    return {step.area.x1, step.area.y1, step.area.x2 - step.area.x1 + 1,
            step.area.y2 - step.area.y1 + 1};
}

}  // namespace

// Swaps red and blue and leaves alpha and green in place, so 0xFF336699 becomes 0xFF996633. On a
// little-endian machine that value lies in memory as R, G, B, A, the byte order that GL_RGBA with
// GL_UNSIGNED_BYTE reads.
ReferenceTexture::ReferenceTexture(const Picture& picture)
    : width_(picture.width), height_(picture.height) {
    std::vector<std::uint32_t> abgr;
    for (std::uint32_t p : picture.argb) {
        abgr.push_back((p & 0xFF00FF00u) | (p & 0xFFu) << 16 | ((p >> 16) & 0xFFu));
    }
    upload(abgr);
}

// Coverage becomes the alpha of a white texel, 0x80 giving 0x80FFFFFF. Because the texel is white,
// the current GL colour alone decides the colour of the glyph when the texture modulates it.
ReferenceTexture::ReferenceTexture(const std::vector<unsigned char>& alpha, int width, int height)
    : width_(width), height_(height) {
    std::vector<std::uint32_t> abgr;
    for (unsigned char coverage : alpha) {
        abgr.push_back(static_cast<std::uint32_t>(coverage) << 24 | white_texel);
    }
    upload(abgr);
}

ReferenceTexture::~ReferenceTexture() {
    glDeleteTextures(1, &name_);
}

// Expects width_ * height_ texels without row padding. The wider texture has a longer row stride,
// so rows are copied one by one: for a 100 x 50 image row 1 is read from index 100 and written at
// index 128 of a 128 x 64 texture. What no row covers keeps its zero value.
void ReferenceTexture::upload(const std::vector<std::uint32_t>& abgr) {
    texture_width_ = powerOfTwoAtLeast(width_);
    texture_height_ = powerOfTwoAtLeast(height_);
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(texture_width_) * texture_height_);
    for (int y = 0; y < height_; ++y) {
        std::copy_n(abgr.begin() + static_cast<std::ptrdiff_t>(y) * width_, width_,
                    texels.begin() + static_cast<std::ptrdiff_t>(y) * texture_width_);
    }
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, texture_width_, texture_height_, GL_RGBA, GL_UNSIGNED_BYTE,
                      texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Divides by the padded size, not the image size: the right edge of a 100 pixel wide image is 100
// / 128 = 0.78125, which keeps the padding outside the drawn part.
void ReferenceTexture::coordinate(int x, int y) const {
    glTexCoord2d(static_cast<double>(x) / texture_width_, static_cast<double>(y) / texture_height_);
}

// Relies on the caller for GL_TEXTURE_2D, blending and colour, and leaves its texture bound.
void ReferenceTexture::drawAt(int left, int top) const {
    glBindTexture(GL_TEXTURE_2D, name_);
    glBegin(GL_QUADS);
    coordinate(0, 0);
    glVertex2i(left, top);
    coordinate(width_, 0);
    glVertex2i(left + width_, top);
    coordinate(width_, height_);
    glVertex2i(left + width_, top + height_);
    coordinate(0, height_);
    glVertex2i(left, top + height_);
    glEnd();
}

// The glyph textures hold their own copy of the pixels, so FreeType can be shut down as soon as
// rendering is over. If the library or the font file does not open, ok() stays false and no glyph
// is present.
ReferenceFont::ReferenceFont(const char* file, unsigned int size) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return;
    }
    render(library, file, size);
    FT_Done_FreeType(library);
}

void ReferenceFont::render(FT_LibraryRec_* library, const char* file, unsigned int size) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file, 0, &face) != 0) {
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, size);
    for (int code = first_low_code; code < static_cast<int>(glyphs_.size()); ++code) {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        // A code skipped here keeps present false, and print then passes over it without moving
        // the pen. Codes 127 to 159 are left out whatever the font holds, and index 0 is
        // FreeType's answer for a code the font has no glyph for.
        if ((code > last_low_code && code < first_high_code) || index == 0 ||
            FT_Load_Glyph(face, index, 0) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0 ||
            face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            continue;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        Glyph& glyph = glyphs_[static_cast<std::size_t>(code)];
        glyph.present = true;
        // Whole pixels only: an advance of 650 units is 10 pixels, the fraction being cut off.
        glyph.advance = static_cast<int>(face->glyph->advance.x / fixed_point_one);
        // A glyph without a bitmap, such as a space, stays present with its advance but gets no
        // texture, so it moves the pen and draws nothing.
        if (bitmap.buffer == nullptr) {
            continue;
        }
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.top = face->glyph->bitmap_top;
        glyph.left = face->glyph->bitmap_left;
        std::vector<unsigned char> coverage;
        for (int row = 0; row < glyph.height; ++row) {
            // Rows of the bitmap lie pitch bytes apart, which can be more than the width, so the
            // start is found with the pitch and only width bytes are taken.
            const unsigned char* start =
                bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            coverage.insert(coverage.end(), start, start + glyph.width);
        }
        glyph.texture = std::make_unique<ReferenceTexture>(coverage, glyph.width, glyph.height);
        ascent_ = std::max(ascent_, glyph.top);
        line_height_ = std::max(line_height_, glyph.height);
    }
    // Adds a sixth of the tallest bitmap as spacing between lines, in whole pixels: 20 becomes 23
    // and 24 becomes 28.
    line_height_ += line_height_ / line_spacing_share;
    FT_Done_Face(face);
    ok_ = true;
}

// Here y is the top of the first line, moved down by one pixel. Glyphs share a baseline because
// each is lowered by ascent_ - top: with an ascent of 12, a glyph whose top is 8 starts four rows
// lower. The left bearing is added for drawing and taken off again, so the pen moves by the
// advance in total: from 10 with left 1 and advance 8 it draws at 11 and ends at 18.
void ReferenceFont::print(const std::string& text, int x, int y) const {
    int penX = x;
    int lineY = y + 1;
    for (char byte : text) {
        // Where char is signed, codes above 127 are negative; the cast keeps the index within the
        // 256 glyphs.
        const auto code = static_cast<unsigned char>(byte);
        if (code == line_feed) {
            penX = x;
            lineY += line_height_;
            continue;
        }
        const Glyph& glyph = glyphs_[code];
        if (!glyph.present) {
            continue;
        }
        penX += glyph.left;
        if (glyph.texture != nullptr) {
            glyph.texture->drawAt(penX, lineY + ascent_ - glyph.top);
        }
        penX += glyph.advance - glyph.left;
    }
}

// Copies the lists but not what they point to: the textures and fonts belong to the caller and
// must outlive the painter. A step's image is a position in one of these lists.
ReferencePainter::ReferencePainter(int width, int height,
                                   const std::vector<const ReferenceTexture*>& textures,
                                   const std::vector<const ReferenceFont*>& fonts)
    : width_(width), height_(height), textures_(textures), fonts_(fonts) {}

// The clip rectangle must be reset before begin, which hands it to GL. A flush closes and reopens
// the GL state without touching tint_ or clip_, so the steps after it go on with the same values.
void ReferencePainter::draw(const std::vector<Step>& scene) {
    tint_ = {1.0f, 1.0f, 1.0f};
    clip_ = {0, 0, width_ - 1, height_ - 1};
    begin();
    for (const Step& each : scene) {
        if (each.kind == Step::Kind::flush) {
            end();
            begin();
        } else {
            step(each);
        }
    }
    end();
}

// Pairs with end: one push of the attributes and of both matrices here, one pop of each there.
void ReferencePainter::begin() {
    glPushAttrib(all_attribute_groups);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Bottom is height_ and top is 0, so one unit is one pixel and y grows downwards, as the steps
    // count it.
    glOrtho(0.0, width_, height_, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_SCISSOR_TEST);
    scissor();
}

// The projection and modelview stacks are separate, so each is selected before its pop. The
// attributes come last, which also brings back the caller's matrix mode and scissor.
void ReferencePainter::end() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

void ReferencePainter::step(const Step& step) {
    switch (step.kind) {
    case Step::Kind::tint:
        tint_ = {channel(step.color, 16), channel(step.color, 8), channel(step.color, 0)};
        break;
    case Step::Kind::clip:
        clip({step.x, step.y, step.area.x2, step.area.y2});
        break;
    case Step::Kind::line:
    case Step::Kind::box:
    case Step::Kind::solidBox:
        primitive(step);
        break;
    case Step::Kind::blit:
    case Step::Kind::blitRanged:
        blit(step);
        break;
    case Step::Kind::text:
        text(step);
        break;
    case Step::Kind::flush:
        break;
    // The six scaled and rotated kinds end up here; a new kind without a case of its own would be
    // drawn as a transformed blit too.
    default:
        transformedBlit(step);
        break;
    }
}

// Corners may come in either order. Four zeros mean the whole screen, so the top left pixel alone
// cannot be chosen. A rectangle reaching outside the screen leaves the previous one in force: at a
// width of 320, x2 = 320 is already refused, the last column being 319.
void ReferencePainter::clip(const Corners& corners) {
    Corners c = corners;
    if (c.x1 > c.x2) {
        std::swap(c.x1, c.x2);
    }
    if (c.y1 > c.y2) {
        std::swap(c.y1, c.y2);
    }
    if (c.x1 == 0 && c.y1 == 0 && c.x2 == 0 && c.y2 == 0) {
        clip_ = {0, 0, width_ - 1, height_ - 1};
    } else if (c.x1 < 0 || c.x2 > width_ - 1 || c.y1 < 0 || c.y2 > height_ - 1) {
        return;
    } else {
        clip_ = c;
    }
    scissor();
}

// GL counts rows from the bottom and takes a size, while clip_ holds inclusive corners from the
// top. At a height of 240, rows 10 to 19 give a lower edge of 240 - 19 - 1 = 220 and a height of
// 10.
void ReferencePainter::scissor() {
    glScissor(clip_.x1, height_ - clip_.y2 - 1, clip_.x2 - clip_.x1 + 1, clip_.y2 - clip_.y1 + 1);
}

// Box corners are sorted, since the offsets and the added 1 below assume that the second lies
// right and below; a line keeps its direction.
void ReferencePainter::primitive(const Step& step) {
    int x1 = step.x;
    int y1 = step.y;
    int x2 = step.area.x2;
    int y2 = step.area.y2;
    if (step.kind != Step::Kind::line) {
        if (x1 > x2) {
            std::swap(x1, x2);
        }
        if (y1 > y2) {
            std::swap(y1, y2);
        }
    }
    // The outline is the same kind of quad as the filled box, with GL drawing just its edges. The
    // mode stays set, which is why the blits and the text select GL_FILL again.
    glPolygonMode(GL_FRONT_AND_BACK, step.kind == Step::Kind::solidBox ? GL_FILL : GL_LINE);
    setBlending(step.alpha != 1.0f);
    glBegin(step.kind == Step::Kind::line ? GL_LINES : GL_QUADS);
    setColor(step.color, step.alpha);
    if (step.kind == Step::Kind::line) {
        glVertex2d(x1 + line_offset, y1 + line_offset);
        glVertex2d(x2 + line_offset, y2 + line_offset);
    } else if (step.kind == Step::Kind::box) {
        const float right = x1 == x2 && y1 == y2 ? static_cast<float>(x1) + single_pixel_reach
                                                 : static_cast<float>(x2) + outline_offset;
        glVertex2f(x1 + outline_offset, y1 + outline_offset);
        glVertex2f(right, y1 + outline_offset);
        glVertex2f(right, y2 + outline_offset);
        glVertex2f(x1 + outline_offset, y2 + outline_offset);
    } else {
        // Both corners belong to the box, so the far edges lie one further: 5 to 9 fills five
        // columns, from 5 to 10.
        glVertex2i(x1, y1);
        glVertex2i(x2 + 1, y1);
        glVertex2i(x2 + 1, y2 + 1);
        glVertex2i(x1, y2 + 1);
    }
    glEnd();
}

// Draws the source at its own size, with (x, y) as the top left corner. In solid mode blending is
// off, so neither the texels' alpha nor the step's mixes with the frame.
void ReferencePainter::blit(const Step& step) {
    const ReferenceTexture& texture = *textures_.at(static_cast<std::size_t>(step.image));
    const Source source = sourceOf(step, texture);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    setBlending(step.mode != MIVO_BLIT_MODE_SOLID);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glBegin(GL_QUADS);
    glColor4f(tint_[0], tint_[1], tint_[2], step.alpha);
    texture.coordinate(source.x, source.y);
    glVertex2i(step.x, step.y);
    texture.coordinate(source.x + source.width, source.y);
    glVertex2i(step.x + source.width, step.y);
    texture.coordinate(source.x + source.width, source.y + source.height);
    glVertex2i(step.x + source.width, step.y + source.height);
    texture.coordinate(source.x, source.y + source.height);
    glVertex2i(step.x, step.y + source.height);
    glEnd();
    // Lines and boxes set no texture state of their own; left enabled, the texture would colour
    // them.
    glDisable(GL_TEXTURE_2D);
}

// The quad is built around the origin so that it turns and scales about its centre. GL applies the
// last matrix call first: the corners are scaled, then rotated, then moved into place.
void ReferencePainter::transformedBlit(const Step& step) {
    const ReferenceTexture& texture = *textures_.at(static_cast<std::size_t>(step.image));
    const Source source = sourceOf(step, texture);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    setBlending(step.mode != MIVO_BLIT_MODE_SOLID);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glPushMatrix();
    const auto x = static_cast<float>(step.x);
    const auto y = static_cast<float>(step.y);
    // A rotated step gives the centre of the image, a merely scaled one its top left corner. The
    // half pixel puts the edges of an odd size on whole pixels: 3 wide at x = 10 has its centre at
    // 10.5 and runs from 9 to 12. The size of the whole texture decides this, even for a ranged
    // step.
    if (isRotated(step.kind)) {
        glTranslatef(x + (texture.width() % 2 != 0 ? odd_size_shift : 0.0f),
                     y + (texture.height() % 2 != 0 ? odd_size_shift : 0.0f), 0.0f);
        glRotatef(step.angle, 0.0f, 0.0f, 1.0f);
    } else {
        // A negative scale mirrors the image without moving its rectangle, thanks to the absolute
        // value: 4 wide, scale -2 at x = 10 has its centre at 14 and covers 10 to 18.
        glTranslatef(x + static_cast<float>(source.width) / 2.0f * std::fabs(step.scaleX),
                     y + static_cast<float>(source.height) / 2.0f * std::fabs(step.scaleY), 0.0f);
    }
    if (isScaled(step.kind)) {
        glScalef(step.scaleX, step.scaleY, 0.0f);
    }
    const float halfWidth = static_cast<float>(source.width) / 2.0f;
    const float halfHeight = static_cast<float>(source.height) / 2.0f;
    glBegin(GL_QUADS);
    glColor4f(tint_[0], tint_[1], tint_[2], step.alpha);
    texture.coordinate(source.x, source.y);
    glVertex2f(-halfWidth, -halfHeight);
    texture.coordinate(source.x + source.width, source.y);
    glVertex2f(halfWidth, -halfHeight);
    texture.coordinate(source.x + source.width, source.y + source.height);
    glVertex2f(halfWidth, halfHeight);
    texture.coordinate(source.x, source.y + source.height);
    glVertex2f(-halfWidth, halfHeight);
    glEnd();
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

// The image index selects a font here, and the step's own colour is used in place of the tint.
// Blending is on even at full alpha, because the shape of a glyph is in the alpha of its texels.
void ReferencePainter::text(const Step& step) {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    setBlending(true);
    glEnable(GL_TEXTURE_2D);
    setColor(step.color, step.alpha);
    fonts_.at(static_cast<std::size_t>(step.image))->print(step.text, step.x, step.y);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace Mivo::Testing
