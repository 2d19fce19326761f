#pragma once

#include <GL/gl.h>

namespace Mivo {

// Pixel transfers that must move values unchanged, whatever the caller set up: tightly packed
// rows and the identity transfer. Callers save the state first and restore it afterwards.
void setPlainUnpacking();
void setPlainPacking();
void setIdentityPixelTransfer();

// Every upload and read-back runs inside one: the game's pixel-store and transfer state, read
// buffer and pixel buffers are saved, plain values set (a game's row length or alpha scale
// would overread our buffers or blank the texels), and everything given back at the end. The
// transfer values are saved by hand: under Mesa a glPushAttrib nested in another hides from the
// outer glPopAttrib what changed meanwhile, and these scopes run inside the frame's.
class PixelTransferScope {
public:
    PixelTransferScope();
    ~PixelTransferScope();
    PixelTransferScope(const PixelTransferScope&) = delete;
    PixelTransferScope& operator=(const PixelTransferScope&) = delete;

private:
    GLint unpack_buffer_ = 0;
    GLint pack_buffer_ = 0;
    GLint read_buffer_ = 0;
    GLint map_color_ = 0;
    GLfloat transfer_[8] = {};  ///< red, green, blue, alpha scale, then the four biases
    GLfloat zoom_[2] = {};
};

// Binds a texture on unit 0 for an upload or read-back and gives the game back its unit and
// binding afterwards.
class TextureBindingScope {
public:
    explicit TextureBindingScope(GLuint texture);
    ~TextureBindingScope();
    TextureBindingScope(const TextureBindingScope&) = delete;
    TextureBindingScope& operator=(const TextureBindingScope&) = delete;

private:
    GLint active_unit_ = GL_TEXTURE0;
    GLint bound_ = 0;
};

// Both of the above: what a surface, mipmap or atlas transfer needs.
class TextureTransferScope {
public:
    explicit TextureTransferScope(GLuint texture) : binding_(texture) {}

private:
    PixelTransferScope transfer_;
    TextureBindingScope binding_;
};

}  // namespace Mivo
