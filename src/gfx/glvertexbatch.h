#pragma once

#include <GL/gl.h>

#include <vector>

namespace Mivo {

// One vertex as the queue draws it: texture position, colour and screen position, in the
// precision GL keeps them in anyway.
struct BatchVertex {
    GLfloat u;
    GLfloat v;
    GLfloat rgba[4];
    GLfloat x;
    GLfloat y;
};

// The vertices of one run of like commands, drawn by one client-array call. The arrays it
// uses are enabled by the caller, which saves and restores the client state around it.
class GlVertexBatch {
public:
    void setPrimitive(GLenum primitive);  ///< draws what is held when the primitive changes
    void add(const BatchVertex& vertex) { vertices_.push_back(vertex); }
    void draw();  ///< one glDrawArrays of everything held, then empty; keeps the memory
    static void enableArrays();  ///< the vertex, colour and texture arrays on, all others off

private:
    std::vector<BatchVertex> vertices_;
    GLenum primitive_ = GL_QUADS;
};

}  // namespace Mivo
