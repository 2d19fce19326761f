/*
 * Owns the audio device, a fixed pool of OpenAL sources called channels, and the lists of buffers,
 * sources and streams made through it. A sound borrows a channel while it needs one, and the
 * thread in run() takes channels back from finished sounds, refills streams and deletes temporary
 * sources. Each list has its own mutex, taken before a sound's own lock, then channels_mutex_,
 * with the OpenAL lock innermost; a new call path has to keep that order. Teardown in
 * deinitialize() goes from the users of channels to the channels, then the buffers, then the
 * device.
 */
#include <ravoved/sfx/sfxdevice.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

#include <ravoved/decoders/oggdecoder.h>
#include <ravoved/decoders/sampledecoder.h>
#include <ravoved/foundation/log.h>
#include <ravoved/netlib/message.h>
#include <ravoved/sfx/soundsource.h>
#include <ravoved/sfx/soundstream.h>

#include "foundation/logline.h"
#include "sfx/openallock.h"

namespace Mivo {

// The constructor runs during static initialisation, whose order across source files is not fixed,
// so what it calls must not depend on another file's dynamically initialised objects.
SfxDevice SfxDevice::instance_;

SfxDevice::SfxDevice() {
    registerAudioDecoders();
}

// Covers a program that never calls deinitialize() itself; after an explicit call this one returns
// at once, because initialized_ is already false.
SfxDevice::~SfxDevice() {
    deinitialize();
}

// Ogg first: the registry offers every file to the decoders in registration order.
void SfxDevice::registerAudioDecoders() {
    Decoder::registerDecoder(new OggDecoder());
    Decoder::registerDecoder(new SampleDecoder());
}

// Goes from device to channels to listener gain to update thread, and sets initialized_ only when
// all of it is in place. A repeated call returns true and changes nothing; after a failure it may
// be tried again.
bool SfxDevice::initialize() {
    if (initialized_) {
        return true;
    }
    if (!initializeDevice()) {
        Log::print("SfxDevice: couldn't initialize SfxDevice cause initializing the audio device "
                   "failed\n");
        return false;
    }
    if (!initializeChannels()) {
        // Only the device has to be undone here, as initializeChannels() has already deleted the
        // sources it created.
        deinitializeDevice();
        Log::print("SfxDevice: couldn't initialize SfxDevice cause initializing Channels failed\n");
        return false;
    }
    {
        // A volume chosen before initialisation was only stored, so it reaches OpenAL here. The
        // block gives the lock back before the thread starts and the log is written.
        OpenAlLock lock;
        alListenerf(AL_GAIN, master_volume_);
    }
    start();
    initialized_ = true;
    logLine("SfxDevice: initialized SfxDevice with ", static_cast<int>(channel_count_),
            " channels\n");
    return true;
}

// The order matters. The update thread is stopped before the lists it walks are emptied; sources
// and streams go while the pool still exists, because their destructors hand channels back; the
// channels go before the buffers, because a buffer attached to a source can't be deleted; and the
// context goes last, because all the steps before it make OpenAL calls.
void SfxDevice::deinitialize() {
    if (!initialized_) {
        return;
    }
    stop();
    destroyAllTemporarySources();
    destroyAllSoundSources();
    destroyAllSoundStreams();
    deinitializeChannels();
    destroyAllSoundBuffers();
    deinitializeDevice();
    initialized_ = false;
}

// Opens the default device, creates a context on it and makes that current. A step that fails
// undoes the earlier ones in reverse, context before device. Neither pointer is stored:
// deinitializeDevice() finds both again through the current context, so that context must stay
// current in between.
bool SfxDevice::initializeDevice() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        Log::print("SfxDevice: couldn't open audio device\n");
        return false;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        Log::print("SfxDevice: couldn't create context for audio device\n");
        alcCloseDevice(device);
        Log::print("SfxDevice: deinitialized audio device\n");
        return false;
    }
    if (alcMakeContextCurrent(context) != ALC_TRUE) {
        Log::print("SfxDevice: couldn't make context current context\n");
        alcDestroyContext(context);
        alcCloseDevice(device);
        Log::print("SfxDevice: deinitialized audio device\n");
        return false;
    }
    Log::print("SfxDevice: initialized audio device\n");
    return true;
}

