/*
 * Tests streams, which decode a music file chunk by chunk into two buffers queued on one OpenAL
 * channel. Unlike a sound source, a stream takes its channel when it is created and keeps it
 * through stops, natural ends and new files until it is destroyed. Playing to the end uses up the
 * file, so setStreamedFile() must come before the next play(). The tests follow the channel
 * through its queue length, its state and the log. A decoder defined here changes its format in
 * the middle of a file to provoke chunks that OpenAL rejects.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/decoders/decoder.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundsource.h>
#include <ravoved/sfx/soundstream.h>

#include "audiofixtures.h"
#include "devicefixture.h"
#include "foundation/address.h"
#include "logcapture.h"

using Mivo::SfxDevice;
using Mivo::SoundSource;
using Mivo::SoundStream;
using Mivo::Testing::eventually;
using Mivo::Testing::LogCapture;
using Mivo::Testing::TempDir;

namespace {

constexpr int poolSize = 5;
constexpr int rate = 44100;
// Two channels of two bytes make four bytes a frame, so a file of n * framesPerChunk frames ends
// exactly with chunk n.
constexpr int framesPerChunk = SoundStream::chunkSize / 4;  // 16-bit stereo
// Runs while globals are initialised, before main() starts a test. The number of sources must
// agree with poolSize.
const bool configured = (Mivo::Testing::configureOpenAl("null", "[general]\nsources = 5\n"), true);

// Accepts files that start with its tag and delivers silence, stereo at 44100 Hz, for eight
// chunks; after the number of chunks the file names after the tag, the format becomes the one it
// names next: one OpenAL does not know (the chunk is refused), or mono (the chunk is taken but
// cannot join a queue of stereo chunks).
class FormatChangingDecoder : public Mivo::Decoder {
public:
    static constexpr const char* tag = "FORMAT-CHANGING ";
    // The fixed end lets a stream stop by itself even when no chunk is refused.
    static constexpr unsigned int totalBytes = 8 * SoundStream::chunkSize;
    // A fresh object for each call keeps the position and format of one opened file apart from
    // those of another.
    Decoder* createInstance() override { return new FormatChangingDecoder(); }
    bool openFile(const char* fileName) override {
        std::ifstream in(fileName, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Other files are refused before any member changes.
        if (text.rfind(tag, 0) != 0) {
            return false;
        }
        std::istringstream fields(text.substr(std::strlen(tag)));
        // The count is decimal and the format hexadecimal: "2 1101" means two good chunks and then
        // 0x1101, which is AL_FORMAT_MONO16.
        fields >> good_chunks_ >> std::hex >> later_format_;
        // Set on each opening, because decode() overwrites the format once the good chunks are
        // used up.
        source_info_.format = AL_FORMAT_STEREO16;
        source_info_.frequency = rate;
        delivered_ = 0;
        open_ = true;
        return true;
    }
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override {
        *decodedBytes = 0;
        // The end is reported once as a success with 0 bytes, which also closes the decoder; a
        // further call fails here.
        if (!open_) {
            return false;
        }
        // Checked before the chunk is written, so the new format already applies to the chunk of
        // this call. With two good chunks and requests of a full chunk, the first two calls find 0
        // and 1 chunks delivered and stay stereo, and the third finds 2 and switches.
        if (delivered_ >= good_chunks_ * SoundStream::chunkSize) {
            source_info_.format = later_format_;
        }
        // The minimum keeps delivered_ from passing totalBytes, so the unsigned subtraction cannot
        // wrap. After the eighth chunk it yields 0.
        const unsigned int count = std::min(size, totalBytes - delivered_);
        std::memset(buffer, 0, count);
        delivered_ += count;
        *decodedBytes = static_cast<int>(count);
        open_ = count != 0;
        return true;
    }
    bool closeFile() override {
        open_ = false;
        return true;
    }

private:
    bool open_ = false;
    unsigned int delivered_ = 0;
    unsigned int good_chunks_ = 0;
    int later_format_ = 0;
};

// Registered before main() runs, so the decoder is available to each test that writes a tagged
// file.
const bool registered = (Mivo::Decoder::registerDecoder(new FormatChangingDecoder()), true);

// Callers may pass c_str() of a temporary string as the closing, because the text is copied before
// that temporary dies at the end of the full expression.
std::string about(const char* opening, const void* object, const char* closing) {
    return opening + std::to_string(Mivo::addressAsInt(object)) + closing;
}

class SoundStreams : public Mivo::Testing::AudioDeviceTest {
protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        ASSERT_TRUE(device->initialize());
        // music runs a little into its fourth chunk and ends soon enough to wait for. longMusic
        // has forty chunks, so it keeps playing through the pauses and sleeps of a test.
        music = writeMusic("music.ogg", true, 3 * framesPerChunk + 1000);
        longMusic = writeMusic("long.wav", false, 40 * framesPerChunk);
    }

    // Writes a stereo tone as Ogg Vorbis or as 16-bit WAV. A failed write is recorded, but the
    // path is returned all the same, since ASSERT cannot be used in a function with a result.
    std::string writeMusic(const std::string& name, bool vorbis, int frames) {
        const std::string path = directory.file(name);
        const auto samples = Mivo::Testing::toneSamples(2, frames, rate);
        EXPECT_TRUE(vorbis ? Mivo::Testing::writeOggVorbis(path, 2, rate, samples)
                           : Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                           2, rate, samples));
        return path;
    }
    // Leaves the pool unchanged. Streams take their channel on creation, so this has to be called
    // before createSoundStream(), not just before play().
    unsigned int nextChannel() {
        unsigned int source = 0;
        EXPECT_TRUE(device->acquireChannel(source));
        device->releaseChannel(source);
        return source;
    }
    // Empties the pool. Until the result goes through releaseAll(), no stream or source can
    // acquire a channel.
    std::vector<unsigned int> holdAllChannels() {
        std::vector<unsigned int> held;
        unsigned int source = 0;
        while (device->acquireChannel(source)) {
            held.push_back(source);
        }
        return held;
    }
    void releaseAll(const std::vector<unsigned int>& held) {
        for (unsigned int source : held) {
            device->releaseChannel(source);
        }
    }
    static ALint sourceInt(unsigned int source, ALenum what) {
        // A query that writes nothing leaves -1, which no equality check here expects.
        ALint value = -1;
        alGetSourcei(source, what, &value);
        return value;
    }

    TempDir directory;
    std::string music;
    std::string longMusic;
};

TEST_F(SoundStreams, CreatedStreamHoldsAChannelAndStartsOnPlay) {
    const unsigned int channel = nextChannel();
    LogCapture log;
    SoundStream* stream = device->createSoundStream(music);
    ASSERT_NE(stream, nullptr);
    // The file is set during createSoundStream(), so the stream's own line comes before the
    // device's.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  about("SoundStream:: set SoundStream at ", stream,
                                        (" to stream from file " + music + "\n").c_str()),
                                  about("SfxDevice: created SoundStream at ", stream,
                                        ("from file " + music + "\n").c_str()),
                              }));
    // A new stream counts as stopped because it already holds a channel; a SoundSource that has
    // none does not.
    EXPECT_TRUE(stream->isStopped());
    EXPECT_EQ(holdAllChannels().size(), static_cast<size_t>(poolSize - 1));
    releaseAll(holdAllChannels());

    log.clear();
    stream->play();
    EXPECT_EQ(log.messages(), std::vector<std::string>{about(
                                  "SoundStream:: started playing SoundStream at ", stream, "\n")});
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    // The music has more than two chunks, so both buffers are in use: one can be refilled while
    // the other sounds.
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(sourceInt(channel, AL_LOOPING), AL_FALSE);
}

TEST_F(SoundStreams, PlaysToItsNaturalEndQuietlyAndThenNeedsItsFileAgain) {
    const unsigned int channel = nextChannel();
    SoundStream* stream = device->createSoundStream(music);
    LogCapture log;
    stream->play();
    ASSERT_TRUE(eventually([&] { return stream->isStopped(); }));
    // Still only the line from the start: a natural end is not logged, unlike a call of stop().
    EXPECT_EQ(log.messages(), std::vector<std::string>{about(
                                  "SoundStream:: started playing SoundStream at ", stream, "\n")});
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 0);

    log.clear();
    // The stream keeps its channel after the end, but play() has nothing to decode from until the
    // file is set again.
    stream->play();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{about("SoundStream:: couldn't play SoundStream at ", stream,
                                             " because no proper decoder could be found\n")});
    EXPECT_FALSE(stream->isPlaying());

    // The same file again starts from its beginning, on the same channel.
    ASSERT_TRUE(stream->setStreamedFile(music));
    stream->play();
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(holdAllChannels().size(), static_cast<size_t>(poolSize - 1));
}

TEST_F(SoundStreams, EndsOnAChunkBoundaryInsideOneAndWithinTheFirstChunk) {
    struct Row {
        const char* name;
        bool vorbis;
        int frames;
    };
    // Where the last chunk falls decides how the end shows itself: after three full chunks nothing
    // is left for a fourth, two chunks and 77 frames leave a short third, and half a chunk or
    // exactly one fills only a single buffer.
    const Row rows[] = {{"boundary.wav", false, 3 * framesPerChunk},
                        {"inside.wav", false, 2 * framesPerChunk + 77},
                        {"boundary.ogg", true, 2 * framesPerChunk},
                        {"one_chunk.wav", false, framesPerChunk / 2},
                        {"exactly_one_chunk.ogg", true, framesPerChunk}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = writeMusic(row.name, row.vorbis, row.frames);
        SoundStream* stream = device->createSoundStream(path);
        ASSERT_NE(stream, nullptr);
        LogCapture log;
        stream->play();
        EXPECT_TRUE(stream->isPlaying());  // a file of one chunk sounds too
        ASSERT_TRUE(eventually([&] { return stream->isStopped(); }));
        EXPECT_EQ(log.messages().size(), 1u);  // started; no decoding error at the end
        // Gives the channel back before the next row. The destruction is logged too, so it has to
        // follow the count of messages.
        device->destroySoundStream(stream);
    }
}

TEST_F(SoundStreams, FileWithoutSamplesNeverPlays) {
    const std::string path = writeMusic("empty.wav", false, 0);
    SoundStream* stream = device->createSoundStream(path);
    ASSERT_NE(stream, nullptr);
    LogCapture log;
    // The file opens, so creation succeeds, but there is nothing to queue: play() logs neither a
    // start nor an error. This attempt also uses up the file, as the second play() shows.
    stream->play();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(stream->isStopped());
    stream->play();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{about("SoundStream:: couldn't play SoundStream at ", stream,
                                             " because no proper decoder could be found\n")});
}

TEST_F(SoundStreams, PauseResumeAndStopOnlyActWhereTheyMeanSomething) {
    const unsigned int channel = nextChannel();
    SoundStream* stream = device->createSoundStream(longMusic);
    LogCapture log;
    stream->pause();
    stream->stop();
    EXPECT_TRUE(log.messages().empty());

    stream->play();
    Mivo::Thread::sleep(100);
    // Drops the line about the start, so that the silence of the second play() can be checked.
    log.clear();
    stream->play();  // already playing: the queued buffers are left alone
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 2);

    stream->pause();
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  about("SoundStream:: paused SoundStream at ", stream, "\n")});
    EXPECT_TRUE(stream->isPaused());
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PAUSED);
    // On a queue the offset counts from the first queued buffer and falls back when a played one
    // is unqueued. It is therefore compared only while paused and directly after the resume, not
    // after a refill.
    const ALint pausedAt = sourceInt(channel, AL_SAMPLE_OFFSET);
    Mivo::Thread::sleep(100);
    EXPECT_EQ(sourceInt(channel, AL_SAMPLE_OFFSET), pausedAt);
    log.clear();
    stream->pause();
    EXPECT_TRUE(log.messages().empty());

    stream->play();  // resumes where it paused
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_GE(sourceInt(channel, AL_SAMPLE_OFFSET), pausedAt);
    Mivo::Thread::sleep(300);  // past a refill: the stream goes on after its resume
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 2);

    // Also drops anything the resume may have logged, which this test leaves open.
    log.clear();
    stream->stop();
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  about("SoundStream:: stopped SoundStream at ", stream, "\n")});
    // Stopping empties the queue but not the stream's hold on its channel, so isStopped() is true
    // where a SoundSource would answer false.
    EXPECT_TRUE(stream->isStopped());
    EXPECT_NE(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 0);
    log.clear();
    stream->stop();
    stream->pause();
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(holdAllChannels().size(), static_cast<size_t>(poolSize - 1));  // channel kept
}

TEST_F(SoundStreams, LoopedStreamPlaysOnPastItsEndAndPausesAndStopsAsAnyOther) {
    const unsigned int channel = nextChannel();
    // Length of the music in milliseconds. Multiplying before dividing keeps the part below a
    // second: the extra 1000 frames alone count as 22 ms.
    const int musicMs = (3 * framesPerChunk + 1000) * 1000 / rate;
    SoundStream* stream = device->createSoundStream(music);
    LogCapture log;
    stream->playLooped();
    EXPECT_EQ(log.messages(), std::vector<std::string>{about(
                                  "SoundStream:: started playing SoundStream at ", stream, "\n")});
    EXPECT_EQ(sourceInt(channel, AL_LOOPING), AL_FALSE);  // the decoder loops, not the source
    // After one and a half lengths a stream that does not loop would have ended.
    Mivo::Thread::sleep(musicMs + musicMs / 2);
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);

    stream->pause();
    EXPECT_TRUE(stream->isPaused());
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PAUSED);
    // The resume goes through play(), not playLooped(), and must not switch looping off. The
    // further full length takes the music past its end once more.
    stream->play();
    Mivo::Thread::sleep(musicMs);
    EXPECT_TRUE(stream->isPlaying()) << "the resumed stream still loops";
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 2);

    log.clear();
    stream->stop();
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  about("SoundStream:: stopped SoundStream at ", stream, "\n")});
    EXPECT_TRUE(stream->isStopped());
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 0);

    // Started by play() again, the same file ends after one pass.
    ASSERT_TRUE(stream->setStreamedFile(music));
    stream->play();
    ASSERT_TRUE(eventually([&] { return stream->isStopped(); }));

    ASSERT_TRUE(stream->setStreamedFile(music));
    stream->playLooped();
    Mivo::Thread::sleep(musicMs);
    // A looping stream has no end of its own, so the destruction itself has to silence the channel
    // and give it back.
    device->destroySoundStream(stream);
    EXPECT_NE(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(nextChannel(), channel);
}

TEST_F(SoundStreams, LoopingAFileWithoutSamplesEndsAtOnce) {
    const std::string path = writeMusic("empty.wav", false, 0);
    SoundStream* stream = device->createSoundStream(path);
    ASSERT_NE(stream, nullptr);
    // Starting such a file over brings no data either, so looping has to give up instead of trying
    // again. The stream is already stopped when playLooped() returns, so nothing is awaited.
    stream->playLooped();
    EXPECT_TRUE(stream->isStopped());
}

// A chunk OpenAL refuses ends the stream, first chunk or later; one it takes but cannot queue
// is logged and left out, and the stream goes on with the other.
TEST_F(SoundStreams, ChunksOpenAlRefusesOrCannotQueueAreLoggedWithTheirOutcome) {
    // goodChunks and laterFormat go into the file for the decoder. starts tells whether play()
    // gets the stream going, and opening and closing surround the stream's address in the expected
    // error line.
    struct Row {
        const char* name;
        int goodChunks;
        int laterFormat;
        bool starts;
        const char* opening;
        const char* closing;
    };
    const char* refused = " because newly decoded chunk couldn't be assigned to buffer\n";
    // With no good chunk the first one is refused, so nothing plays and no start is logged. With
    // two, both buffers are filled and playing begins; the third chunk, decoded for a refill,
    // brings the error.
    const Row rows[] = {
        {"refused_first", 0, 0x7777, false, "SoundStream:: couldn't stream SoundStream at ",
         refused},
        {"refused_later", 2, 0x7777, true, "SoundStream:: couldn't stream SoundStream at ",
         refused},
        {"not_queued", 2, AL_FORMAT_MONO16, true, "SoundStream:: couldn't update SoundStream at ",
         " because new decoded chunk couldn't be queued\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = directory.file(row.name);
        char fields[32];
        // Writes the form that openFile() reads back; the last row gives "2 1101". Even the widest
        // values, 11 and 8 characters with a blank and the terminator, fit into the 32 bytes.
        std::snprintf(fields, sizeof fields, "%d %x", row.goodChunks, row.laterFormat);
        ASSERT_TRUE(
            Mivo::Testing::writeTextFile(path, FormatChangingDecoder::tag + std::string(fields)));
        const unsigned int channel = nextChannel();
        SoundStream* stream = device->createSoundStream(path);
        ASSERT_NE(stream, nullptr);
        LogCapture log;
        stream->play();
        EXPECT_EQ(stream->isPlaying(), row.starts);
        ASSERT_TRUE(eventually([&] { return stream->isStopped(); }));
        std::vector<std::string> expected;
        if (row.starts) {
            expected.push_back(
                about("SoundStream:: started playing SoundStream at ", stream, "\n"));
        }
        expected.push_back(about(row.opening, stream, row.closing));
        // An exact comparison: the error has to appear once, and the end of the stream must add
        // nothing.
        EXPECT_EQ(log.messages(), expected);
        EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 0);
        device->destroySoundStream(stream);
    }
}

TEST_F(SoundStreams, CreationFailuresLogTheStreamsAndTheDevicesMessage) {
    const std::string text = directory.file("text.txt");
    ASSERT_TRUE(Mivo::Testing::writeTextFile(text, "no music here\n"));
    LogCapture log;
    EXPECT_EQ(device->createSoundStream(text), nullptr);
    auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The null result leaves the test without the stream's address, so the first message is
    // checked around it, its opening with compare() and its remainder with find().
    const std::string opening = "SoundStream:: couldn't set SoundStream at ";
    EXPECT_EQ(messages[0].compare(0, opening.size(), opening), 0);
    EXPECT_NE(messages[0].find(" to stream from file " + text +
                               " because no proper decoder could be found\n"),
              std::string::npos);
    EXPECT_EQ(messages[1], "SfxDevice: couldn't create SoundStream from file " + text + "\n");

    // With an empty pool even a good file fails. Again the stream logs the reason and the device
    // the outcome.
    const auto held = holdAllChannels();
    log.clear();
    EXPECT_EQ(device->createSoundStream(music), nullptr);
    messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find(" to stream from file " + music +
                               " because no channel could be acquired\n"),
              std::string::npos);
    EXPECT_EQ(messages[1], "SfxDevice: couldn't create SoundStream from file " + music + "\n");
    releaseAll(held);
}

TEST_F(SoundStreams, SettingAnotherFileKeepsTheChannelAndAFailedOneLeavesNoFile) {
    const unsigned int channel = nextChannel();
    SoundStream* stream = device->createSoundStream(longMusic);
    stream->play();
    LogCapture log;
    // The stream is playing, so it is stopped before it gets the new file, and both steps show in
    // the log in that order.
    ASSERT_TRUE(stream->setStreamedFile(music));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  about("SoundStream:: stopped SoundStream at ", stream, "\n"),
                                  about("SoundStream:: set SoundStream at ", stream,
                                        (" to stream from file " + music + "\n").c_str()),
                              }));
    EXPECT_TRUE(stream->isStopped());
    stream->play();
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);

    const std::string missing = directory.file("missing.ogg");
    // There is no return to the earlier file: music was playing a moment ago, but after the failed
    // call play() finds no decoder.
    EXPECT_FALSE(stream->setStreamedFile(missing));
    EXPECT_TRUE(stream->isStopped());
    log.clear();
    stream->play();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{about("SoundStream:: couldn't play SoundStream at ", stream,
                                             " because no proper decoder could be found\n")});
    // Four of five are free, so neither the new file nor the failed one cost the stream its
    // channel.
    EXPECT_EQ(holdAllChannels().size(), static_cast<size_t>(poolSize - 1));
}

TEST_F(SoundStreams, StreamAndSourceShareOneChannelOneAfterTheOther) {
    // Leaves exactly one channel in the pool, so source and stream have to use the same one. It is
    // removed from held, or releaseAll() would release it a second time.
    std::vector<unsigned int> held = holdAllChannels();
    const unsigned int shared = held.back();
    held.pop_back();
    device->releaseChannel(shared);

    const std::string sound = writeMusic("sound.wav", false, 4000);
    unsigned int buffer = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(sound, &buffer));
    SoundSource* source = device->createSoundSource(buffer);
    source->play();
    ASSERT_EQ(sourceInt(shared, AL_BUFFER), static_cast<ALint>(buffer));
    source->stop();

    SoundStream* stream = device->createSoundStream(music);
    ASSERT_NE(stream, nullptr);
    LogCapture log;
    // OpenAL refuses to queue buffers on a source that still has a single buffer attached. The two
    // queued buffers show that the sound source's buffer was detached from the channel before.
    stream->play();
    EXPECT_EQ(log.messages().size(), 1u);  // started, nothing refused
    EXPECT_TRUE(stream->isPlaying());
    EXPECT_EQ(sourceInt(shared, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(sourceInt(shared, AL_SOURCE_STATE), AL_PLAYING);

    device->destroySoundStream(stream);
    // The way back: the same channel, used for a queue until now, has to accept a single attached
    // buffer again.
    source->play();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(sourceInt(shared, AL_BUFFER), static_cast<ALint>(buffer));
    releaseAll(held);
}

TEST_F(SoundStreams, DestroyingAPlayingStreamSilencesItAndFreesItsChannel) {
    const unsigned int channel = nextChannel();
    SoundStream* stream = device->createSoundStream(longMusic);
    // Occupies the channel after the first stream's, so the freed one is the lowest free again. It
    // is also the only stream left for destroyAllSoundStreams().
    SoundStream* other = device->createSoundStream(music);
    stream->play();
    LogCapture log;
    device->destroySoundStream(stream);
    // Destroying a playing stream logs no separate stop.
    EXPECT_EQ(log.messages(), std::vector<std::string>{
                                  about("SfxDevice: destroyed SoundStream at ", stream, "\n")});
    EXPECT_NE(sourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourceInt(channel, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(nextChannel(), channel);

    log.clear();
    SoundStream own;
    // A stream the device did not create, null and the address of a destroyed stream are all
    // passed over in silence.
    device->destroySoundStream(&own);
    device->destroySoundStream(nullptr);
    device->destroySoundStream(stream);
    EXPECT_TRUE(log.messages().empty());
    device->destroyAllSoundStreams();
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{about("SfxDevice: destroyed SoundStream at ", other, "\n")});
}

TEST_F(SoundStreams, SettersClampAndReachTheHeldChannelAtOnce) {
    const unsigned int channel = nextChannel();
    SoundStream* stream = device->createSoundStream(longMusic);
    // Gain and roll-off are clamped at zero, so -0.5 and -3 both read back as 0, while the pitch
    // of 0.5 passes unchanged.
    stream->setGain(-0.5f);
    stream->setPitch(0.5f);
    stream->setRollOff(-3.0f);
    stream->setPosition(1.0f, 2.0f, 3.0f);
    stream->setVelocity(0.0f, 0.0f, -4.0f);
    stream->setRelativeToListener(true);
    EXPECT_EQ(stream->getGain(), 0.0f);
    EXPECT_EQ(stream->getPitch(), 0.5f);
    EXPECT_EQ(stream->getRollOff(), 0.0f);
    EXPECT_TRUE(stream->isRelativeToListener());
    float x = 0, y = 0, z = 0;
    stream->getPosition(&x, &y, nullptr);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    // z was not touched by getPosition(), which got null for it, so the -4 comes from the
    // velocity.
    stream->getVelocity(nullptr, nullptr, &z);
    EXPECT_EQ(z, -4.0f);
    float value = -1.0f;
    alGetSourcef(channel, AL_GAIN, &value);
    EXPECT_EQ(value, 0.0f);  // stopped, yet applied: the stream holds its channel
    alGetSourcef(channel, AL_PITCH, &value);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(sourceInt(channel, AL_SOURCE_RELATIVE), AL_TRUE);
    float position[3] = {};
    alGetSourcefv(channel, AL_POSITION, position);
    // The last coordinate is checked because it would still be 0 if fewer than three values had
    // been applied.
    EXPECT_EQ(position[2], 3.0f);
}

TEST_F(SoundStreams, DeinitializeDestroysStreamsAfterTheSources) {
    SoundStream* first = device->createSoundStream(longMusic);
    SoundStream* second = device->createSoundStream(music);
    first->play();
    const std::string sound = writeMusic("sound.wav", false, 4000);
    unsigned int buffer = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(sound, &buffer));
    // Created last but destroyed before the streams: deinitialize() goes by kind, and by age
    // within a kind. The buffer's turn comes after the source's, as OpenAL does not delete a
    // buffer that a source has attached.
    SoundSource* source = device->createSoundSource(buffer);
    LogCapture log;
    device->deinitialize();
    // The list is exact, so the stream that is still playing must go without a stop message.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  about("SfxDevice: destroyed SoundSource at ", source, "\n"),
                  about("SfxDevice: destroyed SoundStream at ", first, "\n"),
                  about("SfxDevice: destroyed SoundStream at ", second, "\n"),
                  "SfxDevice: destroying SoundBuffer with handle " + std::to_string(buffer) + "\n",
                  "SfxDevice: deinitialized audio device\n",
              }));
}

}  // namespace
