#include <ravoved/sfx/sourceproperties.h>

#include <AL/al.h>

#include "sfx/openallock.h"

namespace Mivo {

namespace {

float notNegative(float value) {
    return value < 0.0f ? 0.0f : value;
}

void store(float (&values)[3], float x, float y, float z) {
    values[0] = x;
    values[1] = y;
    values[2] = z;
}

void copyOut(const float (&values)[3], float* x, float* y, float* z) {
    float* targets[] = {x, y, z};
    for (int index = 0; index < 3; ++index) {
        if (targets[index] != nullptr) {
            *targets[index] = values[index];
        }
    }
}

void apply(const unsigned int* channel, ALenum parameter, float value) {
    if (channel != nullptr) {
        OpenAlLock lock;
        alSourcef(*channel, parameter, value);
    }
}

void apply(const unsigned int* channel, ALenum parameter, const float* values) {
    if (channel != nullptr) {
        OpenAlLock lock;
        alSourcefv(*channel, parameter, values);
    }
}

}  // namespace

void SourceProperties::setRelativeToListener(bool relative, const unsigned int* channel) {
    relative_to_listener_ = relative;
    if (channel != nullptr) {
        OpenAlLock lock;
        alSourcei(*channel, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    }
}

void SourceProperties::setPosition(float x, float y, float z, const unsigned int* channel) {
    store(position_, x, y, z);
    apply(channel, AL_POSITION, position_);
}

void SourceProperties::setVelocity(float x, float y, float z, const unsigned int* channel) {
    store(velocity_, x, y, z);
    apply(channel, AL_VELOCITY, velocity_);
}

void SourceProperties::setGain(float gain, const unsigned int* channel) {
    gain_ = notNegative(gain);
    apply(channel, AL_GAIN, gain_);
}

void SourceProperties::setPitch(float pitch, const unsigned int* channel) {
    pitch_ = notNegative(pitch);
    apply(channel, AL_PITCH, pitch_);
}

void SourceProperties::setRollOff(float rollOff, const unsigned int* channel) {
    roll_off_ = notNegative(rollOff);
    apply(channel, AL_ROLLOFF_FACTOR, roll_off_);
}

void SourceProperties::getPosition(float* x, float* y, float* z) const {
    copyOut(position_, x, y, z);
}

void SourceProperties::getVelocity(float* x, float* y, float* z) const {
    copyOut(velocity_, x, y, z);
}

void SourceProperties::applyTo(unsigned int channel, bool looping) const {
    alSourcef(channel, AL_PITCH, pitch_);
    alSourcef(channel, AL_GAIN, gain_);
    alSourcef(channel, AL_ROLLOFF_FACTOR, roll_off_);
    alSourcefv(channel, AL_POSITION, position_);
    alSourcefv(channel, AL_VELOCITY, velocity_);
    alSourcei(channel, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcei(channel, AL_SOURCE_RELATIVE, relative_to_listener_ ? AL_TRUE : AL_FALSE);
}

}  // namespace Mivo
