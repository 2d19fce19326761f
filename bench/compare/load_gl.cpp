// A 1024 x 1024 RGBA PNG into a mipmapped texture the bare way: libpng's decode, then
// gluBuild2DMipmaps of the decoded pixels.

#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "glwindow.h"
#include "pngfile.h"
#include "renderer.h"
#include "workload.h"

namespace {

// The file is known to be 8-bit RGBA of imageSide x imageSide: rows point into pixels already,
// and nothing is changed after setjmp.
bool readRows(png_structp png, png_infop info, std::FILE* file, png_bytep* rows) {
    // libpng reports an error by a longjmp back to this point, where setjmp then returns nonzero.
    // A failure in a call below thus comes out as false, and decode still goes on to free the
    // libpng structs and close the file.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // The row pointers were laid out for imageSide rows of four-byte pixels, so an image of
    // another size or colour type is refused before png_read_image could write past them.
    if (png_get_image_width(png, info) != Compare::imageSide ||
        png_get_image_height(png, info) != Compare::imageSide ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA) {
        return false;
    }
    png_read_image(png, rows);
    return true;
}

bool decode(std::vector<png_byte>& pixels) {
    std::FILE* file = std::fopen(Compare::imagePath().c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // Sized before the row pointers are taken, because a later resize could move the storage and
    // leave them dangling. 1024 * 1024 * 4 gives 4194304 bytes, and row 1 starts at byte 4096.
    pixels.resize(static_cast<std::size_t>(Compare::imageSide) * Compare::imageSide *
                  Compare::imageChannels);
    std::vector<png_bytep> rows;
    for (int y = 0; y < Compare::imageSide; ++y) {
        rows.push_back(&pixels[static_cast<std::size_t>(y) * Compare::imageSide * 4]);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool decoded = readRows(png, info, file, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return decoded;
}

bool loadOnce() {
    std::vector<png_byte> pixels;
    if (!decode(pixels)) {
        return false;
    }
    GLuint texture =
        Compare::mipmappedTexture(Compare::imageSide, Compare::imageSide, GL_RGBA, pixels.data());
    // Waits for the upload to finish, so that its cost counts in this load.
    glFinish();
    glDeleteTextures(1, &texture);
    return texture != 0;
}

void BM_LibpngLoad(benchmark::State& state) {
    Compare::measureLoads(state, loadOnce);
}
BENCHMARK(BM_LibpngLoad)->Apply(Compare::loadSettings);

}  // namespace

int main(int argc, char** argv) {
    // Opened first because runBenchmarks reads the driver strings from the current context.
    Compare::GlWindow window(Compare::screenWidth, Compare::screenHeight);
    if (!window.ok()) {
        std::fprintf(stderr, "load_gl: no window (is DISPLAY set?)\n");
        return 1;
    }
    Compare::runBenchmarks(argc, argv);
    return 0;
}
