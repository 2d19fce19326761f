/*
 * Plays one sound buffer on a channel borrowed from SfxDevice. setSoundBuffer() stores the handle
 * with its serial, and play() or playLooped() resumes a paused sound or starts from the beginning,
 * which is when a channel is taken. The channel goes back through stop(), the device's update pass
 * or the destructor. mutex_ is held while the device's buffer and channel locks are taken, so the
 * device must not call into a source while holding either of those.
 */
#include <ravoved/sfx/soundsource.h>

#include <algorithm>
#include <mutex>

#include <AL/al.h>

#include <ravoved/sfx/sfxdevice.h>

#include "foundation/logline.h"
#include "sfx/openallock.h"

namespace Mivo {

SoundSource::SoundSource() = default;

// Also ends a sound that is still playing. mutex_ isn't taken, so no other thread may be using the
// source any more.
SoundSource::~SoundSource() {
    releaseChannel();
}

// channel_ means something only while has_channel_ is true; a failed request leaves the old name
// in it.
bool SoundSource::acquireChannel() {
    has_channel_ = SfxDevice::getInstance()->acquireChannel(channel_);
    return has_channel_;
}

// Doesn't lock mutex_ itself, because stop() and releaseChannelIfStopped() call it with the lock
// held. A second call finds has_channel_ false and returns nothing to the pool, so a channel that
// has a new holder by then is left alone.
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
    // has_channel_ is tested first, since channel_ may otherwise belong to another sound. A paused
    // source isn't stopped and keeps its channel.
    if (!has_channel_ || refreshState() != stateStopped) {
        return false;
    }
    releaseChannel();
    return true;
}

// Takes effect at the next start from the beginning; a sound that is playing or paused goes on
// with the old buffer. If the handle is unknown, the earlier buffer stays set.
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
    // A paused sound keeps the loop mode it was started with; looping counts only for a new start.
    if (state_ == statePaused) {
        resume();
        return;
    }
    startFromBeginning(looping);
}

// Continues where the sound was paused. After an error state_ stays paused, so a later play()
// tries again.
void SoundSource::resume() {
    if (!openAlSucceeds([&] { alSourcePlay(channel_); })) {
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
    // If handle 5 was set with serial 8 and the name 5 now belongs to serial 9, the handles match
    // but the serials don't, and nothing is played.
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
    // One locked run: the buffer is attached and the properties are set before the sound starts,
    // so none of it is heard with a former holder's settings, and one error check covers all of
    // the calls.
    const bool played = openAlSucceeds([&] {
        alSourcei(channel_, AL_BUFFER, static_cast<ALint>(sound_buffer_));
        properties_.applyTo(channel_, looping);
        alSourcePlay(channel_);
    });
    if (!played) {
        logLine("SoundSource:: couldn't play SoundSource at ", this,
                " because alSourcePlay returned an error\n");
    }
    state_ = statePlaying;
}

// The channel stays with the source during the pause, so the sound can go on from the same place,
// but it is also missing from the pool.
void SoundSource::pause() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || state_ != statePlaying) {
        return;
    }
    {
        OpenAlLock lock;
        alSourcePause(channel_);
    }
    state_ = statePaused;
    logLine("SoundSource:: paused SoundSource at ", this, " \n");
}

// Gives the channel back at once, without waiting for an update pass; the next play() starts from
// the beginning.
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
    const ALint state = sourceInteger(channel_, AL_SOURCE_STATE);
    // A source that has never played reports AL_INITIAL, which counts as stopped here.
    state_ = state == AL_PLAYING ? statePlaying : state == AL_PAUSED ? statePaused : stateStopped;
    return state_;
}

// Asks OpenAL each time, because a sound that runs out doesn't change state_ by itself. Without a
// channel there is nothing to ask and the answer is false; the two queries below follow the same
// rule.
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
    properties_.setRelativeToListener(relative, heldChannel());
}

bool SoundSource::isRelativeToListener() {
    // The getters answer from the stored properties, so they need no channel.
    return properties_.isRelativeToListener();
}

void SoundSource::setPosition(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setPosition(x, y, z, heldChannel());
}

void SoundSource::getPosition(float* x, float* y, float* z) {
    properties_.getPosition(x, y, z);
}

void SoundSource::setVelocity(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setVelocity(x, y, z, heldChannel());
}

void SoundSource::getVelocity(float* x, float* y, float* z) {
    properties_.getVelocity(x, y, z);
}

// Set before play(), the value waits in properties_ until startFromBeginning() applies it to the
// channel; playSoundBuffer() relies on this for all its settings.
void SoundSource::setGain(float gain) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setGain(gain, heldChannel());
}

float SoundSource::getGain() {
    return properties_.getGain();
}

void SoundSource::setPitch(float pitch) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setPitch(pitch, heldChannel());
}

float SoundSource::getPitch() {
    return properties_.getPitch();
}

void SoundSource::setRollOff(float rollOff) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setRollOff(rollOff, heldChannel());
}

float SoundSource::getRollOff() {
    return properties_.getRollOff();
}

}  // namespace Mivo
