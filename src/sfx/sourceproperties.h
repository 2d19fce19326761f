#pragma once

#include <AL/al.h>

namespace Mivo {

// The source properties that sound sources and streams keep and pass on to the channel they
// hold: one place for the clamping, the copying out and the applying.

inline float notNegative(float value) {
    return value < 0.0f ? 0.0f : value;
}

// Writes the three values to the targets that are not null.
inline void copyOut(const float (&values)[3], float* x, float* y, float* z) {
    float* targets[] = {x, y, z};
    for (int index = 0; index < 3; ++index) {
        if (targets[index] != nullptr) {
            *targets[index] = values[index];
        }
    }
}

// A value reaches OpenAL only while a channel is held; otherwise it waits for the next play.
inline void applyToChannel(bool hasChannel, unsigned int channel, int parameter, float value) {
    if (hasChannel) {
        alSourcef(channel, parameter, value);
    }
}

inline void applyToChannel(bool hasChannel, unsigned int channel, int parameter,
                           const float* values) {
    if (hasChannel) {
        alSourcefv(channel, parameter, values);
    }
}

}  // namespace Mivo
