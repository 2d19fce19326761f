// A frame of 10000 alpha-blended 32 x 32 blits, and a frame of 200 strings of 40 characters,
// drawn through the device's queue against a bare loop issuing the same OpenGL calls; and the
// frames per second of 10000 sprites presented with swapBuffers. Needs an X display.

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>

namespace {

using Mivo::GlGfxDevice;
using Mivo::GlGfxFont;
using Mivo::GlGfxGlyph;
using Mivo::GlGfxSurface;

// Compares the device's queue with plain OpenGL loops for blended sprites and for text, and also
// times whole presented sprite frames. setUp must succeed first, because it creates the sprite and
// font that all the benchmarks share. Each pair takes its positions from the same index formulas,
// so both sides draw at the same places. The device side records calls and then flushes them,
// while the bare side wraps its drawing in beginBareFrame and endBareFrame.
constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr int sprites = 10000;
constexpr int sprite_size = 32;
constexpr int strings = 200;
constexpr const char* text = "Sphinx of black quartz, judge my vow 123";  // 40 characters
constexpr int text_size = 12;
constexpr int text_color = 0xFFEE88;
constexpr const char* font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

GlGfxDevice& device = *GlGfxDevice::getInstance();
GlGfxSurface* sprite = nullptr;
GlGfxFont* font = nullptr;

// Spreads the sprites without random numbers and keeps each one on screen: i = 17 gives 629 % 608
// = 21, and the largest x, 607, still leaves room for 32 pixels.
int spriteX(int i) {
    return (i * 37) % (screen_width - sprite_size);
}

// Steps differently from spriteX, so the sprites don't line up on one diagonal; the pair of
// positions repeats only after 8512 sprites.
int spriteY(int i) {
    return (i * 101) % (screen_height - sprite_size);
}

// Stays in the left half of the screen: i = 7 gives 371 % 320 = 51.
int textX(int i) {
    return (i * 53) % (screen_width / 2);
}

int textY(int i) {
    return (i * 29) % (screen_height - 2 * text_size);
}

bool setUp() {
    if (!device.setScreenMode(screen_width, screen_height, 24, false)) {
        return false;
    }
    std::vector<std::uint32_t> pixels(sprite_size * sprite_size);
    for (int y = 0; y < sprite_size; ++y) {
        for (int x = 0; x < sprite_size; ++x) {
            // The comparison is strict, so in the middle row x = 1, at squared distance 225, is
            // outside, and columns 2 to 30 are filled.
            const bool inside = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 15 * 15;
            pixels[y * sprite_size + x] = inside ? 0xFF40C0FF : 0x00000000;
        }
    }
    sprite = static_cast<GlGfxSurface*>(device.createSurface());
    font = static_cast<GlGfxFont*>(device.createFont());
    // The && chain stops at the first failure, so nothing is loaded into a null sprite. The comma
    // expression runs setSize and yields true, which lets it stand in the chain whatever setSize
    // returns.
    return sprite != nullptr &&
           sprite->loadFromMemory(reinterpret_cast<const unsigned char*>(pixels.data()),
                                  sprite_size, sprite_size, Mivo::MIVO_BITMAP_ARGB32) &&
           font->loadFont(font_file) && (font->setSize(text_size), true);
}

// The state the device sets around every execution of its queue.
void beginBareFrame() {
    glPushAttrib(0xFFFFF);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_PROJECTION);
    // Matrices aren't part of what glPushAttrib saves, so both are pushed separately and
    // endBareFrame has to pop them.
    glPushMatrix();
    glLoadIdentity();
    // Bottom is the screen height and top is 0, so one unit is one pixel and y grows downwards
    // from the top-left corner.
    glOrtho(0.0, screen_width, screen_height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, screen_width, screen_height);
}

// Must follow each beginBareFrame, or the attribute and matrix stacks would grow every frame until
// they overflow. glPopAttrib comes last, so it also undoes the glMatrixMode calls made here.
void endBareFrame() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

// Only issues the blits; the caller decides whether flushCommandBuffer or swapBuffers ends the
// frame.
void recordSprites() {
    for (int i = 0; i < sprites; ++i) {
        device.blit(spriteX(i), spriteY(i), sprite, Mivo::MIVO_BLIT_MODE_ALPHA, 1.0f);
    }
}

void drawBareSprites() {
    beginBareFrame();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, sprite->getTextureHandle());
    // All sprites share one texture, so a single glBegin can hold all 10000 quads.
    glBegin(GL_QUADS);
    for (int i = 0; i < sprites; ++i) {
        const int x = spriteX(i);
        const int y = spriteY(i);
        // White at full alpha leaves the texel colours unchanged when they are multiplied by it.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glTexCoord2d(0.0, 0.0);
        glVertex2i(x, y);
        glTexCoord2d(1.0, 0.0);
        glVertex2i(x + sprite_size, y);
        glTexCoord2d(1.0, 1.0);
        glVertex2i(x + sprite_size, y + sprite_size);
        glTexCoord2d(0.0, 1.0);
        glVertex2i(x, y + sprite_size);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    endBareFrame();
}

