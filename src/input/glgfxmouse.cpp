/*
 * Polls the cursor and held buttons from GLFW on request, and gathers through callbacks what
 * polling would miss: wheel movement, summed into one position, and presses, kept as taps until
 * taken. The single-value getters go through getState, which needs the graphics device's window.
 * The wheel and taps are static state fed by the callbacks that attachToWindow sets.
 */
#include <ravoved/input/glgfxmouse.h>

#include <GLFW/glfw3.h>

#include <cmath>

#include <ravoved/gfx/glgfxdevice.h>

#include "input/tapflags.h"

namespace Mivo {

namespace {

constexpr int reported_buttons = 3;  // left, right, middle: GLFW buttons 0, 1, 2

// The windowing library keeps no wheel position of its own; the offsets are summed here.
void onGlfwScroll(GLFWwindow*, double, double yOffset) {
    GlGfxMouse::addWheelOffset(yOffset);
}

void onGlfwMouseButton(GLFWwindow*, int button, int action, int) {
    GlGfxMouse::buttonCallback(button, action);
}

TapFlags<reported_buttons> button_taps;

}  // namespace

GlGfxMouse GlGfxMouse::instance_;
double GlGfxMouse::wheel_position_ = 0.0;

void GlGfxMouse::setPosition(int x, int y) {
    GLFWwindow* window = GlGfxDevice::getInstance()->getWindow();
    if (window != nullptr) {
        glfwSetCursorPos(window, x, y);
    }
}

// Null outputs are pointed at scratch variables, so the code below writes without testing. With no
// window, buttons and z become 0 but x and y keep the caller's values, which is why getX and getY
// start from 0.
void GlGfxMouse::getState(int* x, int* y, int* z, int* buttons) {
    int scratchX = 0;
    int scratchY = 0;
    int scratchZ = 0;
    int scratchButtons = 0;
    x = x != nullptr ? x : &scratchX;
    y = y != nullptr ? y : &scratchY;
    z = z != nullptr ? z : &scratchZ;
    buttons = buttons != nullptr ? buttons : &scratchButtons;

    GLFWwindow* window = GlGfxDevice::getInstance()->getWindow();
    *buttons = 0;
    if (window == nullptr) {
        *z = 0;
        return;
    }
    double cursorX = 0.0;
    double cursorY = 0.0;
    // Rounded down, not toward zero: a cursor at -0.5, just outside the window, gives -1 instead
    // of 0.
    glfwGetCursorPos(window, &cursorX, &cursorY);
    *x = static_cast<int>(std::floor(cursorX));
    *y = static_cast<int>(std::floor(cursorY));
    for (int button = 0; button < reported_buttons; ++button) {
        if (glfwGetMouseButton(window, button) == GLFW_PRESS) {
            *buttons |= 1 << button;
        }
    }
    *z = static_cast<int>(wheel_position_);
}

int GlGfxMouse::getX() {
    int x = 0;
    getState(&x, nullptr, nullptr, nullptr);
    return x;
}

int GlGfxMouse::getY() {
    int y = 0;
    getState(nullptr, &y, nullptr, nullptr);
    return y;
}

int GlGfxMouse::getZ() {
    int z = 0;
    getState(nullptr, nullptr, &z, nullptr);
    return z;
}

int GlGfxMouse::getButtons() {
    int buttons = 0;
    getState(nullptr, nullptr, nullptr, &buttons);
    return buttons;
}

bool GlGfxMouse::isLeftButtonPressed() {
    return (getButtons() & leftButton) != 0;
}

bool GlGfxMouse::isRightButtonPressed() {
    return (getButtons() & rightButton) != 0;
}

bool GlGfxMouse::isMiddleButtonPressed() {
    return (getButtons() & middleButton) != 0;
}

// Takes a one-bit mask, not an index: 4 matches 1 << 2 and takes flag 2. A combination such as 3,
// or 0, matches nothing.
bool GlGfxMouse::wasButtonTapped(int button) {
    for (int index = 0; index < reported_buttons; ++index) {
        if (button == 1 << index) {
            return button_taps.take(index);
        }
    }
    return false;
}

void GlGfxMouse::attachToWindow(GLFWwindow* window) {
    wheel_position_ = 0.0;
    button_taps.clear();
    glfwSetScrollCallback(window, onGlfwScroll);
    glfwSetMouseButtonCallback(window, onGlfwMouseButton);
}

void GlGfxMouse::buttonCallback(int button, int action) {
    if (action == pressed) {
        button_taps.mark(button);
    }
}

// Summed as a double so that partial notches add up: two offsets of 0.5 make getState's z go up by
// 1.
void GlGfxMouse::addWheelOffset(double notches) {
    wheel_position_ += notches;
}

}  // namespace Mivo
