#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>

#include <ravoved/gfx/glgfxdevice.h>

#include "gldriverpin.h"
#include "logcapture.h"

namespace Mivo {
namespace {

class FullScreenMode : public ::testing::Test {
protected:
    void TearDown() override { device.deinitialize(); }

    GlGfxDevice& device = *GlGfxDevice::getInstance();
};

// The display has one mode, its own size; a full screen of another size cannot be switched to.
TEST_F(FullScreenMode, ModeTheDisplayCannotSwitchToIsRefused) {
    ASSERT_TRUE(device.initialize());
    const GLFWvidmode* desktop = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(desktop->width != 640 || desktop->height != 480)
        << "the display can show 640x480 itself";
    Testing::LogCapture log;
    EXPECT_FALSE(device.setScreenMode(640, 480, 24, true));
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"GfxDevice: couldn't set ScreenMode ( 640, 480, 24 )\n"}));
    EXPECT_EQ(device.getWindow(), nullptr);
    EXPECT_EQ(device.getScreenModeWidth(), 0);

    // The display's own size still opens, and a window of the refused size too.
    EXPECT_TRUE(device.setScreenMode(desktop->width, desktop->height, 24, true));
    Testing::keepGraphicsDriverLoaded();
    EXPECT_TRUE(device.setScreenMode(640, 480, 24, false));
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(device.getWindow(), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

}  // namespace
}  // namespace Mivo
