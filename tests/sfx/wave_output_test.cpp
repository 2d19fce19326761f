#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/decoders/oggdecoder.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundstream.h>

#include "audiofixtures.h"
#include "devicefixture.h"
#include "foundation/address.h"
#include "logcapture.h"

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

class WaveOutput : public Mivo::Testing::AudioDeviceTest {};

TEST_F(WaveOutput, BufferPlayedOnAChannelReachesTheOutputWhole) {
    constexpr int toneFrames = outputRate / 2;  // half a second of 440 Hz
    constexpr int toneHertz = 440;
    const std::string tone = scratch().file("tone.ogg");
    ASSERT_TRUE(Mivo::Testing::writeOggVorbis(
        tone, 1, outputRate, Mivo::Testing::toneSamples(1, toneFrames, outputRate)));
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

// Mono and stereo at the output's rate and at others: the whole file, at its own speed.
TEST_F(WaveOutput, StreamedMusicIsHeardWholeToItsLastChunk) {
    constexpr double onePass = outputRate * SfxDevice::updatePeriodMs / 1000.0;
    constexpr int toneHertz = 440;
    struct Row {
        const char* name;
        bool vorbis;
        int channels;
        int rate;
        int chunks;  // whole chunks, then extra frames
        int extra;
    };
    const Row rows[] = {
        {"inside.ogg", true, 2, 44100, 5, 3001},     {"boundary.wav", false, 2, 44100, 4, 0},
        {"one_chunk.wav", false, 2, 44100, 0, 7192}, {"mono.wav", false, 1, 44100, 3, 501},
        {"mono.ogg", true, 1, 44100, 2, 999},        {"stereo_22050.wav", false, 2, 22050, 2, 1234},
        {"mono_22050.ogg", true, 1, 22050, 2, 77},   {"stereo_48000.ogg", true, 2, 48000, 3, 4321},
        {"mono_48000.wav", false, 1, 48000, 2, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int framesPerChunk =
            static_cast<int>(Mivo::SoundStream::chunkSize) / 2 / row.channels;
        const int frames = row.chunks * framesPerChunk + row.extra;
        const std::string path = scratch().file(row.name);
        const auto samples = Mivo::Testing::toneSamples(row.channels, frames, row.rate);
        ASSERT_TRUE(row.vorbis
                        ? Mivo::Testing::writeOggVorbis(path, row.channels, row.rate, samples)
                        : Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                        row.channels, row.rate, samples));
        ASSERT_TRUE(device->initialize());
        Mivo::SoundStream* stream = device->createSoundStream(path);
        ASSERT_NE(stream, nullptr);
        stream->play();
        ASSERT_TRUE(Mivo::Testing::eventually([&] { return stream->isStopped(); }));
        Mivo::Thread::sleep(100);
        device->deinitialize();

        const auto audible = audibleLeft(Mivo::Testing::readSoundFile(outputPath));
        const double heard = static_cast<double>(frames) * outputRate / row.rate;
        EXPECT_NEAR(static_cast<double>(audible.size()), heard, onePass);
        EXPECT_NEAR(upwardZeroCrossings(audible), toneHertz * heard / outputRate, 3);
        EXPECT_LT(longestQuietRun(audible), static_cast<size_t>(outputRate / 1000)) << "ran dry";
    }
}

// Frames that never repeat: a place in the output names one place in the file.
std::vector<short> noiseSamples(int frames) {
    constexpr int loud = 12000;
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> sample(-loud, loud);
    std::vector<short> samples(static_cast<size_t>(frames) * 2);
    for (short& value : samples) {
        value = static_cast<short>(sample(generator));
    }
    return samples;
}

// The index of the first output frame where the file's first frames begin, or npos.
size_t findStart(const std::vector<short>& output, const std::vector<short>& file) {
    constexpr size_t probe = 32;  // samples compared
    for (size_t at = 0; at + probe <= output.size(); at += 2) {
        if (std::equal(file.begin(), file.begin() + probe, output.begin() + at)) {
            return at;
        }
    }
    return std::string::npos;
}

// Output frames with every run of silence (a pause) taken out.
std::vector<short> withoutPauses(const std::vector<short>& output, size_t from) {
    constexpr size_t pauseFrames = 64;
    std::vector<short> kept;
    size_t index = from;
    while (index + 1 < output.size()) {
        size_t silent = index;
        while (silent + 1 < output.size() && output[silent] == 0 && output[silent + 1] == 0) {
            silent += 2;
        }
        if (silent - index >= 2 * pauseFrames) {
            index = silent;
            continue;
        }
        kept.push_back(output[index]);
        kept.push_back(output[index + 1]);
        index += 2;
    }
    return kept;
}

// The end of the file is followed by its first frame, sample for sample, loop after loop, and a
// pause in the middle of a loop loses and repeats nothing.
TEST_F(WaveOutput, LoopedStreamJoinsItsEndToItsStartSampleForSample) {
    constexpr int framesPerChunk = Mivo::SoundStream::chunkSize / 4;
    constexpr int frames = 2 * framesPerChunk + 3001;
    constexpr int fileMs = frames * 1000 / outputRate;
    const std::string path = scratch().file("loop.wav");
    const auto file = noiseSamples(frames);
    ASSERT_TRUE(
        Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, outputRate, file));
    ASSERT_TRUE(device->initialize());
    Mivo::SoundStream* stream = device->createSoundStream(path);
    ASSERT_NE(stream, nullptr);
    stream->playLooped();
    Mivo::Thread::sleep(fileMs + fileMs / 3);
    stream->pause();
    Mivo::Thread::sleep(200);
    stream->play();
    Mivo::Thread::sleep(fileMs + fileMs / 2);
    EXPECT_TRUE(stream->isPlaying());
    stream->stop();
    Mivo::Thread::sleep(100);
    device->deinitialize();

    const auto output = Mivo::Testing::readSoundFile(outputPath);
    const size_t start = findStart(output, file);
    ASSERT_NE(start, std::string::npos) << "the file's first frames never came out unchanged";
    const auto heard = withoutPauses(output, start);
    ASSERT_GE(heard.size(), 2 * file.size()) << "less than two loops";
    for (size_t index = 0; index < 2 * file.size(); ++index) {
        ASSERT_EQ(heard[index], file[index % file.size()])
            << "frame " << index / 2 << " of the loop, " << index / 2 % frames << " of the file";
    }
}

