/*
 * Turns a joystick service's raw readings into floats from -1 to just below 1 and a button mask.
 * Member getters go through getState to lowLevelGetJoystick, which marks the outputs not
 * available, asks for the capabilities on first use, then reads and scales a position. The static
 * functions pick an entry of a shared table and use the same path. The capability records last
 * until another service is installed.
 */
#include <ravoved/input/joystick.h>

#include <cstdint>
#include <limits>

#include <ravoved/input/joystickservice.h>

#include "input/evdevjoystickservice.h"

namespace Mivo {

namespace {

/// What is known of one device number: its capabilities are asked for once only.
struct DeviceRecord {
    int tried;  ///< the capabilities have been asked for
    int valid;  ///< they were obtained
    JoystickService::Capabilities caps;
};

DeviceRecord joy[Joystick::maxJoysticks];
int inited = 0;  ///< joy has been cleared since the library loaded or a service was installed
JoystickService* installed_service = nullptr;  ///< null: the system's service

// Rounding to float can carry a value just below 1 up to 1 on ranges wider than a float's
// mantissa; a reading stays below 1 whatever the range.
constexpr float justBelowOne = 1.0f - std::numeric_limits<float>::epsilon() / 2.0f;

// Chosen anew at each call, so an installed service takes effect at the next read, and the
// system's one is not built here while another is installed.
JoystickService& currentService() {
    return installed_service != nullptr ? *installed_service : systemJoystickService();
}

void setNotAvailable(int* buttons, float* const axes[MIVO_JOYSTICK_AXIS_COUNT]) {
    *buttons = Joystick::buttonsNotAvailable;
    for (int axis = 0; axis < MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
        *axes[axis] = Joystick::axisNotAvailable;
    }
}

void clearRecordsOnce() {
    if (inited != 0) {
        return;
    }
    for (DeviceRecord& record : joy) {
        record = DeviceRecord{};
    }
    inited = 1;
}

void askCapabilitiesOnce(unsigned int id) {
    DeviceRecord& record = joy[id];
    if (record.tried != 0) {
        return;
    }
    // Set before the query, so a failure is remembered too: the number stays not available until
    // install() has the records cleared.
    record.tried = 1;
    if (currentService().queryCapabilities(id, record.caps)) {
        record.valid = 1;
    }
}

// The range counts its steps, so 0 to 255 divides by 256: 0 gives -1, 128 gives 0 and 255 gives
// 0.9921875. A range of a single value divides by 1, not 0. Doubles hold the full 32-bit range
// exactly, where adding 1 in 32 bits would wrap to 0.
float scaleAxis(std::uint32_t raw, const JoystickService::AxisRange& range) {
    double position = static_cast<double>(raw);
    double minimum = static_cast<double>(range.minimum);
    double maximum = static_cast<double>(range.maximum);
    double value = 2.0 * (position - minimum) / (maximum - minimum + 1.0) - 1.0;
    float scaled = static_cast<float>(value);
    return scaled < 1.0f ? scaled : justBelowOne;
}

// X and Y are scaled even when not marked present, since isConnected judges by X. Other absent
// axes keep axisNotAvailable.
bool axisExists(int axis, const JoystickService::Capabilities& caps) {
    return axis == MIVO_JOYSTICK_AXIS_X || axis == MIVO_JOYSTICK_AXIS_Y || caps.axes[axis].present;
}

void scaleAxes(const JoystickService::Position& position, const JoystickService::Capabilities& caps,
               float* const axes[MIVO_JOYSTICK_AXIS_COUNT]) {
    for (int axis = 0; axis < MIVO_JOYSTICK_AXIS_COUNT; ++axis) {
        if (axisExists(axis, caps)) {
            *axes[axis] = scaleAxis(position.axes[axis], caps.axes[axis]);
        }
    }
}

/// Reads device id into all seven outputs, none of which may be null.
void lowLevelGetJoystick(int id, int* buttons, float* x, float* y, float* z, float* r, float* u,
                         float* v) {
    float* const axes[MIVO_JOYSTICK_AXIS_COUNT] = {x, y, z, r, u, v};
    // Done before any check, so every early return below leaves all seven outputs written;
    // getState relies on this for its uninitialised scratch variables.
    setNotAvailable(buttons, axes);
    clearRecordsOnce();
    if (id < 0 || id >= static_cast<int>(Joystick::maxJoysticks)) {
        return;
    }
    unsigned int number = static_cast<unsigned int>(id);
    askCapabilitiesOnce(number);
    const DeviceRecord& record = joy[number];
    if (record.valid == 0) {
        return;
    }
    JoystickService::Position position;
    // Unlike a capability failure, this one is not remembered: the next call asks again, so a
    // device that comes back is read with the capabilities already recorded.
    if (!currentService().queryPosition(number, position)) {
        return;
    }
    scaleAxes(position, record.caps, axes);
    *buttons = static_cast<int>(position.buttons);
}

}  // namespace

// Returns the service replaced, null for the system's, so passing the result back restores it.
// Only the pointer is kept: the service must outlive its use here. Clearing the flag makes the
// next read drop records that came from the previous service.
JoystickService* JoystickService::install(JoystickService* service) {
    JoystickService* previous = installed_service;
    installed_service = service;
    inited = 0;
    return previous;
}

Joystick Joystick::joysticks_[Joystick::maxJoysticks + 1];

void Joystick::setID(unsigned int id) {
    id_ = id;
}

void Joystick::getState(int* buttons, float* x, float* y, float* z, float* r, float* u,
                        float* v) const {
    int scratch_buttons;
    float scratch_x, scratch_y, scratch_z, scratch_r, scratch_u, scratch_v;
    lowLevelGetJoystick(static_cast<int>(id_), buttons ? buttons : &scratch_buttons,
                        x ? x : &scratch_x, y ? y : &scratch_y, z ? z : &scratch_z,
                        r ? r : &scratch_r, u ? u : &scratch_u, v ? v : &scratch_v);
}

// An axis resting at its minimum scales to exactly -1 and still counts as connected. This relies
// on the service keeping X at or above its minimum, as a lower raw value would look like a missing
// device.
bool Joystick::isConnected() const {
    return getX() >= -1.0f;
}

int Joystick::getButtons() const {
    int buttons;
    getState(&buttons, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return buttons;
}

float Joystick::getX() const {
    float x;
    getState(nullptr, &x, nullptr, nullptr, nullptr, nullptr, nullptr);
    return x;
}

float Joystick::getY() const {
    float y;
    getState(nullptr, nullptr, &y, nullptr, nullptr, nullptr, nullptr);
    return y;
}

float Joystick::getZ() const {
    float z;
    getState(nullptr, nullptr, nullptr, &z, nullptr, nullptr, nullptr);
    return z;
}

float Joystick::getR() const {
    float r;
    getState(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr);
    return r;
}

float Joystick::getU() const {
    float u;
    getState(nullptr, nullptr, nullptr, nullptr, nullptr, &u, nullptr);
    return u;
}

float Joystick::getV() const {
    float v;
    getState(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &v);
    return v;
}

// The id is set again each time because setID may have changed the shared entry: after
// getInstance(2)->setID(5), another getInstance(2) reads device 2 again, and so does the pointer
// held earlier.
Joystick* Joystick::getInstance(unsigned int id) {
    if (id >= maxJoysticks) {
        return &joysticks_[noDevice];
    }
    joysticks_[id].setID(id);
    return &joysticks_[id];
}

// Ids out of range share the noDevice entry, whose id is also reset, so an earlier setID on it
// cannot lead these calls to a real device.
Joystick* Joystick::entryFor(unsigned int id) {
    unsigned int entry = id < maxJoysticks ? id : noDevice;
    joysticks_[entry].setID(entry);
    return &joysticks_[entry];
}

bool Joystick::isConnected(unsigned int id) {
    if (id >= maxJoysticks) {
        return false;
    }
    return entryFor(id)->isConnected();
}

void Joystick::getState(unsigned int id, int* buttons, float* x, float* y, float* z, float* r,
                        float* u, float* v) {
    entryFor(id)->getState(buttons, x, y, z, r, u, v);
}

// Each of these getters makes its own reading, so values from separate calls may belong to
// different moments; getState takes them all from one.
int Joystick::getButtons(unsigned int id) {
    return entryFor(id)->getButtons();
}
float Joystick::getX(unsigned int id) {
    return entryFor(id)->getX();
}
float Joystick::getY(unsigned int id) {
    return entryFor(id)->getY();
}
float Joystick::getZ(unsigned int id) {
    return entryFor(id)->getZ();
}
float Joystick::getR(unsigned int id) {
    return entryFor(id)->getR();
}
float Joystick::getU(unsigned int id) {
    return entryFor(id)->getU();
}
float Joystick::getV(unsigned int id) {
    return entryFor(id)->getV();
}

}  // namespace Mivo
