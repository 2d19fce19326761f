/*
 * Checks the device itself, without sound files: starting and stopping it, the pool of channels,
 * and the listener values. A channel is an OpenAL source name, so the tests pass what
 * acquireChannel yields straight to al functions and compare the device's answers with OpenAL's
 * own state. Those direct calls need the context that initialize makes current, so they come after
 * it. The null backend chosen at static initialisation lets all this run without sound hardware.
 */
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <ravoved/sfx/sfxdevice.h>

#include "audiofixtures.h"
#include "devicefixture.h"
#include "logcapture.h"

using Mivo::SfxDevice;
using Mivo::Testing::LogCapture;

namespace {

const bool configured = (Mivo::Testing::configureOpenAl("null"), true);

// The number of sources OpenAL Soft allows when its configuration names none, as here. The log
// message expected from initialize spells out the same number.
constexpr unsigned int openAlSoftDefaultSources = 256;

class SfxDeviceTest : public Mivo::Testing::AudioDeviceTest {};

TEST_F(SfxDeviceTest, ListenerStartsAtZeroAndGettersSkipNullPointers) {
    // The 9s mark slots that must stay untouched: a getter given a null pointer for one component
    // still has to fill the others, each in its own place.
    float position[3] = {9, 9, 9};
    device->getListenerPosition(&position[0], nullptr, &position[2]);
    EXPECT_EQ(position[0], 0.0f);
    EXPECT_EQ(position[1], 9.0f);
    EXPECT_EQ(position[2], 0.0f);
    float velocity[3] = {9, 9, 9};
    device->getListenerVelocity(nullptr, &velocity[1], nullptr);
    EXPECT_EQ(velocity[0], 9.0f);
    EXPECT_EQ(velocity[1], 0.0f);
    float orientation[6] = {9, 9, 9, 9, 9, 9};
    device->getListenerOrientation(&orientation[0], &orientation[1], &orientation[2], nullptr,
                                   &orientation[4], &orientation[5]);
    EXPECT_EQ(orientation[0], 0.0f);
    EXPECT_EQ(orientation[3], 9.0f);
    EXPECT_EQ(orientation[5], 0.0f);
    device->getListenerPosition(nullptr, nullptr, nullptr);
    device->getListenerOrientation(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(SfxDeviceTest, InitializeOpensDeviceAndPoolOnceAndLogsEachStep) {
    LogCapture log;
    ASSERT_TRUE(device->initialize());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "SfxDevice: initialized audio device\n",
                                  "SfxDevice: initialized Channels\n",
                                  "SfxDevice: initialized SfxDevice with 256 channels\n",
                              }));
    EXPECT_NE(alcGetCurrentContext(), nullptr);
    log.clear();
    // A second initialize succeeds without doing the work again, which the empty log shows.
    EXPECT_TRUE(device->initialize());
    EXPECT_TRUE(log.messages().empty());

    device->deinitialize();
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"SfxDevice: deinitialized audio device\n"}));
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    log.clear();
    device->deinitialize();
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(SfxDeviceTest, PoolTakesEverySourceOpenAlSoftGivesAndFillsFromTheFront) {
    ASSERT_TRUE(device->initialize());
    std::vector<unsigned int> taken;
    unsigned int source = 0;
    while (device->acquireChannel(source)) {
        taken.push_back(source);
        // Ends the loop if the pool never runs dry, for instance if it handed out the same channel
        // repeatedly.
        ASSERT_LE(taken.size(), openAlSoftDefaultSources);
    }
    ASSERT_EQ(taken.size(), openAlSoftDefaultSources);
    for (unsigned int name : taken) {
        EXPECT_TRUE(alIsSource(name));
    }
    source = 4242;
    EXPECT_FALSE(device->acquireChannel(source));
    EXPECT_EQ(source, 4242u);

    // The lowest free channel wins, whatever order they came back in.
    device->releaseChannel(taken[200]);
    device->releaseChannel(taken[7]);
    ASSERT_TRUE(device->acquireChannel(source));
    EXPECT_EQ(source, taken[7]);
    ASSERT_TRUE(device->acquireChannel(source));
    EXPECT_EQ(source, taken[200]);
    EXPECT_FALSE(device->acquireChannel(source));
}

TEST_F(SfxDeviceTest, ReleasingAnUnknownNameChangesNothing) {
    ASSERT_TRUE(device->initialize());
    unsigned int first = 0;
    ASSERT_TRUE(device->acquireChannel(first));
    // Neither 0, which OpenAL never uses as a source name, nor a number far from the one taken may
    // free a channel. If either freed the first one, the next acquireChannel would return it
    // again, as the lowest free channel wins.
    device->releaseChannel(0);
    device->releaseChannel(first + 100000);
    unsigned int second = 0;
    ASSERT_TRUE(device->acquireChannel(second));
    EXPECT_NE(second, first);
}