// Paused and resumed after its source has played the last chunk, before an update pass has
// seen it: the stream has ended, and nothing is heard twice. The update thread is held still so
// that the window is certain.
TEST_F(WaveOutput, PauseAndPlayAfterTheLastChunkRanOutEndTheStream) {
    constexpr int framesPerChunk = Mivo::SoundStream::chunkSize / 4;
    constexpr int frames = framesPerChunk + framesPerChunk / 2;
    const std::string path = scratch().file("short.wav");
    ASSERT_TRUE(Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, outputRate,
                                              Mivo::Testing::toneSamples(2, frames, outputRate)));
    ASSERT_TRUE(device->initialize());
    unsigned int channel = 0;  // the lowest free channel, which the stream takes
    ASSERT_TRUE(device->acquireChannel(channel));
    device->releaseChannel(channel);
    Mivo::SoundStream* stream = device->createSoundStream(path);
    ASSERT_NE(stream, nullptr);
    device->stop();  // no update pass from here on
    stream->play();
    ASSERT_TRUE(stream->isPlaying());
    ASSERT_TRUE(Mivo::Testing::eventually([&] {
        ALint state = 0;
        alGetSourcei(channel, AL_SOURCE_STATE, &state);
        return state == AL_STOPPED;
    }));
    Mivo::Testing::LogCapture log;
    stream->pause();
    EXPECT_TRUE(stream->isStopped());
    stream->play();
    EXPECT_TRUE(stream->isStopped());
    EXPECT_EQ(log.messages().size(), 1u);  // play() found no file: the stream had ended
    Mivo::Thread::sleep(500);
    device->deinitialize();

    const auto audible = audibleLeft(Mivo::Testing::readSoundFile(outputPath));
    EXPECT_NEAR(static_cast<double>(audible.size()), frames, outputRate * 0.005)
        << "the queue was played again";
}

// A hole in the middle of an Ogg file: everything before it is heard, then the stream stops
// with the decoding error.
TEST_F(WaveOutput, DecodeErrorMidStreamPlaysWhatCameBeforeIt) {
    const std::string path = scratch().file("damaged.ogg");
    ASSERT_TRUE(Mivo::Testing::writeOggVorbisWithHole(
        path, 2, outputRate, Mivo::Testing::toneSamples(2, 4 * outputRate, outputRate)));
    size_t decodable = 0;
    {
        Mivo::OggDecoder decoder;
        ASSERT_TRUE(decoder.openFile(path.c_str()));
        char piece[4096];
        int count = 0;
        while (decoder.decode(piece, sizeof piece, &count)) {
            ASSERT_GT(count, 0) << "the file has no hole";
            decodable += static_cast<size_t>(count) / 4;
        }
    }
    ASSERT_TRUE(device->initialize());
    Mivo::SoundStream* stream = device->createSoundStream(path);
    ASSERT_NE(stream, nullptr);
    Mivo::Testing::LogCapture log;
    stream->play();
    ASSERT_TRUE(Mivo::Testing::eventually([&] { return stream->isStopped(); }));
    Mivo::Thread::sleep(100);
    device->deinitialize();

    const std::string address = std::to_string(Mivo::addressAsInt(stream));
    const auto messages = log.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "SoundStream:: started playing SoundStream at " + address + "\n");
    EXPECT_EQ(messages[1], "SoundStream:: couldn't stream SoundStream at " + address +
                               " because an error occured while decoding\n");
    const auto audible = audibleLeft(Mivo::Testing::readSoundFile(outputPath));
    constexpr double onePass = outputRate * SfxDevice::updatePeriodMs / 1000.0;
    EXPECT_NEAR(static_cast<double>(audible.size()), static_cast<double>(decodable), onePass);
}

}  // namespace
