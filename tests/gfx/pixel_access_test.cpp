/*
 * Checks single-pixel reads and writes on the device, comparing them with what GL itself reports
 * for the framebuffer. Device rows count from the top and GL rows from the bottom, so device row y
 * is GL row height - 1 - y throughout. The tests cover the alpha that comes back, the screen's
 * edges, the order relative to queued drawing, and the GL state left to the caller. Each test
 * starts with a fresh 40 by 30 window from the fixture, and one of them closes it again to try the
 * calls without a screen mode.
 */
#include <ravoved/gfx/glgfxdevice.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "devicereset.h"
#include "gldriverpin.h"

namespace Mivo {
namespace {

GlGfxDevice& device = *GlGfxDevice::getInstance();

constexpr int width = 40;
constexpr int height = 30;

// The pixel straight from GL, rows counted from the bottom, as 0xAARRGGBB.
unsigned int glPixel(int x, int glRow) {
    unsigned char rgba[4] = {};
    // One RGBA pixel is four bytes, which fits the pack alignment set here.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, glRow, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // GL delivers the bytes in the order red, green, blue, alpha. Bytes 0x12, 0x34, 0x56, 0xFF
    // become 0xFF123456, the layout the device calls use.
    return static_cast<unsigned int>(rgba[3]) << 24 | static_cast<unsigned int>(rgba[0]) << 16 |
           static_cast<unsigned int>(rgba[1]) << 8 | rgba[2];
}

class PixelAccessTest : public Testing::DeviceResetTest {
protected:
    void SetUp() override {
        DeviceResetTest::SetUp();
        ASSERT_TRUE(device.setScreenMode(width, height, 24, false));
        Testing::keepGraphicsDriverLoaded();
    }
    void TearDown() override { DeviceResetTest::TearDown(); }
};

TEST_F(PixelAccessTest, WrittenColoursReadBackWithOpaqueAlphaInAWindow) {
    // A window has no alpha bits: whatever alpha is written, 0xFF comes back.
    const unsigned int colours[] = {0x80123456, 0x00FFFFFF, 0xFF010203, 0x7FFF0000};
    int x = 3;
    for (unsigned int colour : colours) {
        device.putPixel(x, 7, colour);
        // For the first colour, 0x80123456 is written and 0xFF123456 is expected: the colour bits
        // survive and the alpha byte is replaced.
        EXPECT_EQ(device.getPixel(x, 7), 0xFF000000 | (colour & 0xFFFFFF)) << std::hex << colour;
        ++x;
    }
    // Four writes began at x = 3, so x is now 7, the first column not written.
    EXPECT_EQ(device.getPixel(x, 7), 0xFF000000u);  // the neighbour is still black
}

TEST_F(PixelAccessTest, TheOriginIsTheTopLeftPixel) {
    device.putPixel(0, 0, 0xFFFF0000);
    device.putPixel(width - 1, height - 1, 0xFF0000FF);
    // Device row 0 is GL row 29. GL's own origin, the bottom left corner, must stay black, which a
    // call that forgot to flip the rows would break.
    EXPECT_EQ(glPixel(0, height - 1), 0xFFFF0000u);
    EXPECT_EQ(glPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(glPixel(width - 1, 0), 0xFF0000FFu);
    EXPECT_EQ(device.getPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(device.getPixel(width - 1, height - 1), 0xFF0000FFu);
}

TEST_F(PixelAccessTest, PositionsOutsideTheScreenAreIgnored) {
    device.putPixel(1, 1, 0xFF00FF00);
    // One step past each edge, plus a corner where both coordinates are negative. The width and
    // height themselves are already outside, as the last valid pixel is (39, 29).
    const int outside[][2] = {{-1, 0}, {0, -1}, {width, 0}, {0, height}, {-1, -1}};
    for (const auto& p : outside) {
        // Outside gives 0 with no alpha, which differs from the 0xFF000000 of a black pixel on the
        // screen.
        EXPECT_EQ(device.getPixel(p[0], p[1]), 0u) << p[0] << "," << p[1];
        device.putPixel(p[0], p[1], 0xFFFFFFFF);
    }
    // Nothing wrapped round to a pixel inside.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The pixel at (1,1) was written on purpose and is the only one allowed to be lit.
            if (x != 1 || y != 1) {
                ASSERT_EQ(glPixel(x, height - 1 - y), 0xFF000000u) << x << "," << y;
            }
        }
    }

    device.deinitialize();  // no screen mode: every position is outside
    EXPECT_EQ(device.getPixel(0, 0), 0u);
    device.putPixel(0, 0, 0xFFFFFFFF);
}

TEST_F(PixelAccessTest, ActsAtOnceOutsideTheQueue) {
    device.solidBox(0, 0, 9, 9, 0x0000FF, 1.0f);
    device.putPixel(2, 2, 0xFFFF0000);
    EXPECT_EQ(device.getPixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(device.getPixel(5, 5), 0xFF000000u);  // the box is still queued
    device.flushCommandBuffer();
    EXPECT_EQ(device.getPixel(2, 2), 0xFF0000FFu);  // and covers the pixel when drawn
    EXPECT_EQ(device.getPixel(5, 5), 0xFF0000FFu);
}

// The state a game may have set that the pixel calls touch.
struct GlSettings {
    GLint packAlignment, packRowLength, unpackAlignment, unpackSkipRows, matrixMode;
    GLint viewport[4];
    GLfloat blueScale, alphaBias;
    GLfloat color[4];
    GLfloat rasterPosition[4];
    GLfloat projection[16];
    GLfloat modelview[16];

    static GlSettings read() {
        // The value initialisation zeroes each member first, so a query that wrote nothing would
        // still leave a defined value to compare.
        GlSettings s{};
        glGetIntegerv(GL_PACK_ALIGNMENT, &s.packAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &s.packRowLength);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpackAlignment);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &s.unpackSkipRows);
        glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetFloatv(GL_BLUE_SCALE, &s.blueScale);
        glGetFloatv(GL_ALPHA_BIAS, &s.alphaBias);
        glGetFloatv(GL_CURRENT_COLOR, s.color);
        glGetFloatv(GL_CURRENT_RASTER_POSITION, s.rasterPosition);
        glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
        return s;
    }
    // Comparing raw bytes works because the members are all four-byte numbers with no padding
    // between them. Floats must match bit for bit, so a value restored only approximately counts
    // as changed.
    bool operator==(const GlSettings& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

TEST_F(PixelAccessTest, LeavesTheCallersGlStateAsItWas) {
    // The settings from here on are deliberately not GL's defaults, so a call that reset them to
    // the defaults instead of restoring them would be noticed.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 100);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
    glPixelTransferf(GL_BLUE_SCALE, 0.5f);
    glPixelTransferf(GL_ALPHA_BIAS, 0.25f);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    // The viewport covers GL rows 3 to 12, while device row 4 is GL row 29 - 4 = 25. The write
    // below must therefore land outside the caller's viewport.
    glViewport(2, 3, 10, 10);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glTranslatef(0.5f, 0.0f, 0.0f);
    // Leaves a matrix mode selected that is neither projection nor modelview, so a call that
    // switches matrices has to put this one back.
    glMatrixMode(GL_TEXTURE);
    const GlSettings before = GlSettings::read();

    device.putPixel(4, 4, 0xFF102030);
    EXPECT_TRUE(GlSettings::read() == before);
    // Had the blue scale of 0.5 been applied, the blue byte 0x30 would have come back as 0x18.
    EXPECT_EQ(device.getPixel(4, 4), 0xFF102030u);  // unchanged by the caller's transfer
    EXPECT_TRUE(GlSettings::read() == before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace Mivo
