#include <ravoved/sfx/soundstream.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <AL/al.h>

#include <ravoved/decoders/decoder.h>
#include <ravoved/sfx/sfxdevice.h>

#include "foundation/logline.h"
#include "sfx/openallock.h"

namespace Mivo {

SoundStream::SoundStream() : chunk_(std::make_unique<char[]>(chunkSize)) {
    OpenAlLock lock;
    alGenBuffers(bufferCount, buffers_);
}

SoundStream::~SoundStream() {
    decoder_.reset();
    if (has_channel_) {
        {
            OpenAlLock lock;
            alSourceStop(channel_);
        }
        unqueueBuffers();
        releaseChannel();
    }
    OpenAlLock lock;
    alDeleteBuffers(bufferCount, buffers_);
}

// Stops the source and closes the file; the caller holds mutex_ and a channel, which is kept.
void SoundStream::endStream() {
    {
        OpenAlLock lock;
        alSourceStop(channel_);
    }
    state_ = stateStopped;
    decoder_.reset();
    supply_ = Supply::flowing;
    forgetLoop();
    unqueueBuffers();
}

bool SoundStream::setStreamedFile(const String& fileName) {
    stop();
    const char* failure = setFileLocked(fileName);
    // Logged after the lock is given back, so that a log sink may call the stream.
    if (failure != nullptr) {
        logLine("SoundStream:: couldn't set SoundStream at ", this, " to stream from file ",
                fileName, failure);
        return false;
    }
    logLine("SoundStream:: set SoundStream at ", this, " to stream from file ", fileName, "\n");
    return true;
}

// Opens the file and makes sure a channel is held; the reason it could not, or null.
const char* SoundStream::setFileLocked(const String& fileName) {
    std::lock_guard<Mutex> guard(mutex_);
    decoder_.reset();  // a file that was set but never played
    supply_ = Supply::flowing;
    forgetLoop();
    decoder_.reset(Decoder::getDecoder(fileName.c_str()));
    if (!decoder_) {
        return " because no proper decoder could be found\n";
    }
    if (!has_channel_ && !acquireChannel()) {
        decoder_.reset();
        unqueueBuffers();
        return " because no channel could be acquired\n";
    }
    file_name_ = fileName;
    has_channel_ = true;
    state_ = stateStopped;
    return nullptr;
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
        {
            OpenAlLock lock;
            alSourcePlay(channel_);
        }
        state_ = statePlaying;
        logLine("SoundStream:: started playing SoundStream at ", this, "\n");
        return;
    }
    looping_ = looping;
    startFromFile();
}

void SoundStream::startFromFile() {
    recording_ = looping_;
    if (recording_) {
        loop_memory_.reserve(loopMemoryLimit);
    }
    if (!streamToBuffer(buffers_[0])) {
        if (decoder_) {
            finishStream();  // the file holds no data at all, or none that decodes
        }
        return;
    }
    // A file that fills only one chunk plays that one.
    const bool second = streamToBuffer(buffers_[1]);
    if (!second && !decoder_) {
        return;
    }
    {
        OpenAlLock lock;
        alSourceQueueBuffers(channel_, second ? 2 : 1, buffers_);
    }
    const bool played = openAlSucceeds([&] {
        properties_.applyTo(channel_, false);
        alSourcePlay(channel_);
    });
    if (!played) {
        logLine("SoundStream:: couldn't play SoundStream at ", this,
                " because alSourcePlay returned an error\n");
    }
    state_ = statePlaying;
    logLine("SoundStream:: started playing SoundStream at ", this, "\n");
}

void SoundStream::pause() {
    {
        std::lock_guard<Mutex> guard(mutex_);
        if (!has_channel_ || !decoder_ || state_ != statePlaying) {
            return;
        }
        keepUp();  // pausing a source that ran dry would replay its whole queue on the resume
        if (state_ != statePlaying) {
            return;
        }
        OpenAlLock lock;
        alSourcePause(channel_);
        state_ = statePaused;
    }
    logLine("SoundStream:: paused SoundStream at ", this, "\n");
}

