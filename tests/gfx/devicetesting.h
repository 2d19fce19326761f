#pragma once

// Helpers for tests of the GL device on a real window: reading the frame back, reaching the
// device's queue, and naming the window to the X server.

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ravoved/gfx/glgfxdevice.h>

#include "devicereset.h"
#include "gfx/engine/command.h"
#include "gldriverpin.h"

// From GLFW's native interface, whose header needs the RandR headers; an X Window is an XID.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace Mivo::Testing {

// Reads the device's protected state through pointers to members named via a subclass.
struct DeviceProbe : GlGfxDevice {
    static GlGfxDevice& device() { return *GlGfxDevice::getInstance(); }
    static unsigned int commandCount() { return device().*(&DeviceProbe::command_count_); }
    static const GlGfxCommand& command(unsigned int index) {
        return (device().*(&DeviceProbe::commands_))[index];
    }
    static bool initialized() { return device().*(&DeviceProbe::initialized_); }
};

// The frame as 0xRRGGBB values, origin top-left, read from the buffer the device draws to.
class Frame {
public:
    Frame() {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        width_ = viewport[2];
        height_ = viewport[3];
        bytes_.resize(static_cast<size_t>(width_) * height_ * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bytes_.data());
    }

    int width() const { return width_; }
    int height() const { return height_; }

    unsigned int at(int x, int y) const {
        const size_t offset = (static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4;
        return static_cast<unsigned int>(bytes_[offset]) << 16 |
               static_cast<unsigned int>(bytes_[offset + 1]) << 8 | bytes_[offset + 2];
    }

    // Every pixel whose colour is not the background.
    std::vector<std::pair<int, int>> pixelsOtherThan(unsigned int background) const {
        std::vector<std::pair<int, int>> found;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (at(x, y) != background) {
                    found.emplace_back(x, y);
                }
            }
        }
        return found;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> bytes_;
};

inline unsigned long windowId() {
    return glfwGetX11Window(GlGfxDevice::getInstance()->getWindow());
}

// Runs xdotool with the arguments; true when it succeeded.
inline bool xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace Mivo::Testing
