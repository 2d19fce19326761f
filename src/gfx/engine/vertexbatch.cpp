#define GL_GLEXT_PROTOTYPES
#include "gfx/engine/vertexbatch.h"

#include <GL/glext.h>

#include <algorithm>

#include "gfx/glcheck.h"

namespace Mivo {

namespace {

constexpr GLsizei vertex_stride = sizeof(BatchVertex);
constexpr std::size_t smallest_batch = 256;
// llvmpipe sets a draw's vertices up in memory sized to the whole draw: for a long run that is
// mapped afresh and faulted in every frame, where pieces this long reuse the same heap memory.
// A whole number of quads and of lines.
constexpr std::size_t draw_piece = 1024;

// Arrays a game may have left on that would otherwise feed the draw.
constexpr GLenum foreign_arrays[] = {GL_NORMAL_ARRAY, GL_INDEX_ARRAY, GL_EDGE_FLAG_ARRAY,
                                     GL_FOG_COORD_ARRAY, GL_SECONDARY_COLOR_ARRAY};

}  // namespace

void GlVertexBatch::setPrimitive(GLenum primitive) {
    if (primitive != primitive_) {
        draw();
        primitive_ = primitive;
    }
}

void GlVertexBatch::addQuad(float left, float top, float width, float height,
                            const TextureSpan& texture, const GLfloat rgba[4]) {
    const float right = left + width;
    const float bottom = top + height;
    reserve(4);
    BatchVertex* quad = &vertices_[count_];
    count_ += 4;
    quad[0] = {texture.u1, texture.v1, {rgba[0], rgba[1], rgba[2], rgba[3]}, left, top};
    quad[1] = {texture.u2, texture.v1, {rgba[0], rgba[1], rgba[2], rgba[3]}, right, top};
    quad[2] = {texture.u2, texture.v2, {rgba[0], rgba[1], rgba[2], rgba[3]}, right, bottom};
    quad[3] = {texture.u1, texture.v2, {rgba[0], rgba[1], rgba[2], rgba[3]}, left, bottom};
}

void GlVertexBatch::grow(std::size_t more) {
    vertices_.resize(std::max(vertices_.size() * 2, count_ + std::max(more, smallest_batch)));
}

void GlVertexBatch::draw() {
    if (count_ == 0) {
        return;
    }
    const BatchVertex* first = vertices_.data();
    GL_CHECKED(glTexCoordPointer(2, GL_FLOAT, vertex_stride, &first->u));
    GL_CHECKED(glColorPointer(4, GL_FLOAT, vertex_stride, first->rgba));
    GL_CHECKED(glVertexPointer(2, GL_FLOAT, vertex_stride, &first->x));
    for (std::size_t start = 0; start < count_; start += draw_piece) {
        GL_CHECKED(glDrawArrays(primitive_, static_cast<GLint>(start),
                                static_cast<GLsizei>(std::min(draw_piece, count_ - start))));
    }
    count_ = 0;
}

void GlVertexBatch::bindTexture(unsigned int texture) {
    if (texture == bound_) {
        return;
    }
    restoreSampling();
    bound_ = texture;
    GL_CHECKED(glBindTexture(GL_TEXTURE_2D, texture));
}

void GlVertexBatch::restoreSampling() {
    draw();
    sampling_.restore();
}

// Client pointers point into our memory only while no buffer object is bound to the arrays.
void GlVertexBatch::enableArrays() {
    GLint arrayBuffer = 0;
    GL_CHECKED(glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer));
    if (arrayBuffer != 0) {
        GL_CHECKED(glBindBuffer(GL_ARRAY_BUFFER, 0));
    }
    GL_CHECKED(glClientActiveTexture(GL_TEXTURE0));
    for (GLenum array : foreign_arrays) {
        GL_CHECKED(glDisableClientState(array));
    }
    GL_CHECKED(glEnableClientState(GL_VERTEX_ARRAY));
    GL_CHECKED(glEnableClientState(GL_COLOR_ARRAY));
    GL_CHECKED(glEnableClientState(GL_TEXTURE_COORD_ARRAY));
}

}  // namespace Mivo
