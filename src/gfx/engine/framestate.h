#pragma once

#include <GL/gl.h>

namespace Mivo {

// The frame's fixed-function state: whatever a game left set (culling, a colour mask, its own
// viewport, texture environment, program, vertex arrays...) is saved and replaced by the values
// the drawing relies on, and given back after the queue is drawn.
class GlFrameState {
public:
    void setUp(int width, int height);  ///< saves the game's state; screen projection on
    void restore();                     ///< the game's state again
    void saveObjects();                 ///< the game's program and vertex array object, then none
    void restoreObjects();              ///< the game's program and vertex array object again

private:
    GLint program_ = 0;
    GLint vertex_array_ = 0;
    bool has_objects_ = false;  ///< the context knows programs and vertex array objects
};

}  // namespace Mivo
