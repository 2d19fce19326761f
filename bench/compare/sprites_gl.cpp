// N alpha-blended 32 x 32 sprites per frame in bare OpenGL: the immediate-mode calls the
// library's device emits, and a client-side vertex array drawn with one call per frame, the
// limit of this driver for the same pixels. Each runs with the library's texture (trilinear
// mipmaps) and with a nearest-filtered one, as SFML and SDL2 make theirs by default, to show
// what the filter costs on a software rasterizer. Given --no-depth-buffer, the window has no
// depth buffer, as SFML's windows have none by default.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "glwindow.h"
#include "renderer.h"
#include "workload.h"

namespace {

// Draws the same sprites in two ways, vertex by vertex and from one vertex array, to compare the
// cost of submitting them. main opens the window, fills these three globals and then runs the
// benchmarks, whose frames read them, so they must be set before runBenchmarks. Both kinds of
// frame clear the window, draw between beginDeviceFrame and endDeviceFrame, and end in
// finishFrame.
Compare::GlWindow* window = nullptr;
GLuint trilinear = 0;
GLuint nearest = 0;

GLuint nearestTexture(const void* pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Compare::spriteSize, Compare::spriteSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    // The texture has a single level, while GL's default minifying filter expects mipmaps. Without
    // this line the texture would be incomplete and the sprites would be drawn untextured.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void clearFrame() {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Colour alone is cleared: beginDeviceFrame turns the depth test off, so old depth values
    // cannot affect the sprites.
    glClear(GL_COLOR_BUFFER_BIT);
}

void finishFrame() {
    window->present();
    // Waits until the frame is really drawn, so that the measured time covers the rasterizing and
    // not just the queuing of calls.
    glFinish();
}

void BM_GlImmediate(benchmark::State& state, const GLuint* sprite) {
    const std::vector<Compare::Position> at =
        Compare::spritePositions(static_cast<int>(state.range(0)));
    constexpr int side = Compare::spriteSize;
    Compare::measureFrames(state, [&] {
        clearFrame();
        Compare::beginDeviceFrame();
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        // The texture is bound before glBegin because GL does not allow a bind between glBegin and
        // glEnd.
        glBindTexture(GL_TEXTURE_2D, *sprite);
        glBegin(GL_QUADS);
        for (const Compare::Position& p : at) {
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glTexCoord2d(0.0, 0.0);
            // The corners go round from the top left, as y grows downwards in this projection. A
            // sprite at (10, 20) with a side of 32 gets (10, 20), (42, 20), (42, 52) and (10, 52).
            glVertex2i(p.x, p.y);
            glTexCoord2d(1.0, 0.0);
            glVertex2i(p.x + side, p.y);
            glTexCoord2d(1.0, 1.0);
            glVertex2i(p.x + side, p.y + side);
            glTexCoord2d(0.0, 1.0);
            glVertex2i(p.x, p.y + side);
        }
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        Compare::endDeviceFrame();
        finishFrame();
    });
}
// Initialising this constant registers both variants before main runs. The textures are still 0
// then, which does no harm, as the lambdas use them when the benchmark runs.
const int registeredImmediate =
    Compare::registerSprites("BM_GlImmediate/trilinear",
                             [](benchmark::State& state) { BM_GlImmediate(state, &trilinear); }) +
    Compare::registerSprites("BM_GlImmediate/nearest",
                             [](benchmark::State& state) { BM_GlImmediate(state, &nearest); });

// Corners and texture coordinates of every sprite, built once: positions are fixed.
struct Quads {
    // Both vectors hold four x, y pairs per sprite in the same corner order, so they must grow
    // together.
    std::vector<GLshort> corners;
    std::vector<GLshort> texels;
};

Quads quadsAt(const std::vector<Compare::Position>& at) {
    constexpr int side = Compare::spriteSize;
    Quads quads;
    for (const Compare::Position& p : at) {
        const GLshort x = static_cast<GLshort>(p.x);
        const GLshort y = static_cast<GLshort>(p.y);
        // The sum is made in int and then narrowed, so a sprite's far edge must stay within 32767.
        const GLshort right = static_cast<GLshort>(p.x + side);
        const GLshort bottom = static_cast<GLshort>(p.y + side);
        quads.corners.insert(quads.corners.end(), {x, y, right, y, right, bottom, x, bottom});
        quads.texels.insert(quads.texels.end(), {0, 0, 1, 0, 1, 1, 0, 1});
    }
    return quads;
}

void BM_GlVertexArray(benchmark::State& state, const GLuint* sprite) {
    const int count = static_cast<int>(state.range(0));
    // Built outside the frame and kept until the benchmark ends, because GL stores just the
    // addresses of these arrays and reads them at the draw call.
    const Quads quads = quadsAt(Compare::spritePositions(count));
    Compare::measureFrames(state, [&] {
        clearFrame();
        Compare::beginDeviceFrame();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, *sprite);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_SHORT, 0, quads.corners.data());
        // Short texture coordinates are not normalized, so 1 means 1.0, the far edge of the
        // texture.
        glTexCoordPointer(2, GL_SHORT, 0, quads.texels.data());
        // Counts vertices, not sprites: 100 sprites need 400. The arrays must therefore hold at
        // least count sprites.
        glDrawArrays(GL_QUADS, 0, 4 * count);
        // Client array state is not part of what glPushAttrib saves, so endDeviceFrame would not
        // restore it.
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        Compare::endDeviceFrame();
        finishFrame();
    });
}
const int registeredVertexArray =
    Compare::registerSprites("BM_GlVertexArray/trilinear",
                             [](benchmark::State& state) { BM_GlVertexArray(state, &trilinear); }) +
    Compare::registerSprites("BM_GlVertexArray/nearest",
                             [](benchmark::State& state) { BM_GlVertexArray(state, &nearest); });

}  // namespace

int main(int argc, char** argv) {
    const bool depthBuffer = !Compare::takeNoDepthBuffer(argc, argv);
    Compare::GlWindow bare(Compare::screenWidth, Compare::screenHeight, depthBuffer);
    if (!bare.ok()) {
        std::fprintf(stderr, "sprites_gl: no window (is DISPLAY set?)\n");
        return 1;
    }
    window = &bare;
    const std::vector<std::uint8_t> pixels = Compare::spritePixelsRgba();
    // Textures need a current context, so they are made after the window, and deleted before
    // bare's destructor ends GLFW.
    trilinear =
        Compare::mipmappedTexture(Compare::spriteSize, Compare::spriteSize, GL_RGBA, pixels.data());
    nearest = nearestTexture(pixels.data());
    Compare::runBenchmarks(argc, argv);
    glDeleteTextures(1, &trilinear);
    glDeleteTextures(1, &nearest);
    return 0;
}
