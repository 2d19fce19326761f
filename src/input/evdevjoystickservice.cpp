/*
 * Reads joysticks from the evdev nodes of a directory and gives each a stable number, its index in
 * slots_. A scan opens nodes not yet held, keeps those that look like joysticks and attaches them
 * to slots. Position queries then read axes and buttons through the open descriptor. A failed
 * request closes the descriptor but keeps the device's description, so a later scan can give the
 * same device its old number back. Axis values and ranges are both shifted to unsigned, which
 * keeps them comparable.
 */
#include "input/evdevjoystickservice.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ravoved/foundation/timer.h>

namespace Mivo {

namespace {

constexpr std::string_view devicePrefix = "event";
constexpr std::size_t maxDeviceText = 256;  ///< bytes read of a device's name or unique id

/// An evdev node's number from its file name, or nothing for any other file.
std::optional<unsigned long> eventNumber(const std::string& file_name) {
    std::string_view name(file_name);
    if (!name.starts_with(devicePrefix) || name.size() == devicePrefix.size()) {
        return std::nullopt;
    }
    unsigned long number = 0;
    const char* first = name.data() + devicePrefix.size();
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, number);
    // The whole rest must be digits: "event12" gives 12, while "event3x" stops before the end and
    // a number too large sets the error.
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return number;
}

/// The evdev nodes of directory in the order of their numbers; none when it cannot be read.
std::vector<std::string> listEventDevices(const std::string& directory) {
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code error;
    std::filesystem::directory_iterator entry(directory, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::optional<unsigned long> number = eventNumber(entry->path().filename().string());
        if (number) {
            found.emplace_back(*number, entry->path().string());
        }
    }
    // Sorting by number puts event2 before event10, which sorting by path would reverse; slots are
    // filled in this order.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found) {
        paths.push_back(std::move(path));
    }
    return paths;
}

// Asks the open descriptor rather than the path, so the answer concerns the very file that will be
// read.
bool isCharacterDevice(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

template <std::size_t Count>
bool readBits(int fd, unsigned int type, Evdev::Bits<Count>& bits) {
    // On success the request returns the count of bytes copied, not zero, hence the test for >= 0.
    return ioctl(fd, EVIOCGBIT(type, sizeof bits.words), bits.words.data()) >= 0;
}

bool readDeviceBits(int fd, Evdev::DeviceBits& bits) {
    // Type 0 asks which event types the device supports; the other two ask for the codes within
    // one type.
    return readBits(fd, 0, bits.events) && readBits(fd, EV_ABS, bits.axes) &&
           readBits(fd, EV_KEY, bits.keys);
}

/// A text the kernel writes into a buffer of ours: empty when the device has none.
std::string readText(int fd, unsigned long request) {
    char text[maxDeviceText] = {};
    if (ioctl(fd, request, text) < 0) {
        return std::string();
    }
    // A text that fills the buffer may arrive without a terminating null, so the length is bounded
    // by the buffer.
    return std::string(text, strnlen(text, sizeof text));
}

}  // namespace

namespace Evdev {

// Needs both the X and Y axes and at least one key in the joystick button range, so a device with
// keys alone or axes alone is passed over.
bool isJoystick(const DeviceBits& bits) {
    if (!testBit(bits.events, EV_ABS) || !testBit(bits.events, EV_KEY)) {
        return false;
    }
    if (!testBit(bits.axes, ABS_X) || !testBit(bits.axes, ABS_Y)) {
        return false;
    }
    return !buttonCodes(bits.keys).empty();
}

std::vector<unsigned int> buttonCodes(const Bits<KEY_CNT>& keys) {
    std::vector<unsigned int> codes;
    // Ascending codes fix the button numbering: a button's number is its place in this list, with
    // gaps in the codes closed up.
    for (unsigned int code = firstButtonCode; code < endButtonCode; ++code) {
        if (testBit(keys, code)) {
            codes.push_back(code);
        }
    }
    return codes;
}

std::uint32_t buttonMask(const std::vector<unsigned int>& codes, const Bits<KEY_CNT>& pressed) {
    std::uint32_t mask = 0;
    // Bit n stands for codes[n]: with codes {304, 305, 307} and only 307 pressed, the mask is 4.
    // Buttons past the 32nd have no bit and are left out.
    for (std::size_t bit = 0; bit < codes.size() && bit < 32; ++bit) {
        if (testBit(pressed, codes[bit])) {
            mask |= std::uint32_t{1} << bit;
        }
    }
    return mask;
}

// Shifts the signed range up by 2^31 and keeps the order: the minimum becomes 0 and 0 becomes
// 2147483648. The subtraction is done in 64 bits because that result does not fit a signed 32-bit
// value.
std::uint32_t toUnsigned(std::int32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value) -
                                      std::numeric_limits<std::int32_t>::min());
}

