#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <ravoved/foundation/thread.h>
#include <ravoved/sfx/sfxdevice.h>
#include <ravoved/sfx/soundsource.h>
#include <ravoved/sfx/soundstream.h>

#include "audiofixtures.h"
#include "devicefixture.h"

using Mivo::SfxDevice;
using Mivo::Testing::TempDir;

namespace {

TempDir& scratch() {
    static TempDir directory;
    return directory;
}

// OpenAL Soft warns on standard error about every source and buffer still alive when a context
// or device goes away.
const bool configured = [] {
    Mivo::Testing::configureOpenAl("null");
    setenv("ALSOFT_LOGLEVEL", "2", 1);
    return true;
}();

int threadCount() {
    // A sanitizer runtime may add a thread of its own at the first thread start; one cycle
    // first makes every such thread exist before anything is counted.
    static const bool warmedUp = [] {
        SfxDevice::getInstance()->initialize();
        SfxDevice::getInstance()->deinitialize();
        return true;
    }();
    (void)warmedUp;
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

class UpdateThread : public Mivo::Testing::AudioDeviceTest {
protected:
    void SetUp() override {
        AudioDeviceTest::SetUp();
        const std::string sound = scratch().file("sound.wav");
        ASSERT_TRUE(Mivo::Testing::writeSoundFile(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
                                                  Mivo::Testing::toneSamples(2, 4410, 44100)));
        soundFile = sound;
    }
    // A playing source, an idle one, a one-shot, a playing stream and an idle one.
    bool startEverything(unsigned int buffer) {
        Mivo::SoundSource* playing = device->createSoundSource(buffer);
        Mivo::SoundSource* idle = device->createSoundSource(buffer);
        Mivo::SoundStream* stream = device->createSoundStream(soundFile);
        Mivo::SoundStream* idleStream = device->createSoundStream(soundFile);
        if (playing == nullptr || idle == nullptr || stream == nullptr || idleStream == nullptr) {
            return false;
        }
        playing->playLooped();
        stream->play();
        return device->playSoundBuffer(buffer, false, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
    }

    std::string soundFile;
};

TEST_F(UpdateThread, StopsWithinAPassAndLeavesNoThreadBehind) {
    const int before = threadCount();
    ASSERT_TRUE(device->initialize());
    EXPECT_GT(threadCount(), before);
    Mivo::Thread::sleep(5 * SfxDevice::updatePeriodMs);

    const auto started = std::chrono::steady_clock::now();
    device->deinitialize();
    const auto took = std::chrono::steady_clock::now() - started;
    // One pass and its sleep; the margin is for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_TRUE(Mivo::Testing::eventually([&] { return threadCount() == before; }))
        << threadCount() << " threads, " << before << " before";
}

TEST_F(UpdateThread, DeinitializeWhilePassesRunDestroysEverythingAlive) {
    ASSERT_TRUE(device->initialize());
    unsigned int buffer = 0;
    ASSERT_TRUE(device->createSoundBufferFromFile(soundFile, &buffer));
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(startEverything(buffer));
    }
    Mivo::Thread::sleep(3 * SfxDevice::updatePeriodMs);
    device->deinitialize();
    unsigned int channel = 0;
    EXPECT_FALSE(device->acquireChannel(channel));
    EXPECT_FALSE(device->doesSoundBufferExist(buffer));
    ASSERT_TRUE(device->initialize());  // and it starts again afterwards
    EXPECT_TRUE(device->createSoundBufferFromFile(soundFile, &buffer));
}

// Starts and stops in a fresh process, so that OpenAL Soft's warnings can be read from it.
TEST_F(UpdateThread, RepeatedStartsAndStopsWithEverythingAliveLeakNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto cycles = [this] {
        const int before = threadCount();
        for (int cycle = 0; cycle < 5; ++cycle) {
            if (!device->initialize()) {
                return false;
            }
            unsigned int buffers[3] = {};
            for (unsigned int& buffer : buffers) {
                if (!device->createSoundBufferFromFile(soundFile, &buffer)) {
                    return false;
                }
            }
            unsigned int channel = 0;
            if (!device->acquireChannel(channel) || !device->acquireChannel(channel)) {
                return false;
            }
            if (!startEverything(buffers[0])) {
                return false;
            }
            Mivo::Thread::sleep(2 * SfxDevice::updatePeriodMs);
            device->deinitialize();
        }
        return Mivo::Testing::eventually([&] { return threadCount() == before; });
    };
    EXPECT_EXIT(std::exit(cycles() ? 0 : 1), ::testing::ExitedWithCode(0),
                ::testing::AllOf(::testing::Not(::testing::HasSubstr("Deleted")),
                                 ::testing::Not(::testing::HasSubstr("leak"))));
}

}  // namespace
