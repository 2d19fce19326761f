/*
 * Checks joystick reading from the public calls down to the Linux event devices. The first cases
 * install a fake service, whose devices they change directly and whose query counts they read, to
 * check number limits, scaling to the range from -1 to just below 1, missing axes and how often
 * the system is asked. The later ones test the evdev conversions alone, then the evdev service on
 * prepared directories, on the machine's own devices and on a gamepad created through uinput. The
 * installed service is shared by the whole program, so it is put in place by a scoped object.
 * Installing a service, even the same one again, makes the capabilities be asked afresh.
 */
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ravoved/foundation/thread.h>
#include <ravoved/input/joystick.h>
#include <ravoved/input/joystickservice.h>

#include "input/evdevjoystickservice.h"
#include "logcapture.h"
#include "tempdir.h"

using Mivo::Joystick;
using Mivo::JoystickService;
using Mivo::Testing::LogCapture;

namespace {

// The value is -1000, far outside the range of a real reading, so it cannot be mistaken for one.
constexpr float notAvailable = Joystick::axisNotAvailable;

/// A joystick service whose devices the test plugs and unplugs, counting what it is asked.
class FakeJoystickService : public JoystickService {
public:
    // Unplugged by default, so a new fake service has no devices until a test fills a slot.
    struct Device {
        bool plugged = false;
        Capabilities caps;
        Position position;
    };

    bool queryCapabilities(unsigned int id, Capabilities& caps) override {
        // Numbers out of range are to be turned away before they reach a service. Here such a
        // number fails the test and must not index the arrays.
        if (id >= maxDevices) {
            ADD_FAILURE() << "capabilities asked for device " << id;
            return false;
        }
        // Counted before the plugged check, so the counter tells how often the question was asked,
        // not how often a device answered.
        ++capability_queries[id];
        if (!devices[id].plugged) {
            return false;
        }
        caps = devices[id].caps;
        return true;
    }

    // Returns the slot's present content, so a test can change a position or pull the plug between
    // two calls. When unplugged, the caller's position is left untouched.
    bool queryPosition(unsigned int id, Position& position) override {
        if (id >= maxDevices) {
            ADD_FAILURE() << "position asked for device " << id;
            return false;
        }
        ++position_queries[id];
        if (!devices[id].plugged) {
            return false;
        }
        position = devices[id].position;
        return true;
    }

