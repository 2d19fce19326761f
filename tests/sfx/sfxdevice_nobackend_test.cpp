/*
 * Checks how the device behaves when OpenAL Soft can open no output: initialize fails with two log
 * messages, gives out no channel, and may be called again with the same outcome. The backend list
 * is set by a static initialiser, before any OpenAL call.
 */
#include <gtest/gtest.h>

#include <ravoved/sfx/sfxdevice.h>

#include "audiofixtures.h"
#include "devicefixture.h"
#include "logcapture.h"

using Mivo::SfxDevice;
using Mivo::Testing::LogCapture;

namespace {

// A backend list that names nothing OpenAL Soft knows: no device can be opened.
const bool configured = (Mivo::Testing::configureOpenAl("no-such-backend"), true);

class SfxDeviceWithoutBackend : public Mivo::Testing::AudioDeviceTest {};

TEST_F(SfxDeviceWithoutBackend, InitializeFailsWithEveryMessageAndLeavesNothingOpen) {
    LogCapture log;
    EXPECT_FALSE(device->initialize());
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "SfxDevice: couldn't open audio device\n",
                  "SfxDevice: couldn't initialize SfxDevice cause initializing the audio device "
                  "failed\n",
              }));
    // The 9 is a marker: a refused acquireChannel has to leave its argument as it was.
    unsigned int source = 9;
    EXPECT_FALSE(device->acquireChannel(source));
    EXPECT_EQ(source, 9u);

    log.clear();
    EXPECT_FALSE(device->initialize());  // not initialised: it tries again
    EXPECT_EQ(log.count("SfxDevice: couldn't open audio device\n"), 1);
    log.clear();
    device->deinitialize();
    EXPECT_TRUE(log.messages().empty());
}

}  // namespace
