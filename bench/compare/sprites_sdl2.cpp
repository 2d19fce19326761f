// N alpha-blended 32 x 32 sprites per frame through SDL2's renderer on its OpenGL driver.

#define SDL_MAIN_HANDLED
#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "renderer.h"
#include "workload.h"

namespace {

// Draws the sprites with one SDL_RenderCopy each and lets SDL batch them. main sets the hints,
// creates the window, renderer and texture in that order, and refuses to run on a driver other
// than OpenGL. The benchmark then reads the renderer and the texture from these globals.
SDL_Renderer* renderer = nullptr;
SDL_Texture* sprite = nullptr;

SDL_Texture* spriteTexture() {
    std::vector<std::uint8_t> pixels = Compare::spritePixelsRgba();
    // The surface borrows the pixels rather than copying them, so the vector must outlive it. The
    // texture has its own copy, which is why both can go when this function returns.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), Compare::spriteSize, Compare::spriteSize,
                                           32, Compare::spriteSize * 4, SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr) {
        return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    SDL_FreeSurface(surface);
    if (texture != nullptr) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
    return texture;
}

bool onOpenGlDriver() {
    SDL_RendererInfo info{};
    // The driver hint is a preference, and SDL may still pick another driver. The glFinish in the
    // frame and the reported driver strings would then not describe what drew the sprites.
    return SDL_GetRendererInfo(renderer, &info) == 0 && std::strcmp(info.name, "opengl") == 0;
}

void BM_Sdl2Renderer(benchmark::State& state) {
    const std::vector<Compare::Position> at =
        Compare::spritePositions(static_cast<int>(state.range(0)));
    Compare::measureFrames(state, [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const Compare::Position& p : at) {
            // The target has the texture's own size, so the sprite is drawn unscaled.
            const SDL_Rect to{p.x, p.y, Compare::spriteSize, Compare::spriteSize};
            SDL_RenderCopy(renderer, sprite, nullptr, &to);
        }
        SDL_RenderPresent(renderer);
        // Comes after the present, which sends out the batched copies; before it, there could be
        // draws that GL had not yet received.
        glFinish();
        SDL_PumpEvents();
    });
}
const int registered = Compare::registerSprites("BM_Sdl2Renderer", BM_Sdl2Renderer);

}  // namespace

// Given --depth-bits=N, the window asks for that depth buffer instead of SDL's default.
int main(int argc, char** argv) {
    const int depthBits = Compare::takeDepthBits(argc, argv);
    SDL_SetMainReady();
    // SDL reads the render hints when it creates the renderer, so they must be set before that.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Naming a driver turns SDL's batching off unless it is asked for.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sprites_sdl2: %s\n", SDL_GetError());
        return 1;
    }
    if (depthBits >= 0) {
        // GL attributes affect windows created afterwards, so this has to precede
        // SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    }
    SDL_Window* window =
        SDL_CreateWindow("bench compare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         Compare::screenWidth, Compare::screenHeight, SDL_WINDOW_OPENGL);
    renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    sprite = renderer != nullptr ? spriteTexture() : nullptr;
    if (sprite == nullptr || !onOpenGlDriver()) {
        std::fprintf(stderr, "sprites_sdl2: no OpenGL renderer: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    Compare::runBenchmarks(argc, argv);
    // The texture belongs to the renderer and so is destroyed before it.
    SDL_DestroyTexture(sprite);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