void SfxDevice::deinitializeDevice() {
    ALCcontext* context = alcGetCurrentContext();
    // The device has to be asked for while the context still exists, and the context must no
    // longer be current when it is destroyed. With no current context both pointers are null and
    // nothing is closed.
    ALCdevice* device = context != nullptr ? alcGetContextsDevice(context) : nullptr;
    alcMakeContextCurrent(nullptr);
    if (context != nullptr) {
        alcDestroyContext(context);
    }
    if (device != nullptr) {
        alcCloseDevice(device);
    }
    Log::print("SfxDevice: deinitialized audio device\n");
}

namespace {

// Creates sources one at a time until OpenAL refuses one or the cap is reached, then deletes
// them again; the count is how many the pool can hold.
unsigned int probeChannelCount(unsigned int cap) {
    std::vector<ALuint> probes;
    // Reserving up front keeps push_back from allocating while the OpenAL lock is held.
    probes.reserve(cap);
    OpenAlLock lock;
    // Drops an error left by an earlier call, which would otherwise look like a refusal of the
    // first source and give a count of 0.
    alGetError();
    // With a cap of 32 and a device that refuses the 17th source, the loop breaks with 16 probes
    // and the result is 16; a device that refuses none gives 32.
    while (probes.size() < cap) {
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) {
            break;
        }
        probes.push_back(source);
    }
    if (!probes.empty()) {
        alDeleteSources(static_cast<ALsizei>(probes.size()), probes.data());
    }
    return static_cast<unsigned int>(probes.size());
}

}  // namespace

// Probes for the pool size first, then creates the sources for good, since the probe has deleted
// its own. It either fills the whole pool or leaves it empty with channel_count_ at 0.
bool SfxDevice::initializeChannels() {
    channel_count_ = probeChannelCount(maxChannels);
    if (channel_count_ == 0) {
        Log::print("SfxDevice: couldn't initialize Channels, no Channels available\n");
        return false;
    }
    channels_ = std::make_unique<Channel[]>(channel_count_);
    for (unsigned int index = 0; index < channel_count_; ++index) {
        ALuint source = 0;
        if (!openAlSucceeds([&] { alGenSources(1, &source); })) {
            // Only the entries before index hold a source: if index 3 fails, those of 0, 1 and 2
            // are deleted.
            for (unsigned int created = 0; created < index; ++created) {
                OpenAlLock lock;
                alDeleteSources(1, &channels_[created].source);
            }
            channels_.reset();
            channel_count_ = 0;
            Log::print("SfxDevice: couldn't initialize Channels\n");
            return false;
        }
        channels_[index].source = source;
        channels_[index].in_use = false;
    }
    Log::print("SfxDevice: initialized Channels\n");
    return true;
}

// Stops and deletes each source, whether in use or not, so whoever held a channel must be gone by
// now. With the count at 0, later loops over the pool do nothing, among them detachFromChannels()
// when the buffers are destroyed.
void SfxDevice::deinitializeChannels() {
    OpenAlLock lock;
    for (unsigned int index = 0; index < channel_count_; ++index) {
        alSourceStop(channels_[index].source);
        alDeleteSources(1, &channels_[index].source);
    }
    channels_.reset();
    channel_count_ = 0;
}

// Hands out the first free channel as its OpenAL source name, not its index; releaseChannel()
// finds the entry again by that name. If all are in use it returns false and leaves source
// untouched; no playing sound is pushed out.
bool SfxDevice::acquireChannel(unsigned int& source) {
    std::lock_guard<Mutex> guard(channels_mutex_);
    for (unsigned int index = 0; index < channel_count_; ++index) {
        if (!channels_[index].in_use) {
            channels_[index].in_use = true;
            source = channels_[index].source;
            return true;
        }
    }
    return false;
}

// Stops the source and takes its buffer off before marking it free, all under channels_mutex_, so
// the next holder can't receive a channel that still plays the old sound. A name that isn't in the
// pool is ignored.
void SfxDevice::releaseChannel(unsigned int source) {
    std::lock_guard<Mutex> guard(channels_mutex_);
    for (unsigned int index = 0; index < channel_count_; ++index) {
        if (channels_[index].source == source) {
            OpenAlLock lock;
            alSourceStop(source);
            // A stream can only queue on a source that has no single buffer attached.
            alSourcei(source, AL_BUFFER, 0);
            channels_[index].in_use = false;
            return;
        }
    }
}

