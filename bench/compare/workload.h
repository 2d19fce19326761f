#pragma once

// The workloads every contender of bench/compare draws, so that each program measures exactly
// the same frame: sizes, counts, positions, the sprite's pixels, the text and the font.

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Compare {

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;
constexpr int spriteSize = 32;
constexpr int spriteCounts[] = {1000, 10000, 50000};
// Frames of the larger counts are long: fewer of them keep a run pinned to two processors
// within about ten seconds, so that many alternated runs fit.
constexpr long long spriteFrameBudget = 500000;  // sprites drawn per measured run
constexpr int fewestMeasuredFrames = 12;
constexpr int warmUpFrames = 5;
constexpr int measuredFrames = 100;

constexpr int strings = 200;
constexpr const char* text = "Sphinx of black quartz, judge my vow 123";  // 40 characters
constexpr int textLength = 40;
static_assert(std::char_traits<char>::length(text) == textLength);
constexpr unsigned int textSize = 12;
constexpr std::uint8_t textRed = 0xFF;
constexpr std::uint8_t textGreen = 0xEE;
constexpr std::uint8_t textBlue = 0x88;
constexpr const char* fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Position {
    int x;
    int y;
};

// Fixed pseudo-random positions: the same sequence in every program and every run.
inline std::vector<Position> positions(int count, int width, int height) {
    std::vector<Position> result;
    result.reserve(static_cast<std::size_t>(count));
    std::uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(next() % static_cast<std::uint32_t>(width));
        const int y = static_cast<int>(next() % static_cast<std::uint32_t>(height));
        result.push_back({x, y});
    }
    return result;
}

inline std::vector<Position> spritePositions(int count) {
    return positions(count, screenWidth - spriteSize, screenHeight - spriteSize);
}

// Text starts in the left half so that most of every string is on screen.
inline std::vector<Position> textPositions() {
    return positions(strings, screenWidth / 2, screenHeight - 2 * static_cast<int>(textSize));
}

// A filled disc with a soft rim on a transparent background, bytes R, G, B, A per pixel.
inline std::vector<std::uint8_t> spritePixelsRgba() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(spriteSize) * spriteSize * 4);
    constexpr int centre = spriteSize / 2;
    constexpr int radius = 15;
    for (int y = 0; y < spriteSize; ++y) {
        for (int x = 0; x < spriteSize; ++x) {
            const int distance = (x - centre) * (x - centre) + (y - centre) * (y - centre);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * spriteSize + x) * 4];
            p[0] = 0xFF;
            p[1] = static_cast<std::uint8_t>(4 * x + 64);
            p[2] = static_cast<std::uint8_t>(4 * y + 64);
            p[3] = distance < (radius - 3) * (radius - 3) ? 0xFF
                   : distance < radius * radius           ? 0x80
                                                          : 0x00;
        }
    }
    return pixels;
}

// What the window really got, not what was asked for: GLX may round a depth request up.
inline void countFramebuffer(benchmark::State& state) {
    GLint depth = 0;
    GLint stencil = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    state.counters["depth_bits"] = depth;
    state.counters["stencil_bits"] = stencil;
}

// Processor seconds of every thread of this process (the rasterizer's included).
inline double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Runs warm-up frames, then times measuredFrames frames and reports them as fps, and the
// processor time per frame, which another program's load on the machine inflates far less.
// Each frame must include the GPU's work (a finish or a read-back) so that queued work is not
// left out.
inline void measureFrames(benchmark::State& state, const std::function<void()>& frame) {
    countFramebuffer(state);
    for (int i = 0; i < warmUpFrames; ++i) {
        frame();
    }
    const double processor = processSeconds();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    const auto frames = static_cast<double>(state.iterations());
    state.counters["fps"] = frames / spent.count();
    state.counters["cpu_ms_per_frame"] = 1000.0 * (processSeconds() - processor) / frames;
}

// How every frame benchmark is registered: a fixed frame count, wall-clock time.
inline void frameSettings(benchmark::internal::Benchmark* b) {
    b->Iterations(measuredFrames)->UseRealTime()->Unit(benchmark::kMillisecond);
}

inline int measuredFramesFor(int count) {
    const long long frames = spriteFrameBudget / count;
    return static_cast<int>(std::clamp<long long>(frames, fewestMeasuredFrames, measuredFrames));
}

// Registers a sprite benchmark once per count, each with its own frame count; the names are
// name/count as BENCHMARK()->Arg() gives them.
template <typename Benchmark>
int registerSprites(const std::string& name, Benchmark benchmarkFunction) {
    for (int count : spriteCounts) {
        benchmark::RegisterBenchmark(name.c_str(), benchmarkFunction)
            ->Arg(count)
            ->Iterations(measuredFramesFor(count))
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

// Takes a flag out of the arguments; true when it was there.
inline bool takeFlag(int& argc, char** argv, std::string_view flag) {
    const auto end = std::remove_if(argv + 1, argv + argc, [&](char* a) { return a == flag; });
    const bool found = end != argv + argc;
    argc = static_cast<int>(end - argv);
    return found;
}

inline bool takeNoDepthBuffer(int& argc, char** argv) {
    return takeFlag(argc, argv, "--no-depth-buffer");
}

// The library's device settings a run may change: --no-depth-buffer, --nearest (surfaces
// sampled nearest, as the peers sample by default) and --heap-retention.
struct DeviceSettings {
    bool depthBuffer = true;
    bool smoothing = true;
    bool heapRetention = false;
};

inline DeviceSettings takeDeviceSettings(int& argc, char** argv) {
    DeviceSettings settings;
    settings.depthBuffer = !takeNoDepthBuffer(argc, argv);
    settings.smoothing = !takeFlag(argc, argv, "--nearest");
    settings.heapRetention = takeFlag(argc, argv, "--heap-retention");
    return settings;
}

// Takes --depth-bits=N out of the arguments: the depth buffer a peer's window asks for instead
// of its default (-1 when not given; 0 asks for none).
inline int takeDepthBits(int& argc, char** argv) {
    constexpr std::string_view flag = "--depth-bits=";
    int bits = -1;
    const auto end = std::remove_if(argv + 1, argv + argc, [&](char* a) {
        const std::string_view arg(a);
        if (arg.substr(0, flag.size()) != flag) {
            return false;
        }
        bits = std::stoi(std::string(arg.substr(flag.size())));
        return true;
    });
    argc = static_cast<int>(end - argv);
    return bits;
}

}  // namespace Compare
