// 200 strings of 40 characters per frame through SFML 2's sf::Text.

#include <GL/gl.h>
#include <SFML/Graphics.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "renderer.h"
#include "workload.h"

namespace {

// Times the same text frame through SFML. main owns the window and the font and lends them to the
// benchmark through these pointers, so both outlive the run. The sf::Text objects are built before
// measuring starts, and each frame only draws them.
sf::RenderWindow* window = nullptr;
sf::Font* font = nullptr;

void BM_SfmlText(benchmark::State& state) {
    std::vector<sf::Text> texts;
    for (const Compare::Position& p : Compare::textPositions()) {
        // sf::Text keeps a pointer to the font rather than a copy, so the font must stay alive
        // while the texts are in use.
        texts.emplace_back(Compare::text, *font, Compare::textSize);
        texts.back().setFillColor(
            sf::Color(Compare::textRed, Compare::textGreen, Compare::textBlue));
        texts.back().setPosition(static_cast<float>(p.x), static_cast<float>(p.y));
    }
    Compare::measureFrames(state, [&] {
        window->clear(sf::Color::Black);
        for (const sf::Text& t : texts) {
            window->draw(t);
        }
        window->display();
        glFinish();
        sf::Event event;
        // Empties the event queue every frame and ignores what it holds; this is part of the
        // measured time.
        while (window->pollEvent(event)) {
        }
    });
}
BENCHMARK(BM_SfmlText)->Apply(Compare::frameSettings);

}  // namespace

// Given --depth-bits=N, the window asks for that depth buffer instead of SFML's default (none).
int main(int argc, char** argv) {
    sf::ContextSettings settings;
    // takeDepthBits returns -1 when the flag is absent, which becomes 0 here, meaning no depth
    // buffer.
    settings.depthBits = static_cast<unsigned int>(std::max(0, Compare::takeDepthBits(argc, argv)));
    sf::RenderWindow bare(sf::VideoMode(Compare::screenWidth, Compare::screenHeight),
                          "bench compare", sf::Style::Titlebar | sf::Style::Close, settings);
    sf::Font face;
    if (!bare.isOpen() || !face.loadFromFile(Compare::fontFile)) {
        std::fprintf(stderr, "text_sfml: no window or no font (is DISPLAY set?)\n");
        return 1;
    }
    bare.setVerticalSyncEnabled(false);
    window = &bare;
    font = &face;
    Compare::runBenchmarks(argc, argv);
    return 0;
}