void SfxDevice::setListenerPosition(float x, float y, float z) {
    listener_position_[0] = x;
    listener_position_[1] = y;
    listener_position_[2] = z;
    OpenAlLock lock;
    alListenerfv(AL_POSITION, listener_position_);
}

// Answers from the stored copy without asking OpenAL. A null pointer is skipped, so a caller can
// ask for a single axis; the velocity and orientation getters work the same way.
void SfxDevice::getListenerPosition(float* x, float* y, float* z) {
    float* targets[] = {x, y, z};
    for (int index = 0; index < 3; ++index) {
        if (targets[index] != nullptr) {
            *targets[index] = listener_position_[index];
        }
    }
}

void SfxDevice::setListenerVelocity(float x, float y, float z) {
    listener_velocity_[0] = x;
    listener_velocity_[1] = y;
    listener_velocity_[2] = z;
    OpenAlLock lock;
    alListenerfv(AL_VELOCITY, listener_velocity_);
}

void SfxDevice::getListenerVelocity(float* x, float* y, float* z) {
    float* targets[] = {x, y, z};
    for (int index = 0; index < 3; ++index) {
        if (targets[index] != nullptr) {
            *targets[index] = listener_velocity_[index];
        }
    }
}

void SfxDevice::setListenerOrientation(float atX, float atY, float atZ, float upX, float upY,
                                       float upZ) {
    // OpenAL takes the orientation as one array of six floats, the "at" vector first and the "up"
    // vector after it.
    const float values[] = {atX, atY, atZ, upX, upY, upZ};
    std::copy(std::begin(values), std::end(values), listener_orientation_);
    if (initialized_) {
        OpenAlLock lock;
        alListenerfv(AL_ORIENTATION, listener_orientation_);
    }
}

void SfxDevice::getListenerOrientation(float* atX, float* atY, float* atZ, float* upX, float* upY,
                                       float* upZ) {
    float* targets[] = {atX, atY, atZ, upX, upY, upZ};
    for (int index = 0; index < 6; ++index) {
        if (targets[index] != nullptr) {
            *targets[index] = listener_orientation_[index];
        }
    }
}

namespace {

void deleteBuffer(unsigned int handle) {
    OpenAlLock lock;
    alDeleteBuffers(1, &handle);
}

// Collects every decoded byte; false on a decoding error.
bool decodeWhole(Decoder& decoder, Message& collected) {
    // Aligned for short, so that a decoder can write 16-bit samples straight into it.
    alignas(short) char piece[SfxDevice::decodePieceSize];
    for (;;) {
        int decoded = 0;
        if (!decoder.decode(piece, sizeof piece, &decoded)) {
            return false;
        }
        collected.append(piece, static_cast<unsigned int>(decoded));
        // A successful call that yields no bytes marks the end of the data; the append before it
        // has then added nothing.
        if (decoded == 0) {
            return true;
        }
    }
}

}  // namespace

void SfxDevice::setMasterVolume(float volume) {
    // NaN needs its own test, because its comparisons are all false and std::clamp would pass it
    // through. So NaN and -0.5 both give 0, 2.5 stays as it is, and infinity becomes the largest
    // finite float. Before initialisation the value is only stored, and initialize() applies it.
    master_volume_ =
        std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, std::numeric_limits<float>::max());
    if (initialized_) {
        OpenAlLock lock;
        alListenerf(AL_GAIN, master_volume_);
    }
}

float SfxDevice::getMasterVolume() {
    return master_volume_;
}

