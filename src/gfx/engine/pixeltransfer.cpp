/*
 * Saves the caller's OpenGL pixel and texture-binding state, puts known values in place for a
 * transfer, and gives the saved ones back when the scope object dies. Constructor and destructor
 * of each scope mirror one another, so the object has to live across the whole upload or
 * read-back, with the same GL context current. The free functions set values and save nothing; the
 * pixel scope calls them once its own saving is done.
 */
#define GL_GLEXT_PROTOTYPES
#include "gfx/engine/pixeltransfer.h"

#include <GL/glext.h>

namespace Mivo {

namespace {

// The index links saving to restoring: slot i of transfer_ holds the value of entry i here, so
// both loops must walk this one table.
constexpr GLenum transfer_values[8] = {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE,
                                       GL_RED_BIAS,  GL_GREEN_BIAS,  GL_BLUE_BIAS,  GL_ALPHA_BIAS};

}  // namespace

void setPlainUnpacking() {
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void setPlainPacking() {
    glPixelStorei(GL_PACK_SWAP_BYTES, 0);
    glPixelStorei(GL_PACK_LSB_FIRST, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_PACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

void setIdentityPixelTransfer() {
    glPixelTransferi(GL_MAP_COLOR, 0);
    // GL computes value * scale + bias for a component, so scale 1 and bias 0 leave it as it was.
    glPixelTransferf(GL_RED_SCALE, 1.0f);
    glPixelTransferf(GL_GREEN_SCALE, 1.0f);
    glPixelTransferf(GL_BLUE_SCALE, 1.0f);
    glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
    glPixelTransferf(GL_RED_BIAS, 0.0f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0f);
    glPixelTransferf(GL_BLUE_BIAS, 0.0f);
    glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
}

// Bare calls: loading asks glGetError itself after the upload, and the error must reach it.
// A bound pixel buffer would turn our pointers into offsets into the game's buffer.
PixelTransferScope::PixelTransferScope() {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Saved because a read-back inside the scope may select another buffer, as readRows does with
    // GL_BACK.
    glGetIntegerv(GL_READ_BUFFER, &read_buffer_);
    glGetIntegerv(GL_MAP_COLOR, &map_color_);
    for (int i = 0; i < 8; ++i) {
        glGetFloatv(transfer_values[i], &transfer_[i]);
    }
    glGetFloatv(GL_ZOOM_X, &zoom_[0]);
    glGetFloatv(GL_ZOOM_Y, &zoom_[1]);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer_);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer_);
    if (unpack_buffer_ != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    if (pack_buffer_ != 0) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    setPlainUnpacking();
    setPlainPacking();
    setIdentityPixelTransfer();
    glPixelZoom(1.0f, 1.0f);
}

PixelTransferScope::~PixelTransferScope() {
    if (unpack_buffer_ != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer_));
    }
    if (pack_buffer_ != 0) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer_));
    }
    glPopClientAttrib();
    glReadBuffer(static_cast<GLenum>(read_buffer_));
    glPixelTransferi(GL_MAP_COLOR, map_color_);
    for (int i = 0; i < 8; ++i) {
        glPixelTransferf(transfer_values[i], transfer_[i]);
    }
    glPixelZoom(zoom_[0], zoom_[1]);
}

TextureBindingScope::TextureBindingScope(GLuint texture) {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit_);
    // GL_TEXTURE_BINDING_2D answers for the active unit, so unit 0 has to be selected before the
    // query.
    if (active_unit_ != GL_TEXTURE0) {
        glActiveTexture(GL_TEXTURE0);
    }
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_);
    glBindTexture(GL_TEXTURE_2D, texture);
}

TextureBindingScope::~TextureBindingScope() {
    // Unit 0 must still be active here: if the game's unit 2, say, were selected first, the saved
    // texture would land on that one.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_));
    if (active_unit_ != GL_TEXTURE0) {
        glActiveTexture(static_cast<GLenum>(active_unit_));
    }
}

}  // namespace Mivo
