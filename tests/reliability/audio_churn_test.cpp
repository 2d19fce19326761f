// The game's thread creates, plays and destroys sources, one-shot sounds, streams and buffers
// for a minute while the update thread frees channels, refills streams and removes
// finished one-shots; afterwards no channel, buffer, source, thread or memory is left over.
#include <AL/al.h>
#include <sndfile.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundsource.h>
#include <ravoved/sfx/soundstream.h>

#include "../sfx/audiofixtures.h"
#include "resources.h"

using namespace std::chrono_literals;
using Mivo::SfxDevice;
using Mivo::SoundSource;
using Mivo::SoundStream;

namespace {

constexpr int poolSize = 16;  // fewer than the sources alive at times, so the pool runs out
// The comma operator makes the value true whatever the call returns. What matters is when it runs:
// during static initialisation, before any test can open an OpenAL device.
const bool configured = (Mivo::Testing::configureOpenAl("null", "[general]\nsources = 16\n"), true);
constexpr auto churnTime = 60s;
constexpr std::size_t mostSources = 24;
constexpr std::size_t mostStreams = 3;
// Allowance of 2 MiB for allocations that legitimately differ between the two measurements.
constexpr std::size_t memoryMargin = 2u << 20;

// Counts by taking channels until none is left and then giving all of them back. With 3 of the 16
// in use it returns 13. While it holds them, nothing else can get a channel, so it is called only
// when no sound is being started.
int freeChannels(SfxDevice* device) {
    std::vector<unsigned int> held;
    unsigned int source = 0;
    while (device->acquireChannel(source)) {
        held.push_back(source);
    }
    for (unsigned int name : held) {
        device->releaseChannel(name);
    }
    return static_cast<int>(held.size());
}

// OpenAL Soft hands out the lowest free buffer name: a buffer leaked anywhere moves it.
unsigned int lowestFreeBufferName() {
    ALuint name = 0;
    alGenBuffers(1, &name);
    alDeleteBuffers(1, &name);
    return name;
}

struct Files {
    // Declared first because the paths below are built from it, and members are initialised in
    // order of declaration.
    Mivo::Testing::TempDir directory;
    std::string blip = directory.file("blip.wav");
    std::string tone = directory.file("tone.flac");
    std::string music = directory.file("music.ogg");
    bool written() {
        using namespace Mivo::Testing;
        // At 22050 frames per second the 441 frames of the blip last 20 ms, the 4410 of the tone
        // 200 ms and the 22050 of the music one second. Writing stops at the first file that
        // fails.
        return writeSoundFile(blip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050,
                              toneSamples(1, 441, 22050)) &&
               writeSoundFile(tone, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 22050,
                              toneSamples(2, 4410, 22050)) &&
               writeOggVorbis(music, 2, 22050, toneSamples(2, 22050, 22050));
    }
};

TEST(AudioChurn, CreatingPlayingAndDestroyingForAMinuteLosesNothing) {
    ASSERT_TRUE(configured);
    Files files;
    ASSERT_TRUE(files.written());
    // Threads and descriptors are counted before the device starts, since they must return to this
    // level after it is shut down.
    const int threadsAtStart = Mivo::Testing::runningThreads();
    const int descriptorsAtStart = Mivo::Testing::openDescriptors();
    SfxDevice* device = SfxDevice::getInstance();
    ASSERT_TRUE(device->initialize());
    ASSERT_EQ(freeChannels(device), poolSize);
    unsigned int blip = 0, tone = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(files.blip, &blip));
    ASSERT_TRUE(device->createSoundBufferFromFile(files.tone, &tone));
    // Buffer name and memory are measured after the two lasting buffers were loaded, because those
    // still exist when the values are compared at the end.
    const unsigned int freeNameAtStart = lowestFreeBufferName();
    const std::size_t memoryAtStart = Mivo::Testing::allocatedBytes();

