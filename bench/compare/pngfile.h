#pragma once

// The 1024 x 1024 RGBA PNG every image-load contender reads, written here with libpng: smooth
// gradients with some noise, so it compresses like a picture rather than like a blank.

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace Compare {

constexpr int imageSide = 1024;
constexpr int imageChannels = 4;
constexpr int imageLoads = 10;  // timed loads per run, after one untimed load

// Nothing here is changed after setjmp, so libpng's longjmp leaves no stale local behind.
inline bool writeRows(png_structp png, png_infop info, std::FILE* file, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, imageSide, imageSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

inline bool writeImagePng(const std::string& path) {
    std::vector<png_byte> pixels(static_cast<std::size_t>(imageSide) * imageSide * imageChannels);
    unsigned int noise = 12345;
    for (int y = 0; y < imageSide; ++y) {
        for (int x = 0; x < imageSide; ++x) {
            noise = noise * 1103515245u + 12345u;
            png_byte* p = &pixels[(static_cast<std::size_t>(y) * imageSide + x) * imageChannels];
            p[0] = static_cast<png_byte>(x / 4 + (noise >> 29));
            p[1] = static_cast<png_byte>(y / 4 + (noise >> 28 & 3));
            p[2] = static_cast<png_byte>((x + y) / 8);
            p[3] = static_cast<png_byte>(255 - x / 8);
        }
    }
    std::vector<png_bytep> rows;
    for (int y = 0; y < imageSide; ++y) {
        rows.push_back(&pixels[static_cast<std::size_t>(y) * imageSide * imageChannels]);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool written = writeRows(png, info, file, rows.data());
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// The file's path, written on first use; empty when it cannot be written.
inline const std::string& imagePath() {
    static const std::string path = [] {
        const std::string name =
            (std::filesystem::temp_directory_path() / "ravoved-compare-1024.png").string();
        return writeImagePng(name) ? name : std::string();
    }();
    return path;
}

// Runs one untimed load, then reports the wall-clock milliseconds of each timed load.
template <typename Load>
void measureLoads(benchmark::State& state, Load load) {
    if (imagePath().empty() || !load()) {
        state.SkipWithError("cannot write or load the image");
        return;
    }
    for (auto _ : state) {
        if (!load()) {
            state.SkipWithError("load failed");
            break;
        }
    }
}

inline void loadSettings(benchmark::internal::Benchmark* b) {
    b->Iterations(imageLoads)->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace Compare
