/*
 * Starts GLFW and opens the window in the constructor, leaving window_ null when either step
 * fails.
 */
#include "glcontext.h"

#include <GLFW/glfw3.h>

namespace Mivo::Testing {

GlContext::GlContext(int width, int height) {
    if (glfwInit() != GLFW_TRUE) {
        return;
    }
    // Hints persist from one window to the next, so earlier ones are reset first.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    window_ = glfwCreateWindow(width, height, "ravoved test", nullptr, nullptr);
    if (window_ != nullptr) {
        glfwMakeContextCurrent(window_);
    }
}

GlContext::~GlContext() {
    if (window_ != nullptr) {
        glfwDestroyWindow(window_);
    }
}

}  // namespace Mivo::Testing
