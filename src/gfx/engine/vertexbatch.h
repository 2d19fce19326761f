#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <vector>

#include "gfx/engine/sampling.h"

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

// The texture positions of a quad's top-left and bottom-right corners.
struct TextureSpan {
    GLfloat u1;
    GLfloat v1;
    GLfloat u2;
    GLfloat v2;
};

// The vertices of one run of like commands, drawn by client-array calls, and the texture
// they are drawn from. Every bind while the queue draws goes through it, so held vertices are
// drawn and a changed sampling is put back before another texture is bound. The arrays it
// uses are enabled by the caller, which saves and restores the client state around it.
class GlVertexBatch {
public:
    static constexpr unsigned int unknownTexture = ~0u;  ///< no texture has this name

    /// boundTexture: where the bound texture is kept (the device's record of it)
    explicit GlVertexBatch(unsigned int& boundTexture) : bound_(boundTexture) {}

    void setPrimitive(GLenum primitive);  ///< draws what is held when the primitive changes
    void add(const BatchVertex& vertex) {
        reserve(1);
        vertices_[count_++] = vertex;
    }
    /// A textured quad at (left, top), corners top-left, top-right, bottom-right, bottom-left.
    void addQuad(float left, float top, float width, float height, const TextureSpan& texture,
                 const GLfloat rgba[4]);
    void draw();  ///< draws everything held in a few long pieces, then empty; keeps the memory
    /// Draws what is held and gives back the sampling of the old texture, then binds; nothing
    /// when the texture is bound already.
    void bindTexture(unsigned int texture);
    unsigned int boundTexture() const { return bound_; }
    void forgetTexture(unsigned int assumed) { bound_ = assumed; }  ///< bound behind our back
    void useOneToOneSampling() { sampling_.useOneToOne(bound_); }   ///< for the bound texture
    void restoreSampling();      ///< draws what is held, then gives the filters back
    static void enableArrays();  ///< the vertex, colour and texture arrays on, all others off

private:
    void reserve(std::size_t more) {
        if (vertices_.size() - count_ < more) {
            grow(more);
        }
    }
    void grow(std::size_t more);

    // Sized to the most vertices a run has held, kept across frames: adding is a store.
    std::vector<BatchVertex> vertices_;
    std::size_t count_ = 0;
    GLenum primitive_ = GL_QUADS;
    unsigned int& bound_;
    GlSampling sampling_;
};

}  // namespace Mivo