JoystickService::AxisRange toRange(const input_absinfo& info) {
    // A maximum declared below the minimum collapses to a range of one point instead of an
    // inverted one.
    std::int32_t maximum = std::max(info.maximum, info.minimum);
    return JoystickService::AxisRange{true, toUnsigned(info.minimum), toUnsigned(maximum)};
}

std::uint32_t toRawValue(const input_absinfo& info) {
    // Drivers may report values beyond the range they declare.
    std::int32_t maximum = std::max(info.maximum, info.minimum);
    // std::clamp requires ordered bounds, which the line above ensures. With a range of -32768 to
    // 32767, a value of 40000 becomes 32767 and then 2147516415.
    return toUnsigned(std::clamp(info.value, info.minimum, maximum));
}

}  // namespace Evdev

// The source is left at -1, so exactly one object owns the descriptor.
EvdevJoystickService::FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

EvdevJoystickService::FileDescriptor&
EvdevJoystickService::FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep -1.
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void EvdevJoystickService::FileDescriptor::reset() {
    // Descriptor 0 is valid, so only negative values mean closed; a second call does nothing.
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool EvdevJoystickService::Identity::operator==(const Identity& other) const {
    return ids.bustype == other.ids.bustype && ids.vendor == other.ids.vendor &&
           ids.product == other.ids.product && ids.version == other.ids.version &&
           name == other.name && unique == other.unique;
}

EvdevJoystickService::EvdevJoystickService(std::string directory)
    : directory_(std::move(directory)) {}

bool EvdevJoystickService::queryCapabilities(unsigned int id, Capabilities& caps) {
    // The first question for a number decides whether it is ever seen: look at what is there now.
    scan();
    Slot* slot = slotFor(id);
    if (slot == nullptr || !slot->file.isOpen()) {
        return false;
    }
    // Filled aside first, so caps stays unchanged when an axis cannot be read halfway through.
    Capabilities found;
    for (int axis = 0; axis < MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
        if (slot->device->axes[axis] && !readRange(*slot, axis, found.axes[axis])) {
            return false;
        }
    }
    caps = found;
    return true;
}

bool EvdevJoystickService::queryPosition(unsigned int id, Position& position) {
    Slot* slot = slotFor(id);
    // A slot that never had a device fails at once, without a scan; only a slot whose device went
    // away looks for its return.
    if (slot == nullptr || !slot->device) {
        return false;
    }
    if (!slot->file.isOpen()) {
        scanIfDue();
    }
    return slot->file.isOpen() && readPosition(*slot, position);
}

EvdevJoystickService::Slot* EvdevJoystickService::slotFor(unsigned int id) {
    return id < slots_.size() ? &slots_[id] : nullptr;
}

void EvdevJoystickService::scanIfDue() {
    // Limits directory scans while a caller keeps polling an unplugged device.
    if (!scanned_ || Timer::getSecondsSinceStart() - last_scan_ >= rescanInterval) {
        scan();
    }
}

void EvdevJoystickService::scan() {
    scanned_ = true;
    last_scan_ = Timer::getSecondsSinceStart();
    for (const std::string& path : listEventDevices(directory_)) {
        if (isAttached(path)) {
            continue;
        }
        // Never blocks, and a node we may not open is simply not ours to read.
        FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        Evdev::DeviceBits bits;
        if (!file.isOpen() || !isCharacterDevice(file.get()) || !readDeviceBits(file.get(), bits) ||
            !Evdev::isJoystick(bits)) {
            continue;
        }
        Description description;
        ioctl(file.get(), EVIOCGID, &description.identity.ids);
        description.identity.name = readText(file.get(), EVIOCGNAME(maxDeviceText));
        description.identity.unique = readText(file.get(), EVIOCGUNIQ(maxDeviceText));
        for (int axis = 0; axis < MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
            // Remembered so that later queries request only axes the device has; a request that
            // fails would close the slot.
            description.axes[axis] = Evdev::testBit(bits.axes, Evdev::axisCodes[axis]);
        }
        description.buttons = Evdev::buttonCodes(bits.keys);
        attach(path, std::move(file), std::move(description));
    }
}

// A held node counts as attached until a request on it fails, which keeps a scan from opening it
// twice under two numbers.
bool EvdevJoystickService::isAttached(const std::string& path) const {
    return std::any_of(slots_.begin(), slots_.end(), [&path](const Slot& slot) {
        return slot.file.isOpen() && slot.path == path;
    });
}

// Prefers the slot of an unplugged device with the same identity, then one never used. Slots of
// other absent devices stay reserved, and with none left the new device is dropped until a later
// scan tries again.
void EvdevJoystickService::attach(const std::string& path, FileDescriptor file,
                                  Description description) {
    auto unplugged_same = [&description](const Slot& slot) {
        return slot.device && !slot.file.isOpen() && slot.device->identity == description.identity;
    };
    auto unused = [](const Slot& slot) { return !slot.device; };
    auto slot = std::find_if(slots_.begin(), slots_.end(), unplugged_same);
    if (slot == slots_.end()) {
        slot = std::find_if(slots_.begin(), slots_.end(), unused);
    }
    if (slot == slots_.end()) {
        return;
    }
    // Both searches compare against description by reference, so it may be moved from only after
    // they finish.
    slot->device = std::move(description);
    slot->path = path;
    slot->file = std::move(file);
}

bool EvdevJoystickService::readAxis(Slot& slot, int axis, input_absinfo& info) {
    return succeeded(slot, ioctl(slot.file.get(), EVIOCGABS(Evdev::axisCodes[axis]), &info));
}

bool EvdevJoystickService::succeeded(Slot& slot, int result) {
    // A failing request means the device was unplugged: its number waits for it to come back.
    if (result < 0) {
        // The device description stays; together with the closed file it marks the slot as waiting
        // for attach().
        slot.file.reset();
        return false;
    }
    return true;
}

bool EvdevJoystickService::readRange(Slot& slot, int axis, AxisRange& range) {
    input_absinfo info{};
    if (!readAxis(slot, axis, info)) {
        return false;
    }
    range = Evdev::toRange(info);
    return true;
}

// Axes are written as they are read, so position is complete only when this returns true.
bool EvdevJoystickService::readPosition(Slot& slot, Position& position) {
    for (int axis = 0; axis < MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
        if (!slot.device->axes[axis]) {
            continue;
        }
        input_absinfo info{};
        if (!readAxis(slot, axis, info)) {
            return false;
        }
        position.axes[axis] = Evdev::toRawValue(info);
    }
    Evdev::Bits<KEY_CNT> pressed{};
    int result = ioctl(slot.file.get(), EVIOCGKEY(sizeof pressed.words), pressed.words.data());
    if (!succeeded(slot, result)) {
        return false;
    }
    position.buttons = Evdev::buttonMask(slot.device->buttons, pressed);
    return true;
}

JoystickService& systemJoystickService() {
    // Built on the first call; the constructor only stores the directory, and nodes are first
    // opened by a query.
    static EvdevJoystickService service(EvdevJoystickService::systemDirectory);
    return service;
}

}  // namespace Mivo
