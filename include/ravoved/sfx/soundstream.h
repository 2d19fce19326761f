#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>
#include <ravoved/sfx/sourceproperties.h>

namespace Mivo {

class Decoder;

/// Music played from a file while it is decoded, piece by piece, through two queued OpenAL
/// buffers that the audio device's update thread refills. A stream holds a channel from its
/// first setStreamedFile() until it is destroyed. A refill never queues again what was heard:
/// a stream that ran dry goes on with the next chunk after a short silence. A stream ends when what
/// is queued has played after its data ran out; a decoding error ends it the same way, with its
/// message, so that the music before the damage is heard whole. Made by
/// SfxDevice::createSoundStream; not copyable.
class MIVO_API SoundStream {
public:
    static constexpr unsigned int chunkSize = 32768;  ///< most bytes one buffer receives per fill
    static constexpr int bufferCount = 2;             ///< buffers in flight
    /// A looped file that decodes to no more than this is decoded once and repeated from memory.
    static constexpr std::size_t loopMemoryLimit = 4 * chunkSize;
    static constexpr int stateStopped = 0;  ///< not playing: never started, ended or stopped
    static constexpr int statePlaying = 1;  ///< playing
    static constexpr int statePaused = 2;   ///< paused, keeping its place

    SoundStream();   ///< stopped, no file, no channel; creates the two buffers
    ~SoundStream();  ///< stops, gives back the channel and deletes the buffers
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    /// Opens the file through the decoder registry (stopping what played) and makes sure a
    /// channel is held; false (logged) if no decoder accepts it or no channel is free.
    bool setStreamedFile(const String& fileName);
    void play();  ///< starts from the file's current place, or resumes a paused stream
    /// As play(), but after its last sample the file starts over, joined without a gap. A short
    /// file (up to loopMemoryLimit bytes decoded) is repeated from memory; a longer one is
    /// opened again for each pass (a sampled-sound file prints its four lines again).
    void playLooped();
    /// Pauses a playing stream; it is not refilled meanwhile. One whose source has played
    /// everything that was left has ended instead, as the next update pass would find.
    void pause();
    void stop();  ///< stops and closes the file; the channel stays held

    bool isPlaying();  ///< playing (also while its source briefly runs dry)
    bool isPaused();   ///< paused
    bool isStopped();  ///< stopped, ended or never started

    void updateStream();  ///< one refill step; called by the device's update pass
    bool streamToBuffer(unsigned int buffer);  ///< fills one buffer with the next chunk
    void unqueueBuffers();                     ///< takes every processed buffer off the channel

    bool acquireChannel();  ///< asks the device for a channel; the answer (not recorded)
    void releaseChannel();  ///< gives back a held channel; now stopped

    void setRelativeToListener(bool relative);       ///< position relative to the listener
    bool isRelativeToListener();                     ///< the stored flag
    void setPosition(float x, float y, float z);     ///< the position
    void getPosition(float* x, float* y, float* z);  ///< the stored position; nulls skipped
    void setVelocity(float x, float y, float z);     ///< the velocity
    void getVelocity(float* x, float* y, float* z);  ///< the stored velocity; nulls skipped
    void setGain(float gain);                        ///< the gain; below 0.0 counts as 0.0
    float getGain();                                 ///< the stored gain
    void setPitch(float pitch);                      ///< the pitch; below 0.0 counts as 0.0
    float getPitch();                                ///< the stored pitch
    void setRollOff(float rollOff);  ///< the roll-off factor; below 0.0 counts as 0.0
    float getRollOff();              ///< the stored roll-off factor

private:
    enum class Supply { flowing, ended, failed };  ///< what the decoder has left to give

    const char* setFileLocked(const String& fileName);
    void start(bool looping);
    void endStream();
    void finishStream();
    unsigned int collectChunk();
    void keepForLoop(unsigned int offset, int count);
    unsigned int repeatFromMemory(unsigned int filled);
    void forgetLoop();
    void keepUp();
    void startFromFile();
    int refill(int count);
    int queuedBuffers();
    const unsigned int* heldChannel() const { return has_channel_ ? &channel_ : nullptr; }

    unsigned int buffers_[bufferCount] = {0, 0};
    unsigned int channel_ = 0;  ///< OpenAL source of the held channel
    bool has_channel_ = false;
    std::atomic<int> state_{stateStopped};  ///< read by the queries without the lock
    std::unique_ptr<Decoder> decoder_;      ///< the open file; null when there is none
    String file_name_;                      ///< the open file, reopened by a looping stream
    Supply supply_ = Supply::flowing;       ///< ended or failed: nothing more to decode
    bool looping_ = false;                  ///< started by playLooped()
    bool recording_ = false;                ///< the first pass of a loop is kept in loop_memory_
    bool from_memory_ = false;              ///< the whole loop is in loop_memory_
    std::vector<char> loop_memory_;         ///< a short looped file, decoded once
    std::size_t loop_position_ = 0;         ///< where the next chunk from memory begins
    Mutex mutex_;
    SourceProperties properties_;
    std::unique_ptr<char[]> chunk_;  ///< scratch for one fill, so that no fill allocates
};

}  // namespace Mivo