    std::array<Device, maxDevices> devices;
    std::array<int, maxDevices> capability_queries{};
    std::array<int, maxDevices> position_queries{};
};

/// Installs a service for its lifetime, then puts back the one before.
class ServiceInstallation {
public:
    // The service is not owned: it must outlive this object, since the program goes on using it
    // until the destructor has run.
    explicit ServiceInstallation(JoystickService* service)
        : previous_(JoystickService::install(service)) {}
    // Nested installations have to end in the reverse order of their start, which block scope
    // ensures.
    ~ServiceInstallation() { JoystickService::install(previous_); }
    // A copy would put the previous service back a second time, at the wrong moment.
    ServiceInstallation(const ServiceInstallation&) = delete;
    ServiceInstallation& operator=(const ServiceInstallation&) = delete;

private:
    JoystickService* previous_;
};

/// A plugged device with X and Y only, both over min..max.
FakeJoystickService::Device stick(std::uint32_t min, std::uint32_t max, std::uint32_t x,
                                  std::uint32_t y, std::uint32_t buttons) {
    // The four axes not named here keep their defaults, which the cases below expect to read as
    // not available.
    FakeJoystickService::Device device;
    device.plugged = true;
    device.caps.axes[Mivo::MIVO_JOYSTICK_AXIS_X] = {true, min, max};
    device.caps.axes[Mivo::MIVO_JOYSTICK_AXIS_Y] = {true, min, max};
    device.position.axes[Mivo::MIVO_JOYSTICK_AXIS_X] = x;
    device.position.axes[Mivo::MIVO_JOYSTICK_AXIS_Y] = y;
    device.position.buttons = buttons;
    return device;
}

/// A plugged device with all six axes over 0..99, axis n at 10 * n, buttons 0x21.
FakeJoystickService::Device sixAxes() {
    // Only the plugged flag and the buttons of this call survive, as the loop sets every axis
    // again. 0x21 is bits 0 and 5.
    FakeJoystickService::Device device = stick(0, 99, 0, 10, 0x21);
    for (int axis = 0; axis < Mivo::MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
        device.caps.axes[axis] = {true, 0, 99};
        device.position.axes[axis] = 10u * static_cast<std::uint32_t>(axis);
    }
    return device;
}

/// What the six-axes device reads on axis n: 2 * 10n / 100 - 1.
float sixAxesValue(int axis) {
    // The divisor is 100 and not 99 because a range counts both its ends. Axis 3 holds 30, which
    // gives 60 / 100 - 1 = -0.4.
    return static_cast<float>(0.2 * axis - 1.0);
}

// Starts out with zeros, which differ from the values for "not available", so an output that
// getState failed to write would be noticed.
struct State {
    int buttons = 0;
    std::array<float, Mivo::MIVO_JOYSTICK_AXIS_COUNT> axes{};
};

// Fetches everything in one call, so all values come from a single reading. The axes are stored in
// the order X, Y, Z, R, U, V.
State readState(unsigned int id) {
    State state;
    Joystick::getState(id, &state.buttons, &state.axes[0], &state.axes[1], &state.axes[2],
                       &state.axes[3], &state.axes[4], &state.axes[5]);
    return state;
}

void expectNotAvailable(const State& state) {
    EXPECT_EQ(state.buttons, Joystick::buttonsNotAvailable);
    for (float axis : state.axes) {
        EXPECT_EQ(axis, notAvailable);
    }
}

// The order of the members matters: the installation takes the address of the service, so it is
// made after it and destroyed before it. The previous service is thus back before the fake goes
// away.
class JoystickTest : public testing::Test {
protected:
    FakeJoystickService service;
    ServiceInstallation installation{&service};
};

TEST_F(JoystickTest, NumbersAboveFifteenReadAsNoDevice) {
    // Every slot is plugged in, so a "not connected" below comes from the number itself and not
    // from an empty slot.
    for (auto& device : service.devices) {
        device = sixAxes();
    }
    // UINT_MAX would turn into -1 if the number were converted to a signed type on the way.
    for (unsigned int id : {16u, 17u, 99u, UINT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Joystick::isConnected(id));
        EXPECT_EQ(Joystick::getButtons(id), -1);
        EXPECT_EQ(Joystick::getX(id), -1000.0f);
        EXPECT_EQ(Joystick::getY(id), notAvailable);
        EXPECT_EQ(Joystick::getZ(id), notAvailable);
        EXPECT_EQ(Joystick::getR(id), notAvailable);
        EXPECT_EQ(Joystick::getU(id), notAvailable);
        EXPECT_EQ(Joystick::getV(id), notAvailable);
        expectNotAvailable(readState(id));
        Joystick* entry = Joystick::getInstance(id);
        // All numbers out of range share one entry, the one returned for 16.
        EXPECT_EQ(entry, Joystick::getInstance(16));
        EXPECT_FALSE(entry->isConnected());
        EXPECT_EQ(entry->getButtons(), -1);
        Joystick own;
        own.setID(id);
        EXPECT_FALSE(own.isConnected());
        EXPECT_EQ(own.getButtons(), -1);
    }
    // That shared entry must not be the one of the last valid number.
    EXPECT_NE(Joystick::getInstance(99), Joystick::getInstance(15));
}

TEST_F(JoystickTest, GetInstanceReturnsTheSharedEntryOfItsNumber) {
    service.devices[3] = stick(0, 99, 50, 0, 0x4);
    Joystick* three = Joystick::getInstance(3);
    EXPECT_EQ(three, Joystick::getInstance(3));
    EXPECT_NE(three, Joystick::getInstance(4));
    // The static calls with another number must not move the entry of number 3.
    Joystick::getX(4);
    Joystick::getX(99);
    EXPECT_TRUE(three->isConnected());
    // 50 in 0..99 is 2 * 50 / 100 - 1 = 0.
    EXPECT_EQ(three->getX(), 0.0f);
    EXPECT_EQ(three->getButtons(), 0x4);
    EXPECT_FALSE(Joystick::getInstance(4)->isConnected());
}

TEST_F(JoystickTest, FreshJoystickReadsNoDeviceUntilSetID) {
    service.devices[0] = stick(0, 99, 25, 75, 0x1);
    // Device 0 is plugged in, so an object that started out with number 0 would show up as
    // connected here.
    Joystick joystick;
    EXPECT_FALSE(joystick.isConnected());
    EXPECT_EQ(joystick.getX(), notAvailable);
    EXPECT_EQ(joystick.getButtons(), -1);
    joystick.setID(0);
    EXPECT_TRUE(joystick.isConnected());
    // 25 and 75 in 0..99 give 50 / 100 - 1 = -0.5 and 150 / 100 - 1 = 0.5. A float holds both
    // exactly, so they are compared without a tolerance.
    EXPECT_EQ(joystick.getX(), -0.5f);
    EXPECT_EQ(joystick.getY(), 0.5f);
    EXPECT_EQ(joystick.getButtons(), 0x1);
}

TEST_F(JoystickTest, DeviceWithOnlyXAndYReportsTheOtherAxesAsNotAvailable) {
    service.devices[5] = stick(0, 65535, 0, 65535, 0x8005);
    // Raw values the device does not have must not leak through.
    service.devices[5].position.axes[Mivo::MIVO_JOYSTICK_AXIS_Z] = 100;
    service.devices[5].position.axes[Mivo::MIVO_JOYSTICK_AXIS_V] = 100;
    EXPECT_TRUE(Joystick::isConnected(5));
    State state = readState(5);
    EXPECT_EQ(state.buttons, 0x8005);
    EXPECT_EQ(state.axes[0], -1.0f);
    // 2 * 65535 / 65536 - 1: the top of the range stays one step short of 1.
    EXPECT_NEAR(state.axes[1], 0.99997f, 0.00001f);
    for (int axis = Mivo::MIVO_JOYSTICK_AXIS_Z; axis < Mivo::MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
        EXPECT_EQ(state.axes[axis], notAvailable) << "axis " << axis;
    }
}

TEST_F(JoystickTest, RawValuesScaleToMinusOneUpToJustBelowOne) {
    struct Case {
        std::uint32_t min, max, raw;
        double expected, tolerance;
    };
    // The expected value is 2 * (raw - min) / (max - min + 1) - 1. For 255 in 0..255 that is 510 /
    // 256 - 1 = 0.9921875. A range of a single value, 7..7, has the width 1 and reads -1, so there
    // is no division by zero.
    const Case cases[] = {
        {0, 65535, 0, -1.0, 0.0},
        {0, 65535, 32767, -0.0000305, 0.000001},
        {0, 65535, 32768, 0.0, 0.0},
        {0, 65535, 65535, 0.99997, 0.00001},
        {0, 255, 255, 0.9921875, 0.0},
        {1000, 1999, 1000, -1.0, 0.0},
        {1000, 1999, 1500, 0.0, 0.0},
        {7, 7, 7, -1.0, 0.0},
        // The whole unsigned range: its width does not fit 32 bits.
        {0, 0xFFFFFFFFu, 0, -1.0, 0.0},
        {0, 0xFFFFFFFFu, 0x80000000u, 0.0, 0.0},
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0, 0.0000001},
        {0x80000000u, 0xFFFFFFFFu, 0xC0000000u, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.raw);
        JoystickService::install(&service);  // a fresh capability query for the new range
        service.devices[0] = stick(c.min, c.max, c.raw, c.raw, 0);
        float x = Joystick::getX(0);
        EXPECT_NEAR(x, c.expected, c.tolerance);
        // For the top of the full range the exact result is 1 - 2^-31, which would round to 1.0 as
        // a float. The value therefore has to be held below 1, and the tolerance above leaves room
        // for that.
        EXPECT_LT(x, 1.0f);
    }
}

