#pragma once

#include <ravoved/foundation/export.h>

namespace Mivo {

/// Where and how a sound source or a sound stream sounds: the values it stores and hands to the
/// channel it holds, the same way for both. Used inside SoundSource and SoundStream.
class MIVO_API SourceProperties {
public:
    /// Each setter stores the value (gain, pitch and roll-off below 0.0 as 0.0) and hands it at
    /// once to the channel, when one is given (not null).
    ///@{
    void setRelativeToListener(bool relative, const unsigned int* channel);
    void setPosition(float x, float y, float z, const unsigned int* channel);
    void setVelocity(float x, float y, float z, const unsigned int* channel);
    void setGain(float gain, const unsigned int* channel);
    void setPitch(float pitch, const unsigned int* channel);
    void setRollOff(float rollOff, const unsigned int* channel);
    ///@}

    /// The stored values.
    ///@{
    bool isRelativeToListener() const { return relative_to_listener_; }
    void getPosition(float* x, float* y, float* z) const;  ///< null pointers are skipped
    void getVelocity(float* x, float* y, float* z) const;  ///< null pointers are skipped
    float getGain() const { return gain_; }
    float getPitch() const { return pitch_; }
    float getRollOff() const { return roll_off_; }
    ///@}

    /// Hands every value and the looping flag to the channel, as a start does; the caller holds
    /// the OpenAL lock.
    void applyTo(unsigned int channel, bool looping) const;

private:
    float position_[3] = {0.0f, 0.0f, 0.0f};
    float velocity_[3] = {0.0f, 0.0f, 0.0f};
    float gain_ = 1.0f;
    float pitch_ = 1.0f;
    float roll_off_ = 1.0f;
    bool relative_to_listener_ = false;
};

}  // namespace Mivo
