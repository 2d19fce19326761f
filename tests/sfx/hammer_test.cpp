/*
 * Drives the device, twelve sources and two streams with random calls for three seconds from the
 * test thread while the device's update thread works on the same objects, then checks that the
 * channel pool is whole again. Sources, streams and one-shots compete for eight channels, so
 * running out is part of the load. The OpenAL configuration is set by a static initialiser, since
 * it has to be in place before the first OpenAL call.
 */
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundsource.h>
#include <ravoved/sfx/soundstream.h>

#include "audiofixtures.h"
#include "devicefixture.h"

using Mivo::SfxDevice;
using Mivo::SoundSource;
using Mivo::SoundStream;
using Mivo::Testing::TempDir;

namespace {

// Fewer channels than sources, so that the pool runs out now and then.
constexpr int poolSize = 8;
// The sources value has to stay equal to poolSize, because the final check compares the free
// channels with that constant. The comma expression gives the constant a value, so the call can
// run before main.
const bool configured = (Mivo::Testing::configureOpenAl("null", "[general]\nsources = 8\n"), true);

// Counts by taking channels until acquireChannel refuses, then handing them all back. While it
// holds them nothing else can get one, so it suits only a moment when no sound is meant to start.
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

class Hammer : public Mivo::Testing::AudioDeviceTest {};

// The game's thread plays, stops, pauses, queries and changes sources and streams as fast as it
// can while the update thread frees channels, refills streams and removes one-shots.
TEST_F(Hammer, GameThreadAgainstTheUpdateThreadLosesNoChannel) {
    constexpr auto duration = std::chrono::seconds(3);
    constexpr int sourceCount = 12;
    TempDir directory;
    const std::string blip = directory.file("blip.wav");
    const std::string music = directory.file("music.ogg");
    ASSERT_TRUE(Mivo::Testing::writeSoundFile(blip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
                                              Mivo::Testing::toneSamples(1, 441, 44100)));
    ASSERT_TRUE(Mivo::Testing::writeOggVorbis(music, 2, 44100,
                                              Mivo::Testing::toneSamples(2, 44100, 44100)));
    ASSERT_TRUE(device->initialize());
    unsigned int buffer = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(blip, &buffer));
    std::vector<SoundSource*> sources;
    for (int index = 0; index < sourceCount; ++index) {
        sources.push_back(device->createSoundSource(buffer));
    }
    std::vector<SoundStream*> streams = {device->createSoundStream(music),
                                         device->createSoundStream(music)};
    ASSERT_NE(streams[0], nullptr);
    ASSERT_NE(streams[1], nullptr);

    // A fixed seed repeats the sequence of draws from run to run; how the two threads interleave,
    // and how many draws fit in the time, still varies.
    std::mt19937 random(20261221);
    const auto end = std::chrono::steady_clock::now() + duration;
    long operations = 0;
    while (std::chrono::steady_clock::now() < end) {
        SoundSource* source = sources[random() % sources.size()];
        switch (random() % 9) {
        case 0:
        case 1:
            source->play();
            break;
        case 2:
            source->stop();
            break;
        case 3:
            source->pause();
            break;
        case 4:
            // The gain runs from -0.5 (draw 0) to 1.48 (draw 99), so negative values and values
            // above 1 are passed too.
            source->setGain(static_cast<float>(random() % 100) / 50.0f - 0.5f);
            source->setPosition(1.0f, 0.0f, static_cast<float>(random() % 10));
            break;
        case 5:
            if (source->isStopped()) {
                source->play();
            }
            break;
        case 6:
            device->playSoundBuffer(buffer, false, nullptr, nullptr, 1.0f, 0.5f, 1.0f);
            break;
        case 7: {
            SoundStream* stream = streams[random() % streams.size()];
            if (stream->isStopped()) {
                stream->setStreamedFile(music);
            }
            stream->play();
            break;
        }
        default:
            // Each line draws its own stream, so the paused one and the one given a pitch may
            // differ.
            streams[random() % streams.size()]->pause();
            streams[random() % streams.size()]->setPitch(1.0f);
            break;
        }
        ++operations;
    }
    EXPECT_GT(operations, 1000);

    for (SoundSource* source : sources) {
        source->stop();
    }
    device->destroyAllSoundStreams();
    // One-shots still sounding are not stopped here. Each blip lasts 10 ms (441 frames at 44100),
    // so their channels come back shortly afterwards, and the count has to be polled.
    EXPECT_TRUE(Mivo::Testing::eventually([&] { return freeChannels(device) == poolSize; }))
        << freeChannels(device) << " of " << poolSize << " channels free";
    device->deinitialize();
}

}  // namespace
