#include <cmath>
#include <string>
#include <vector>

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/foundation/thread.h>
#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundstream.h>

#include "audiofixtures.h"

using Mivo::SfxDevice;
using Mivo::Testing::TempDir;

namespace {

constexpr int outputRate = 44100;

// OpenAL Soft writes everything it mixes into a WAV file, in real time, with no dither.
TempDir& scratch() {
    static TempDir directory;
    return directory;
}
const std::string outputPath = scratch().file("output.wav");
const bool configured =
    (Mivo::Testing::configureOpenAl("wave", "[general]\nfrequency = 44100\nchannels = stereo\n"
                                            "sample-type = int16\ndither = false\n[wave]\nfile = " +
                                                outputPath + "\n"),
     true);

// The part of a stereo recording that is not silent, as mono frames (left channel).
std::vector<short> audibleLeft(const std::vector<short>& stereo) {
    constexpr int silence = 64;
    size_t first = stereo.size(), last = 0;
    for (size_t index = 0; index < stereo.size(); ++index) {
        if (std::abs(stereo[index]) > silence) {
            first = std::min(first, index);
            last = index;
        }
    }
    std::vector<short> left;
    for (size_t index = first - first % 2; index <= last && index < stereo.size(); index += 2) {
        left.push_back(stereo[index]);
    }
    return left;
}

// The longest run of near-silent frames: a stream that ran dry leaves one.
size_t longestQuietRun(const std::vector<short>& samples) {
    constexpr int quiet = 64;
    size_t longest = 0, run = 0;
    for (short sample : samples) {
        run = std::abs(sample) <= quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

int upwardZeroCrossings(const std::vector<short>& samples) {
    int crossings = 0;
    for (size_t index = 1; index < samples.size(); ++index) {
        if (samples[index - 1] < 0 && samples[index] >= 0) {
            ++crossings;
        }
    }
    return crossings;
}

TEST(WaveOutput, BufferPlayedOnAChannelReachesTheOutputWhole) {
    constexpr int toneFrames = outputRate / 2;  // half a second of 440 Hz
    constexpr int toneHertz = 440;
    const std::string tone = scratch().file("tone.ogg");
    ASSERT_TRUE(Mivo::Testing::writeOggVorbis(
        tone, 1, outputRate, Mivo::Testing::toneSamples(1, toneFrames, outputRate)));
    SfxDevice* device = SfxDevice::getInstance();
    ASSERT_TRUE(device->initialize());
    unsigned int buffer = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(tone, &buffer));
    unsigned int source = 0;
    ASSERT_TRUE(device->acquireChannel(source));
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(source);
    ALint state = AL_PLAYING;
    for (int waited = 0; waited < 5000 && state == AL_PLAYING; waited += 10) {
        Mivo::Thread::sleep(10);
        alGetSourcei(source, AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(state, AL_STOPPED);
    Mivo::Thread::sleep(100);  // let the mixer write out what it holds
    device->releaseChannel(source);
    device->deinitialize();

    int channels = 0, rate = 0;
    const auto recorded = Mivo::Testing::readSoundFile(outputPath, &channels, &rate);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, outputRate);
    const auto audible = audibleLeft(recorded);
    // The whole tone and nothing else: its length to within a few milliseconds, its pitch.
    EXPECT_NEAR(static_cast<double>(audible.size()), toneFrames, outputRate * 0.005);
    EXPECT_NEAR(upwardZeroCrossings(audible), toneHertz * toneFrames / outputRate, 3);
    double energy = 0;
    for (short sample : audible) {
        energy += static_cast<double>(sample) * sample;
    }
    EXPECT_GT(std::sqrt(energy / std::max<size_t>(audible.size(), 1)), 2000.0) << "too quiet";
}

TEST(WaveOutput, StreamedMusicIsHeardWholeToItsLastChunk) {
    constexpr int framesPerChunk = Mivo::SoundStream::chunkSize / 4;
    constexpr double onePass = outputRate * SfxDevice::updatePeriodMs / 1000.0;
    struct Row {
        const char* name;
        bool vorbis;
        int frames;
    };
    const Row rows[] = {{"inside.ogg", true, 5 * framesPerChunk + 3001},
                        {"boundary.wav", false, 4 * framesPerChunk},
                        {"one_chunk.wav", false, framesPerChunk - 1000}};
    SfxDevice* device = SfxDevice::getInstance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = scratch().file(row.name);
        const auto samples = Mivo::Testing::toneSamples(2, row.frames, outputRate);
        ASSERT_TRUE(row.vorbis
                        ? Mivo::Testing::writeOggVorbis(path, 2, outputRate, samples)
                        : Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2,
                                                        outputRate, samples));
        ASSERT_TRUE(device->initialize());
        Mivo::SoundStream* stream = device->createSoundStream(path);
        ASSERT_NE(stream, nullptr);
        stream->play();
        ASSERT_TRUE(Mivo::Testing::eventually([&] { return stream->isStopped(); }));
        Mivo::Thread::sleep(100);
        device->deinitialize();

        const auto audible = audibleLeft(Mivo::Testing::readSoundFile(outputPath));
        EXPECT_NEAR(static_cast<double>(audible.size()), row.frames, onePass);
        EXPECT_LT(longestQuietRun(audible), static_cast<size_t>(outputRate / 1000)) << "ran dry";
    }
}

}  // namespace
