#pragma once

#include <ravoved/foundation/export.h>
#include <ravoved/input/mouse.h>

struct GLFWwindow;

namespace Mivo {

/// The mouse of the OpenGL device's window, read from the windowing library on every query.
/// Every getter goes through getState(), so a subclass overriding it changes them all.
class MIVO_API GlGfxMouse : public Mouse {
public:
    static constexpr int released = 0;  ///< action value of a release (GLFW_RELEASE)
    static constexpr int pressed = 1;   ///< action value of a press (GLFW_PRESS)

    GlGfxMouse() = default;
    ~GlGfxMouse() override {}

    static constexpr GlGfxMouse* getInstance() { return &instance_; }  ///< the one mouse

    void setPosition(int x, int y) override;                       ///< nothing without a window
    void getState(int* x, int* y, int* z, int* buttons) override;  ///< x, y untouched w/o window
    int getX() override;                                           ///< getState with x only
    int getY() override;                                           ///< getState with y only
    int getZ() override;                                           ///< getState with z only
    int getButtons() override;                                     ///< getState with buttons only
    bool isLeftButtonPressed() override;                           ///< bit 0 of getButtons()
    bool isRightButtonPressed() override;                          ///< bit 1 of getButtons()
    bool isMiddleButtonPressed() override;                         ///< bit 2 of getButtons()
    /// The button (leftButton, rightButton or middleButton) went down since the last ask (a click
    /// within one frame too; holding counts once), and forgets it. A new window starts with none.
    bool wasButtonTapped(int button);

    static void attachToWindow(GLFWwindow* window);  ///< counts the wheel of a new window from 0
    static void addWheelOffset(double notches);      ///< the wheel turned; away from the user is +
    static void buttonCallback(int button, int action);  ///< GLFW button 0, 1 or 2 down (1) or up

private:
    static GlGfxMouse instance_;
    static double wheel_position_;  ///< scroll offsets summed since the window opened
};

}  // namespace Mivo
