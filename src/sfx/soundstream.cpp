#include <ravoved/sfx/soundstream.h>

#include <mutex>

#include <AL/al.h>

#include <ravoved/decoders/decoder.h>
#include <ravoved/sfx/sfxdevice.h>

#include "foundation/logline.h"
#include "sfx/sourceproperties.h"

namespace Mivo {

SoundStream::SoundStream() : chunk_(std::make_unique<char[]>(chunkSize)) {
    alGenBuffers(bufferCount, buffers_);
}

SoundStream::~SoundStream() {
    decoder_.reset();
    if (has_channel_) {
        alSourceStop(channel_);
        unqueueBuffers();
        releaseChannel();
    }
    alDeleteBuffers(bufferCount, buffers_);
}

// Stops the source and closes the file; the caller holds mutex_ and a channel, which is kept.
void SoundStream::endStream() {
    alSourceStop(channel_);
    state_ = stateStopped;
    decoder_.reset();
    supply_ = Supply::flowing;
    unqueueBuffers();
}

bool SoundStream::setStreamedFile(const String& fileName) {
    stop();
    {
        std::lock_guard<Mutex> guard(mutex_);
        decoder_.reset();  // a file that was set but never played
        supply_ = Supply::flowing;
        decoder_.reset(Decoder::getDecoder(fileName.c_str()));
        if (!decoder_) {
            logLine("SoundStream:: couldn't set SoundStream at ", this, " to stream from file ",
                    fileName, " because no proper decoder could be found\n");
            return false;
        }
        if (!has_channel_ && !acquireChannel()) {
            logLine("SoundStream:: couldn't set SoundStream at ", this, " to stream from file ",
                    fileName, " because no channel could be acquired\n");
            decoder_.reset();
            unqueueBuffers();
            return false;
        }
        file_name_ = fileName;
        has_channel_ = true;
        state_ = stateStopped;
    }
    logLine("SoundStream:: set SoundStream at ", this, " to stream from file ", fileName, "\n");
    return true;
}

void SoundStream::play() {
    start(false);
}

void SoundStream::playLooped() {
    start(true);
}

void SoundStream::start(bool looping) {
    std::lock_guard<Mutex> guard(mutex_);
    if (state_ == statePlaying) {
        keepUp();  // a source that has run out ends the stream here, as the next pass would
    }
    if (!decoder_) {
        logLine("SoundStream:: couldn't play SoundStream at ", this,
                " because no proper decoder could be found\n");
        return;
    }
    if (!has_channel_) {
        logLine("SoundStream:: couldn't play SoundStream at ", this,
                " because SoundStream has no channel\n");
        return;
    }
    // Refilling a buffer that is still queued would fail and end the music.
    if (state_ == statePlaying) {
        return;
    }
    if (state_ == statePaused) {
        alSourcePlay(channel_);
        state_ = statePlaying;
        logLine("SoundStream:: started playing SoundStream at ", this, "\n");
        return;
    }
    looping_ = looping;
    startFromFile();
}

void SoundStream::startFromFile() {
    if (!streamToBuffer(buffers_[0])) {
        if (decoder_) {
            finishStream();  // the file holds no data at all, or none that decodes
        }
        return;
    }
    alSourceQueueBuffers(channel_, 1, &buffers_[0]);
    // A file that fills only one chunk plays that one.
    if (streamToBuffer(buffers_[1])) {
        alSourceQueueBuffers(channel_, 1, &buffers_[1]);
    } else if (!decoder_) {
        return;
    }
    alGetError();
    applyStartProperties();
    alSourcePlay(channel_);
    if (alGetError() != AL_NO_ERROR) {
        logLine("SoundStream:: couldn't play SoundStream at ", this,
                " because alSourcePlay returned an error\n");
    }
    state_ = statePlaying;
    logLine("SoundStream:: started playing SoundStream at ", this, "\n");
}

void SoundStream::applyStartProperties() {
    alSourcef(channel_, AL_PITCH, pitch_);
    alSourcef(channel_, AL_GAIN, gain_);
    alSourcef(channel_, AL_ROLLOFF_FACTOR, roll_off_);
    alSourcefv(channel_, AL_POSITION, position_);
    alSourcefv(channel_, AL_VELOCITY, velocity_);
    alSourcei(channel_, AL_LOOPING, AL_FALSE);
    alSourcei(channel_, AL_SOURCE_RELATIVE, relative_to_listener_ ? AL_TRUE : AL_FALSE);
}

void SoundStream::pause() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || !decoder_ || state_ != statePlaying) {
        return;
    }
    keepUp();  // pausing a source that ran dry would replay its whole queue on the resume
    if (state_ != statePlaying) {
        return;
    }
    alSourcePause(channel_);
    state_ = statePaused;
    logLine("SoundStream:: paused SoundStream at ", this, "\n");
}

void SoundStream::stop() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || !decoder_ || state_ == stateStopped) {
        return;
    }
    endStream();
    logLine("SoundStream:: stopped SoundStream at ", this, "\n");
}

bool SoundStream::isPlaying() {
    return state_ == statePlaying;
}

bool SoundStream::isPaused() {
    return state_ == statePaused;
}

bool SoundStream::isStopped() {
    return state_ == stateStopped;
}

// False when there is nothing to put in the buffer: no file, the data has run out or failed to
// decode (the stream goes on until what is queued has played), or OpenAL refused the chunk,
// which has ended the stream. The data decoded before an error is still queued.
bool SoundStream::streamToBuffer(unsigned int buffer) {
    if (!decoder_ || !has_channel_ || supply_ != Supply::flowing) {
        return false;
    }
    const unsigned int filled = collectChunk();
    if (filled == 0) {
        return false;
    }
    const SourceInfo& info = *decoder_->getSourceInfo();
    alGetError();
    alBufferData(buffer, info.format, chunk_.get(), static_cast<ALsizei>(filled), info.frequency);
    if (alGetError() != AL_NO_ERROR) {
        logLine("SoundStream:: couldn't stream SoundStream at ", this,
                " because newly decoded chunk couldn't be assigned to buffer\n");
        endStream();
        return false;
    }
    return true;
}

