#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <linux/input.h>

#include <ravoved/input/joystickservice.h>

namespace Mivo {

/// The joystick service on Linux: evdev devices that report absolute X and Y and joystick or
/// gamepad buttons, numbered 0 to 15 in the order found. A number keeps its device: unplugged,
/// it fails to read; plugged back in, the same device (by name and ids) gets its number again.
class EvdevJoystickService final : public JoystickService {
public:
    static constexpr const char* systemDirectory = "/dev/input";
    /// Seconds between looks for an unplugged device coming back, to keep polling cheap.
    static constexpr double rescanInterval = 1.0;

    explicit EvdevJoystickService(std::string directory);  ///< reads directory/event*

    bool queryCapabilities(unsigned int id, Capabilities& caps) override;
    bool queryPosition(unsigned int id, Position& position) override;

private:
    class FileDescriptor {
    public:
        FileDescriptor() = default;
        explicit FileDescriptor(int fd) : fd_(fd) {}
        ~FileDescriptor() { reset(); }
        FileDescriptor(FileDescriptor&& other) noexcept;
        FileDescriptor& operator=(FileDescriptor&& other) noexcept;
        int get() const { return fd_; }
        bool isOpen() const { return fd_ >= 0; }
        void reset();

    private:
        int fd_ = -1;
    };

    struct Identity {
        input_id ids{};
        std::string name;
        std::string unique;
        bool operator==(const Identity& other) const;
    };

    /// A device as found by a scan.
    struct Description {
        Identity identity;
        std::array<bool, MIVO_JOYSTICK_AXIS_COUNT> axes{};
        std::vector<unsigned int> buttons;  ///< key codes of buttons 1, 2, ... in bit order
    };

    /// A device number: given to the first device that takes it, for good.
    struct Slot {
        std::optional<Description> device;  ///< the device the number belongs to
        std::string path;
        FileDescriptor file;  ///< open while the device is plugged in
    };

    void scanIfDue();
    void scan();
    bool isAttached(const std::string& path) const;
    void attach(const std::string& path, FileDescriptor file, Description description);
    static bool readAxis(Slot& slot, int axis, input_absinfo& info);
    static bool succeeded(Slot& slot, int result);  ///< closes the device when a request failed
    static bool readRange(Slot& slot, int axis, AxisRange& range);
    static bool readPosition(Slot& slot, Position& position);
    Slot* slotFor(unsigned int id);

    std::string directory_;
    std::array<Slot, maxDevices> slots_;
    bool scanned_ = false;
    double last_scan_ = 0.0;  ///< clock reading at the last scan
};

/// The system's joystick service, built at its first use.
JoystickService& systemJoystickService();

/// Conversions from what the kernel reports to what joysticks expect.
namespace Evdev {

constexpr std::size_t bitsPerWord = sizeof(unsigned long) * CHAR_BIT;

/// A kernel bit array for codes 0 to Count-1.
template <std::size_t Count>
struct Bits {
    std::array<unsigned long, (Count + bitsPerWord - 1) / bitsPerWord> words{};
};

template <std::size_t Count>
bool testBit(const Bits<Count>& bits, unsigned int code) {
    return code < Count && ((bits.words[code / bitsPerWord] >> (code % bitsPerWord)) & 1UL) != 0;
}

template <std::size_t Count>
void setBit(Bits<Count>& bits, unsigned int code) {
    if (code < Count) {
        bits.words[code / bitsPerWord] |= 1UL << (code % bitsPerWord);
    }
}

/// The event codes that feed X, Y, Z, R, U and V, in that order.
constexpr std::array<unsigned int, MIVO_JOYSTICK_AXIS_COUNT> axisCodes = {ABS_X,  ABS_Y,  ABS_Z,
                                                                          ABS_RX, ABS_RY, ABS_RZ};
/// Joystick buttons, then gamepad buttons: at most 32, one per bit of the mask.
constexpr unsigned int firstButtonCode = BTN_JOYSTICK;
constexpr unsigned int endButtonCode = BTN_DIGI;

/// What a device says it can report.
struct DeviceBits {
    Bits<EV_CNT> events{};
    Bits<ABS_CNT> axes{};
    Bits<KEY_CNT> keys{};
};

bool isJoystick(const DeviceBits& bits);  ///< absolute X and Y and a joystick or gamepad button
std::vector<unsigned int> buttonCodes(const Bits<KEY_CNT>& keys);  ///< in code order
/// The mask of the held buttons: bit n for codes[n].
std::uint32_t buttonMask(const std::vector<unsigned int>& codes, const Bits<KEY_CNT>& pressed);

/// The kernel's signed values moved up by 2^31, so that order and distances are kept.
std::uint32_t toUnsigned(std::int32_t value);
/// The range; one whose maximum is below its minimum shrinks to the minimum.
JoystickService::AxisRange toRange(const input_absinfo& info);
std::uint32_t toRawValue(const input_absinfo& info);  ///< the value kept inside its range

}  // namespace Evdev

}  // namespace Mivo
