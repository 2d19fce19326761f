// Throughput of the pixel-format conversions on 4 MB inputs, in input bytes per second.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <ravoved/gfx/glgfxsurface.h>

namespace {

// 4u << 20 is 4,194,304 bytes. That divides evenly into 2-byte and 4-byte pixels, while 3-byte
// pixels leave a remainder of one byte (3 x 1,398,101 + 1).
constexpr unsigned int inputBytes = 4u << 20;

std::vector<unsigned char> patternedInput() {
    std::vector<unsigned char> bytes(inputBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i * 7 alone would repeat every 256 bytes. Adding i >> 9 shifts the values by one for
        // each further 512 bytes: byte 0 is 0 and byte 512 is 3584 + 1, whose low byte is 1.
        bytes[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    }
    return bytes;
}

using Reallocating = void (Mivo::GfxSurface::*)(unsigned char**, unsigned int);

// The routine takes over and replaces its input, so each pass gets a fresh copy; copying is not
// timed, the routine's own allocation and release are.
void reallocating(benchmark::State& state, Reallocating routine) {
    // Built once, before the loop, so generating the pattern is not part of a timed pass.
    const std::vector<unsigned char> source = patternedInput();
    Mivo::GlGfxSurface surface;
    for (auto _ : state) {
        state.PauseTiming();
        auto* buffer = new unsigned char[inputBytes];
        std::memcpy(buffer, source.data(), inputBytes);
        state.ResumeTiming();
        (surface.*routine)(&buffer, inputBytes);
        // Makes the resulting pointer count as used, so the compiler cannot drop the conversion as
        // dead work.
        benchmark::DoNotOptimize(buffer);
        state.PauseTiming();
        // buffer now holds whatever pointer the routine left in it, and this function owns that
        // block. The routine must therefore leave memory that came from new[].
        delete[] buffer;
        state.ResumeTiming();
    }
    // Counts input bytes whatever the size of the output, so conversions that grow and shrink the
    // data are reported on the same scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * inputBytes);
}

void BM_RGB24toARGB32(benchmark::State& state) {
    reallocating(state, &Mivo::GfxSurface::convertRGB24toARGB32);
}
void BM_RGB16toARGB32(benchmark::State& state) {
    reallocating(state, &Mivo::GfxSurface::convertRGB16toARGB32);
}
void BM_GRAYSCALE8toARGB32(benchmark::State& state) {
    reallocating(state, &Mivo::GfxSurface::convertGRAYSCALE8toARGB32);
}
void BM_RGB24toRGB16(benchmark::State& state) {
    reallocating(state, &Mivo::GfxSurface::convertRGB24toRGB16);
}
void BM_ARGB32toRGB16(benchmark::State& state) {
    reallocating(state, &Mivo::GfxSurface::convertARGB32toRGB16);
}

// Works in place on one buffer, so no copy or pause is needed; from the second pass on, the input
// is the previous pass's output.
void BM_ARGB32toABGR32(benchmark::State& state) {
    std::vector<unsigned char> pixels = patternedInput();
    Mivo::GlGfxSurface surface;
    for (auto _ : state) {
        surface.convertARGB32toABGR32(pixels.data(), inputBytes);
        // Tells the compiler that memory may be read here, so the stores into pixels have to be
        // carried out in each pass.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * inputBytes);
}

void BM_ColorKeyToAlphaChannel(benchmark::State& state) {
    std::vector<unsigned char> pixels = patternedInput();
    Mivo::GlGfxSurface surface;
    for (auto _ : state) {
        // The key is taken from the pattern: the first four bytes are 00 07 0E 15, which read as a
        // little-endian word have 0x0E0700 in the low 24 bits. In the fresh input 4,096 of the
        // 1,048,576 pixels carry this value.
        surface.convertColorKeyToAlphaChannel(pixels.data(), inputBytes, 0x0E0700);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * inputBytes);
}

}  // namespace

BENCHMARK(BM_RGB24toARGB32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGB16toARGB32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GRAYSCALE8toARGB32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGB24toRGB16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ARGB32toRGB16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ARGB32toABGR32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorKeyToAlphaChannel)->Unit(benchmark::kMicrosecond);
