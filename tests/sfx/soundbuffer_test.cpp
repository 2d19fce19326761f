/*
 * Checks how sound files become OpenAL buffers: the path from finding a decoder through decoding
 * to the upload, the registry of handles, and the order in which buffers are destroyed. The tests
 * write their files into a temporary directory, load them through the device, and then compare
 * three views of the result: the return value and handle, the exact log messages, and what OpenAL
 * reports for the buffer. A decoder defined here and registered at static initialisation reaches
 * the one failure that ordinary files do not, a refused upload. The fixture initialises the
 * device, because creating a buffer needs a current context.
 */
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/decoders/decoder.h>
#include <ravoved/sfx/sfxdevice.h>

#include "audiofixtures.h"
#include "devicefixture.h"
#include "logcapture.h"

using Mivo::SfxDevice;
using Mivo::Testing::LogCapture;
using Mivo::Testing::TempDir;

namespace {

const bool configured = (Mivo::Testing::configureOpenAl("null"), true);

// Accepts files that start with its tag and claims a sample format OpenAL does not know, so
// that the upload of otherwise good data is refused.
class UnknownFormatDecoder : public Mivo::Decoder {
public:
    static constexpr const char* tag = "UNKNOWN-FORMAT";
    // A new object brings its own open_ and delivered_, so one load can't disturb the state of
    // another.
    Decoder* createInstance() override { return new UnknownFormatDecoder(); }
    bool openFile(const char* fileName) override {
        std::ifstream in(fileName, std::ios::binary);
        // Reads exactly as many bytes as the tag has. A shorter or missing file leaves the stream
        // in a failed state, so it is rejected before the texts are compared.
        std::string start(std::strlen(tag), '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        open_ = in && start == tag;
        // A value that is not among the formats alBufferData accepts. The frequency is an ordinary
        // one, so the format alone causes the refusal.
        source_info_.format = 0x7777;
        source_info_.frequency = 22050;
        return open_;
    }
    bool decode(char* buffer, unsigned int size, int* decodedBytes) override {
        *decodedBytes = 0;
        if (!open_) {
            return false;
        }
        // The first call fills the whole buffer with zeros, whatever its size. The second reports
        // 0 bytes, still returns true, and clears open_, which is a normal end of data; a further
        // call returns false.
        std::memset(buffer, 0, size);
        *decodedBytes = delivered_ == 0 ? static_cast<int>(size) : 0;
        delivered_ += static_cast<unsigned int>(*decodedBytes);
        open_ = *decodedBytes != 0;
        return true;
    }
    bool closeFile() override {
        open_ = false;
        return true;
    }

private:
    bool open_ = false;
    // Neither openFile nor closeFile resets this, so one object delivers data once.
    unsigned int delivered_ = 0;
};

// Registered before main runs, so the decoder is known by the time the failure test loads its
// file.
const bool registered = (Mivo::Decoder::registerDecoder(new UnknownFormatDecoder()), true);

// Has to match the device's message character for character, odd wording included. The reason
// brings its own line end, whereas the two helpers below add theirs.
std::string failure(unsigned int handle, const std::string& path, const std::string& reason) {
    return "SfxDevice: couldn't created SoundBuffer with handle " + std::to_string(handle) +
           " from file " + path + reason;
}

std::string created(unsigned int handle, const std::string& path) {
    return "SfxDevice: created SoundBuffer with handle " + std::to_string(handle) + " from file " +
           path + "\n";
}

std::string destroying(unsigned int handle) {
    return "SfxDevice: destroying SoundBuffer with handle " + std::to_string(handle) + "\n";
}

class SoundBuffers : public Mivo::Testing::AudioDeviceTest {
protected:
    // The base class resets the device first, so each test starts with a freshly opened device and
    // an empty registry.
    void SetUp() override {
        AudioDeviceTest::SetUp();
        ASSERT_TRUE(device->initialize());
    }
    std::string writeWav(const std::string& name, int channels, int frames, int rate) {
        const std::string path = directory.file(name);
        EXPECT_TRUE(
            Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate,
                                          Mivo::Testing::toneSamples(channels, frames, rate)));
        return path;
    }
    // The -1 survives if OpenAL rejects the name, and no check here expects it, so a bad handle
    // shows up as a mismatch.
    static ALint bufferValue(unsigned int handle, ALenum what) {
        ALint value = -1;
        alGetBufferi(handle, what, &value);
        return value;
    }

