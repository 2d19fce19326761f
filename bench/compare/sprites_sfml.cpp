// N alpha-blended 32 x 32 sprites per frame through SFML 2: one sf::Sprite draw per sprite, and
// one sf::VertexArray of quads drawn with one call per frame.

#include <GL/gl.h>
#include <SFML/Graphics.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "renderer.h"
#include "workload.h"

namespace {

// Draws the same sprites through SFML as separate sprite objects and as one array of quads. main
// owns the window and the texture as locals and publishes their addresses here before it runs the
// benchmarks. Both benchmarks build their geometry outside the measured frame, then clear, draw
// and call finishFrame.
sf::RenderWindow* window = nullptr;
sf::Texture* sprite = nullptr;

void finishFrame() {
    window->display();
    glFinish();
    sf::Event event;
    // The empty loop drains the event queue, so that events do not pile up over many frames.
    while (window->pollEvent(event)) {
    }
}

void BM_SfmlSprites(benchmark::State& state) {
    const std::vector<Compare::Position> at =
        Compare::spritePositions(static_cast<int>(state.range(0)));
    std::vector<sf::Sprite> sprites;
    for (const Compare::Position& p : at) {
        // An sf::Sprite keeps a pointer to its texture, so the texture in main must outlive these.
        sprites.emplace_back(*sprite);
        sprites.back().setPosition(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    Compare::measureFrames(state, [&] {
        window->clear(sf::Color::Black);
        for (const sf::Sprite& s : sprites) {
            window->draw(s);
        }
        finishFrame();
    });
}
const int registeredSprites = Compare::registerSprites("BM_SfmlSprites", BM_SfmlSprites);

void BM_SfmlVertexArray(benchmark::State& state) {
    const std::vector<Compare::Position> at =
        Compare::spritePositions(static_cast<int>(state.range(0)));
    constexpr float side = Compare::spriteSize;
    sf::VertexArray quads(sf::Quads);
    for (const Compare::Position& p : at) {
        const float x = static_cast<float>(p.x);
        const float y = static_cast<float>(p.y);
        // SFML takes texture coordinates in pixels by default, so they run to side and not to 1. A
        // sprite at (10, 20) with a side of 32 has its far corner at (42, 52) and its far texel
        // coordinate at (32, 32).
        quads.append(sf::Vertex({x, y}, {0.0f, 0.0f}));
        quads.append(sf::Vertex({x + side, y}, {side, 0.0f}));
        quads.append(sf::Vertex({x + side, y + side}, {side, side}));
        quads.append(sf::Vertex({x, y + side}, {0.0f, side}));
    }
    Compare::measureFrames(state, [&] {
        window->clear(sf::Color::Black);
        // The array holds no texture of its own, so the render states supply it; their default
        // blend mode is alpha blending.
        window->draw(quads, sf::RenderStates(sprite));
        finishFrame();
    });
}
const int registeredVertexArray =
    Compare::registerSprites("BM_SfmlVertexArray", BM_SfmlVertexArray);

}  // namespace

// Given --depth-bits=N, the window asks for that depth buffer instead of SFML's default (none).
int main(int argc, char** argv) {
    sf::ContextSettings settings;
    // Clamped before the cast, as a negative value would become a huge unsigned one: -1 gives 0,
    // and 24 stays 24.
    settings.depthBits = static_cast<unsigned int>(std::max(0, Compare::takeDepthBits(argc, argv)));
    sf::RenderWindow bare(sf::VideoMode(Compare::screenWidth, Compare::screenHeight),
                          "bench compare", sf::Style::Titlebar | sf::Style::Close, settings);
    if (!bare.isOpen()) {
        std::fprintf(stderr, "sprites_sfml: no window (is DISPLAY set?)\n");
        return 1;
    }
    bare.setVerticalSyncEnabled(false);
    window = &bare;
    const std::vector<std::uint8_t> pixels = Compare::spritePixelsRgba();
    sf::Image image;
    image.create(Compare::spriteSize, Compare::spriteSize, pixels.data());
    sf::Texture texture;
    if (!texture.loadFromImage(image)) {
        std::fprintf(stderr, "sprites_sfml: no texture\n");
        return 1;
    }
    // The texture is a local of main and stays alive until runBenchmarks has returned, so the
    // pointer holds for every frame.
    sprite = &texture;
    Compare::runBenchmarks(argc, argv);
    return 0;
}
