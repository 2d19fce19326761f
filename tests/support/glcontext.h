#pragma once

struct GLFWwindow;

namespace Mivo::Testing {

// A small hidden GLFW window whose OpenGL context is current, for tests of GL objects that do
// not need the graphics device itself. ok() is false when no display is available.
class GlContext {
public:
    GlContext(int width = 64, int height = 64);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool ok() const { return window_ != nullptr; }
    GLFWwindow* window() const { return window_; }

private:
    GLFWwindow* window_ = nullptr;
};

}  // namespace Mivo::Testing
