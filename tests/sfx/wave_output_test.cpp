#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/decoders/decoder.h>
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

// A hole in the middle of an Ogg file, garbage in the middle of a FLAC file: everything before
// the damage is heard, then the stream stops with the decoding error.
TEST_F(WaveOutput, DecodeErrorMidStreamPlaysWhatCameBeforeIt) {
    const std::string ogg = scratch().file("damaged.ogg");
    ASSERT_TRUE(Mivo::Testing::writeOggVorbisWithHole(
        ogg, 2, outputRate, Mivo::Testing::toneSamples(2, 4 * outputRate, outputRate)));
    const std::string flac = scratch().file("damaged.flac");
    ASSERT_TRUE(Mivo::Testing::writeDamagedFlac(
        flac, 2, outputRate, Mivo::Testing::toneSamples(2, 4 * outputRate, outputRate)));
    for (const std::string& path : {ogg, flac}) {
        SCOPED_TRACE(path);
        size_t decodable = 0;
        {
            std::unique_ptr<Mivo::Decoder> decoder(Mivo::Decoder::getDecoder(path.c_str()));
            ASSERT_NE(decoder, nullptr);
            char piece[4096];
            int count = 0;
            while (decoder->decode(piece, sizeof piece, &count)) {
                ASSERT_GT(count, 0) << "the file is not damaged";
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
}

// Decoded through the decoder the device would pick: what a stream of the file delivers.
std::vector<short> decodedByTheLibrary(const std::string& path) {
    std::vector<short> samples;
    std::unique_ptr<Mivo::Decoder> decoder(Mivo::Decoder::getDecoder(path.c_str()));
    if (!decoder) {
        return samples;
    }
    char piece[4096];
    int count = 0;
    while (decoder->decode(piece, sizeof piece, &count) && count > 0) {
        const size_t old = samples.size();
        samples.resize(old + static_cast<size_t>(count) / 2);
        std::memcpy(samples.data() + old, piece, static_cast<size_t>(count));
    }
    return samples;
}

// Writes frames of noise (the first frame loud) as Ogg Vorbis or 16-bit WAV; the samples a
// stream of it plays, or empty.
std::vector<short> writeNoiseFile(const std::string& path, bool vorbis, int channels, int frames) {
    auto samples = noiseSamples(frames);
    samples.resize(static_cast<size_t>(frames) * channels);
    // Vorbis overshoots: kept where OpenAL's mixing of a stereo source is still exact.
    for (short& sample : samples) {
        sample = static_cast<short>(sample / 2);
    }
    std::fill_n(samples.begin(), channels, static_cast<short>(10000));
    const bool written = vorbis
                             ? Mivo::Testing::writeOggVorbis(path, channels, outputRate, samples)
                             : Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                             channels, outputRate, samples);
    return written ? decodedByTheLibrary(path) : std::vector<short>();
}

// The output from its first sounding frame on; a mono file is heard on both sides at one gain,
// which is taken from the loudest sample and undone.
std::vector<short> heardFrom(const std::vector<short>& output, const std::vector<short>& file,
                             int channels) {
    size_t first = 0;
    while (first + 1 < output.size() && output[first] == 0 && output[first + 1] == 0) {
        first += 2;
    }
    std::vector<short> heard(output.begin() + static_cast<long>(first), output.end());
    if (channels == 2) {
        return heard;
    }
    const auto loudest = std::max_element(
        file.begin(), file.end(), [](short a, short b) { return std::abs(a) < std::abs(b); });
    const size_t at = static_cast<size_t>(loudest - file.begin());
    if (heard.size() <= 2 * at || *loudest == 0) {
        return {};
    }
    const double gain = static_cast<double>(heard[2 * at]) / *loudest;
    std::vector<short> mono;
    for (size_t index = 0; index + 1 < heard.size(); index += 2) {
        if (std::abs(heard[index] - heard[index + 1]) > 1) {
            return {};  // not the same on both sides
        }
        mono.push_back(static_cast<short>(std::lrint(heard[index] / gain)));
    }
    return mono;
}

// Files shorter than a chunk loop from memory: playLooped() is quick whatever the length, the
// file is not opened again (no decoder lines), and the passes follow one another exactly.
TEST_F(WaveOutput, ShortLoopsStartAtOnceAndRepeatSampleForSample) {
    struct Row {
        int frames;
        bool vorbis;
        int channels;
    };
    std::vector<Row> rows;
    for (int frames : {1, 10, 100, 1000}) {
        for (bool vorbis : {false, true}) {
            for (int channels : {1, 2}) {
                rows.push_back({frames, vorbis, channels});
            }
        }
    }
    for (const Row& row : rows) {
        const std::string name = std::to_string(row.frames) +
                                 (row.channels == 1 ? "_mono" : "_st") +
                                 (row.vorbis ? ".ogg" : ".wav");
        SCOPED_TRACE(name);
        const std::string path = scratch().file(name);
        const auto file = writeNoiseFile(path, row.vorbis, row.channels, row.frames);
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(device->initialize());
        Mivo::SoundStream* stream = device->createSoundStream(path);
        ASSERT_NE(stream, nullptr);
        ::testing::internal::CaptureStdout();
        const auto before = std::chrono::steady_clock::now();
        stream->playLooped();
        const auto took = std::chrono::steady_clock::now() - before;
        Mivo::Thread::sleep(700);
        EXPECT_TRUE(stream->isPlaying());
        stream->stop();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        Mivo::Thread::sleep(100);
        device->deinitialize();
        // Coarse: a loop built on the caller's thread by reopening the file takes seconds.
        EXPECT_LT(took, std::chrono::milliseconds(250));
        EXPECT_EQ(printed.find("opened file"), std::string::npos) << "the file was opened again";

        const auto heard = heardFrom(Mivo::Testing::readSoundFile(outputPath), file, row.channels);
        // Three passes, and past the joins of two chunks however short the file.
        const size_t checked = std::max<size_t>(3 * file.size(), 20000 * row.channels);
        ASSERT_GE(heard.size(), checked) << "less was heard than three passes";
        for (size_t index = 0; index < checked; ++index) {
            ASSERT_LE(std::abs(heard[index] - file[index % file.size()]), row.channels == 1 ? 1 : 0)
                << "frame " << index / row.channels << " of the output: " << heard[index] << " for "
                << file[index % file.size()];
        }
    }
}

// A decoder for a text file "gated:<sound file>" that decodes the sound file and, once, holds
// still before a given byte until the test lets it go: an update pass stops inside a refill,
// as on a slow disk or a busy machine, for as long as the test wants.
struct Gate {
    std::atomic<long> holdAt{-1};
    std::atomic<bool> held{false};
    std::atomic<bool> opened{false};
};
Gate gate;

class GatedDecoder : public Mivo::Decoder {
public:
    static constexpr const char* tag = "gated:";
    Decoder* createInstance() override { return new GatedDecoder(); }
    bool openFile(const char* fileName) override {
        std::ifstream in(fileName);
        std::string text;
        std::getline(in, text);
        if (text.rfind(tag, 0) != 0) {
            return false;
        }
        inner_.reset(Mivo::Decoder::getDecoder(text.substr(std::strlen(tag)).c_str()));
        if (inner_) {
            source_info_ = *inner_->getSourceInfo();
        }
        return inner_ != nullptr;
    }
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override {
        const long holdAt = gate.holdAt.load();
        if (holdAt >= 0 && delivered_ >= holdAt && !gate.held.exchange(true)) {
            while (!gate.opened.load()) {
                Mivo::Thread::sleep(1);
            }
        }
        const bool result = inner_ && inner_->decode(buffer, size, decodedBytes);
        delivered_ += result ? *decodedBytes : 0;
        return result;
    }
    bool closeFile() override { return inner_ ? inner_->closeFile() : true; }

private:
    std::unique_ptr<Mivo::Decoder> inner_;
    long delivered_ = 0;  // over every pass of a loop
};

constexpr int analysisWindow = 1024;  // frames

// Chunk k of the file is a tone of its own, so that a window of the output names its chunk.
int chunkHertz(int chunk) {
    return 500 * (chunk + 1);
}

std::vector<short> chunkTones(int channels, int chunks) {
    const int framesPerChunk = static_cast<int>(Mivo::SoundStream::chunkSize) / 2 / channels;
    std::vector<short> samples;
    for (int frame = 0; frame < chunks * framesPerChunk; ++frame) {
        const double hertz = chunkHertz(frame / framesPerChunk);
        const auto value =
            static_cast<short>(10000 * std::sin(2 * M_PI * hertz * frame / outputRate));
        samples.insert(samples.end(), static_cast<size_t>(channels), value);
    }
    return samples;
}

struct HeardChunk {
    int chunk;
    int windows;  // output windows of its tone, silences between them left out
};

// The chunks heard in order, one entry per stretch of one tone: a chunk heard twice in a row,
// with or without a silence between, makes one entry twice as long.
std::vector<HeardChunk> chunksHeard(const std::vector<short>& stereo, int chunks) {
    std::vector<HeardChunk> heard;
    for (size_t start = 0; start + 2 * analysisWindow <= stereo.size();
         start += 2 * analysisWindow) {
        std::vector<short> left;
        for (size_t index = start; index < start + 2 * analysisWindow; index += 2) {
            left.push_back(stereo[index]);
        }
        if (*std::max_element(left.begin(), left.end()) < 1000) {
            continue;  // silence, or mostly
        }
        const int crossings = upwardZeroCrossings(left);
        for (int chunk = 0; chunk < chunks; ++chunk) {
            const double expected = chunkHertz(chunk) * double(analysisWindow) / outputRate;
            if (std::abs(crossings - expected) > 2.5) {
                continue;
            }
            if (heard.empty() || heard.back().chunk != chunk) {
                heard.push_back({chunk, 0});
            }
            ++heard.back().windows;
        }
    }
    return heard;
}

// The source runs dry while an update pass is inside a refill: the stream goes on with the
// chunk it was refilling, after a silence, and replays none (mono and stereo, Ogg and WAV,
// played and looped).
TEST_F(WaveOutput, ARefillThatComesTooLateReplaysNothing) {
    static const bool registered = (Mivo::Decoder::registerDecoder(new GatedDecoder()), true);
    ASSERT_TRUE(registered);
    constexpr int chunks = 5;
    struct Row {
        bool vorbis;
        int channels;
        bool looped;
    };
    const Row rows[] = {{false, 2, false}, {false, 1, false}, {true, 2, false}, {true, 1, false},
                        {false, 2, true},  {false, 1, true},  {true, 2, true},  {true, 1, true}};
    for (const Row& row : rows) {
        const std::string name = std::string(row.vorbis ? "gated_ogg_" : "gated_wav_") +
                                 (row.channels == 1 ? "mono" : "stereo") +
                                 (row.looped ? "_loop" : "");
        SCOPED_TRACE(name);
        const std::string sound = scratch().file(name + (row.vorbis ? ".ogg" : ".wav"));
        const auto samples = chunkTones(row.channels, chunks);
        ASSERT_TRUE(row.vorbis
                        ? Mivo::Testing::writeOggVorbis(sound, row.channels, outputRate, samples)
                        : Mivo::Testing::writeSoundFile(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                        row.channels, outputRate, samples));
        const std::string gated = scratch().file(name + ".gated");
        ASSERT_TRUE(Mivo::Testing::writeTextFile(gated, GatedDecoder::tag + sound + "\n"));
        // Held before chunk 2, or before chunk 1 of the second pass of a loop.
        constexpr long chunk = Mivo::SoundStream::chunkSize;
        gate.holdAt = row.looped ? (chunks + 1) * chunk : 2 * chunk;
        gate.held = false;
        gate.opened = false;

        ASSERT_TRUE(device->initialize());
        unsigned int channel = 0;  // the lowest free channel, which the stream takes
        ASSERT_TRUE(device->acquireChannel(channel));
        device->releaseChannel(channel);
        Mivo::SoundStream* stream = device->createSoundStream(gated);
        ASSERT_NE(stream, nullptr);
        row.looped ? stream->playLooped() : stream->play();
        ASSERT_TRUE(Mivo::Testing::eventually([] { return gate.held.load(); }));
        ASSERT_TRUE(Mivo::Testing::eventually([&] {
            ALint state = 0;
            alGetSourcei(channel, AL_SOURCE_STATE, &state);
            return state == AL_STOPPED;
        }));
        Mivo::Thread::sleep(100);  // a silence the analysis steps over
        gate.opened = true;
        if (row.looped) {
            const int chunkMs = static_cast<int>(chunk / 2 / row.channels * 1000 / outputRate);
            Mivo::Thread::sleep(3 * chunkMs);
            stream->stop();
        } else {
            ASSERT_TRUE(Mivo::Testing::eventually([&] { return stream->isStopped(); }));
        }
        Mivo::Thread::sleep(100);
        device->deinitialize();

        const auto heard = chunksHeard(Mivo::Testing::readSoundFile(outputPath), chunks);
        const int windowsPerChunk = static_cast<int>(chunk) / 2 / row.channels / analysisWindow;
        std::string order;
        for (const HeardChunk& entry : heard) {
            order += std::to_string(entry.chunk) + "x" + std::to_string(entry.windows) + " ";
        }
        SCOPED_TRACE("heard (chunk x windows): " + order);
        ASSERT_GE(heard.size(), row.looped ? chunks + 3u : size_t{chunks});
        for (size_t index = 0; index < heard.size(); ++index) {
            EXPECT_EQ(heard[index].chunk, static_cast<int>(index % chunks));
            EXPECT_LE(heard[index].windows, windowsPerChunk + 1) << "heard twice";
            if (index + 1 < heard.size()) {
                EXPECT_GE(heard[index].windows, windowsPerChunk - 2) << "cut short";
            }
        }
    }
}

// The master volume scales everything the device plays: a buffer at half volume comes out at
// half its samples, a stream at a quarter at a quarter. Set before initialize(), it holds from
// the start.
TEST_F(WaveOutput, MasterVolumeScalesBuffersAndStreams) {
    constexpr int frames = outputRate / 4;
    const std::string path = scratch().file("volume.wav");
    const auto file = writeNoiseFile(path, false, 2, frames);
    ASSERT_FALSE(file.empty());
    struct Row {
        bool stream;
        float volume;
        bool beforeInitialize;
    };
    const Row rows[] = {{false, 0.5f, true}, {true, 0.25f, false}, {false, 1.0f, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.volume) + (row.stream ? " stream" : " buffer"));
        if (row.beforeInitialize) {
            device->setMasterVolume(row.volume);
        }
        ASSERT_TRUE(device->initialize());
        device->setMasterVolume(row.volume);
        EXPECT_EQ(device->getMasterVolume(), row.volume);
        if (row.stream) {
            Mivo::SoundStream* stream = device->createSoundStream(path);
            ASSERT_NE(stream, nullptr);
            stream->play();
            ASSERT_TRUE(Mivo::Testing::eventually([&] { return stream->isStopped(); }));
        } else {
            unsigned int buffer = 0;
            ASSERT_TRUE(device->createSoundBufferFromFile(path, &buffer));
            ASSERT_TRUE(device->playSoundBuffer(buffer, false, nullptr, nullptr, 1.0f, 1.0f, 1.0f));
            Mivo::Thread::sleep(frames * 1000 / outputRate + 100);
        }
        Mivo::Thread::sleep(100);
        device->deinitialize();
        device->setMasterVolume(1.0f);

        const auto output = Mivo::Testing::readSoundFile(outputPath);
        const auto heard = heardFrom(output, file, 2);
        ASSERT_GE(heard.size(), file.size());
        for (size_t index = 0; index < file.size(); ++index) {
            ASSERT_LE(std::abs(heard[index] - file[index] * row.volume), 1.0f)
                << "sample " << index;
        }
    }
    device->setMasterVolume(-2.0f);
    EXPECT_EQ(device->getMasterVolume(), 0.0f);
    device->setMasterVolume(1.0f);
}

}  // namespace
