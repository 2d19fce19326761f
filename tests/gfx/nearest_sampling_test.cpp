// Nearest sampling for pixel art: per surface and as the device's default for new surfaces;
// filtered sampling stays the default, and one-to-one blits look the same either way.

#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "screenframe.h"

namespace Mivo::Testing {
namespace {

constexpr std::uint32_t dark = 0xFF2050E0u;
// The two colours differ in red, green and blue, so a filtered blend of them gives a third value
// that the colour set counts separately.
constexpr std::uint32_t light = 0xFFF0C030u;
constexpr int checker_side = 16;
constexpr int scale = 4;

std::vector<std::uint32_t> checkerboard() {
    std::vector<std::uint32_t> pixels(checker_side * checker_side);
    for (int y = 0; y < checker_side; ++y) {
        for (int x = 0; x < checker_side; ++x) {
            // Neighbours along a row or a column always differ: (0,0) is dark, (1,0) and (0,1) are
            // light, (1,1) is dark again. Every inner edge is therefore a place where filtering
            // would show.
            pixels[static_cast<std::size_t>(y) * checker_side + x] =
                (x + y) % 2 == 0 ? dark : light;
        }
    }
    return pixels;
}

class NearestSampling : public DeviceWindowTest {
protected:
    void TearDown() override {
        // Puts the device default back to filtered whatever the test did, and does it before the
        // base class tears down. Without this, a test that turned smoothing off could leave the
        // setting behind for surfaces made later.
        bool smooth = true;
        device_->set(GLGFXDEVICE_ATTRIBUTE_SMOOTHING, &smooth);
        DeviceWindowTest::TearDown();
    }

    // The colours of the scaled checkerboard's pixels.
    std::set<std::uint32_t> scaledColours(GlGfxSurface& surface) {
        device_->clear(0);
        device_->blitScaled(10, 10, static_cast<float>(scale), static_cast<float>(scale), &surface,
                            MIVO_BLIT_MODE_SOLID, 1.0f);
        device_->flushCommandBuffer();
        const ScreenFrame frame;
        std::set<std::uint32_t> colours;
        // The scan covers exactly the blitted square, 16 * 4 = 64 pixels a side, so x and y run
        // from 10 to 73. The black background stays out of the set, and a size of 2 means the two
        // checks alone.
        for (int y = 10; y < 10 + checker_side * scale; ++y) {
            for (int x = 10; x < 10 + checker_side * scale; ++x) {
                colours.insert(frame.at(x, y));
            }
        }
        return colours;
    }

    ScreenFrame oneToOne(GlGfxSurface& surface) {
        device_->clear(0);
        // Three routes that map one texel to one pixel: a whole blit with alpha, a blit of part of
        // the image, and a rotated blit whose angle is zero.
        device_->blit(3, 4, &surface, MIVO_BLIT_MODE_ALPHA, 0.75f);
        device_->blit(40, 4, 2, 3, 11, 9, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
        device_->blitRotated(100, 50, 0.0f, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
        device_->flushCommandBuffer();
        return ScreenFrame();
    }
};

TEST_F(NearestSampling, AScaledCheckerboardKeepsItsTwoColours) {
    Surface surface = surfaceOf(checkerboard(), checker_side, checker_side);
    ASSERT_TRUE(surface->isSmooth());
    EXPECT_GT(scaledColours(*surface).size(), 2u);  // filtered: the checks blend

    surface->setSmoothing(false);
    // Frame pixels are compared without their alpha byte, so 0xFF2050E0 is expected as 0x2050E0.
    EXPECT_EQ(scaledColours(*surface),
              (std::set<std::uint32_t>{dark & 0xFFFFFF, light & 0xFFFFFF}));
}

TEST_F(NearestSampling, TheDeviceDefaultAppliesToNewSurfacesAndSurvivesLoads) {
    bool smooth = false;
    device_->set(GLGFXDEVICE_ATTRIBUTE_SMOOTHING, &smooth);
    Surface surface = surfaceOf(checkerboard(), checker_side, checker_side);
    // The default has to reach surfaces made by the device's own factory as well as those the
    // fixture helper makes.
    auto* registered = static_cast<GlGfxSurface*>(device_->createSurface());
    EXPECT_FALSE(surface->isSmooth());
    EXPECT_FALSE(registered->isSmooth());
    EXPECT_EQ(scaledColours(*surface).size(), 2u);

    smooth = true;
    device_->set(GLGFXDEVICE_ATTRIBUTE_SMOOTHING, &smooth);
    EXPECT_FALSE(surface->isSmooth());  // made before: keeps its own
    const std::vector<std::uint32_t> pixels = checkerboard();
    // The device default is smooth again by now, so a load that took the default afresh would turn
    // this surface to filtered and the next count would exceed 2.
    ASSERT_TRUE(surface->loadFromMemory(reinterpret_cast<const unsigned char*>(pixels.data()),
                                        checker_side, checker_side, MIVO_BITMAP_ARGB32));
    EXPECT_EQ(scaledColours(*surface).size(), 2u);
}

TEST_F(NearestSampling, OneToOneBlitsLookTheSameEitherWay) {
    Surface smooth = surfaceOf(checkerboard(), checker_side, checker_side);
    Surface nearest = surfaceOf(checkerboard(), checker_side, checker_side);
    nearest->setSmoothing(false);
    const ScreenFrame filtered = oneToOne(*smooth);
    EXPECT_TRUE(oneToOne(*nearest) == filtered);
    // Two blank frames would also be equal, so this makes sure that something was drawn.
    EXPECT_GT(filtered.litCount(), 0);
}

}  // namespace
}  // namespace Mivo::Testing
