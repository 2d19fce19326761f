#include "gfx/gltexturelimits.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

namespace Mivo::GlTextureLimits {

namespace {

constexpr GLint textureComponents = 4;

// The limit of the context it was read in; a new context reads it again.
struct MaxSide {
    GLFWwindow* context = nullptr;
    GLint side = 0;
};

GLint maxTextureSide() {
    static MaxSide cached;
    GLFWwindow* context = glfwGetCurrentContext();
    if (context == nullptr || context != cached.context) {
        GLint side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
        if (context == nullptr) {
            return side;
        }
        cached = {context, side};
    }
    return cached.side;
}

// A proxy texture is never stored: the driver only answers whether it would take one. An
// error (a driver without proxies) leaves the answer to the size limit.
bool proxyAccepts(GLsizei width, GLsizei height) {
    glGetError();
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, textureComponents, width, height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    return glGetError() != GL_NO_ERROR || proxyWidth != 0;
}

}  // namespace

bool holds(unsigned int width, unsigned int height) {
    const GLint side = maxTextureSide();
    if (side <= 0) {
        return true;
    }
    const auto limit = static_cast<unsigned int>(side);
    return width <= limit && height <= limit &&
           proxyAccepts(static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

}  // namespace Mivo::GlTextureLimits