void SoundStream::stop() {
    {
        std::lock_guard<Mutex> guard(mutex_);
        if (!has_channel_ || !decoder_ || state_ == stateStopped) {
            return;
        }
        endStream();
    }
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
    const bool assigned = openAlSucceeds([&] {
        alBufferData(buffer, info.format, chunk_.get(), static_cast<ALsizei>(filled),
                     info.frequency);
    });
    if (!assigned) {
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
    if (from_memory_) {
        return repeatFromMemory(0);
    }
    unsigned int filled = 0;
    bool restartedWithoutData = false;
    while (filled < chunkSize) {
        int decoded = 0;
        if (!decoder_->decode(chunk_.get() + filled, chunkSize - filled, &decoded)) {
            supply_ = Supply::failed;
            break;
        }
        if (decoded > 0) {
            keepForLoop(filled, decoded);
            filled += static_cast<unsigned int>(decoded);
            restartedWithoutData = false;
            continue;
        }
        // The decoder has closed its file: ask it for nothing more, unless the file starts over.
        if (!looping_ || restartedWithoutData) {
            supply_ = Supply::ended;
            break;
        }
        if (recording_ && !loop_memory_.empty()) {
            from_memory_ = true;
            return repeatFromMemory(filled);
        }
        recording_ = false;
        if (!decoder_->openFile(file_name_.c_str())) {
            supply_ = Supply::failed;
            break;
        }
        restartedWithoutData = true;
    }
    return filled;
}

// Keeps the first pass of a loop while it is short enough to be repeated from memory.
void SoundStream::keepForLoop(unsigned int offset, int count) {
    if (!recording_) {
        return;
    }
    if (loop_memory_.size() + static_cast<std::size_t>(count) > loopMemoryLimit) {
        forgetLoop();
        return;
    }
    const char* piece = chunk_.get() + offset;
    loop_memory_.insert(loop_memory_.end(), piece, piece + count);
}

// Fills the rest of chunk_ with the loop, from where the last chunk left it; the whole file is
// in memory and starts over as often as the chunk needs.
unsigned int SoundStream::repeatFromMemory(unsigned int filled) {
    const std::size_t size = loop_memory_.size();
    while (filled < chunkSize) {
        const std::size_t piece = std::min<std::size_t>(chunkSize - filled, size - loop_position_);
        std::memcpy(chunk_.get() + filled, loop_memory_.data() + loop_position_, piece);
        filled += static_cast<unsigned int>(piece);
        loop_position_ = (loop_position_ + piece) % size;
    }
    return filled;
}

void SoundStream::forgetLoop() {
    recording_ = false;
    from_memory_ = false;
    loop_memory_.clear();
    loop_memory_.shrink_to_fit();
    loop_position_ = 0;
}

void SoundStream::updateStream() {
    std::lock_guard<Mutex> guard(mutex_);
    if (state_ == statePlaying) {
        keepUp();
    }
}

// One update step for a playing stream; the caller holds mutex_. A source that has run dry
// counts every queued buffer as processed, also one queued after it stopped, so what was heard
// is told from what was not by this pass's own count: the buffers it queued are unheard.
void SoundStream::keepUp() {
    int fresh = refill(sourceInteger(channel_, AL_BUFFERS_PROCESSED));
    if (state_ != statePlaying) {
        return;
    }
    const ALint sourceState = sourceInteger(channel_, AL_SOURCE_STATE);
    if (sourceState == AL_PLAYING) {
        return;
    }
    if (sourceState == AL_STOPPED) {
        // Everything before this pass's buffers has been heard: refilled, never restarted.
        fresh += refill(queuedBuffers() - fresh);
        if (state_ != statePlaying) {
            return;
        }
    }
    if (queuedBuffers() > 0) {
        OpenAlLock lock;
        alSourcePlay(channel_);
    } else {
        finishStream();  // a source that has played everything that is left ends the stream
    }
}

// Takes count buffers off the front of the queue, refills them and queues them at its end;
// the number queued. A buffer without new data stays off the queue.
int SoundStream::refill(int count) {
    int queued = 0;
    for (int index = 0; index < count; ++index) {
        ALuint buffer = 0;
        {
            OpenAlLock lock;
            alSourceUnqueueBuffers(channel_, 1, &buffer);
        }
        if (buffer == 0) {
            break;
        }
        if (!streamToBuffer(buffer)) {
            if (!decoder_) {
                break;  // an error has ended the stream
            }
            continue;
        }
        if (!openAlSucceeds([&] { alSourceQueueBuffers(channel_, 1, &buffer); })) {
            logLine("SoundStream:: couldn't update SoundStream at ", this,
                    " because new decoded chunk couldn't be queued\n");
            continue;
        }
        ++queued;
    }
    return queued;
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
    return sourceInteger(channel_, AL_BUFFERS_QUEUED);
}

void SoundStream::unqueueBuffers() {
    if (!has_channel_) {
        return;
    }
    OpenAlLock lock;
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
    properties_.setRelativeToListener(relative, heldChannel());
}

bool SoundStream::isRelativeToListener() {
    return properties_.isRelativeToListener();
}

void SoundStream::setPosition(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setPosition(x, y, z, heldChannel());
}

void SoundStream::getPosition(float* x, float* y, float* z) {
    properties_.getPosition(x, y, z);
}

void SoundStream::setVelocity(float x, float y, float z) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setVelocity(x, y, z, heldChannel());
}

void SoundStream::getVelocity(float* x, float* y, float* z) {
    properties_.getVelocity(x, y, z);
}

void SoundStream::setGain(float gain) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setGain(gain, heldChannel());
}

float SoundStream::getGain() {
    return properties_.getGain();
}

void SoundStream::setPitch(float pitch) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setPitch(pitch, heldChannel());
}

float SoundStream::getPitch() {
    return properties_.getPitch();
}

void SoundStream::setRollOff(float rollOff) {
    std::lock_guard<Mutex> guard(mutex_);
    properties_.setRollOff(rollOff, heldChannel());
}

float SoundStream::getRollOff() {
    return properties_.getRollOff();
}

}  // namespace Mivo