// Decodes the whole file into memory, uploads it to a new OpenAL buffer and records the handle
// last. A failure after the buffer was created deletes it again but leaves its name in *handle, so
// only the return value tells whether the handle can be used. A null handle or an empty file name
// fails without a log line.
bool SfxDevice::createSoundBufferFromFile(const String& fileName, unsigned int* handle) {
    if (handle == nullptr || fileName.size() == 0) {
        return false;
    }
    std::unique_ptr<Decoder> decoder(Decoder::getDecoder(fileName.c_str()));
    if (!decoder) {
        logLine("SfxDevice: couldn't created SoundBuffer with handle ", static_cast<int>(*handle),
                " from file ", fileName, " because no proper decoder was found\n");
        return false;
    }
    if (!openAlSucceeds([&] { alGenBuffers(1, handle); })) {
        logLine("SfxDevice: couldn't created SoundBuffer with handle ", static_cast<int>(*handle),
                " from file ", fileName, " because alBuffer for SoundBuffer couldn't be created\n");
        return false;
    }
    Message collected;
    if (!decodeWhole(*decoder, collected)) {
        decoder.reset();
        deleteBuffer(*handle);
        logLine("SfxDevice: couldn't created SoundBuffer with handle ", static_cast<int>(*handle),
                " from file ", fileName, " because an error occured while decoding\n");
        return false;
    }
    // The reference points to data reached through the decoder, so the decoder has to live until
    // the upload is done.
    const SourceInfo& info = *decoder->getSourceInfo();
    const bool uploaded = openAlSucceeds([&] {
        alBufferData(*handle, info.format, collected.getBufferPointer(),
                     static_cast<ALsizei>(collected.getMessageSize()), info.frequency);
    });
    if (!uploaded) {
        logLine("SfxDevice: couldn't created SoundBuffer with handle ", static_cast<int>(*handle),
                " from file ", fileName, " because alBufferData failed ( bad decoded data )\n");
        decoder.reset();
        deleteBuffer(*handle);
        return false;
    }
    decoder.reset();
    {
        // Recorded only once the data is uploaded, so nobody can look up a buffer that is still
        // empty. The serial tells apart two buffers that got the same name one after the other: if
        // name 5 is deleted and handed out again, the new record has a higher serial.
        std::lock_guard<Mutex> guard(sound_buffers_mutex_);
        sound_buffers_.push_back({*handle, ++last_sound_buffer_serial_});
    }
    logLine("SfxDevice: created SoundBuffer with handle ", static_cast<int>(*handle), " from file ",
            fileName, "\n");
    return true;
}

namespace {

// The caller holds sound_buffers_mutex_ for as long as it uses the returned iterator. It is a
// template so that the container's type need not be spelled out.
template <typename Records>
auto findSoundBuffer(Records& buffers, unsigned int handle) {
    return std::find_if(buffers.begin(), buffers.end(),
                        [handle](const auto& record) { return record.handle == handle; });
}

}  // namespace

bool SfxDevice::doesSoundBufferExist(unsigned int handle) {
    return soundBufferSerial(handle) != 0;
}

// Zero stands for "no such buffer". The lock is given back on return, so the answer is a snapshot:
// a SoundSource keeps the serial and compares it again when it starts to play.
std::uint64_t SfxDevice::soundBufferSerial(unsigned int handle) {
    std::lock_guard<Mutex> guard(sound_buffers_mutex_);
    auto found = findSoundBuffer(sound_buffers_, handle);
    return found != sound_buffers_.end() ? found->serial : 0;
}

// OpenAL refuses to delete a buffer that a source still has attached, so every channel that
// plays or holds it lets go first. Called with no lock held: it takes channels_mutex_.
void SfxDevice::deleteSoundBuffer(unsigned int handle) {
    logLine("SfxDevice: destroying SoundBuffer with handle ", static_cast<int>(handle), "\n");
    detachFromChannels(handle);
    deleteBuffer(handle);
}

// Compares each channel's attached buffer with the handle; with handle 7, every channel that
// reports 7 is stopped and set to buffer 0. in_use stays as it is, because the channel still
// belongs to its holder; a SoundSource then reads it as stopped, and the next update pass takes it
// back.
void SfxDevice::detachFromChannels(unsigned int handle) {
    std::lock_guard<Mutex> guard(channels_mutex_);
    OpenAlLock lock;
    for (unsigned int index = 0; index < channel_count_; ++index) {
        ALint attached = 0;
        alGetSourcei(channels_[index].source, AL_BUFFER, &attached);
        if (attached == static_cast<ALint>(handle)) {
            alSourceStop(channels_[index].source);
            alSourcei(channels_[index].source, AL_BUFFER, 0);
        }
    }
}

