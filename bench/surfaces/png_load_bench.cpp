// Loading a 1024 x 1024 RGBA PNG into a surface, against the least any loader must do with the
// same file: libpng's own decode plus gluBuild2DMipmaps of the decoded pixels. The difference is
// the library's own work (decoder lookup, the hand-over copy, the red-blue exchange, texture
// parameters). Needs an X display.

#include <GL/gl.h>
#include <GL/glu.h>
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/gfx/glgfxsurface.h>

namespace {

// 1024 x 1024 x 4 is 4 MiB of pixels. The side is a power of two, so gluBuild2DMipmaps need not
// rescale the image to one first.
constexpr int side = 1024;
constexpr int channels = 4;

// A hidden window whose context stays current for the whole run.
struct Context {
    // If GLFW does not start or no window can be made, window stays null; the benchmarks test for
    // that and skip themselves.
    Context() {
        if (glfwInit() != GLFW_TRUE) {
            return;
        }
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(64, 64, "png load bench", nullptr, nullptr);
        if (window != nullptr) {
            glfwMakeContextCurrent(window);
        }
    }
    // glfwTerminate also destroys the window that is still open, so it needs no call of its own.
    ~Context() { glfwTerminate(); }
    GLFWwindow* window = nullptr;
};

Context& context() {
    // Made on the first call, from whichever benchmark runs first, and destroyed at program exit.
    static Context instance;
    return instance;
}

// Smooth gradients with some noise, so the file compresses like a picture, not like a blank.
std::string imageFile() {
    // The static runs the lambda once per process. The benchmark library may call a function
    // several times while it settles the iteration count, and both benchmarks must read the same
    // file.
    static const std::string path = [] {
        const std::string name =
            (std::filesystem::temp_directory_path() / "ravoved-png-load-bench.png").string();
        std::vector<png_byte> pixels(static_cast<std::size_t>(side) * side * channels);
        unsigned int noise = 12345;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // A linear congruential generator; unsigned overflow wraps, which it relies on.
                // The code below takes the top bits because the low bits of such a generator
                // repeat after short periods.
                noise = noise * 1103515245u + 12345u;
                png_byte* p = &pixels[(static_cast<std::size_t>(y) * side + x) * channels];
                // Adds 0 to 7 to a gradient of 0 to 255, and the cast wraps at the bright end: x =
                // 1023 with noise 7 gives 262, stored as 6.
                p[0] = static_cast<png_byte>(x / 4 + (noise >> 29));
                // The shift binds tighter than the &, so this adds 0 to 3.
                p[1] = static_cast<png_byte>(y / 4 + (noise >> 28 & 3));
                p[2] = static_cast<png_byte>((x + y) / 8);
                // Alpha falls from 255 at the left edge to 128 at the right, so the file has a
                // real alpha channel.
                p[3] = static_cast<png_byte>(255 - x / 8);
            }
        }
        std::FILE* file = std::fopen(name.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::vector<png_bytep> rows;
        for (int y = 0; y < side; ++y) {
            rows.push_back(&pixels[static_cast<std::size_t>(y) * side * channels]);
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return name;
    }();
    return path;
}

void BM_LoadPngIntoSurface(benchmark::State& state) {
    if (context().window == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    // Registered before the loop, so that setting up the decoders is not timed; the call after the
    // loop undoes it, also when a load has failed.
    Mivo::Decoder::registerDecoder(new Mivo::BmpDecoder());
    Mivo::Decoder::registerDecoder(new Mivo::PngDecoder());
    const std::string path = imageFile();
    Mivo::GlGfxSurface surface;
    for (auto _ : state) {
        if (!surface.loadFile(path.c_str())) {
            state.SkipWithError("load failed");
            // After SkipWithError the loop must be left by hand.
            break;
        }
        // GL may queue the upload and return early; waiting here puts that work inside the timed
        // pass.
        glFinish();
    }
    Mivo::Decoder::unregisterAllDecoders();
}

// Decodes the file into pixels through rows, which must already point at one place per image row.
// No conversion is asked of libpng, so the layout is the file's own: 8-bit RGBA, 4,096 bytes a
// row.
bool decodeWithLibpng(const std::string& path, std::vector<png_byte>& pixels,
                      std::vector<png_bytep>& rows) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Set to true only after the last libpng call that can jump back. On an error it has not
    // changed since setjmp and is reliably still false.
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_read_image(png, rows.data());
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.data());
    return ok;
}

void BM_LibpngDecodeAndBuildMipmaps(benchmark::State& state) {
    if (context().window == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    const std::string path = imageFile();
    // Buffer and row pointers are shared by all passes, so their allocation stays out of the
    // baseline.
    std::vector<png_byte> pixels(static_cast<std::size_t>(side) * side * channels);
    std::vector<png_bytep> rows;
    for (int y = 0; y < side; ++y) {
        rows.push_back(&pixels[static_cast<std::size_t>(y) * side * channels]);
    }
    for (auto _ : state) {
        if (!decodeWithLibpng(path, pixels, rows)) {
            state.SkipWithError("decode failed");
            break;
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The pixels go in as RGBA, just as libpng delivers them, so this path has no exchange of
        // red and blue.
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Waits for the upload, as the other benchmark does; without it the two times could not be
        // compared.
        glFinish();
        glDeleteTextures(1, &texture);
    }
}

}  // namespace

// Benchmarks run in the order of registration, so the baseline comes first in the results.
BENCHMARK(BM_LibpngDecodeAndBuildMipmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPngIntoSurface)->Unit(benchmark::kMillisecond);