    TempDir directory;
};

TEST_F(SoundBuffers, WholeFileLandsInOneBufferWithItsFormatAndRate) {
    struct Row {
        const char* name;
        bool vorbis;
        int channels;
        int rate;
    };
    // Both decoders meet both channel counts, and no two rows share a rate, so a value fixed in
    // the code or left over from the previous row would be noticed.
    const Row rows[] = {{"mono.wav", false, 1, 22050},
                        {"stereo.wav", false, 2, 44100},
                        {"stereo.ogg", true, 2, 48000},
                        {"mono.ogg", true, 1, 11025}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        constexpr int frames = 30011;  // many 4096-byte pieces, not a multiple of one
        const std::string path = directory.file(row.name);
        const auto samples = Mivo::Testing::toneSamples(row.channels, frames, row.rate);
        ASSERT_TRUE(row.vorbis
                        ? Mivo::Testing::writeOggVorbis(path, row.channels, row.rate, samples)
                        : Mivo::Testing::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                        row.channels, row.rate, samples));
        LogCapture log;
        unsigned int handle = 0;
        ASSERT_TRUE(device->createSoundBufferFromFile(path, &handle));
        EXPECT_NE(handle, 0u);
        EXPECT_TRUE(device->doesSoundBufferExist(handle));
        EXPECT_EQ(log.messages(), std::vector<std::string>{created(handle, path)});
        // Two bytes per sample: the mono files give 60022 bytes, which is 14 pieces of 4096 and a
        // rest of 2678. Losing the last short piece would show here, for Vorbis as well as for
        // WAV.
        EXPECT_EQ(bufferValue(handle, AL_SIZE), frames * row.channels * 2);
        EXPECT_EQ(bufferValue(handle, AL_CHANNELS), row.channels);
        EXPECT_EQ(bufferValue(handle, AL_BITS), 16);
        EXPECT_EQ(bufferValue(handle, AL_FREQUENCY), row.rate);
    }
}

TEST_F(SoundBuffers, EveryFailureIsLoggedAndCreatesNothing) {
    const std::string text = directory.file("notes.txt");
    ASSERT_TRUE(Mivo::Testing::writeTextFile(text, "plain words, no sound\n"));
    const std::string missing = directory.file("missing.ogg");
    const std::string unknown = directory.file("unknown.raw");
    // The file holds the tag and nothing else, which is enough because the decoder makes up its
    // data itself.
    ASSERT_TRUE(Mivo::Testing::writeTextFile(unknown, UnknownFormatDecoder::tag));
    // Both damaged files open normally and fail only part of the way through, so some good data
    // has been decoded by the time the error appears.
    const std::string damaged = directory.file("damaged.ogg");
    ASSERT_TRUE(Mivo::Testing::writeOggVorbisWithHole(
        damaged, 2, 44100, Mivo::Testing::toneSamples(2, 5 * 44100, 44100)));
    const std::string damagedFlac = directory.file("damaged.flac");
    ASSERT_TRUE(Mivo::Testing::writeDamagedFlac(damagedFlac, 2, 44100,
                                                Mivo::Testing::toneSamples(2, 2 * 44100, 44100)));

    struct Row {
        const char* name;
        std::string path;
        const char* reason;
        bool namesNewBuffer;  // the failure came after a buffer name was generated
    };
    const Row rows[] = {
        {"text", text, " because no proper decoder was found\n", false},
        {"missing", missing, " because no proper decoder was found\n", false},
        {"damaged", damaged, " because an error occured while decoding\n", true},
        {"damaged flac", damagedFlac, " because an error occured while decoding\n", true},
        {"unknown format", unknown, " because alBufferData failed ( bad decoded data )\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        constexpr unsigned int passedIn = 31337;
        LogCapture log;
        unsigned int handle = passedIn;
        EXPECT_FALSE(device->createSoundBufferFromFile(row.path, &handle));
        // A failure before a buffer name is generated leaves the caller's variable alone; a later
        // one has already overwritten it, so a caller must go by the return value and not by the
        // handle.
        EXPECT_EQ(handle != passedIn, row.namesNewBuffer);
        // Built after the call on purpose: the message names whatever the handle holds by then,
        // 31337 for the text file and the generated name for a damaged one.
        EXPECT_EQ(log.messages(), std::vector<std::string>{failure(handle, row.path, row.reason)});
        // For the late failures this shows that the generated name was deleted again and not
        // leaked.
        EXPECT_FALSE(alIsBuffer(handle));
        EXPECT_FALSE(device->doesSoundBufferExist(handle));
    }

    LogCapture log;
    unsigned int handle = 5;
    // A null handle pointer and an empty path are refused silently, unlike the failures above,
    // which each log one line.
    EXPECT_FALSE(device->createSoundBufferFromFile(text, nullptr));
    EXPECT_FALSE(device->createSoundBufferFromFile("", &handle));
    EXPECT_EQ(handle, 5u);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(SoundBuffers, WithoutAContextNoBufferCanBeCreated) {
    device->deinitialize();
    const std::string path = writeWav("tone.wav", 1, 1000, 22050);
    LogCapture log;
    unsigned int handle = 12;
    // The file itself is good and a decoder is found for it, so the reason logged is the missing
    // buffer. The handle keeps its 12, which the message repeats.
    EXPECT_FALSE(device->createSoundBufferFromFile(path, &handle));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  failure(12, path, " because alBuffer for SoundBuffer couldn't be created\n")});
}

