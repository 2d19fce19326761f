#pragma once

#include <ravoved/foundation/export.h>
#include <ravoved/input/joystickservice.h>

namespace Mivo {

/// A joystick or gamepad, read from the operating system on every call: no window is needed and
/// nothing is cached. Devices are numbered 0 to 15. Axes read from -1.0 to just below 1.0; in the
/// button mask bit n is set while button n+1 is held. What is not there (no such device, no such
/// axis, a failed reading) reads as not available: -1000.0 for an axis, -1 for the buttons.
/// A device absent at the first reading of its number stays unseen while the library is loaded.
/// Every operation is also offered as a static taking the device number. Use from one thread.
class MIVO_API Joystick {
public:
    static constexpr unsigned int maxJoysticks = JoystickService::maxDevices;  ///< 0 to 15
    static constexpr float axisNotAvailable = -1000.0f;  ///< an axis that cannot be read
    static constexpr int buttonsNotAvailable = -1;       ///< buttons that cannot be read

    Joystick() = default;  ///< reads no device until setID
    virtual ~Joystick() = default;

    void setID(unsigned int id);  ///< reads device id from now on
    /// Fills every output that is not null from one reading.
    void getState(int* buttons, float* x, float* y, float* z, float* r, float* u, float* v) const;
    bool isConnected() const;  ///< true while the device answers
    int getButtons() const;    ///< the button mask
    float getX() const;        ///< the X axis
    float getY() const;        ///< the Y axis
    float getZ() const;        ///< the Z axis
    float getR() const;        ///< the R axis
    float getU() const;        ///< the U axis
    float getV() const;        ///< the V axis

    /// The shared object reading device id; for ids above 15 one that reads no device.
    static Joystick* getInstance(unsigned int id);
    static bool isConnected(unsigned int id);  ///< true while device id answers
    /// Fills every output that is not null from one reading of device id.
    static void getState(unsigned int id, int* buttons, float* x, float* y, float* z, float* r,
                         float* u, float* v);
    static int getButtons(unsigned int id);  ///< the button mask of device id
    static float getX(unsigned int id);      ///< the X axis of device id
    static float getY(unsigned int id);      ///< the Y axis of device id
    static float getZ(unsigned int id);      ///< the Z axis of device id
    static float getR(unsigned int id);      ///< the R axis of device id
    static float getU(unsigned int id);      ///< the U axis of device id
    static float getV(unsigned int id);      ///< the V axis of device id

private:
    static constexpr unsigned int noDevice = maxJoysticks;

    static Joystick* entryFor(unsigned int id);  ///< the table entry set to read id (or none)

    static Joystick joysticks_[maxJoysticks + 1];  ///< one per device number, last for none

    unsigned int id_ = noDevice;  ///< the device number read
};

}  // namespace Mivo