    // The fixed seed repeats the same series of choices, though how far a run gets in it within
    // the minute depends on timing.
    std::mt19937 random(20261221);
    std::vector<SoundSource*> sources;
    std::vector<SoundStream*> streams;
    long created = 0, oneShots = 0, buffersChurned = 0;
    const auto end = std::chrono::steady_clock::now() + churnTime;
    while (std::chrono::steady_clock::now() < end) {
        // Two of the eight values create a source and one destroys one, so the number of sources
        // tends to climb towards its limit.
        switch (random() % 8) {
        case 0:
        case 1:
            if (sources.size() < mostSources) {
                SoundSource* source = device->createSoundSource(random() % 2 ? blip : tone);
                ASSERT_NE(source, nullptr);
                // About one source in four loops; it does not end by itself and keeps the pool
                // under pressure until it is stopped or destroyed.
                random() % 4 == 0 ? source->playLooped() : source->play();
                sources.push_back(source);
                ++created;
            }
            break;
        case 2:
            if (!sources.empty()) {
                const std::size_t which = random() % sources.size();
                // Destroying comes before erasing, as afterwards the index would name another
                // source or none.
                device->destroySoundSource(sources[which]);
                sources.erase(sources.begin() + static_cast<long>(which));
            }
            break;
        case 3:
            // Adds up what the call returns, so a sound that was refused does not count as played.
            oneShots += device->playSoundBuffer(blip, false, nullptr, nullptr, 1.0f, 0.5f, 1.0f);
            break;
        case 4:
            if (streams.size() < mostStreams) {
                SoundStream* stream = device->createSoundStream(files.music);
                if (stream != nullptr) {  // null while every channel is taken
                    stream->play();
                    streams.push_back(stream);
                    ++created;
                }
            }
            break;
        case 5:
            if (!streams.empty()) {
                const std::size_t which = random() % streams.size();
                device->destroySoundStream(streams[which]);
                streams.erase(streams.begin() + static_cast<long>(which));
            }
            break;
        case 6: {
            unsigned int extra = 0;
            // Uses a separate buffer for this because the blip and tone buffers are needed by
            // sources throughout the loop.
            ASSERT_TRUE(device->createSoundBufferFromFile(files.blip, &extra));
            device->destroySoundBuffer(extra);
            EXPECT_FALSE(device->doesSoundBufferExist(extra));
            ++buffersChurned;
            break;
        }
        default:
            if (!sources.empty()) {
                SoundSource* source = sources[random() % sources.size()];
                random() % 2 ? source->pause() : source->stop();
            }
            break;
        }
        // Waits between 0 and 1999 microseconds, which varies how these calls interleave with the
        // update thread.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    // Whatever is still in the lists is destroyed before counting, so that only one-shots can
    // still hold channels.
    for (SoundSource* source : sources) {
        device->destroySoundSource(source);
    }
    for (SoundStream* stream : streams) {
        device->destroySoundStream(stream);
    }
    std::printf("audio churn: %ld sources and streams, %ld one-shots, %ld buffers\n", created,
                oneShots, buffersChurned);
    // Guards against a run that loses nothing only because it hardly did anything.
    EXPECT_GT(created, 100);
    EXPECT_GT(oneShots, 10);

    // One-shots end on their own within the blip's 20 ms and the update thread's next pass.
    EXPECT_TRUE(Mivo::Testing::eventually([&] { return freeChannels(device) == poolSize; }))
        << freeChannels(device) << " of " << poolSize << " channels free";
    EXPECT_TRUE(device->doesSoundBufferExist(blip));
    EXPECT_TRUE(device->doesSoundBufferExist(tone));
    // The same lowest free name as before means that the buffers of the loop, including those of
    // the streams, were given back.
    EXPECT_EQ(lowestFreeBufferName(), freeNameAtStart);
    EXPECT_LT(Mivo::Testing::allocatedBytes(), memoryAtStart + memoryMargin);
    device->deinitialize();
    // Polls instead of checking once, as the system may take a moment to drop a finished thread
    // from its count.
    EXPECT_TRUE(Mivo::Testing::eventually(
        [&] { return Mivo::Testing::runningThreads() == threadsAtStart; }));
    EXPECT_TRUE(Mivo::Testing::eventually(
        [&] { return Mivo::Testing::openDescriptors() == descriptorsAtStart; }));
}

}  // namespace
