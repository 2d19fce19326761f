// N alpha-blended 32 x 32 sprites per frame through Allegro 5: al_draw_bitmap per sprite inside
// al_hold_bitmap_drawing, which batches the draws of one bitmap into one call.

#include <allegro5/allegro.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "allegrowindow.h"
#include "renderer.h"
#include "workload.h"

namespace {

ALLEGRO_BITMAP* sprite = nullptr;
Compare::AllegroWindow* window = nullptr;

// A video bitmap holding the sprite's bytes as they are: Allegro premultiplies only on loading.
ALLEGRO_BITMAP* spriteBitmap() {
    al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE);
    ALLEGRO_BITMAP* bitmap = al_create_bitmap(Compare::spriteSize, Compare::spriteSize);
    if (bitmap == nullptr) {
        return nullptr;
    }
    ALLEGRO_LOCKED_REGION* locked =
        al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ABGR_8888_LE, ALLEGRO_LOCK_WRITEONLY);
    if (locked == nullptr) {
        al_destroy_bitmap(bitmap);
        return nullptr;
    }
    const std::vector<std::uint8_t> pixels = Compare::spritePixelsRgba();
    constexpr std::size_t row = Compare::spriteSize * 4;
    for (int y = 0; y < Compare::spriteSize; ++y) {
        // The pitch is negative when the rows lie bottom up.
        std::memcpy(static_cast<char*>(locked->data) + y * locked->pitch, &pixels[y * row], row);
    }
    al_unlock_bitmap(bitmap);
    return bitmap;
}

void BM_AllegroSprites(benchmark::State& state) {
    const std::vector<Compare::Position> at =
        Compare::spritePositions(static_cast<int>(state.range(0)));
    Compare::measureFrames(state, [&] {
        al_clear_to_color(al_map_rgb(0, 0, 0));
        al_hold_bitmap_drawing(true);
        for (const Compare::Position& p : at) {
            al_draw_bitmap(sprite, static_cast<float>(p.x), static_cast<float>(p.y), 0);
        }
        al_hold_bitmap_drawing(false);
        window->present();
    });
}
const int registered = Compare::registerSprites("BM_AllegroSprites", BM_AllegroSprites);

}  // namespace

// Given --depth-bits=N, the display asks for that depth buffer instead of Allegro's default.
int main(int argc, char** argv) {
    Compare::AllegroWindow display(Compare::takeDepthBits(argc, argv));
    sprite = display.ok() ? spriteBitmap() : nullptr;
    if (sprite == nullptr) {
        std::fprintf(stderr, "sprites_allegro: no display or no bitmap (is DISPLAY set?)\n");
        return 1;
    }
    window = &display;
    Compare::runBenchmarks(argc, argv);
    al_destroy_bitmap(sprite);
    return 0;
}
