// 200 strings of 40 characters per frame in bare OpenGL with glyphs rendered by FreeType: the
// calls the library's font emits (one texture per glyph, a bind and a quad per character), and
// every glyph in one atlas texture with all the frame's quads in one glBegin/glEnd.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "glwindow.h"
#include "renderer.h"
#include "workload.h"

namespace {

// Times a frame of text drawn in two ways from the same FreeType bitmaps. main opens the window,
// then renderGlyphs fills the shared glyph table, the atlas and the ascent, which both benchmarks
// only read. forEachGlyph does the pen arithmetic for both, so they differ in how the quads reach
// OpenGL: a bind and a glBegin per glyph, or a single batch over the atlas. The window pointer
// must be set before a benchmark runs, since finishFrame presents through it.
constexpr unsigned int firstCode = 32;
constexpr unsigned int lastCode = 126;
constexpr int atlasCell = 32;  // pixels per glyph cell: enough for any glyph at this size
constexpr int atlasColumns = 16;
constexpr int atlasWidth = atlasCell * atlasColumns;
constexpr int atlasHeight = 256;  // six rows of cells, padded to a power of two

struct Glyph {
    int left = 0;  // pen to the bitmap's left edge
    int top = 0;   // baseline up to the bitmap's top row
    int width = 0;
    int height = 0;
    int advance = 0;
    GLuint texture = 0;  // its own texture, 0 for a blank glyph
    double u = 0.0;      // its bitmap's extent in its own texture
    double v = 0.0;
    double atlasU = 0.0;  // its cell's corner in the atlas
    double atlasV = 0.0;
};

// Indexed directly by character code: entries below firstCode keep their defaults, and a code
// above lastCode would fall outside the array.
std::array<Glyph, lastCode + 1> glyphs;
GLuint atlas = 0;
// The largest top among the loaded glyphs, so the baseline offset is the same whatever letters a
// string holds.
int ascent = 0;
Compare::GlWindow* window = nullptr;

// Smallest power of two that is at least n, but never below 2: 1 gives 2, 9 gives 16 and 16 stays
// 16.
int powerOfTwo(int n) {
    int p = 2;
    while (p < n) {
        p *= 2;
    }
    return p;
}

// White texels carrying the coverage as alpha, the bitmap at the top-left corner.
void copyCoverage(const FT_Bitmap& bitmap, std::vector<std::uint8_t>& texels, int texelsWidth,
                  int atX, int atY) {
    for (unsigned int row = 0; row < bitmap.rows; ++row) {
        for (unsigned int column = 0; column < bitmap.width; ++column) {
            // Byte offset of the RGBA texel. In the 512-wide atlas, the first texel of a bitmap
            // placed at (32, 64) is at (64 * 512 + 32) * 4 = 131200.
            const std::size_t at =
                (static_cast<std::size_t>(atY + static_cast<int>(row)) * texelsWidth + atX +
                 column) *
                4;
            texels[at] = texels[at + 1] = texels[at + 2] = 0xFF;
            // The source holds one coverage byte per pixel, and its rows lie pitch bytes apart,
            // which may be more than the width.
            texels[at + 3] = bitmap.buffer[row * static_cast<unsigned int>(bitmap.pitch) + column];
        }
    }
}

// Copies all that is needed out of the slot, because FreeType reuses the slot for the next
// character loaded.
void keepGlyph(unsigned int code, const FT_GlyphSlot slot, std::vector<std::uint8_t>& atlasTexels) {
    Glyph& glyph = glyphs[code];
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(slot->bitmap.width);
    glyph.height = static_cast<int>(slot->bitmap.rows);
    // FreeType gives the advance in 1/64 pixel, so 448 becomes 7 whole pixels.
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    ascent = std::max(ascent, glyph.top);
    // A blank glyph such as a space keeps texture 0, which forEachGlyph takes as nothing to draw;
    // its advance is already stored and still moves the pen.
    if (glyph.width == 0 || glyph.height == 0) {
        return;
    }
    const int textureWidth = powerOfTwo(glyph.width);
    const int textureHeight = powerOfTwo(glyph.height);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(textureWidth) * textureHeight * 4);
    copyCoverage(slot->bitmap, texels, textureWidth, 0, 0);
    glyph.texture = Compare::mipmappedTexture(textureWidth, textureHeight, GL_RGBA, texels.data());
    glyph.u = static_cast<double>(glyph.width) / textureWidth;
    glyph.v = static_cast<double>(glyph.height) / textureHeight;
    // For 'A', code 65, the cell is 33: column 1 and row 2, so pixel (32, 64) and atlas
    // coordinates 0.0625 and 0.25.
    const int cell = static_cast<int>(code - firstCode);
    const int cellX = cell % atlasColumns * atlasCell;
    const int cellY = cell / atlasColumns * atlasCell;
    copyCoverage(slot->bitmap, atlasTexels, atlasWidth, cellX, cellY);
    glyph.atlasU = static_cast<double>(cellX) / atlasWidth;
    glyph.atlasV = static_cast<double>(cellY) / atlasHeight;
}

