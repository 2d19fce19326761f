#include <ravoved/sfx/soundstream.h>

#include <mutex>

#include <AL/al.h>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/log.h>
#include <ravoved/sfx/sfxdevice.h>

#include "foundation/address.h"
#include "sfx/sourceproperties.h"

namespace Mivo {

namespace {

void logAbout(const char* opening, const SoundStream* stream, const char* closing) {
    Log::print(opening);
    Log::print(addressAsInt(stream));
    Log::print(closing);
}

void logAboutFile(const SoundStream* stream, const String& fileName, const char* closing) {
    Log::print("SoundStream:: couldn't set SoundStream at ");
    Log::print(addressAsInt(stream));
    Log::print(" to stream from file ");
    Log::print(fileName);
    Log::print(closing);
}

}  // namespace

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
    end_of_data_ = false;
    unqueueBuffers();
}

bool SoundStream::setStreamedFile(const String& fileName) {
    stop();
    {
        std::lock_guard<Mutex> guard(mutex_);
        decoder_.reset();  // a file that was set but never played
        end_of_data_ = false;
        decoder_.reset(Decoder::getDecoder(fileName.c_str()));
        if (!decoder_) {
            logAboutFile(this, fileName, " because no proper decoder could be found\n");
            return false;
        }
        if (!has_channel_ && !acquireChannel()) {
            logAboutFile(this, fileName, " because no channel could be acquired\n");
            decoder_.reset();
            unqueueBuffers();
            return false;
        }
        has_channel_ = true;
        state_ = stateStopped;
    }
    Log::print("SoundStream:: set SoundStream at ");
    Log::print(addressAsInt(this));
    Log::print(" to stream from file ");
    Log::print(fileName);
    Log::print("\n");
    return true;
}

void SoundStream::play() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!decoder_) {
        logAbout("SoundStream:: couldn't play SoundStream at ", this,
                 " because no proper decoder could be found\n");
        return;
    }
    if (!has_channel_) {
        logAbout("SoundStream:: couldn't play SoundStream at ", this,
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
        logAbout("SoundStream:: started playing SoundStream at ", this, "\n");
        return;
    }
    startFromFile();
}

void SoundStream::startFromFile() {
    if (!streamToBuffer(buffers_[0])) {
        if (decoder_) {
            endStream();  // the file holds no data at all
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
        logAbout("SoundStream:: couldn't play SoundStream at ", this,
                 " because alSourcePlay returned an error\n");
    }
    state_ = statePlaying;
    logAbout("SoundStream:: started playing SoundStream at ", this, "\n");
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

void SoundStream::playLooped() {
    logAbout("SoundStream:: couldn't play SoundStream at ", this,
             " looped because method not implemented yet\n");
}

void SoundStream::pause() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || !decoder_ || state_ != statePlaying) {
        return;
    }
    alSourcePause(channel_);
    state_ = statePaused;
    logAbout("SoundStream:: paused SoundStream at ", this, "\n");
}

void SoundStream::stop() {
    std::lock_guard<Mutex> guard(mutex_);
    if (!has_channel_ || !decoder_ || state_ == stateStopped) {
        return;
    }
    endStream();
    logAbout("SoundStream:: stopped SoundStream at ", this, "\n");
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

// False when there is nothing to put in the buffer: no file, the data has run out (the stream
// goes on until what is queued has played), or an error, which has ended the stream.
bool SoundStream::streamToBuffer(unsigned int buffer) {
    if (!decoder_ || !has_channel_ || end_of_data_) {
        return false;
    }
    unsigned int filled = 0;
    while (filled < chunkSize) {
        int decoded = 0;
        if (!decoder_->decode(chunk_.get() + filled, chunkSize - filled, &decoded)) {
            logAbout("SoundStream:: couldn't stream SoundStream at ", this,
                     " because an error occured while decoding\n");
            endStream();
            return false;
        }
        if (decoded == 0) {
            end_of_data_ = true;  // the decoder has closed its file: ask it for nothing more
            break;
        }
        filled += static_cast<unsigned int>(decoded);
    }
    if (filled == 0) {
        return false;
    }
    const SourceInfo& info = *decoder_->getSourceInfo();
    alGetError();
    alBufferData(buffer, info.format, chunk_.get(), static_cast<ALsizei>(filled), info.frequency);
    if (alGetError() != AL_NO_ERROR) {
        logAbout("SoundStream:: couldn't stream SoundStream at ", this,
                 " because newly decoded chunk couldn't be assigned to buffer\n");
        endStream();
        return false;
    }
    return true;
}

void SoundStream::updateStream() {
    std::lock_guard<Mutex> guard(mutex_);
    if (state_ != statePlaying) {
        return;
    }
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
            logAbout("SoundStream:: couldn't update SoundStream at ", this,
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
        endStream();
    }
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