void BM_DeviceAlphaBlits(benchmark::State& state) {
    for (auto _ : state) {
        recordSprites();
        device.flushCommandBuffer();
        // Without this wait an iteration could end while its drawing is still pending.
        glFinish();
    }
    // Makes the report give sprites per second, with 10000 counted per iteration.
    state.SetItemsProcessed(state.iterations() * sprites);
}
BENCHMARK(BM_DeviceAlphaBlits)->Unit(benchmark::kMillisecond);

void BM_BareAlphaBlits(benchmark::State& state) {
    for (auto _ : state) {
        drawBareSprites();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * sprites);
}
BENCHMARK(BM_BareAlphaBlits)->Unit(benchmark::kMillisecond);

// Whole frames: clear, 10000 sprites, present.
void BM_DeviceSpriteFrames(benchmark::State& state) {
    for (auto _ : state) {
        device.clear(0);
        recordSprites();
        device.swapBuffers();
    }
    // A rate counter is divided by the elapsed time: 120 iterations in 2 seconds give 60.
    // UseRealTime in the registration makes that wall-clock time, so waits during presentation
    // count too.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceSpriteFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// One glyph quad as the font draws it, worked out once so the bare loop only issues calls.
struct BareGlyph {
    GLuint texture;
    int left;
    int top;
    int right;
    int bottom;
    double u;
    double v;
};

// Lays the text out once from the font's own glyph metrics. Every character of the text must have
// a glyph, while glyphs without a surface only move the pen.
std::vector<BareGlyph> layOutText() {
    int ascent = 0;
    for (unsigned int c = 0; c < GlGfxFont::glyphCount; ++c) {
        if (const GlGfxGlyph* glyph = font->getGlyph(static_cast<unsigned char>(c))) {
            // The maximum is taken over all the font's glyphs, not just those in the text, so the
            // baseline doesn't depend on the string.
            ascent = std::max(ascent, glyph->top_);
        }
    }
    std::vector<BareGlyph> quads;
    int penX = 0;
    for (std::size_t i = 0; i < std::strlen(text); ++i) {
        const GlGfxGlyph* glyph = font->getGlyph(static_cast<unsigned char>(text[i]));
        penX += glyph->left_;
        if (glyph->surface_ != nullptr) {
            double u = 0.0;
            double v = 0.0;
            glyph->surface_->getTextureCoordinates(glyph->width_, glyph->height_, u, v);
            // With ascent 12 and top_ 9 the quad starts 4 pixels below the string's y.
            const int top = 1 + ascent - glyph->top_;
            quads.push_back({glyph->surface_->getTextureHandle(), penX, top, penX + glyph->width_,
                             top + glyph->height_, u, v});
        }
        // left_ was added before the quad, so taking it off here moves the pen by advance_ in
        // total.
        penX += glyph->advance_ - glyph->left_;
    }
    return quads;
}

void drawBareText(const std::vector<BareGlyph>& quads) {
    beginBareFrame();
    for (int i = 0; i < strings; ++i) {
        const int x = textX(i);
        const int y = textY(i);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // Splits 0xRRGGBB into bytes scaled to 0 to 1: 0xFFEE88 gives about 1.0, 0.933 and 0.533.
        glColor4f(((text_color >> 16) & 0xFF) / 255.0f, ((text_color >> 8) & 0xFF) / 255.0f,
                  (text_color & 0xFF) / 255.0f, 1.0f);
        for (const BareGlyph& q : quads) {
            glBindTexture(GL_TEXTURE_2D, q.texture);
            glBegin(GL_QUADS);
            glTexCoord2d(0.0, 0.0);
            glVertex2i(x + q.left, y + q.top);
            glTexCoord2d(q.u, 0.0);
            glVertex2i(x + q.right, y + q.top);
            glTexCoord2d(q.u, q.v);
            glVertex2i(x + q.right, y + q.bottom);
            glTexCoord2d(0.0, q.v);
            glVertex2i(x + q.left, y + q.bottom);
            glEnd();
        }
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }
    endBareFrame();
}

void BM_DeviceText(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < strings; ++i) {
            device.printAt(text, textX(i), textY(i), text_color, font, 1.0f);
        }
        device.flushCommandBuffer();
        glFinish();
    }
    // Counts characters, spaces included: 200 strings of 40 make 8000 per iteration.
    state.SetItemsProcessed(state.iterations() * strings * static_cast<int>(std::strlen(text)));
}
BENCHMARK(BM_DeviceText)->Unit(benchmark::kMillisecond);

void BM_BareText(benchmark::State& state) {
    // Done before the loop, so the layout isn't timed on the bare side, whereas printAt is given
    // the raw text each time.
    const std::vector<BareGlyph> quads = layOutText();
    for (auto _ : state) {
        drawBareText(quads);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * strings * static_cast<int>(std::strlen(text)));
}
BENCHMARK(BM_BareText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!setUp()) {
        std::fprintf(stderr, "gfx_blit_text_bench: no window or no font (is DISPLAY set?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    device.deinitialize();
    return 0;
}
