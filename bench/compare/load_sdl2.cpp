// A 1024 x 1024 RGBA PNG into a mipmapped texture with SDL2_image: IMG_Load, a conversion to
// bytes R, G, B, A when the surface has another layout, then gluBuild2DMipmaps in SDL's context.

#define SDL_MAIN_HANDLED
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "pngfile.h"
#include "renderer.h"
#include "workload.h"

namespace {

// Times a PNG load in which SDL2_image decodes and GLU builds the mipmaps. main sets up SDL, a
// window and a current context, and measureLoads then calls loadOnce, which takes a surface from
// loadAsRgba, uploads it and frees both surface and texture. A null surface, from a failed decode
// or conversion, makes the load return false.
SDL_Surface* loadAsRgba() {
    SDL_Surface* loaded = IMG_Load(Compare::imagePath().c_str());
    if (loaded == nullptr || loaded->format->format == SDL_PIXELFORMAT_ABGR8888) {
        return loaded;
    }
    // The conversion makes a new surface, so the decoded one is freed whether or not it succeeded.
    // The format names its channels from the high bits down, which on a little-endian machine puts
    // the bytes in memory as R, G, B, A, the order GL_RGBA reads.
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    return converted;
}

bool loadOnce() {
    SDL_Surface* image = loadAsRgba();
    if (image == nullptr) {
        return false;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // SDL gives the pitch in bytes and GL wants the row length in pixels: a pitch of 4096 becomes
    // 1024.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image->pitch / 4);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, image->w, image->h, GL_RGBA, GL_UNSIGNED_BYTE,
                      image->pixels);
    // The row length is context state and would otherwise apply to later uploads too.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    glDeleteTextures(1, &texture);
    SDL_FreeSurface(image);
    return true;
}

void BM_Sdl2ImageLoad(benchmark::State& state) {
    Compare::measureLoads(state, loadOnce);
}
BENCHMARK(BM_Sdl2ImageLoad)->Apply(Compare::loadSettings);

}  // namespace

int main(int argc, char** argv) {
    SDL_SetMainReady();
    // IMG_Init returns the formats that are ready, hence the test of the PNG bit.
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        std::fprintf(stderr, "load_sdl2: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("bench compare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         Compare::screenWidth, Compare::screenHeight, SDL_WINDOW_OPENGL);
    // Creating the context also makes it current.
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr) {
        std::fprintf(stderr, "load_sdl2: no OpenGL context: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    Compare::runBenchmarks(argc, argv);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    IMG_Quit();
    SDL_Quit();
    return 0;
}