TEST_F(JoystickTest, EveryRawValueOfTheCommonRangeStaysInRangeAndInOrder) {
    service.devices[0] = stick(0, 65535, 0, 0, 0);
    // Starting at -1 makes the first comparison check the lower limit as well.
    float previous = -1.0f;
    for (std::uint32_t raw = 0; raw <= 65535; ++raw) {
        service.devices[0].position.axes[Mivo::MIVO_JOYSTICK_AXIS_X] = raw;
        float x = Joystick::getX(0);
        // Neighbouring raw values may give the same result but must not step back. ASSERT ends the
        // loop at the first failure instead of reporting thousands.
        ASSERT_GE(x, previous) << raw;
        ASSERT_LT(x, 1.0f) << raw;
        previous = x;
    }
}

TEST_F(JoystickTest, EachAxisReachesItsOwnOutput) {
    service.devices[1] = sixAxes();
    Joystick* joystick = Joystick::getInstance(1);
    // Each axis has a value of its own, from -1.0 for X to 0.0 for V in steps of 0.2, so two
    // swapped axes would show. The instance calls, the static calls and getState are checked
    // against the same values.
    const float instance[] = {joystick->getX(), joystick->getY(), joystick->getZ(),
                              joystick->getR(), joystick->getU(), joystick->getV()};
    const float statics[] = {Joystick::getX(1), Joystick::getY(1), Joystick::getZ(1),
                             Joystick::getR(1), Joystick::getU(1), Joystick::getV(1)};
    State state = readState(1);
    for (int axis = 0; axis < Mivo::MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_FLOAT_EQ(instance[axis], sixAxesValue(axis));
        EXPECT_FLOAT_EQ(statics[axis], sixAxesValue(axis));
        EXPECT_FLOAT_EQ(state.axes[axis], sixAxesValue(axis));
    }
    EXPECT_EQ(state.buttons, 0x21);
}

