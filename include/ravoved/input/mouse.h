#pragma once

#include <ravoved/foundation/export.h>

namespace Mivo {

/// The mouse: pointer position in window pixels (origin top-left), the wheel's running notch
/// count and three buttons. Values change once per frame, when the device presents it.
/// Reach it through getMouse().
class MIVO_API Mouse {
public:
    static constexpr int leftButton = 1;    ///< bit of the left button in getButtons()
    static constexpr int rightButton = 2;   ///< bit of the right button
    static constexpr int middleButton = 4;  ///< bit of the middle button

    Mouse() = default;
    virtual ~Mouse() {}
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    virtual void setPosition(int x, int y) = 0;  ///< moves the pointer to a window position
    /// Fills every output that is not null: position, wheel count, button mask.
    virtual void getState(int* x, int* y, int* z, int* buttons) = 0;
    virtual int getX() = 0;                    ///< pointer x; 0 without a window
    virtual int getY() = 0;                    ///< pointer y; 0 without a window
    virtual int getZ() = 0;                    ///< wheel notches since the window opened
    virtual int getButtons() = 0;              ///< mask of leftButton, rightButton, middleButton
    virtual bool isLeftButtonPressed() = 0;    ///< the left button is down
    virtual bool isRightButtonPressed() = 0;   ///< the right button is down
    virtual bool isMiddleButtonPressed() = 0;  ///< the middle button is down
};

}  // namespace Mivo
