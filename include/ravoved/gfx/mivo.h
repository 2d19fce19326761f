#pragma once

namespace Mivo {

class GfxDevice;
class SfxDevice;
class Keyboard;
class Mouse;

/// The drivers a game may select; only the OpenGL driver selects anything.
enum MIVO_DRIVER : int {
    MIVO_DRIVER_OPENGL = 0  ///< the OpenGL device with the windowing library's keyboard and mouse
};

void setDriver(MIVO_DRIVER driver);  ///< records the driver; switching to OpenGL initialises it
GfxDevice* getGfxDevice();           ///< the OpenGL graphics device, whatever the driver
SfxDevice* getSfxDevice();           ///< the audio device
Keyboard* getKeyboard();             ///< the keyboard, whatever the driver
Mouse* getMouse();                   ///< the mouse, whatever the driver

}  // namespace Mivo
