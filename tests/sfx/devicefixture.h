#pragma once

#include <gtest/gtest.h>

#include <ravoved/sfx/sfxdevice.h>

namespace Mivo::Testing {

// Starts each case from the audio device's reset state (not initialised: no update thread, no
// channel, buffer, source or stream; the stored listener at 0) and leaves it there, so that a
// program's cases pass run whole as well as one at a time. Suites that need the device running
// initialise it in their own SetUp after this one's.
class AudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device->deinitialize();
        // Stored only, while no context exists.
        device->setListenerPosition(0.0f, 0.0f, 0.0f);
        device->setListenerVelocity(0.0f, 0.0f, 0.0f);
        device->setListenerOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    void TearDown() override {
        device->deinitialize();
        unsigned int channel = 0;
        EXPECT_FALSE(device->acquireChannel(channel)) << "the device is still initialised";
    }

    SfxDevice* device = SfxDevice::getInstance();
};

}  // namespace Mivo::Testing
