#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>
#include <ravoved/foundation/thread.h>

namespace Mivo {

class SoundSource;
class SoundStream;

/// The library's one audio device. It opens the default OpenAL output device, keeps a pool of
/// OpenAL sources ("channels") that sound sources and streams borrow while they play, holds the
/// listener, owns the sound buffers, and runs an update thread that every 20 ms frees the
/// channels of finished sounds and refills playing streams. Reach it with getInstance() and
/// call initialize() before anything can sound; deinitialize() ends it all.
class MIVO_API SfxDevice : public Thread {
public:
    static constexpr unsigned int maxChannels = 1999;      ///< the pool never grows beyond this
    static constexpr unsigned int updatePeriodMs = 20;     ///< sleep between two update passes
    static constexpr unsigned int decodePieceSize = 4096;  ///< bytes per decode of a whole sound

    static constexpr SfxDevice* getInstance() { return &instance_; }  ///< the device
    ~SfxDevice() override;                                            ///< deinitializes

    bool initialize();    ///< opens the device, the pool and the update thread; true when ready
    void deinitialize();  ///< stops the thread, destroys every sound, the pool and the device

    bool initializeDevice();      ///< opens the default device with a current context
    void deinitializeDevice();    ///< releases the current context and closes its device
    bool initializeChannels();    ///< probes how many sources OpenAL gives and creates the pool
    void deinitializeChannels();  ///< deletes the pool's sources

    /// Takes the lowest free channel and writes its source name; false (source unchanged) if
    /// every channel is in use.
    bool acquireChannel(unsigned int& source);
    /// Stops the channel, detaches its buffers and frees it; an unknown name changes nothing.
    void releaseChannel(unsigned int source);

    void setListenerPosition(float x, float y, float z);     ///< stores and applies the position
    void getListenerPosition(float* x, float* y, float* z);  ///< the stored position; nulls skipped
    void setListenerVelocity(float x, float y, float z);     ///< stores and applies the velocity
    void getListenerVelocity(float* x, float* y, float* z);  ///< the stored velocity; nulls skipped
    /// Stores the "at" and "up" vectors; applies them only while initialised.
    void setListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
    /// The stored orientation; null pointers are skipped.
    void getListenerOrientation(float* atX, float* atY, float* atZ, float* upX, float* upY,
                                float* upZ);

    /// The volume of everything the device plays, every channel and stream at once: 1.0 as
    /// mixed, 0.5 half the amplitude, 0.0 silent; below 0.0 (or NaN) counts as 0.0. Stored, and
    /// applied now while initialised and by every initialize().
    void setMasterVolume(float volume);
    float getMasterVolume();  ///< the stored master volume; 1.0 until set

    /// Decodes a whole file into a new buffer and writes its handle; false (logged) on failure.
    bool createSoundBufferFromFile(const String& fileName, unsigned int* handle);
    bool doesSoundBufferExist(unsigned int handle);  ///< true while the handle names a buffer
    /// Stops and detaches the channels that play or hold the buffer, then deletes it; sources
    /// that were given it play nothing from then on, even when OpenAL reuses its name. Unknown
    /// handles are ignored.
    void destroySoundBuffer(unsigned int handle);
    void destroyAllSoundBuffers();  ///< destroys every buffer so, oldest first

    /// A new managed source for the buffer, not yet playing; null (logged) if the buffer is
    /// unknown.
    SoundSource* createSoundSource(unsigned int handle);
    void destroySoundSource(SoundSource* source);  ///< deletes a managed source; others ignored
    void destroyAllSoundSources();                 ///< deletes every managed source, oldest first
    void updateSources();  ///< update pass: frees the channels of managed sources that stopped
    /// Plays the buffer once on a source of its own that cleans up after itself; the vectors
    /// (x, y, z) may be null for the origin. False (logged) if the buffer is unknown.
    bool playSoundBuffer(unsigned int handle, bool relativeToListener, float* position,
                         float* velocity, float pitch, float gain, float rollOff);
    void updateTemporarySources();      ///< update pass: destroys finished one-shot sounds
    void destroyAllTemporarySources();  ///< deletes every one-shot sound

    /// A new stream set to the file, stopped and holding a channel; null (logged) on failure.
    SoundStream* createSoundStream(const String& fileName);
    /// Deletes a stream of the device; others ignored
    void destroySoundStream(SoundStream* stream);
    void destroyAllSoundStreams();  ///< deletes every stream, oldest first
    void updateStreams();           ///< update pass: refills the buffers of playing streams

    int run() override;  ///< the update thread: the three passes, then 20 ms, until stopped

private:
    friend class SoundSource;

    struct Channel {
        unsigned int source = 0;  ///< OpenAL source name
        bool in_use = false;      ///< held by a sound source or stream
    };

    struct SoundBufferRecord {
        unsigned int handle = 0;   ///< the OpenAL buffer name
        std::uint64_t serial = 0;  ///< tells this buffer from a later one that reuses the name
    };

    SfxDevice();
    void registerAudioDecoders();
    /// The serial of the buffer the handle names now; 0 if none. Sources compare it with the
    /// one they were given, so a handle whose buffer is gone never plays a newer one.
    std::uint64_t soundBufferSerial(unsigned int handle);
    void deleteSoundBuffer(unsigned int handle);
    void detachFromChannels(unsigned int handle);

    static SfxDevice instance_;

    bool initialized_ = false;
    std::unique_ptr<Channel[]> channels_;
    unsigned int channel_count_ = 0;
    Mutex channels_mutex_;
    float listener_position_[3] = {0.0f, 0.0f, 0.0f};
    float listener_velocity_[3] = {0.0f, 0.0f, 0.0f};
    float listener_orientation_[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float master_volume_ = 1.0f;
    std::list<SoundBufferRecord> sound_buffers_;
    std::uint64_t last_sound_buffer_serial_ = 0;  ///< guarded by sound_buffers_mutex_
    Mutex sound_buffers_mutex_;
    std::list<SoundSource*> sound_sources_;
    Mutex sound_sources_mutex_;
    std::list<SoundSource*> temporary_sources_;
    Mutex temporary_sources_mutex_;
    std::list<SoundStream*> sound_streams_;
    Mutex sound_streams_mutex_;
};

}  // namespace Mivo
