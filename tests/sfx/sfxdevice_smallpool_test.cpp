/*
 * Checks the channel pool at a size set through OpenAL Soft's configuration: how many channels it
 * holds, what happens when it is empty, and in which order released ones are given out again.
 */
#include <gtest/gtest.h>

#include <ravoved/sfx/sfxdevice.h>

#include "audiofixtures.h"
#include "devicefixture.h"
#include "logcapture.h"

using Mivo::SfxDevice;
using Mivo::Testing::LogCapture;

namespace {

// Has to agree with the number in the configuration text and in the expected log message.
constexpr unsigned int configuredSources = 5;

const bool configured = (Mivo::Testing::configureOpenAl("null", "[general]\nsources = 5\n"), true);

class SfxDeviceSmallPool : public Mivo::Testing::AudioDeviceTest {};

TEST_F(SfxDeviceSmallPool, PoolHasAsManyChannelsAsOpenAlSoftAllowsAndRefillsInOrder) {
    LogCapture log;
    ASSERT_TRUE(device->initialize());
    EXPECT_TRUE(log.contains("SfxDevice: initialized SfxDevice with 5 channels\n"));

    unsigned int taken[configuredSources];
    for (unsigned int& source : taken) {
        ASSERT_TRUE(device->acquireChannel(source));
    }
    unsigned int untouched = 123456;
    EXPECT_FALSE(device->acquireChannel(untouched));
    EXPECT_EQ(untouched, 123456u);

    // Released as 3, then 1, but handed out as 1, then 3: position in the pool decides, not the
    // order of release.
    device->releaseChannel(taken[3]);
    device->releaseChannel(taken[1]);
    unsigned int again = 0;
    ASSERT_TRUE(device->acquireChannel(again));
    EXPECT_EQ(again, taken[1]);
    ASSERT_TRUE(device->acquireChannel(again));
    EXPECT_EQ(again, taken[3]);
    EXPECT_FALSE(device->acquireChannel(again));

    for (unsigned int source : taken) {
        device->releaseChannel(source);
    }
    for (unsigned int source : taken) {
        ASSERT_TRUE(device->acquireChannel(again));
        EXPECT_EQ(again, source);
    }
    device->deinitialize();
}

}  // namespace
