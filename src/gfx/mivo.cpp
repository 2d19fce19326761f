/*
 * Hands out the graphics, sound, keyboard and mouse devices and remembers the selected driver; the
 * graphics and input getters go straight to the singletons, while the sound getter returns the
 * pointer held here.
 */
#include <ravoved/gfx/mivo.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/input/glgfxkeyboard.h>
#include <ravoved/input/glgfxmouse.h>
#include <ravoved/sfx/sfxdevice.h>

namespace Mivo {

// Addresses of static objects only: valid before those objects are constructed.
constinit GfxDevice* current_gfx_device = GlGfxDevice::getInstance();
constinit SfxDevice* current_sfx_device = SfxDevice::getInstance();
constinit Keyboard* current_keyboard = GlGfxKeyboard::getInstance();
constinit Mouse* current_mouse = GlGfxMouse::getInstance();
constinit MIVO_DRIVER current_driver = MIVO_DRIVER_OPENGL;

// OpenGL is selected from the start, so asking for it first returns early; initialize() runs only
// on a change back from another driver.
void setDriver(MIVO_DRIVER driver) {
    if (driver == current_driver) {
        return;
    }
    if (driver == MIVO_DRIVER_OPENGL) {
        GlGfxDevice::getInstance()->initialize();
    }
    current_driver = driver;
}

GfxDevice* getGfxDevice() {
    return GlGfxDevice::getInstance();
}

SfxDevice* getSfxDevice() {
    return current_sfx_device;
}

Keyboard* getKeyboard() {
    return GlGfxKeyboard::getInstance();
}

Mouse* getMouse() {
    return GlGfxMouse::getInstance();
}

}  // namespace Mivo