TEST_F(SoundBuffers, FileWithoutSamplesGivesAnEmptyBuffer) {
    const std::string path = writeWav("empty.wav", 2, 0, 44100);
    unsigned int handle = 0;
    // No data at all counts as success, so callers can get a valid handle whose buffer has size 0.
    ASSERT_TRUE(device->createSoundBufferFromFile(path, &handle));
    EXPECT_EQ(bufferValue(handle, AL_SIZE), 0);
}

TEST_F(SoundBuffers, OneFileTwiceGivesTwoBuffersAndDestroyingOneLeavesTheOther) {
    const std::string path = writeWav("twice.wav", 2, 5000, 44100);
    unsigned int first = 0, second = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(path, &first));
    ASSERT_TRUE(device->createSoundBufferFromFile(path, &second));
    EXPECT_NE(first, second);

    LogCapture log;
    device->destroySoundBuffer(first);
    EXPECT_EQ(log.messages(), std::vector<std::string>{destroying(first)});
    EXPECT_FALSE(device->doesSoundBufferExist(first));
    EXPECT_FALSE(alIsBuffer(first));
    EXPECT_TRUE(device->doesSoundBufferExist(second));
    // 5000 frames of two 16-bit channels, 4 bytes each: the second buffer has its own full copy of
    // the data.
    EXPECT_EQ(bufferValue(second, AL_SIZE), 5000 * 4);

    log.clear();
    // A handle already destroyed and the handle 0 are both ignored without a message.
    device->destroySoundBuffer(first);
    device->destroySoundBuffer(0);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_FALSE(device->doesSoundBufferExist(0));
    EXPECT_FALSE(device->doesSoundBufferExist(second + 1000));

    unsigned int third = 0;  // the registry is not left locked by any of the above
    EXPECT_TRUE(device->createSoundBufferFromFile(path, &third));
}

TEST_F(SoundBuffers, DestroyingAllGoesOldestFirstAndDeinitializeDoesItToo) {
    const std::string path = writeWav("many.wav", 1, 2000, 8000);
    std::vector<unsigned int> handles(4);
    for (unsigned int& handle : handles) {
        ASSERT_TRUE(device->createSoundBufferFromFile(path, &handle));
    }
    // Taking one out of the middle shows that the others keep their order: 0, 2 and 3 remain and
    // go in that sequence.
    device->destroySoundBuffer(handles[1]);

    LogCapture log;
    device->destroyAllSoundBuffers();
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{destroying(handles[0]), destroying(handles[2]),
                                        destroying(handles[3])}));
    for (unsigned int handle : handles) {
        EXPECT_FALSE(device->doesSoundBufferExist(handle));
        EXPECT_FALSE(alIsBuffer(handle));
    }

    unsigned int kept = 0, later = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(path, &kept));
    ASSERT_TRUE(device->createSoundBufferFromFile(path, &later));
    log.clear();
    // The buffers have to go before the audio device does, since deleting them needs its context;
    // the order of the messages shows it.
    device->deinitialize();
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{destroying(kept), destroying(later),
                                        "SfxDevice: deinitialized audio device\n"}));
    EXPECT_FALSE(device->doesSoundBufferExist(kept));
}

}  // namespace