// Needs a current OpenGL context, because textures are created as the glyphs are kept. The first
// failure ends the loop through rendered, and the FreeType objects are still released on the way
// out.
bool renderGlyphs() {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return false;
    }
    bool rendered = FT_New_Face(library, Compare::fontFile, 0, &face) == 0 &&
                    FT_Set_Pixel_Sizes(face, 0, Compare::textSize) == 0;
    std::vector<std::uint8_t> atlasTexels(static_cast<std::size_t>(atlasWidth) * atlasHeight * 4);
    for (unsigned int code = firstCode; rendered && code <= lastCode; ++code) {
        // A bitmap larger than its cell would run into the neighbouring glyphs in the atlas, so it
        // counts as a failure.
        rendered = FT_Load_Char(face, code, FT_LOAD_RENDER) == 0 &&
                   static_cast<int>(face->glyph->bitmap.width) <= atlasCell &&
                   static_cast<int>(face->glyph->bitmap.rows) <= atlasCell;
        if (rendered) {
            keepGlyph(code, face->glyph, atlasTexels);
        }
    }
    if (rendered) {
        // Uploaded once, after the loop, when every cell has been written.
        atlas = Compare::mipmappedTexture(atlasWidth, atlasHeight, GL_RGBA, atlasTexels.data());
    }
    if (face != nullptr) {
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return rendered;
}

void setTextColor() {
    glColor4f(Compare::textRed / 255.0f, Compare::textGreen / 255.0f, Compare::textBlue / 255.0f,
              1.0f);
}

// Calls emit with the top-left corner of each visible glyph. The bearing is added before the quad
// and taken off again after it, so the pen moves by the advance alone: from pen 10, with left 1
// and advance 8, the quad starts at 11 and the next pen is 18.
template <typename EmitGlyph>
void forEachGlyph(const Compare::Position& at, EmitGlyph emit) {
    int penX = at.x;
    const int lineY = at.y + 1;
    for (int i = 0; i < Compare::textLength; ++i) {
        const Glyph& glyph = glyphs[static_cast<unsigned char>(Compare::text[i])];
        penX += glyph.left;
        if (glyph.texture != 0) {
            // Puts all glyphs on one baseline: with lineY 101, ascent 12 and top 9 the bitmap
            // starts at y 104.
            emit(glyph, penX, lineY + ascent - glyph.top);
        }
        penX += glyph.advance - glyph.left;
    }
}

void finishFrame() {
    window->present();
    // Waits until OpenGL has completed the frame, so its drawing falls inside the measured time.
    glFinish();
}

void BM_GlGlyphQuads(benchmark::State& state) {
    const std::vector<Compare::Position> at = Compare::textPositions();
    Compare::measureFrames(state, [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        Compare::beginDeviceFrame();
        for (const Compare::Position& p : at) {
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glEnable(GL_BLEND);
            glEnable(GL_TEXTURE_2D);
            setTextColor();
            forEachGlyph(p, [](const Glyph& g, int x, int y) {
                // A texture can't be bound between glBegin and glEnd, which is why each glyph
                // needs a glBegin of its own here.
                glBindTexture(GL_TEXTURE_2D, g.texture);
                glBegin(GL_QUADS);
                glTexCoord2d(0.0, 0.0);
                glVertex2i(x, y);
                glTexCoord2d(g.u, 0.0);
                glVertex2i(x + g.width, y);
                glTexCoord2d(g.u, g.v);
                glVertex2i(x + g.width, y + g.height);
                glTexCoord2d(0.0, g.v);
                glVertex2i(x, y + g.height);
                glEnd();
            });
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_BLEND);
        }
        Compare::endDeviceFrame();
        finishFrame();
    });
}
BENCHMARK(BM_GlGlyphQuads)->Apply(Compare::frameSettings);

void BM_GlGlyphAtlas(benchmark::State& state) {
    const std::vector<Compare::Position> at = Compare::textPositions();
    // Despite the names, these are the size of one texel, not of a cell: multiplied by a glyph's
    // pixel width or height they give its extent in the atlas.
    constexpr double cellU = 1.0 / atlasWidth;
    constexpr double cellV = 1.0 / atlasHeight;
    Compare::measureFrames(state, [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        Compare::beginDeviceFrame();
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // One bind serves the whole frame and has to come before glBegin, which then stays open
        // across all the strings.
        glBindTexture(GL_TEXTURE_2D, atlas);
        setTextColor();
        glBegin(GL_QUADS);
        for (const Compare::Position& p : at) {
            forEachGlyph(p, [](const Glyph& g, int x, int y) {
                // A glyph 8 pixels wide at atlasU 0.0625 ends at 0.0625 + 8 / 512 = 0.078125, so
                // the unused rest of its cell is left out.
                const double right = g.atlasU + g.width * cellU;
                const double bottom = g.atlasV + g.height * cellV;
                glTexCoord2d(g.atlasU, g.atlasV);
                glVertex2i(x, y);
                glTexCoord2d(right, g.atlasV);
                glVertex2i(x + g.width, y);
                glTexCoord2d(right, bottom);
                glVertex2i(x + g.width, y + g.height);
                glTexCoord2d(g.atlasU, bottom);
                glVertex2i(x, y + g.height);
            });
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        Compare::endDeviceFrame();
        finishFrame();
    });
}
BENCHMARK(BM_GlGlyphAtlas)->Apply(Compare::frameSettings);

}  // namespace

int main(int argc, char** argv) {
    Compare::GlWindow bare(Compare::screenWidth, Compare::screenHeight);
    // The window is checked first, because renderGlyphs creates textures in its context.
    if (!bare.ok() || !renderGlyphs()) {
        std::fprintf(stderr, "text_gl: no window or no font (is DISPLAY set?)\n");
        return 1;
    }
    window = &bare;
    Compare::runBenchmarks(argc, argv);
    return 0;
}