TEST_F(JoystickTest, EachOptionalAxisIsReadOnlyWhenTheDeviceHasIt) {
    for (int present = Mivo::MIVO_JOYSTICK_AXIS_Z; present < Mivo::MIVO_JOYSTICK_AXIS_COUNT;
         ++present) {
        SCOPED_TRACE(present);
        JoystickService::install(&service);  // a fresh capability query for the new device
        service.devices[2] = sixAxes();
        for (int axis = Mivo::MIVO_JOYSTICK_AXIS_Z; axis < Mivo::MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
            // The raw positions of all six axes stay filled in, so an axis wrongly read despite
            // its missing capability would give a number instead of notAvailable.
            service.devices[2].caps.axes[axis].present = axis == present;
        }
        State state = readState(2);
        EXPECT_FLOAT_EQ(state.axes[0], sixAxesValue(0));
        EXPECT_FLOAT_EQ(state.axes[1], sixAxesValue(1));
        for (int axis = Mivo::MIVO_JOYSTICK_AXIS_Z; axis < Mivo::MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
            float expected = axis == present ? sixAxesValue(axis) : notAvailable;
            EXPECT_FLOAT_EQ(state.axes[axis], expected) << "axis " << axis;
        }
    }
}

TEST_F(JoystickTest, NullOutputsAreLeftOutOfOneReading) {
    service.devices[4] = sixAxes();
    int buttons = 0;
    float y = 0.0f;
    float v = 0.0f;
    // The pointers after the buttons are in the order X, Y, Z, R, U, V, so this asks for the
    // buttons, Y and V.
    Joystick::getState(4, &buttons, nullptr, &y, nullptr, nullptr, nullptr, &v);
    EXPECT_EQ(buttons, 0x21);
    EXPECT_FLOAT_EQ(y, sixAxesValue(1));
    EXPECT_FLOAT_EQ(v, sixAxesValue(5));
    // Even with nothing to fill in, the call makes a reading: it is the second of the three
    // counted below, and getV makes the third.
    Joystick::getState(4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Joystick::getV(4);
    // Every call asks the system once; nothing is cached.
    EXPECT_EQ(service.position_queries[4], 3);
    EXPECT_EQ(service.capability_queries[4], 1);
}

TEST_F(JoystickTest, UnpluggedDeviceReadsAsNotAvailableAndComesBackWithoutNewCapabilityQuery) {
    service.devices[6] = stick(0, 99, 50, 50, 0x3);
    EXPECT_TRUE(Joystick::isConnected(6));
    service.devices[6].plugged = false;
    EXPECT_FALSE(Joystick::isConnected(6));
    expectNotAvailable(readState(6));
    service.devices[6].plugged = true;
    EXPECT_TRUE(Joystick::isConnected(6));
    EXPECT_EQ(Joystick::getButtons(6), 0x3);
    // The capabilities from the first reading are kept while the device is away; whether it is
    // connected is decided by the position query.
    EXPECT_EQ(service.capability_queries[6], 1);
}

TEST_F(JoystickTest, DeviceAbsentAtTheFirstReadingOfItsNumberIsNeverSeen) {
    // This first question finds no device, and that answer is kept for the number until a service
    // is installed again.
    EXPECT_FALSE(Joystick::isConnected(7));
    service.devices[7] = stick(0, 99, 50, 50, 0x1);
    EXPECT_FALSE(Joystick::isConnected(7));
    expectNotAvailable(readState(7));
    EXPECT_EQ(service.capability_queries[7], 1);
    // With no capabilities known, the position is not even asked for.
    EXPECT_EQ(service.position_queries[7], 0);
    // Another number is not affected.
    service.devices[8] = stick(0, 99, 50, 50, 0x1);
    EXPECT_TRUE(Joystick::isConnected(8));
}

TEST(JoystickService, InstallingAServiceAsksEveryNumberAfresh) {
    FakeJoystickService empty;
    FakeJoystickService full;
    full.devices[0] = stick(0, 99, 50, 50, 0);
    ServiceInstallation first(&empty);
    EXPECT_FALSE(Joystick::isConnected(0));
    {
        // The inner installation ends with the block, and its destructor installs the empty
        // service again.
        ServiceInstallation second(&full);
        EXPECT_TRUE(Joystick::isConnected(0));
    }
    EXPECT_FALSE(Joystick::isConnected(0));
    // Asked once after its own installation and once more after being put back; what was learned
    // before is not reused.
    EXPECT_EQ(empty.capability_queries[0], 2);
    EXPECT_EQ(full.capability_queries[0], 1);
}

// The conversions of the Linux service, from what the kernel reports.

using Mivo::Evdev::DeviceBits;

// Builds the bit sets the kernel would report for a device from lists of codes: event types such
// as EV_KEY, axes such as ABS_X, and keys or buttons.
DeviceBits deviceBits(std::vector<unsigned int> events, std::vector<unsigned int> axes,
                      std::vector<unsigned int> keys) {
    DeviceBits bits;
    for (unsigned int code : events) {
        Mivo::Evdev::setBit(bits.events, code);
    }
    for (unsigned int code : axes) {
        Mivo::Evdev::setBit(bits.axes, code);
    }
    for (unsigned int code : keys) {
        Mivo::Evdev::setBit(bits.keys, code);
    }
    return bits;
}

Mivo::Evdev::Bits<KEY_CNT> keyBits(std::vector<unsigned int> codes) {
    return deviceBits({}, {}, codes).keys;
}

TEST(EvdevJoystickService, TakesOnlyDevicesWithXAndYAndJoystickOrGamepadButtons) {
    struct Case {
        const char* what;
        DeviceBits bits;
        bool joystick;
    };
    // The rejected devices each miss one part of the rule: the touchpad has X and Y but only mouse
    // and touch buttons, the accelerometer has no buttons, the wheel has no Y. The last one lists
    // axes without EV_ABS among its event types, so they do not count.
    const Case cases[] = {
        {"gamepad", deviceBits({EV_KEY, EV_ABS}, {ABS_X, ABS_Y, ABS_RX, ABS_RY}, {BTN_SOUTH}),
         true},
        {"flight stick", deviceBits({EV_KEY, EV_ABS}, {ABS_X, ABS_Y, ABS_RZ}, {BTN_TRIGGER}), true},
        {"last gamepad button", deviceBits({EV_KEY, EV_ABS}, {ABS_X, ABS_Y}, {BTN_THUMBR}), true},
        {"touchpad",
         deviceBits({EV_KEY, EV_ABS}, {ABS_X, ABS_Y}, {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER}),
         false},
        {"keyboard", deviceBits({EV_KEY}, {}, {KEY_A, KEY_ESC}), false},
        {"mouse", deviceBits({EV_KEY, EV_REL}, {}, {BTN_LEFT, BTN_RIGHT}), false},
        {"accelerometer", deviceBits({EV_ABS}, {ABS_X, ABS_Y, ABS_Z}, {}), false},
        {"wheel without Y", deviceBits({EV_KEY, EV_ABS}, {ABS_X}, {BTN_TRIGGER}), false},
        {"axes not reported", deviceBits({EV_KEY}, {ABS_X, ABS_Y}, {BTN_TRIGGER}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mivo::Evdev::isJoystick(c.bits), c.joystick) << c.what;
    }
}

TEST(EvdevJoystickService, ButtonsAreNumberedInCodeOrderOfWhatTheDeviceHas) {
    struct Case {
        std::vector<unsigned int> has;
        std::vector<unsigned int> pressed;
        std::uint32_t mask;
    };
    const std::vector<unsigned int> pad = {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_START};
    // The codes from BTN_JOYSTICK up to, but not including, BTN_DIGI are 32 in number, which just
    // fills the mask.
    std::vector<unsigned int> all;
    for (unsigned int code = BTN_JOYSTICK; code < BTN_DIGI; ++code) {
        all.push_back(code);
    }
    // A button's bit is its place among the codes the device has, not its distance from the first
    // code. BTN_NORTH is third on the pad and gives 0x4, BTN_START is fifth, so together with
    // BTN_SOUTH it gives 0x11. With all 32 present, the last one is bit 31.
    const Case cases[] = {
        {pad, {}, 0x0},
        {pad, {BTN_SOUTH}, 0x1},
        {pad, {BTN_NORTH}, 0x4},
        {pad, {BTN_START, BTN_SOUTH}, 0x11},
        // Held keys the device does not count as its buttons are not buttons.
        {pad, {KEY_A, BTN_LEFT, BTN_TL}, 0x0},
        {{BTN_TRIGGER, BTN_THUMB, BTN_SOUTH}, {BTN_SOUTH}, 0x4},
        {all, {BTN_TRIGGER}, 0x1},
        {all, {BTN_THUMBR}, 0x1u << (BTN_THUMBR - BTN_JOYSTICK)},
        {all, {BTN_DIGI - 1}, 0x80000000u},
    };
    for (const Case& c : cases) {
        std::vector<unsigned int> codes = Mivo::Evdev::buttonCodes(keyBits(c.has));
        EXPECT_EQ(Mivo::Evdev::buttonMask(codes, keyBits(c.pressed)), c.mask)
            << "first held " << (c.pressed.empty() ? 0 : c.pressed[0]);
    }
}

TEST(EvdevJoystickService, SignedKernelRangesReadLikeTheirUnsignedCounterparts) {
    struct Case {
        std::int32_t min, max, value;
        double expected, tolerance;
    };
    // The distance from the minimum is what counts: 0 in -32768..32767 is 32768 of 65536 steps and
    // reads 0.0, and 511 in -512..511 is 2 * 1023 / 1024 - 1 = 0.998046875. Taking that distance
    // must not overflow for the range from INT32_MIN to INT32_MAX.
    const Case cases[] = {
        {-32768, 32767, -32768, -1.0, 0.0},
        {-32768, 32767, 0, 0.0, 0.0},
        {-32768, 32767, 32767, 0.99997, 0.00001},
        {-32768, 32767, -1, -0.0000305, 0.000001},
        {0, 255, 128, 0.0, 0.0},
        {0, 255, 129, 0.0078125, 0.0},
        {-512, 511, 511, 0.998046875, 0.0},
        {INT32_MIN, INT32_MAX, INT32_MIN, -1.0, 0.0},
        {INT32_MIN, INT32_MAX, 0, 0.0, 0.0},
        {INT32_MIN, INT32_MAX, INT32_MAX, 1.0, 0.0000001},
        // Values beyond the declared range are held at its ends.
        {-512, 511, 600, 0.998046875, 0.0},
        {-100, 99, -150, -1.0, 0.0},
        // A range whose maximum is below its minimum has only the minimum.
        {10, 5, 7, -1.0, 0.0},
    };
    FakeJoystickService service;
    ServiceInstallation installation(&service);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.value);
        input_absinfo info{};
        info.minimum = c.min;
        info.maximum = c.max;
        info.value = c.value;
        // Installing again drops the range learned in the previous pass; otherwise every case
        // would be scaled with the first one's range.
        JoystickService::install(&service);
        // Gives a plugged device whose X range and value are replaced below by the converted ones.
        // Range and value are converted by separate functions, which must shift by the same amount
        // for the results to fit.
        service.devices[0] = stick(0, 0, 0, 0, 0);
        service.devices[0].caps.axes[Mivo::MIVO_JOYSTICK_AXIS_X] = Mivo::Evdev::toRange(info);
        service.devices[0].position.axes[Mivo::MIVO_JOYSTICK_AXIS_X] =
            Mivo::Evdev::toRawValue(info);
        float x = Joystick::getX(0);
        EXPECT_NEAR(x, c.expected, c.tolerance);
        EXPECT_GE(x, -1.0f);
        EXPECT_LT(x, 1.0f);
    }
}

