// 200 strings of 40 characters per frame through Allegro 5's TTF addon, the draws held so that
// the glyphs of one cache page go out in one call.

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "allegrowindow.h"
#include "renderer.h"
#include "workload.h"

namespace {

ALLEGRO_FONT* font = nullptr;
Compare::AllegroWindow* window = nullptr;

void BM_AllegroText(benchmark::State& state) {
    const std::vector<Compare::Position> at = Compare::textPositions();
    const ALLEGRO_COLOR color = al_map_rgb(Compare::textRed, Compare::textGreen, Compare::textBlue);
    Compare::measureFrames(state, [&] {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        al_hold_bitmap_drawing(true);
        for (const Compare::Position& p : at) {
            al_draw_text(font, color, static_cast<float>(p.x), static_cast<float>(p.y), 0,
                         Compare::text);
        }
        al_hold_bitmap_drawing(false);
        window->present();
    });
}
BENCHMARK(BM_AllegroText)->Apply(Compare::frameSettings);

}  // namespace

// Given --depth-bits=N, the display asks for that depth buffer instead of Allegro's default.
int main(int argc, char** argv) {
    Compare::AllegroWindow display(Compare::takeDepthBits(argc, argv));
    // The size in pixels per em, as FreeType's pixel size that SFML's character size is.
    font = display.ok() && al_init_font_addon() && al_init_ttf_addon()
               ? al_load_ttf_font(Compare::fontFile, static_cast<int>(Compare::textSize), 0)
               : nullptr;
    if (font == nullptr) {
        std::fprintf(stderr, "text_allegro: no display or no font (is DISPLAY set?)\n");
        return 1;
    }
    window = &display;
    Compare::runBenchmarks(argc, argv);
    al_destroy_font(font);
    return 0;
}
