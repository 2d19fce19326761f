#pragma once

// An Allegro 5 OpenGL display for the Allegro contenders: vsync off, straight (not
// premultiplied) alpha blending as every other contender blends, and the depth buffer given
// by --depth-bits=N or Allegro's default.

#include <GL/gl.h>
#include <allegro5/allegro.h>

#include <cstdio>

#include "workload.h"

namespace Compare {

class AllegroWindow {
public:
    explicit AllegroWindow(int depthBits) {
        if (!al_init()) {
            return;
        }
        al_set_new_display_flags(ALLEGRO_OPENGL | ALLEGRO_WINDOWED);
        al_set_new_display_option(ALLEGRO_VSYNC, 2, ALLEGRO_REQUIRE);  // 2 is "off"
        if (depthBits >= 0) {
            al_set_new_display_option(ALLEGRO_DEPTH_SIZE, depthBits, ALLEGRO_REQUIRE);
        }
        display_ = al_create_display(screenWidth, screenHeight);
        if (display_ != nullptr) {
            al_set_blender(ALLEGRO_ADD, ALLEGRO_ALPHA, ALLEGRO_INVERSE_ALPHA);
        }
    }
    ~AllegroWindow() {
        if (display_ != nullptr) {
            al_destroy_display(display_);
        }
    }
    AllegroWindow(const AllegroWindow&) = delete;
    AllegroWindow& operator=(const AllegroWindow&) = delete;

    bool ok() const { return display_ != nullptr; }
    void present() {
        al_flip_display();
        glFinish();
    }

private:
    ALLEGRO_DISPLAY* display_ = nullptr;
};

}  // namespace Compare