// Removes the record first, so a play() from then on finds no serial and refuses the handle, and
// of two threads destroying the same handle only one goes on. The list lock is dropped before
// deleteSoundBuffer(), which takes channels_mutex_. An unknown handle is ignored.
void SfxDevice::destroySoundBuffer(unsigned int handle) {
    {
        std::lock_guard<Mutex> guard(sound_buffers_mutex_);
        auto found = findSoundBuffer(sound_buffers_, handle);
        if (found == sound_buffers_.end()) {
            return;
        }
        sound_buffers_.erase(found);
    }
    deleteSoundBuffer(handle);
}

void SfxDevice::destroyAllSoundBuffers() {
    // Takes one record per round and deletes its buffer with the list lock released, for the same
    // reason as in destroySoundBuffer().
    for (;;) {
        unsigned int handle = 0;
        {
            std::lock_guard<Mutex> guard(sound_buffers_mutex_);
            if (sound_buffers_.empty()) {
                return;
            }
            handle = sound_buffers_.front().handle;
            sound_buffers_.pop_front();
        }
        deleteSoundBuffer(handle);
    }
}

// The device keeps ownership: the pointer returned is for use only and is ended through
// destroySoundSource() or by deinitialize(). No channel is taken yet; that happens when the source
// is played.
SoundSource* SfxDevice::createSoundSource(unsigned int handle) {
    if (!doesSoundBufferExist(handle)) {
        logLine("SfxDevice: couldn't create SoundSource from SoundBuffer with handle ",
                static_cast<int>(handle), " because SoundBuffer doesn't exist\n");
        return nullptr;
    }
    auto source = std::make_unique<SoundSource>();
    if (!source->setSoundBuffer(handle)) {
        logLine("SfxDevice: couldn't create SoundSource from SoundBuffer with handle ",
                static_cast<int>(handle), " because SoundSource.setSoundBuffer() failed\n");
        return nullptr;
    }
    std::lock_guard<Mutex> guard(sound_sources_mutex_);
    sound_sources_.push_back(source.get());
    logLine("SfxDevice: created SoundSource at ", source.get(), "\n");
    // Released only after the list has taken the pointer, so an insertion that throws still frees
    // the source.
    return source.release();
}

// Only a pointer found in the list is deleted, so null, a source already destroyed or one from
// elsewhere is ignored. Holding the list lock during the delete keeps updateSources() from using
// the source meanwhile; the destructor returns the channel.
void SfxDevice::destroySoundSource(SoundSource* source) {
    std::lock_guard<Mutex> guard(sound_sources_mutex_);
    auto found = std::find(sound_sources_.begin(), sound_sources_.end(), source);
    if (found != sound_sources_.end()) {
        delete source;
        logLine("SfxDevice: destroyed SoundSource at ", source, "\n");
        sound_sources_.erase(found);
    }
}

void SfxDevice::destroyAllSoundSources() {
    std::lock_guard<Mutex> guard(sound_sources_mutex_);
    while (!sound_sources_.empty()) {
        logLine("SfxDevice: destroyed SoundSource at ", sound_sources_.front(), "\n");
        delete sound_sources_.front();
        sound_sources_.pop_front();
    }
}

// Returns the channels of sources whose sound has ended. The sources themselves stay in the list
// and can be played again.
void SfxDevice::updateSources() {
    std::lock_guard<Mutex> guard(sound_sources_mutex_);
    for (SoundSource* source : sound_sources_) {
        if (source->releaseChannelIfStopped()) {
            logLine("SfxDevice: found stopped SoundSource at ", source, " freeing channel\n");
        }
    }
}

