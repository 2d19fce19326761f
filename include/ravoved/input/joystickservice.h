#pragma once

#include <cstdint>

#include <ravoved/foundation/export.h>

namespace Mivo {

/// The axes a joystick may have, as indices into the service's records.
enum MIVO_JOYSTICK_AXIS {
    MIVO_JOYSTICK_AXIS_X,
    MIVO_JOYSTICK_AXIS_Y,
    MIVO_JOYSTICK_AXIS_Z,
    MIVO_JOYSTICK_AXIS_R,
    MIVO_JOYSTICK_AXIS_U,
    MIVO_JOYSTICK_AXIS_V,
    MIVO_JOYSTICK_AXIS_COUNT
};

/// What joysticks need of the operating system, per device number 0 to 15: which axes exist
/// with their raw ranges, and the raw axis values with the button mask. Raw values are unsigned
/// 32-bit numbers inside their axis's range. The system's own service is used unless another is
/// installed, e.g. a fake in a test. Services are called from one thread at a time.
class MIVO_API JoystickService {
public:
    /// One axis as the device describes it; X and Y are assumed to exist.
    struct AxisRange {
        bool present = false;       ///< the device has this axis
        std::uint32_t minimum = 0;  ///< the lowest raw value
        std::uint32_t maximum = 0;  ///< the highest raw value
    };
    /// Which axes a device has, with their raw ranges.
    struct Capabilities {
        AxisRange axes[MIVO_JOYSTICK_AXIS_COUNT];  ///< indexed by MIVO_JOYSTICK_AXIS
    };
    /// One reading of a device: raw axis values and the button mask.
    struct Position {
        std::uint32_t axes[MIVO_JOYSTICK_AXIS_COUNT] = {};  ///< indexed by MIVO_JOYSTICK_AXIS
        std::uint32_t buttons = 0;  ///< bit 0 set while the first button is held
    };

    static constexpr unsigned int maxDevices = 16;  ///< device numbers 0 to 15

    JoystickService() = default;
    virtual ~JoystickService() = default;
    JoystickService(const JoystickService&) = delete;
    JoystickService& operator=(const JoystickService&) = delete;

    /// Fills caps for device id; false when there is no such device.
    virtual bool queryCapabilities(unsigned int id, Capabilities& caps) = 0;
    /// Fills the current reading of device id; false when it is gone or cannot be read.
    virtual bool queryPosition(unsigned int id, Position& position) = 0;

    /// Makes service the one joysticks read (null: the system's) and has every device number
    /// asked for its capabilities afresh; returns the service installed before (null: the
    /// system's). The caller keeps ownership and keeps it alive while it is installed.
    static JoystickService* install(JoystickService* service);
};

}  // namespace Mivo