// Installs the service just for this check, so the one in place before is back when it returns.
void expectNoDeviceAnywhere(JoystickService& service) {
    ServiceInstallation installation(&service);
    for (unsigned int id = 0; id < Joystick::maxJoysticks; ++id) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(Joystick::isConnected(id));
        expectNotAvailable(readState(id));
    }
}

TEST(EvdevJoystickService, MissingOrEmptyDeviceDirectoryMeansNoDevices) {
    Mivo::Testing::TempDir empty;
    ASSERT_FALSE(empty.path().empty());
    // Started before the services are made, so that messages from their construction are caught as
    // well as those from reading. A directory that is empty or missing is a normal state and must
    // log nothing.
    LogCapture log;
    Mivo::EvdevJoystickService in_empty(empty.path().string());
    expectNoDeviceAnywhere(in_empty);
    Mivo::EvdevJoystickService in_missing((empty.path() / "missing").string());
    expectNoDeviceAnywhere(in_missing);
    EXPECT_TRUE(log.messages().empty());
}

TEST(EvdevJoystickService, FilesThatAreNotEvdevDevicesAreSkippedWithoutBlocking) {
    Mivo::Testing::TempDir directory;
    ASSERT_FALSE(directory.path().empty());
    // The name fits, but the content is a plain file: the name alone must not make it a device.
    std::ofstream(directory.path() / "event0") << "not a device";
    // Opening a pipe for reading waits for a writer unless it is opened without blocking.
    ASSERT_EQ(mkfifo((directory.path() / "event1").c_str(), 0600), 0);
    std::ofstream(directory.path() / "event2") << "unreadable";
    // Without any permissions an ordinary user cannot open the file. Root still can, and then it
    // is one more plain file that is not a device; the expected result is the same.
    chmod((directory.path() / "event2").c_str(), 0);
    std::filesystem::create_directory(directory.path() / "event3");
    // The last two entries test the names: one has no number after "event", the other a different
    // prefix.
    std::ofstream(directory.path() / "event") << "no number";
    std::ofstream(directory.path() / "js0") << "another kind";
    LogCapture log;
    Mivo::EvdevJoystickService service(directory.path().string());
    expectNoDeviceAnywhere(service);
    EXPECT_TRUE(log.messages().empty());
}

