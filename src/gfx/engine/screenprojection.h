#pragma once

#include <GL/gl.h>

#include "gfx/glcheck.h"

namespace Mivo {

// Screen coordinates for drawing: one unit a pixel, origin top-left, y downwards. Saves both
// matrices and leaves the model-view one current; popScreenProjection gives both back and
// leaves the projection one current.
inline void pushScreenProjection(int width, int height) {
    GL_CHECKED(glMatrixMode(GL_PROJECTION));
    GL_CHECKED(glPushMatrix());
    GL_CHECKED(glLoadIdentity());
    GL_CHECKED(glOrtho(0.0, width, height, 0.0, -1.0, 1.0));
    GL_CHECKED(glMatrixMode(GL_MODELVIEW));
    GL_CHECKED(glPushMatrix());
    GL_CHECKED(glLoadIdentity());
}

inline void popScreenProjection() {
    GL_CHECKED(glMatrixMode(GL_MODELVIEW));
    GL_CHECKED(glPopMatrix());
    GL_CHECKED(glMatrixMode(GL_PROJECTION));
    GL_CHECKED(glPopMatrix());
}

}  // namespace Mivo
