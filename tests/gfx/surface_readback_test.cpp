#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "screenframe.h"

namespace Mivo {
namespace {

class SurfaceReadBack : public Testing::DeviceWindowTest {};

constexpr int side = 16;
constexpr unsigned int garbage = 0xCDCDCDCDu;

// A failed load after a good one leaves a texture name without an image but the texture size
// of the good one: reading it gives what GL writes, and 0 where it writes nothing.
TEST_F(SurfaceReadBack, PixelsOfASurfaceLeftWithoutAnImageReadAsZero) {
    const std::vector<std::uint32_t> image(side * side, 0xFF336699u);
    Surface surface = surfaceOf(image, side, side);
    ASSERT_FALSE(surface->loadFile("/nonexistent/picture.png"));
    ASSERT_EQ(surface->getWidth(), 0);
    for (int round = 0; round < 8; ++round) {
        // Freed blocks of the size the read-back takes, full of a pattern, for it to reuse.
        {
            auto dirty = std::make_unique<unsigned char[]>(side * side * 4);
            std::fill_n(dirty.get(), side * side * 4, static_cast<unsigned char>(0xAB));
        }
        std::vector<unsigned int> read(side * side, garbage);
        surface->getPixels(0, 0, side - 1, side - 1, read.data(), MIVO_BITMAP_ABGR32);
        for (unsigned int pixel : read) {
            ASSERT_EQ(pixel, 0u) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace Mivo
