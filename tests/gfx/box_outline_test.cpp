/*
 * Draws box outlines at many positions and sizes on a real window and compares the lit pixels with
 * a border worked out in plain integers. Both sides are sets of coordinates, so a missing corner
 * and a stray pixel fail alike. The cases run once for each screen size, and the fixture resets
 * the shared device before and after them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devicetesting.h"

namespace Mivo {
namespace {

using Testing::Frame;
using Pixels = std::set<std::pair<int, int>>;

constexpr unsigned int black = 0x000000;
constexpr unsigned int white = 0xFFFFFF;

struct ScreenSize {
    int width;
    int height;
};

// The border pixels of the rectangle between two corners, both included.
Pixels border(int x1, int y1, int x2, int y2) {
    Pixels pixels;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            if (x == x1 || x == x2 || y == y1 || y == y2) {
                pixels.emplace(x, y);
            }
        }
    }
    return pixels;
}

Pixels drawnPixels() {
    // Drawing is queued on the device, so the queue has to be flushed before Frame reads the
    // buffer, or the box would be missing from it.
    GlGfxDevice::getInstance()->flushCommandBuffer();
    const auto found = Frame().pixelsOtherThan(black);
    return Pixels(found.begin(), found.end());
}

// GoogleTest accepts only letters, digits and underscores in these names, hence 320x240.
std::string screenSizeName(const ::testing::TestParamInfo<ScreenSize>& size) {
    return std::to_string(size.param.width) + "x" + std::to_string(size.param.height);
}

class BoxOutline : public ::testing::TestWithParam<ScreenSize> {
protected:
    void SetUp() override {
        Testing::resetDevice();
        ASSERT_TRUE(device.setScreenMode(GetParam().width, GetParam().height, 24, false));
        Testing::keepGraphicsDriverLoaded();
    }
    void TearDown() override { Testing::resetDevice(); }

    GlGfxDevice& device = *GlGfxDevice::getInstance();
};

// Where an outline vertex falls on a pixel edge, the rasteriser's rounding decides whether the
// corner is drawn; the outline must not depend on the screen size.
TEST_P(BoxOutline, DrawsEveryPixelOfItsBorderAndNothingElse) {
    const std::vector<int> lefts = {0, 1, 2, 5, 17, 64, 100};
    const std::vector<int> sizes = {1, 2, 3, 4, 7, 10, 33};
    for (int left : lefts) {
        for (int size : sizes) {
            for (int otherSize : {1, size, 5}) {
                // For left 17, size 4 and otherSize 5 the box runs from (17, 11) to (20, 15), a
                // border of 14 pixels. The largest values reach (132, 85), inside even the 320x240
                // screen.
                const int top = left / 2 + 3;
                const int right = left + size - 1;
                const int bottom = top + otherSize - 1;
                device.clear(black);
                device.box(left, top, right, bottom, static_cast<int>(white), 1.0f);
                EXPECT_TRUE(drawnPixels() == border(left, top, right, bottom))
                    << "box (" << left << ", " << top << ")-(" << right << ", " << bottom << ") on "
                    << GetParam().width << "x" << GetParam().height;
            }
        }
    }
}

TEST_P(BoxOutline, SinglePixelBoxDrawsItsPixel) {
    device.clear(black);
    device.box(5, 5, 5, 5, static_cast<int>(white), 1.0f);
    EXPECT_EQ(drawnPixels(), Pixels({{5, 5}}));
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, BoxOutline,
                         ::testing::Values(ScreenSize{320, 240}, ScreenSize{640, 480},
                                           ScreenSize{800, 600}, ScreenSize{1024, 768}),
                         screenSizeName);

}  // namespace
}  // namespace Mivo
