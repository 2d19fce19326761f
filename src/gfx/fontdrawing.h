#pragma once

#include <GL/gl.h>

#include "gfx/engine/vertexbatch.h"
#include "gfx/glcheck.h"

namespace Mivo {

// A font's own drawing, outside the queue: what add puts in one batch is drawn in the current
// colour, with the state the caller set; the client arrays are given back.
template <typename Add>
void drawInCurrentColour(unsigned int texture, Add add) {
    GLfloat rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    GL_CHECKED(glGetFloatv(GL_CURRENT_COLOR, rgba));
    GL_CHECKED(glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT));
    GlVertexBatch::enableArrays();
    unsigned int bound = GlVertexBatch::unknownTexture;
    GlVertexBatch batch(bound);
    batch.setPrimitive(GL_QUADS);
    batch.bindTexture(texture);
    add(batch, rgba);
    batch.draw();
    GL_CHECKED(glPopClientAttrib());
}

}  // namespace Mivo