TEST(EvdevJoystickService, SystemServiceReadsWhatThisMachineHasWithoutComplaint) {
    bool has_devices = false;
    std::error_code error;
    // With the error code given, a missing /dev/input makes the loop run zero times instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
        has_devices = has_devices || entry.path().filename().string().starts_with("event");
    }
    LogCapture log;
    // No fake and no prepared directory: with null installed, the readings come from the machine's
    // own devices.
    ServiceInstallation installation(nullptr);
    for (unsigned int id = 0; id < Joystick::maxJoysticks; ++id) {
        SCOPED_TRACE(id);
        State state = readState(id);
        // What is plugged in here is unknown, so only the rules are checked: a number without an X
        // value must have nothing else either, and one with an X value must keep it in range.
        if (!has_devices || state.axes[0] == notAvailable) {
            expectNotAvailable(state);
            continue;
        }
        EXPECT_GE(state.axes[0], -1.0f);
        EXPECT_LT(state.axes[0], 1.0f);
    }
    EXPECT_TRUE(log.messages().empty());
}

// Waits for the system, in steps: up to five seconds in all.
constexpr int waitSteps = 100;
constexpr unsigned int waitStepMs = 50;

/// A gamepad made by the kernel's uinput module: X and Y over -32768..32767, RZ over 0..255
/// and two buttons. ok() is false where uinput is missing or may not be written.
class VirtualGamepad {
public:
    // A failed open leaves a negative descriptor, which ok() reports; the test is then skipped.
    VirtualGamepad() : fd_(open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~VirtualGamepad() {
        // The device is removed through the descriptor, so this comes before closing it.
        unplug();
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would close the same descriptor twice and destroy the device under the other object.
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    bool ok() const { return fd_ >= 0; }

    /// Creates the device and returns its node, or an empty path when none appears.
    std::filesystem::path plugIn() {
        // uinput accepts the description only before the device is created. It is declared anew on
        // every call, because unplug discards it along with the device and the test plugs in twice
        // on one descriptor.
        if (!declare() || ioctl(fd_, UI_DEV_CREATE) < 0) {
            return {};
        }
        // Set before waiting for the node: the kernel's device exists by now and has to be
        // destroyed even if no node turns up.
        created_ = true;
        return waitForNode();
    }

    void unplug() {
        // The flag makes a second call harmless, such as the destructor's after the test has
        // already unplugged.
        if (created_) {
            ioctl(fd_, UI_DEV_DESTROY);
            created_ = false;
        }
    }

    // Writes one event; a partial write counts as failure. Values that belong together are
    // followed by an EV_SYN event with SYN_REPORT, which ends the report.
    bool send(unsigned short type, unsigned short code, int value) {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        return write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }

private:
    bool declare() {
        // Event types are enabled first, then the codes within them. The chain stops at the first
        // request that fails, and the setup below is then not sent.
        bool declared =
            ioctl(fd_, UI_SET_EVBIT, EV_KEY) >= 0 && ioctl(fd_, UI_SET_EVBIT, EV_ABS) >= 0 &&
            ioctl(fd_, UI_SET_KEYBIT, BTN_SOUTH) >= 0 && ioctl(fd_, UI_SET_KEYBIT, BTN_EAST) >= 0 &&
            setUpAxis(ABS_X, -32768, 32767) && setUpAxis(ABS_Y, -32768, 32767) &&
            setUpAxis(ABS_RZ, 0, 255);
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        setup.id.vendor = 0x1234;
        setup.id.product = 0x5678;
        // The process number tells the devices of two runs at the same time apart.
        std::snprintf(setup.name, sizeof setup.name, "ravoved test gamepad %d", getpid());
        return declared && ioctl(fd_, UI_DEV_SETUP, &setup) >= 0;
    }

    bool setUpAxis(unsigned short code, int minimum, int maximum) {
        // The other fields stay zero. Without a fuzz value the kernel does not smooth the axis, so
        // the values arrive as they were sent.
        uinput_abs_setup axis{};
        axis.code = code;
        axis.absinfo.minimum = minimum;
        axis.absinfo.maximum = maximum;
        return ioctl(fd_, UI_SET_ABSBIT, code) >= 0 && ioctl(fd_, UI_ABS_SETUP, &axis) >= 0;
    }

    /// The device's event node, once the system has made it and it can be opened.
    std::filesystem::path waitForNode() {
        char name[64] = {};
        // Asks the kernel for the name of the new device's directory in sysfs. The event node's
        // name is found inside it: if it contains event7, the node is /dev/input/event7.
        if (ioctl(fd_, UI_GET_SYSNAME(sizeof name), name) < 0) {
            return {};
        }
        std::filesystem::path device = std::filesystem::path("/sys/class/input") / name;
        for (int step = 0; step < waitSteps; ++step) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(device, error)) {
                std::string file = entry.path().filename().string();
                std::filesystem::path node = std::filesystem::path("/dev/input") / file;
                // The node can exist before the system has set its permissions, so it counts only
                // once it is readable. Until then, or while the directory is missing, the loop
                // tries again after a pause.
                if (file.starts_with("event") && access(node.c_str(), R_OK) == 0) {
                    return node;
                }
            }
            Mivo::Thread::sleep(waitStepMs);
        }
        return {};
    }