// Plays a buffer once on a source that the caller never sees and the update thread deletes. Null
// for position or velocity leaves the source's own value; otherwise three floats are read. True
// means that the source was made: if play() got no channel, the next update pass finds it not
// playing and deletes it.
bool SfxDevice::playSoundBuffer(unsigned int handle, bool relativeToListener, float* position,
                                float* velocity, float pitch, float gain, float rollOff) {
    auto source = std::make_unique<SoundSource>();
    if (!source->setSoundBuffer(handle)) {
        logLine("SfxDevice: couldn't create temporary SoundSource from SoundBuffer with handle ",
                static_cast<int>(handle), " because SoundSource.setSoundBuffer() failed\n");
        return false;
    }
    if (position != nullptr) {
        source->setPosition(position[0], position[1], position[2]);
    }
    if (velocity != nullptr) {
        source->setVelocity(velocity[0], velocity[1], velocity[2]);
    }
    source->setRelativeToListener(relativeToListener);
    source->setPitch(pitch);
    source->setGain(gain);
    source->setRollOff(rollOff);
    source->play();
    // Listed only after play(), because updateTemporarySources() would delete a source that hasn't
    // started as one that has finished.
    SoundSource* played = source.release();
    {
        std::lock_guard<Mutex> guard(temporary_sources_mutex_);
        temporary_sources_.push_back(played);
    }
    logLine("SfxDevice: created temporary SoundSource at ", played, "\n");
    return true;
}

void SfxDevice::updateTemporarySources() {
    std::lock_guard<Mutex> guard(temporary_sources_mutex_);
    // erase() returns the entry after the removed one, so the iterator is advanced by hand only
    // for a source that stays.
    for (auto entry = temporary_sources_.begin(); entry != temporary_sources_.end();) {
        SoundSource* source = *entry;
        if (source->isPlaying()) {
            ++entry;
            continue;
        }
        logLine("SfxDevice: temporary SoundSource at ", source,
                " is finished playing and now destroyed\n");
        source->releaseChannel();
        delete source;
        entry = temporary_sources_.erase(entry);
    }
}

// Sounds still playing are cut off, as the destructor stops and returns their channel.
void SfxDevice::destroyAllTemporarySources() {
    std::lock_guard<Mutex> guard(temporary_sources_mutex_);
    while (!temporary_sources_.empty()) {
        logLine("SfxDevice: destroyed temporary SoundSource at ", temporary_sources_.front(), "\n");
        delete temporary_sources_.front();
        temporary_sources_.pop_front();
    }
}

// Unlike a SoundSource, a stream takes its channel here, in setStreamedFile(), and holds it even
// before it plays. So this fails when the pool is used up, as well as for a file without a
// decoder. The device owns the stream.
SoundStream* SfxDevice::createSoundStream(const String& fileName) {
    auto stream = std::make_unique<SoundStream>();
    if (!stream->setStreamedFile(fileName)) {
        logLine("SfxDevice: couldn't create SoundStream from file ", fileName, "\n");
        return nullptr;
    }
    std::lock_guard<Mutex> guard(sound_streams_mutex_);
    sound_streams_.push_back(stream.get());
    logLine("SfxDevice: created SoundStream at ", stream.get(), "from file ", fileName, "\n");
    return stream.release();
}

// Waits for a running updateStreams() pass, since both hold the list lock; a pointer that isn't
// listed is ignored.
void SfxDevice::destroySoundStream(SoundStream* stream) {
    std::lock_guard<Mutex> guard(sound_streams_mutex_);
    auto found = std::find(sound_streams_.begin(), sound_streams_.end(), stream);
    if (found != sound_streams_.end()) {
        delete stream;
        logLine("SfxDevice: destroyed SoundStream at ", stream, "\n");
        sound_streams_.erase(found);
    }
}

void SfxDevice::destroyAllSoundStreams() {
    std::lock_guard<Mutex> guard(sound_streams_mutex_);
    while (!sound_streams_.empty()) {
        logLine("SfxDevice: destroyed SoundStream at ", sound_streams_.front(), "\n");
        delete sound_streams_.front();
        sound_streams_.pop_front();
    }
}

// Decoding happens inside this loop with the list lock held, so creating or destroying a stream
// can wait for the pass to finish.
void SfxDevice::updateStreams() {
    std::lock_guard<Mutex> guard(sound_streams_mutex_);
    for (SoundStream* stream : sound_streams_) {
        stream->updateStream();
    }
}

// The body of the update thread. state_ is looked at once per round, so a stop takes effect after
// the current pass and its sleep. A finished sound keeps its channel until the next pass, and a
// stream's queued data has to last at least from one pass to the next.
int SfxDevice::run() {
    while (state_.load() == running) {
        updateSources();
        updateStreams();
        updateTemporarySources();
        Thread::sleep(updatePeriodMs);
    }
    return 0;
}

}  // namespace Mivo