TEST_F(SfxDeviceTest, ReleasedChannelIsStoppedAndDetachedSoAStreamCanQueueOnIt) {
    ASSERT_TRUE(device->initialize());
    ALuint buffers[2];
    alGenBuffers(2, buffers);
    const short silence[64] = {};
    for (ALuint buffer : buffers) {
        alBufferData(buffer, AL_FORMAT_MONO16, silence, sizeof silence, 22050);
    }
    unsigned int source = 0;
    ASSERT_TRUE(device->acquireChannel(source));
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffers[0]));
    // The 64 samples last about 3 ms at 22050 Hz, so without looping the source could end by
    // itself and the state check would prove nothing about releaseChannel.
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcePlay(source);
    device->releaseChannel(source);

    ALint state = 0, attached = -1;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    alGetSourcei(source, AL_BUFFER, &attached);
    EXPECT_NE(state, AL_PLAYING);
    EXPECT_EQ(attached, 0);

    unsigned int again = 0;
    ASSERT_TRUE(device->acquireChannel(again));
    ASSERT_EQ(again, source);
    // Clears any earlier error, since alGetError keeps the first one until it is read; the check
    // below then speaks for the queueing alone.
    alGetError();
    // OpenAL refuses to queue on a source that still has a static buffer attached, so this works
    // only because releaseChannel set AL_BUFFER to 0.
    alSourceQueueBuffers(again, 2, buffers);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    device->releaseChannel(again);
    // OpenAL does not delete a buffer that a source still uses, so the channel has to be released
    // first to drop its queue.
    alDeleteBuffers(2, buffers);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // nothing holds them any more
}

TEST_F(SfxDeviceTest, NoChannelBeforeInitializeOrAfterDeinitialize) {
    unsigned int source = 77;
    EXPECT_FALSE(device->acquireChannel(source));
    ASSERT_TRUE(device->initialize());
    ASSERT_TRUE(device->acquireChannel(source));
    device->deinitialize();
    source = 77;
    EXPECT_FALSE(device->acquireChannel(source));
    EXPECT_EQ(source, 77u);
    // Releasing after the device has shut down must be harmless, as a caller may still hold a name
    // from before.
    device->releaseChannel(source);

    // A new start probes a fresh pool with every channel free.
    ASSERT_TRUE(device->initialize());
    // The channel taken before deinitialize was never given back, yet the full 256 must be there
    // again.
    int count = 0;
    while (device->acquireChannel(source)) {
        ++count;
    }
    EXPECT_EQ(count, static_cast<int>(openAlSoftDefaultSources));
}

TEST_F(SfxDeviceTest, ListenerValuesAreStoredAndAppliedWhileInitialized) {
    ASSERT_TRUE(device->initialize());
    device->setListenerPosition(1.0f, -2.0f, 3.5f);
    device->setListenerVelocity(-4.0f, 5.0f, 0.25f);
    device->setListenerOrientation(0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f);

    // The values chosen are exact in binary floating point, so plain equality is enough for both
    // the stored and the applied copies.
    float x = 0, y = 0, z = 0;
    device->getListenerPosition(&x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, 3.5f);
    float applied[6] = {};
    alGetListenerfv(AL_POSITION, applied);
    EXPECT_EQ(applied[0], 1.0f);
    EXPECT_EQ(applied[1], -2.0f);
    EXPECT_EQ(applied[2], 3.5f);

    device->getListenerVelocity(&x, &y, &z);
    EXPECT_EQ(x, -4.0f);
    EXPECT_EQ(y, 5.0f);
    EXPECT_EQ(z, 0.25f);
    alGetListenerfv(AL_VELOCITY, applied);
    EXPECT_EQ(applied[0], -4.0f);
    EXPECT_EQ(applied[2], 0.25f);

    alGetListenerfv(AL_ORIENTATION, applied);
    // These are the two components in which the orientation set above differs from OpenAL's
    // default: forward z is 1 instead of -1 and up y is -1 instead of 1.
    EXPECT_EQ(applied[2], 1.0f);
    EXPECT_EQ(applied[4], -1.0f);
}

TEST_F(SfxDeviceTest, OrientationBeforeInitializeIsStoredButNeverApplied) {
    device->setListenerOrientation(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(device->initialize());
    float stored[6] = {};
    device->getListenerOrientation(&stored[0], &stored[1], &stored[2], &stored[3], &stored[4],
                                   &stored[5]);
    EXPECT_EQ(stored[0], 1.0f);
    EXPECT_EQ(stored[5], 1.0f);
    float applied[6] = {};
    alGetListenerfv(AL_ORIENTATION, applied);
    // Forward along -z and up along +y, which a new context starts with. Finding it here shows
    // that initialize does not pass on the stored orientation.
    const float openAlDefault[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(applied[index], openAlDefault[index]) << index;
    }
}

}  // namespace