    int fd_;
    bool created_ = false;
};

TEST(EvdevJoystickService, ReadsARealDeviceAndKeepsItsNumberAcrossUnplugging) {
    VirtualGamepad gamepad;
    if (!gamepad.ok()) {
        GTEST_SKIP() << "no writable /dev/uinput";
    }
    std::filesystem::path node = gamepad.plugIn();
    // A machine without the means to make a device skips the test instead of failing it.
    if (node.empty()) {
        GTEST_SKIP() << "uinput made no readable event node";
    }
    // Sent before the service exists, so the service has to fetch the device's present state; it
    // cannot rely on seeing these events arrive.
    ASSERT_TRUE(gamepad.send(EV_ABS, ABS_X, 16384) && gamepad.send(EV_ABS, ABS_Y, -32768) &&
                gamepad.send(EV_ABS, ABS_RZ, 255) && gamepad.send(EV_KEY, BTN_EAST, 1) &&
                gamepad.send(EV_SYN, SYN_REPORT, 0));
    // Only the test's device is in sight, whatever else this machine has plugged in.
    Mivo::Testing::TempDir directory;
    ASSERT_FALSE(directory.path().empty());
    std::filesystem::create_symlink(node, directory.path() / "event0");
    Mivo::EvdevJoystickService service(directory.path().string());
    ServiceInstallation installation(&service);

    State state = readState(0);
    // BTN_EAST is the second of the two declared buttons, so it is bit 1.
    EXPECT_EQ(state.buttons, 0x2);
    // 16384 is 49152 steps above the minimum: 2 * 49152 / 65536 - 1 = 0.5.
    EXPECT_EQ(state.axes[Mivo::MIVO_JOYSTICK_AXIS_X], 0.5f);
    EXPECT_EQ(state.axes[Mivo::MIVO_JOYSTICK_AXIS_Y], -1.0f);
    EXPECT_EQ(state.axes[Mivo::MIVO_JOYSTICK_AXIS_Z], notAvailable);
    EXPECT_EQ(state.axes[Mivo::MIVO_JOYSTICK_AXIS_R], notAvailable);
    EXPECT_EQ(state.axes[Mivo::MIVO_JOYSTICK_AXIS_U], notAvailable);
    // The ABS_RZ axis comes out as V, while Z, R and U have nothing behind them. 255 in 0..255
    // gives 510 / 256 - 1.
    EXPECT_EQ(state.axes[Mivo::MIVO_JOYSTICK_AXIS_V], 0.9921875f);
    EXPECT_FALSE(Joystick::isConnected(1));

    gamepad.unplug();
    // The loss must show at the very next question, without a wait.
    EXPECT_FALSE(Joystick::isConnected(0));

    node = gamepad.plugIn();
    ASSERT_FALSE(node.empty());
    // 16384 steps above the minimum: 2 * 16384 / 65536 - 1 = -0.5, a value that differs from the
    // first one, so a stale reading would be noticed.
    ASSERT_TRUE(gamepad.send(EV_ABS, ABS_X, -16384) && gamepad.send(EV_SYN, SYN_REPORT, 0));
    // The new node may have another name, so the link is made again. The old link still takes up
    // the name even if its target is gone, and creating a link over it would fail.
    std::filesystem::remove(directory.path() / "event0");
    std::filesystem::create_symlink(node, directory.path() / "event0");
    // The service looks for a device coming back at most once a rescan interval.
    bool back = false;
    // Ends as soon as the device is seen again, or after waitSteps tries. The number must be 0 as
    // before, although the kernel's device is a new one.
    for (int step = 0; step < waitSteps && !back; ++step) {
        Mivo::Thread::sleep(waitStepMs);
        back = Joystick::isConnected(0);
    }
    ASSERT_TRUE(back);
    EXPECT_EQ(Joystick::getX(0), -0.5f);
}

}  // namespace