// Decodes up to one chunk into chunk_; a looping stream goes on from the start of its file
// within the same chunk, so that the end joins the start without a gap.
unsigned int SoundStream::collectChunk() {
    unsigned int filled = 0;
    bool restartedWithoutData = false;
    while (filled < chunkSize) {
        int decoded = 0;
        if (!decoder_->decode(chunk_.get() + filled, chunkSize - filled, &decoded)) {
            supply_ = Supply::failed;
            break;
        }
        if (decoded > 0) {
            filled += static_cast<unsigned int>(decoded);
            restartedWithoutData = false;
            continue;
        }
        // The decoder has closed its file: ask it for nothing more, unless the file starts over.
        if (!looping_ || restartedWithoutData) {
            supply_ = Supply::ended;
            break;
        }
        if (!decoder_->openFile(file_name_.c_str())) {
            supply_ = Supply::failed;
            break;
        }
        restartedWithoutData = true;
    }
    return filled;
}

void SoundStream::updateStream() {
    std::lock_guard<Mutex> guard(mutex_);
    if (state_ == statePlaying) {
        keepUp();
    }
}

// One update step for a playing stream; the caller holds mutex_.
void SoundStream::keepUp() {
    refillProcessedBuffers();
    if (state_ == statePlaying) {
        keepSourceGoing();
    }
}

void SoundStream::refillProcessedBuffers() {
    ALint processed = 0;
    alGetSourcei(channel_, AL_BUFFERS_PROCESSED, &processed);
    for (ALint index = 0; index < processed; ++index) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(channel_, 1, &buffer);
        if (!streamToBuffer(buffer)) {
            if (!decoder_) {
                return;  // an error has ended the stream
            }
            continue;  // no more data: the buffer stays off the queue
        }
        alGetError();
        alSourceQueueBuffers(channel_, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            logLine("SoundStream:: couldn't update SoundStream at ", this,
                    " because new decoded chunk couldn't be queued\n");
        }
    }
}

// Restarts a source that ran dry before its refill; a source that has played everything that
// is left ends the stream.
void SoundStream::keepSourceGoing() {
    ALint state = 0;
    alGetSourcei(channel_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        return;
    }
    if (queuedBuffers() > 0) {
        alSourcePlay(channel_);
    } else {
        finishStream();
    }
}

// Ends a stream whose data has run out, naming a decoding error that stopped it early.
void SoundStream::finishStream() {
    if (supply_ == Supply::failed) {
        logLine("SoundStream:: couldn't stream SoundStream at ", this,
                " because an error occured while decoding\n");
    }
    endStream();
}

int SoundStream::queuedBuffers() {
    ALint queued = 0;
    alGetSourcei(channel_, AL_BUFFERS_QUEUED, &queued);
    return queued;
}

void SoundStream::unqueueBuffers() {
    if (!has_channel_) {
        return;
    }
    ALint processed = 0;
    alGetSourcei(channel_, AL_BUFFERS_PROCESSED, &processed);
    for (ALint index = 0; index < processed; ++index) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(channel_, 1, &buffer);
    }
}

bool SoundStream::acquireChannel() {
    return SfxDevice::getInstance()->acquireChannel(channel_);
}

void SoundStream::releaseChannel() {
    if (has_channel_) {
        SfxDevice::getInstance()->releaseChannel(channel_);
    }
    state_ = stateStopped;
    has_channel_ = false;
}

void SoundStream::setRelativeToListener(bool relative) {
    std::lock_guard<Mutex> guard(mutex_);
    relative_to_listener_ = relative;
    if (has_channel_) {
        alSourcei(channel_, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
    }
}

bool SoundStream::isRelativeToListener() {
    return relative_to_listener_;
}

void SoundStream::setPosition(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    position_[0] = x;
    position_[1] = y;
    position_[2] = z;
    applyToChannel(has_channel_, channel_, AL_POSITION, position_);
}

void SoundStream::getPosition(float* x, float* y, float* z) {
    copyOut(position_, x, y, z);
}

void SoundStream::setVelocity(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    velocity_[0] = x;
    velocity_[1] = y;
    velocity_[2] = z;
    applyToChannel(has_channel_, channel_, AL_VELOCITY, velocity_);
}

void SoundStream::getVelocity(float* x, float* y, float* z) {
    copyOut(velocity_, x, y, z);
}

void SoundStream::setGain(float gain) {
    std::lock_guard<Mutex> guard(mutex_);
    gain_ = notNegative(gain);
    applyToChannel(has_channel_, channel_, AL_GAIN, gain_);
}

float SoundStream::getGain() {
    return gain_;
}

void SoundStream::setPitch(float pitch) {
    std::lock_guard<Mutex> guard(mutex_);
    pitch_ = notNegative(pitch);
    applyToChannel(has_channel_, channel_, AL_PITCH, pitch_);
}

float SoundStream::getPitch() {
    return pitch_;
}

void SoundStream::setRollOff(float rollOff) {
    std::lock_guard<Mutex> guard(mutex_);
    roll_off_ = notNegative(rollOff);
    applyToChannel(has_channel_, channel_, AL_ROLLOFF_FACTOR, roll_off_);
}

float SoundStream::getRollOff() {
    return roll_off_;
}

}  // namespace Mivo
