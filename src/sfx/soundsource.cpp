#include <ravoved/sfx/soundsource.h>

#include <algorithm>
#include <mutex>

#include <AL/al.h>

#include <ravoved/sfx/sfxdevice.h>

#include "foundation/logline.h"
#include "sfx/sourceproperties.h"

namespace Mivo {

SoundSource::SoundSource() = default;

SoundSource::~SoundSource() {
    releaseChannel();
}

bool SoundSource::acquireChannel() {
    has_channel_ = SfxDevice::getInstance()->acquireChannel(channel_);
    return has_channel_;
}

void SoundSource::releaseChannel() {
    if (has_channel_) {
        SfxDevice::getInstance()->releaseChannel(channel_);
    }
    has_channel_ = false;
    state_ = stateStopped;
}

// Test and release under the source's own lock, so that a play() in between cannot have its new
// sound stopped or its channel taken away.
bool SoundSource::releaseChannelIfStopped() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || refreshState() != stateStopped) {
        return false;
    }
    releaseChannel();
    return true;
}

bool SoundSource::setSoundBuffer(unsigned int handle) {
    const std::uint64_t serial = SfxDevice::getInstance()->soundBufferSerial(handle);
    if (serial == 0) {
        return false;
    }
    std::lock_guard<Mutex> guard(mutex_);
    sound_buffer_ = handle;
    sound_buffer_serial_ = serial;
    return true;
}

void SoundSource::play() {
    start(false);
}

void SoundSource::playLooped() {
    start(true);
}

void SoundSource::start(bool looping) {
    std::lock_guard<Mutex> guard(mutex_);
    if (state_ == statePlaying) {
        return;
    }
    if (state_ == statePaused) {
        resume();
        return;
    }
    startFromBeginning(looping);
}

void SoundSource::resume() {
    alGetError();
    alSourcePlay(channel_);
    if (alGetError() != AL_NO_ERROR) {
        logLine("SoundSource:: couldn't unpause SoundSource at ", this,
                " because alSourcePlay returned an error\n");
        return;
    }
    state_ = statePlaying;
    logLine("SoundSource:: unpaused SoundSource at ", this, " \n");
}

void SoundSource::startFromBeginning(bool looping) {
    // A destroyed buffer's name may already belong to a newer one: that is not ours to play.
    const std::uint64_t serial = SfxDevice::getInstance()->soundBufferSerial(sound_buffer_);
    if (serial == 0 || serial != sound_buffer_serial_) {
        logLine("SoundSource:: couldn't play SoundSource at ", this,
                " because assigned SoundBuffer does not exist\n");
        return;
    }
    // A source whose sound ended before an update pass took its channel back starts on it again.
    if (!has_channel_ && !acquireChannel()) {
        logLine("SoundSource:: couldn't play SoundSource at ", this,
                " because no channel could be acquired\n");
        return;
    }
    alGetError();
    applyStartProperties(looping);
    alSourcePlay(channel_);
    if (alGetError() != AL_NO_ERROR) {
        logLine("SoundSource:: couldn't play SoundSource at ", this,
                " because alSourcePlay returned an error\n");
    }
    state_ = statePlaying;
}

void SoundSource::applyStartProperties(bool looping) {
    alSourcei(channel_, AL_BUFFER, static_cast<ALint>(sound_buffer_));
    alSourcef(channel_, AL_PITCH, pitch_);
    alSourcef(channel_, AL_GAIN, gain_);
    alSourcef(channel_, AL_ROLLOFF_FACTOR, roll_off_);
    alSourcefv(channel_, AL_POSITION, position_);
    alSourcefv(channel_, AL_VELOCITY, velocity_);
    alSourcei(channel_, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcei(channel_, AL_SOURCE_RELATIVE, relative_to_listener_ ? AL_TRUE : AL_FALSE);
}

void SoundSource::pause() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || state_ != statePlaying) {
        return;
    }
    alSourcePause(channel_);
    state_ = statePaused;
    logLine("SoundSource:: paused SoundSource at ", this, " \n");
}

void SoundSource::stop() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || state_ == stateStopped) {
        return;
    }
    releaseChannel();
    logLine("SoundSource:: stopped SoundSource at ", this, " \n");
}

// Reads the channel's state into state_; the caller holds mutex_ and a channel.
int SoundSource::refreshState() {
    ALint state = 0;
    alGetSourcei(channel_, AL_SOURCE_STATE, &state);
    state_ = state == AL_PLAYING ? statePlaying : state == AL_PAUSED ? statePaused : stateStopped;
    return state_;
}

bool SoundSource::isPlaying() {
    std::lock_guard<Mutex> guard(mutex_);
    return has_channel_ && refreshState() == statePlaying;
}

bool SoundSource::isPaused() {
    std::lock_guard<Mutex> guard(mutex_);
    return has_channel_ && refreshState() == statePaused;
}

bool SoundSource::isStopped() {
    std::lock_guard<Mutex> guard(mutex_);
    return has_channel_ && refreshState() == stateStopped;
}

// The setters store and apply under one lock, so a value never reaches a channel that has been
// given back (and perhaps taken by another holder) in between.
void SoundSource::setRelativeToListener(bool relative) {
    std::lock_guard<Mutex> guard(mutex_);
    relative_to_listener_ = relative;
    if (has_channel_) {
        alSourcei(channel_, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    }
}

bool SoundSource::isRelativeToListener() {
    return relative_to_listener_;
}

void SoundSource::setPosition(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    position_[0] = x;
    position_[1] = y;
    position_[2] = z;
    applyToChannel(has_channel_, channel_, AL_POSITION, position_);
}

void SoundSource::getPosition(float* x, float* y, float* z) {
    copyOut(position_, x, y, z);
}

void SoundSource::setVelocity(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    velocity_[0] = x;
    velocity_[1] = y;
    velocity_[2] = z;
    applyToChannel(has_channel_, channel_, AL_VELOCITY, velocity_);
}

void SoundSource::getVelocity(float* x, float* y, float* z) {
    copyOut(velocity_, x, y, z);
}

void SoundSource::setGain(float gain) {
    std::lock_guard<Mutex> guard(mutex_);
    gain_ = notNegative(gain);
    applyToChannel(has_channel_, channel_, AL_GAIN, gain_);
}

float SoundSource::getGain() {
    return gain_;
}

void SoundSource::setPitch(float pitch) {
    std::lock_guard<Mutex> guard(mutex_);
    pitch_ = notNegative(pitch);
    applyToChannel(has_channel_, channel_, AL_PITCH, pitch_);
}

float SoundSource::getPitch() {
    return pitch_;
}

void SoundSource::setRollOff(float rollOff) {
    std::lock_guard<Mutex> guard(mutex_);
    roll_off_ = notNegative(rollOff);
    applyToChannel(has_channel_, channel_, AL_ROLLOFF_FACTOR, roll_off_);
}

float SoundSource::getRollOff() {
    return roll_off_;
}

}  // namespace Mivo
