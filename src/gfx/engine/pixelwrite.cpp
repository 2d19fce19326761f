// Single pixels written at once, outside the queue, unclipped: nothing a game left set
// (texturing, blending, tests, a mask, a zoom, a transfer) changes the pixel.

#include <GL/gl.h>

#include "gfx/engine/engine.h"
#include "gfx/engine/pixeltransfer.h"
#include "gfx/engine/screenprojection.h"
#include "gfx/glcheck.h"

namespace Mivo {

namespace {

constexpr GLbitfield pixel_write_groups = GL_VIEWPORT_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT |
                                          GL_COLOR_BUFFER_BIT | GL_FOG_BIT | GL_TEXTURE_BIT;

constexpr GLenum fragment_capabilities[] = {
    GL_TEXTURE_1D,   GL_TEXTURE_2D, GL_TEXTURE_3D,     GL_TEXTURE_CUBE_MAP,
    GL_BLEND,        GL_ALPHA_TEST, GL_DEPTH_TEST,     GL_STENCIL_TEST,
    GL_SCISSOR_TEST, GL_FOG,        GL_COLOR_LOGIC_OP, GL_COLOR_SUM};

}  // namespace

void GlEngine::putPixel(int x, int y, unsigned int color) {
    GLint matrixMode = GL_MODELVIEW;
    GL_CHECKED(glGetIntegerv(GL_MATRIX_MODE, &matrixMode));
    GL_CHECKED(glPushAttrib(pixel_write_groups));
    {
        const PixelTransferScope scope;
        frame_.saveObjects();
        GL_CHECKED(glActiveTexture(GL_TEXTURE0));
        for (GLenum capability : fragment_capabilities) {
            GL_CHECKED(glDisable(capability));
        }
        GL_CHECKED(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
        GL_CHECKED(glDrawBuffer(GL_BACK));
        pushScreenProjection(queue_.screen_width, queue_.screen_height);
        GL_CHECKED(glViewport(0, 0, queue_.screen_width, queue_.screen_height));
        const unsigned char rgba[4] = {
            static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 8),
            static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 24)};
        // The lower-left corner of the screen pixel, from which GL draws upwards.
        GL_CHECKED(glRasterPos2f(static_cast<float>(x), static_cast<float>(y + 1)));
        GL_CHECKED(glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
        popScreenProjection();
        frame_.restoreObjects();
    }
    GL_CHECKED(glPopAttrib());
    GL_CHECKED(glMatrixMode(static_cast<GLenum>(matrixMode)));
}

}  // namespace Mivo
