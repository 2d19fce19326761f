#pragma once

#include <cstdint>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/sfx/sourceproperties.h>

namespace Mivo {

/// A sound buffer played at a point in space. A source owns no OpenAL source: it borrows a
/// channel from the audio device while it plays and gives it back when it stops, so a game may
/// keep more sources than there are channels. Every property is stored here, handed to the
/// channel when playback starts and, while a channel is held, at once when it changes.
/// Made by SfxDevice::createSoundSource (or constructed by the game); not copyable.
class MIVO_API SoundSource {
public:
    static constexpr int stateStopped = 0;  ///< not playing: never started, ended or stopped
    static constexpr int statePlaying = 1;  ///< playing
    static constexpr int statePaused = 2;   ///< paused, keeping its place

    SoundSource();   ///< stopped, no buffer, no channel; gain, pitch and roll-off 1.0
    ~SoundSource();  ///< gives back the channel, which stops the sound
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    bool acquireChannel();  ///< asks the device for a channel; true if one is now held
    void releaseChannel();  ///< gives back a held channel (its sound stops); now stopped
    /// The update pass: gives back the channel if its sound has ended; true if it did.
    bool releaseChannelIfStopped();

    /// Plays this buffer from the next start; false if unknown
    bool setSoundBuffer(unsigned int handle);
    void play();        ///< starts from the beginning, or resumes a paused source
    void playLooped();  ///< as play(), but a start from the beginning loops
    void pause();       ///< pauses a playing source, keeping its channel
    void stop();        ///< stops and gives back the channel

    bool isPlaying();  ///< asks OpenAL; false without a channel
    bool isPaused();   ///< asks OpenAL; false without a channel
    bool isStopped();  ///< true only while a channel is held on which the sound has ended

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
    void start(bool looping);
    void resume();
    void startFromBeginning(bool looping);
    int refreshState();
    const unsigned int* heldChannel() const { return has_channel_ ? &channel_ : nullptr; }

    unsigned int channel_ = 0;  ///< OpenAL source of the held channel
    bool has_channel_ = false;
    Mutex mutex_;
    int state_ = stateStopped;  ///< as last known
    unsigned int sound_buffer_ = 0;
    std::uint64_t sound_buffer_serial_ = 0;  ///< which buffer of that handle was given
    SourceProperties properties_;
};

}  // namespace Mivo
