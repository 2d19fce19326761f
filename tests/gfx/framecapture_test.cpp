/*
 * Checks reads of the whole frame and of rectangles, and the BMP and PNG files saved from it,
 * against single getPixel reads of the same screen. The fixture opens a 67 x 43 screen mode for
 * each test and closes it afterwards. The comparing tests first call drawFrame and then read the
 * picture by both routes, so the two results must agree in pixel values and in order. The
 * remaining tests cover refusals: corners off the screen, no screen mode, and paths that cannot be
 * written.
 */
#include <ravoved/gfx/framecapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/gfx/glgfxdevice.h>

#include "../decoders/decodertesting.h"
#include "gldriverpin.h"

namespace Mivo {
namespace {

using Pixels = std::vector<std::uint32_t>;
using Testing::Bytes;

GlGfxDevice& device = *GlGfxDevice::getInstance();

// Odd sizes, so no row happens to fall on a power of two.
constexpr int width = 67;
constexpr int height = 43;

class FrameCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode has to be open before the next call, which needs a live GL context. If it
        // fails, the assertion ends SetUp and the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(device.setScreenMode(width, height, 24, false));
        Testing::keepGraphicsDriverLoaded();
    }
    void TearDown() override { device.deinitialize(); }

    // Every pixel a colour of its own, then boxes drawn over them through the queue.
    static void drawFrame() {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // With x up to 66 and y up to 42, red reaches 198, green 210 and blue at most 127,
                // so no channel spills into its neighbour, and red and green together identify the
                // position.
                device.putPixel(x, y,
                                static_cast<unsigned int>(x * 3 << 16 | y * 5 << 8 | (x ^ y)));
            }
        }
        device.solidBox(10, 4, 30, 12, 0x80FF40, 1.0f);
        device.solidBox(50, 30, 66, 42, 0x1020F0, 0.5f);
        device.flushCommandBuffer();
    }

    static Pixels getPixelReads(int x1, int y1, int x2, int y2) {
        Pixels pixels;
        // Both corners are included and rows run from the top, so (5, 7) to (20, 11) gives 16 * 5
        // = 80 pixels. The comparisons rely on this order.
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                pixels.push_back(device.getPixel(x, y));
            }
        }
        return pixels;
    }

    Testing::TempDir dir_;
};

TEST_F(FrameCaptureTest, TheFrameInOneCallEqualsTheGetPixelReads) {
    drawFrame();
    const Pixels frame = FrameCapture::readFrame();
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(width * height));
    EXPECT_EQ(frame, getPixelReads(0, 0, width - 1, height - 1));
    EXPECT_EQ(frame[0], device.getPixel(0, 0));  // the top row comes first
}

TEST_F(FrameCaptureTest, RectanglesEqualTheGetPixelReadsWithCornersInAnyOrder) {
    drawFrame();
    struct Corners {
        int x1, y1, x2, y2;
    };
    // The first three entries name one rectangle from different corners; the rest are the first
    // and last pixel, the bottom row and a single column.
    const Corners cases[] = {{5, 7, 20, 11},   {20, 11, 5, 7},  {20, 7, 5, 11}, {0, 0, 0, 0},
                             {66, 42, 66, 42}, {0, 42, 66, 42}, {3, 0, 3, 42}};
    for (const Corners& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " " +
                     std::to_string(c.x2) + "," + std::to_string(c.y2));
        EXPECT_EQ(FrameCapture::readRectangle(c.x1, c.y1, c.x2, c.y2),
                  getPixelReads(std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2),
                                std::max(c.y1, c.y2)));
    }
}

TEST_F(FrameCaptureTest, RectanglesReachingOutsideTheScreenReadNothing) {
    // Corners are inclusive, so 66 and 42 are the last valid coordinates and width or height
    // itself is already outside. Such a rectangle is refused whole, not clipped.
    const int outside[][4] = {{-1, 0, 5, 5},     {0, -1, 5, 5},         {0, 0, width, 5},
                              {0, 0, 5, height}, {width, height, 0, 0}, {-3, -3, -1, -1}};
    for (const auto& c : outside) {
        EXPECT_TRUE(FrameCapture::readRectangle(c[0], c[1], c[2], c[3]).empty())
            << c[0] << "," << c[1] << " " << c[2] << "," << c[3];
    }
}

// The opaque colours of the frame as R, G, B, A bytes, as libpng's reader gives them.
Bytes opaqueRgba(const Pixels& frame) {
    Bytes rgba;
    for (std::uint32_t p : frame) {
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                     static_cast<std::uint8_t>(p), 0xFF});
    }
    return rgba;
}

TEST_F(FrameCaptureTest, SavedBmpAndPngFilesDecodeBackToTheFrame) {
    drawFrame();
    const Pixels frame = FrameCapture::readFrame();
    const std::string bmpPath = dir_.file("frame.bmp");
    const std::string pngPath = dir_.file("frame.png");
    ASSERT_TRUE(FrameCapture::saveBmp(bmpPath.c_str()));
    ASSERT_TRUE(FrameCapture::savePng(pngPath.c_str()));

    EXPECT_EQ(Testing::libpngRgba(pngPath), opaqueRgba(frame));

    BmpDecoder decoder;
    ASSERT_TRUE(decoder.openFile(bmpPath.c_str()));
    ASSERT_EQ(decoder.getSourceInfo()->width, width);
    ASSERT_EQ(decoder.getSourceInfo()->height, height);
    ASSERT_EQ(decoder.getSourceInfo()->bits_per_pixel, 24);
    const Bytes bgr = Testing::decodeWholeImage(decoder);
    Pixels decoded;
    // Bytes come as B, G, R with no allowance for row padding: a row must be 67 * 3 = 201 bytes,
    // though a BMP file rounds it up to 204.
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) {
        decoded.push_back(0xFF000000u | std::uint32_t{bgr[i + 2]} << 16 |
                          std::uint32_t{bgr[i + 1]} << 8 | bgr[i]);
    }
    EXPECT_EQ(decoded, frame);
}

TEST_F(FrameCaptureTest, NothingIsReadOrSavedWithoutAScreenMode) {
    // TearDown calls deinitialize again after this test, so a second call in a row has to be
    // harmless.
    device.deinitialize();
    EXPECT_TRUE(FrameCapture::readFrame().empty());
    EXPECT_TRUE(FrameCapture::readRectangle(0, 0, 0, 0).empty());
    const std::string path = dir_.file("none.png");
    EXPECT_FALSE(FrameCapture::savePng(path.c_str()));
    EXPECT_FALSE(FrameCapture::saveBmp(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(FrameCaptureTest, UnwritablePathsFail) {
    EXPECT_FALSE(FrameCapture::savePng(dir_.file("no/such/dir.png").c_str()));
    EXPECT_FALSE(FrameCapture::saveBmp(dir_.file("no/such/dir.bmp").c_str()));
    EXPECT_FALSE(FrameCapture::savePng(nullptr));
    EXPECT_FALSE(FrameCapture::saveBmp(nullptr));
}

}  // namespace
}  // namespace Mivo
