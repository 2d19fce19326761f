#pragma once

#include <ravoved/foundation/export.h>

namespace Mivo {

class GfxDevice;
class SfxDevice;
class Keyboard;
class Mouse;

/// The drivers a game may select; only the OpenGL driver selects anything.
enum MIVO_DRIVER : int {
    MIVO_DRIVER_OPENGL = 0  ///< the OpenGL device with the windowing library's keyboard and mouse
};

MIVO_API void setDriver(MIVO_DRIVER driver);  ///< records it; switching to OpenGL initialises it
MIVO_API GfxDevice* getGfxDevice();           ///< the OpenGL graphics device, whatever the driver
MIVO_API SfxDevice* getSfxDevice();           ///< the audio device
MIVO_API Keyboard* getKeyboard();             ///< the keyboard, whatever the driver
MIVO_API Mouse* getMouse();                   ///< the mouse, whatever the driver

}  // namespace Mivo
