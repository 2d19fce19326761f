// Peak memory of GlGfxSurface::loadFile for accepted images, against what the texture itself
// needs: its mipmapped bytes (the padded 32-bit image and every smaller level, 4/3 of it) plus
// one copy of the image as 32-bit pixels. The peak is the resident memory the kernel records
// (VmHWM, reset before each load) above the resident memory before the load. Needs an X display.
//   load_memory_bench [SIDE...]    square images of these sides (default 1024 4096 8192)
#include <GLFW/glfw3.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/gfx/glgfxsurface.h>

namespace {

constexpr double mib = 1024.0 * 1024.0;

// Scans the status file for the line starting with the field name and returns its number, which
// the kernel gives in KiB. The result is -1 if the file cannot be read or has no such field.
long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon belongs to the prefix so that a field whose name merely begins with the same
    // letters does not match.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            // strtol skips the blanks before the number and stops at the unit after it.
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
        }
    }
    return -1;
}

// An RGBA image with every pixel different, written fast (little compression effort).
bool writeRgbaPng(const std::string& path, int side) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, where the structures and the file are
    // released.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(side), static_cast<png_uint_32>(side), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(side) * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            png_byte* p = &row[static_cast<std::size_t>(x) * 4];
            // The casts keep the low 8 bits, so the pattern repeats every 256 pixels in both
            // directions: x = 300, y = 5 gives 44, 5 and 41.
            p[0] = static_cast<png_byte>(x);
            p[1] = static_cast<png_byte>(y);
            p[2] = static_cast<png_byte>(x ^ y);
            p[3] = 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only in fclose, so its result decides whether the file
    // counts as written.
    return std::fclose(file) == 0;
}

bool writeBmp(const std::string& path, int side) {
    // Four bytes per pixel for the whole image, 256 MiB at side 8192. The vector is gone when this
    // function returns, before measure takes its baseline.
    std::vector<char> argb(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        argb[i] = static_cast<char>(i * 7);
    }
    return Mivo::BmpDecoder::writeARGB32ToBmp(path.c_str(), argb.data(), side, side);
}

// Loads one file and prints one row of the Markdown table whose heading main has printed. A GL
// context must be current.
void measure(const char* kind, const std::string& path, int side) {
    Mivo::GlGfxSurface surface;
    const long before = statusKib("VmRSS");
    // Writing 5 sets the recorded peak back to the present resident size; otherwise the peak of an
    // earlier, larger load would be read again. The temporary stream closes at the end of this
    // statement, so the reset is done before the clock starts.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = surface.loadFile(path);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // Both readings are in KiB, hence the factor 1024 before dividing by the bytes of a MiB.
    const double peak = static_cast<double>(statusKib("VmHWM") - before) * 1024.0 / mib;
    const double pixels = static_cast<double>(side) * side * 4.0 / mib;
    // The levels add up as 1 + 1/4 + 1/16 + ..., which approaches 4/3. For side 4096 the pixels
    // take 64 MiB, the texture 85.3 and the two together 149.3, the divisor of the printed ratio.
    const double texture = pixels * 4.0 / 3.0;
    std::printf("| %d x %d | %s | %s | %.0f | %.0f | %.0f | %.2f | %.2f |\n", side, side, kind,
                loaded ? "yes" : "no", peak, texture, texture + pixels, peak / (texture + pixels),
                seconds.count());
    surface.destroy();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sides;
    for (int i = 1; i < argc; ++i) {
        sides.push_back(std::atoi(argv[i]));
    }
    if (sides.empty()) {
        sides = {1024, 4096, 8192};
    }
    if (glfwInit() != GLFW_TRUE) {
        std::fprintf(stderr, "load_memory_bench: no display\n");
        return 1;
    }
    // The window only supplies a GL context and is never shown.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "load memory bench", nullptr, nullptr);
    if (window == nullptr) {
        return 1;
    }
    glfwMakeContextCurrent(window);
    // The decoders have to be registered before the first measure call, since loadFile is to find
    // one for each file.
    Mivo::Decoder::registerDecoder(new Mivo::BmpDecoder());
    Mivo::Decoder::registerDecoder(new Mivo::PngDecoder());
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::printf("| Image | File | Loaded | Peak MiB | Texture MiB | Texture + one copy MiB | "
                "Peak / (texture + copy) | Seconds |\n| --- | --- | --- | ---: | ---: | ---: | "
                "---: | ---: |\n");
    for (int side : sides) {
        const std::string png = (dir / ("ravoved-load-" + std::to_string(side) + ".png")).string();
        const std::string bmp = (dir / ("ravoved-load-" + std::to_string(side) + ".bmp")).string();
        // A file that could not be written gets no row, and the run goes on with the next one. The
        // removal below also copes with a file that does not exist.
        if (writeRgbaPng(png, side)) {
            measure("PNG, RGBA", png, side);
        }
        if (writeBmp(bmp, side)) {
            measure("BMP, 24-bit", bmp, side);
        }
        std::filesystem::remove(png);
        std::filesystem::remove(bmp);
    }
    // Comes after the last load; the window and its context go last, when every surface made in
    // measure is already gone.
    Mivo::Decoder::unregisterAllDecoders();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
