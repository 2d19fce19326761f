#pragma once

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/mivo.h>

#include "gldriverpin.h"

namespace Mivo::Testing {

// The device is one object for the whole program, so a case that leaves it initialised, with a
// window or with commands queued changes what the next case sees. Every case starts from the
// state a fresh process finds (the OpenGL driver, not initialised, no window, an empty queue,
// white tint, no clipping) and leaves it so: cases pass alone and all in one run alike.
inline void resetDevice() {
    setDriver(MIVO_DRIVER_OPENGL);
    // Shutting down unloads the graphics driver; held, its leaks keep their names.
    keepGraphicsDriverLoaded();
    GlGfxDevice::getInstance()->deinitialize();
}

class DeviceResetTest : public ::testing::Test {
protected:
    void SetUp() override { resetDevice(); }
    void TearDown() override { resetDevice(); }
};

}  // namespace Mivo::Testing
