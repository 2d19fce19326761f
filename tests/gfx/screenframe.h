/*
 * Gives drawing tests a real window of fixed size and a way to look at what was drawn in it. The
 * fixture opens the window through the device singleton and builds surfaces from pixels in memory;
 * after drawing, a test constructs a frame, which copies the pixels out of GL at that moment. The
 * checks on colours, lit area and equality then work on that copy, so later drawing does not
 * change them.
 */
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxsurface.h>

#include "devicereset.h"
#include "gldriverpin.h"

namespace Mivo::Testing {

constexpr int screen_width = 320;
constexpr int screen_height = 240;
constexpr unsigned int black = 0x000000;
constexpr int window_attempts = 20;

// The drawn frame read back from the back buffer, as 0xRRGGBB per pixel, y downwards.
class ScreenFrame {
public:
    // Needs the device's GL context to be current and the drawing to be executed already. GL
    // returns the bottom row first, so row 0 of the bytes goes to row 239 of pixels_; alpha is
    // dropped, which lets frames compare by colour alone.
    ScreenFrame() : pixels_(static_cast<std::size_t>(screen_width) * screen_height) {
        std::vector<unsigned char> bytes(pixels_.size() * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, screen_width, screen_height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        for (int row = 0; row < screen_height; ++row) {
            for (int x = 0; x < screen_width; ++x) {
                const unsigned char* p =
                    &bytes[(static_cast<std::size_t>(row) * screen_width + x) * 4];
                pixels_[static_cast<std::size_t>(screen_height - 1 - row) * screen_width + x] =
                    static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 |
                    p[2];
            }
        }
    }

    // Both coordinates must lie on the screen, 0 to 319 and 0 to 239; they are not checked here.
    std::uint32_t at(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y) * screen_width + x];
    }
    int red(int x, int y) const { return (at(x, y) >> 16) & 0xFF; }
    int green(int x, int y) const { return (at(x, y) >> 8) & 0xFF; }
    int blue(int x, int y) const { return at(x, y) & 0xFF; }
    bool operator==(const ScreenFrame& other) const { return pixels_ == other.pixels_; }

    // The smallest rectangle holding every pixel that is not black; all -1 when none is lit.
    struct Box {
        int x1 = -1;
        int y1 = -1;
        int x2 = -1;
        int y2 = -1;
        bool operator==(const Box&) const = default;
    };
    // The first lit pixel replaces the -1 corners, which std::min would otherwise keep forever.
    // Corners are inclusive: one lit pixel at (5, 7) gives (5, 7)-(5, 7).
    Box litBox() const {
        Box box;
        for (int y = 0; y < screen_height; ++y) {
            for (int x = 0; x < screen_width; ++x) {
                if (at(x, y) == black) {
                    continue;
                }
                if (box.x1 < 0) {
                    box = {x, y, x, y};
                }
                box.x1 = std::min(box.x1, x);
                box.y1 = std::min(box.y1, y);
                box.x2 = std::max(box.x2, x);
                box.y2 = std::max(box.y2, y);
            }
        }
        return box;
    }
    int litCount() const {
        int count = 0;
        for (std::uint32_t pixel : pixels_) {
            count += pixel != black ? 1 : 0;
        }
        return count;
    }

private:
    std::vector<std::uint32_t> pixels_;
};

// Lets GoogleTest print the corners when a comparison of boxes fails.
inline std::ostream& operator<<(std::ostream& out, const ScreenFrame::Box& box) {
    return out << "(" << box.x1 << ", " << box.y1 << ")-(" << box.x2 << ", " << box.y2 << ")";
}

// A window of screen_width x screen_height on the real device; cleared to black.
class DeviceWindowTest : public DeviceResetTest {
protected:
    // The skip and the failed assertion both return from here, and GoogleTest then does not run
    // the test body. The driver is pinned only after a window has opened.
    void SetUp() override {
        DeviceResetTest::SetUp();
        device_ = GlGfxDevice::getInstance();
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display to open a window on";
        }
        // An X server without -noreset refuses connections for a moment after its last client
        // left, which is what the previous test process just did.
        bool opened = false;
        for (int attempt = 0; attempt < window_attempts && !opened; ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            opened = device_->setScreenMode(screen_width, screen_height, 24, false);
        }
        ASSERT_TRUE(opened) << "no window on " << std::getenv("DISPLAY");
        keepGraphicsDriverLoaded();
    }
    void TearDown() override { DeviceResetTest::TearDown(); }

    struct SurfaceDeleter {
        void operator()(GlGfxSurface* surface) const { delete surface; }
    };
    using Surface = std::unique_ptr<GlGfxSurface, SurfaceDeleter>;

    // A surface of ARGB32 pixels that the test owns.
    Surface surfaceOf(const std::vector<std::uint32_t>& argb, int width, int height) {
        // A function returning a value cannot use the ASSERT macros, so failures are recorded and
        // the surface is returned all the same, possibly null. The caller must pass at least width
        // * height pixels.
        Surface surface(device_->createSurfaceNoRegistering());
        EXPECT_NE(surface, nullptr);
        if (surface != nullptr) {
            EXPECT_TRUE(surface->loadFromMemory(reinterpret_cast<const unsigned char*>(argb.data()),
                                                width, height, MIVO_BITMAP_ARGB32));
        }
        return surface;
    }

    GlGfxDevice* device_ = nullptr;
};

}  // namespace Mivo::Testing
