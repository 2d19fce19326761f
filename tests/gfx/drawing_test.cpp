/*
 * Checks boxes, lines, clipping, tint and opacity by reading back what reached the frame. Drawing
 * calls and clipping changes wait in the device's command queue until flushCommandBuffer or
 * swapBuffers runs it, so a test queues its calls, flushes and then builds a Frame; drawnPixels
 * does these last two steps. Tables of cases pair corner points with pixel sets built by rectangle
 * and outline, and a clear between cases empties frame and queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "devicetesting.h"

namespace Mivo {
namespace {

using Testing::Frame;
using Pixels = std::set<std::pair<int, int>>;

constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr unsigned int black = 0x000000;
constexpr unsigned int white = 0xFFFFFF;
constexpr unsigned int red = 0xFF0000;
constexpr unsigned int green = 0x00FF00;
constexpr unsigned int blue = 0x0000FF;

class Drawing : public Testing::DeviceResetTest {
protected:
    void SetUp() override {
        DeviceResetTest::SetUp();
        ASSERT_TRUE(device.setScreenMode(screen_width, screen_height, 24, false));
    }

    // Whatever is not black counts, including leftovers of earlier drawing, and a shape drawn in
    // black cannot be seen at all. The set makes results compare by position alone.
    Pixels drawnPixels() {
        device.flushCommandBuffer();
        const auto found = Frame().pixelsOtherThan(black);
        return Pixels(found.begin(), found.end());
    }

    GlGfxDevice& device = *GlGfxDevice::getInstance();
};

// Both corners belong to the result: 2, 3 to 4, 3 gives three pixels. The corners have to come in
// rising order, since a reversed pair gives an empty set.
Pixels rectangle(int x1, int y1, int x2, int y2) {
    Pixels pixels;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            pixels.emplace(x, y);
        }
    }
    return pixels;
}

// Takes the inside away from the full rectangle: from 0, 0 to 9, 9 that leaves 100 - 64 = 36
// pixels. A box on rows 50 and 51 has no inside, as the inner rows would run from 51 to 50, so
// both rows stay whole.
Pixels outline(int x1, int y1, int x2, int y2) {
    Pixels pixels = rectangle(x1, y1, x2, y2);
    for (const auto& inner : rectangle(x1 + 1, y1 + 1, x2 - 1, y2 - 1)) {
        pixels.erase(inner);
    }
    return pixels;
}

// The corners may come in either order: 30, 25 to 10, 20 fills the same 21 by 6 pixels as the
// sorted pair, and two equal corners fill one pixel.
TEST_F(Drawing, SolidBoxCoversExactlyTheRectangleBetweenItsCorners) {
    struct Case {
        int x1, y1, x2, y2;
        Pixels expected;
    };
    const std::vector<Case> cases = {
        {5, 5, 5, 5, {{5, 5}}},
        {2, 3, 4, 3, rectangle(2, 3, 4, 3)},
        {10, 20, 30, 25, rectangle(10, 20, 30, 25)},
        {30, 25, 10, 20, rectangle(10, 20, 30, 25)},
        {0, 0, 639, 479, rectangle(0, 0, 639, 479)},
    };
    for (const Case& c : cases) {
        device.clear(black);
        device.solidBox(c.x1, c.y1, c.x2, c.y2, static_cast<int>(white), 1.0f);
        EXPECT_EQ(drawnPixels(), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST_F(Drawing, BoxOutlineRunsThroughTheCornerPixels) {
    struct Case {
        int x1, y1, x2, y2;
        Pixels expected;
    };
    const std::vector<Case> cases = {
        {0, 0, 9, 9, outline(0, 0, 9, 9)},
        {10, 10, 5, 5, outline(5, 5, 10, 10)},
        {100, 50, 300, 51, outline(100, 50, 300, 51)},
    };
    for (const Case& c : cases) {
        device.clear(black);
        device.box(c.x1, c.y1, c.x2, c.y2, static_cast<int>(white), 1.0f);
        EXPECT_EQ(drawnPixels(), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

// A line starts on its first point and, by OpenGL's rule for line ends, leaves the pixel of
// its last point to whatever continues from there.
TEST_F(Drawing, LineCoversThePixelsFromItsFirstPointUpToItsLast) {
    struct Case {
        int x1, y1, x2, y2;
        Pixels expected;
    };
    // Direction decides which end is left out: from x 10 to 20 the line covers 10 to 19, from 20
    // to 10 it covers 20 down to 11. Both are ten pixels long.
    const std::vector<Case> cases = {
        {10, 20, 20, 20, rectangle(10, 20, 19, 20)},
        {20, 20, 10, 20, rectangle(11, 20, 20, 20)},
        {50, 5, 50, 15, rectangle(50, 5, 50, 14)},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        device.clear(black);
        device.line(c.x1, c.y1, c.x2, c.y2, static_cast<int>(white), 1.0f);
        EXPECT_EQ(drawnPixels(), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

// 65536 + 7 has 7 in its low 16 bits and 65536 * 3 + 9 has 9, so both corners become 7, 9 and the
// box is one pixel.
TEST_F(Drawing, PositionsKeepOnlyTheirLow16Bits) {
    device.solidBox(65536 + 7, 65536 * 3 + 9, 7, 9, static_cast<int>(white), 1.0f);
    EXPECT_EQ(drawnPixels(), Pixels({{7, 9}}));
}

// Opacity comes from the last argument alone: a top byte of 00 still draws at full strength, and
// one of 80 does not make the line half transparent.
TEST_F(Drawing, PrimitivesUseTheirOwnColourAndIgnoreItsAlphaByte) {
    device.solidBox(0, 0, 0, 0, static_cast<int>(0x00123456), 1.0f);
    device.line(1, 0, 2, 0, static_cast<int>(0x80ABCDEFu), 1.0f);
    device.flushCommandBuffer();
    const Frame frame;
    EXPECT_EQ(frame.at(0, 0), 0x123456u);
    EXPECT_EQ(frame.at(1, 0), 0xABCDEFu);
}

TEST_F(Drawing, TintDoesNotColourPrimitives) {
    device.setTintingColor(red);
    device.solidBox(0, 0, 9, 9, static_cast<int>(white), 1.0f);
    device.line(0, 20, 10, 20, static_cast<int>(green), 1.0f);
    device.box(0, 30, 5, 35, static_cast<int>(blue), 1.0f);
    device.flushCommandBuffer();
    const Frame frame;
    EXPECT_EQ(frame.at(5, 5), white);
    EXPECT_EQ(frame.at(5, 20), green);
    EXPECT_EQ(frame.at(0, 33), blue);
}

TEST_F(Drawing, OpacityBlendsLinesAndBoxesWithTheFrame) {
    device.clear(static_cast<int>(red));
    device.solidBox(0, 0, 9, 9, static_cast<int>(blue), 0.5f);
    device.solidBox(20, 0, 29, 9, static_cast<int>(blue), 0.0f);
    device.flushCommandBuffer();
    const Frame frame;
    const unsigned int half = frame.at(5, 5);
    // Half of 255 is 127.5, so red and blue get a tolerance of one. Green is in neither colour and
    // has to be exactly 0.
    EXPECT_NEAR(static_cast<int>(half >> 16), 128, 1);
    EXPECT_EQ((half >> 8) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 1);
    EXPECT_EQ(frame.at(25, 5), red);
}

// Opaque, half transparent, opaque in one run: the middle one needs blending switched on and
// the last one off again.
TEST_F(Drawing, OpacityChangesInsideARunRestartTheRun) {
    for (const auto kind : {0, 1, 2}) {
        device.clear(static_cast<int>(red));
        const float alphas[] = {1.0f, 0.5f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            const int y = 10 * i;
            if (kind == 0) {
                device.line(0, y, 20, y, static_cast<int>(blue), alphas[i]);
            } else if (kind == 1) {
                device.box(0, y, 20, y + 2, static_cast<int>(blue), alphas[i]);
            } else {
                device.solidBox(0, y, 20, y + 2, static_cast<int>(blue), alphas[i]);
            }
        }
        device.flushCommandBuffer();
        const Frame frame;
        EXPECT_EQ(frame.at(5, 0), blue) << kind;
        // The frame's red shows which opacity was used: it falls from 255 to about 128 at half
        // opacity and to 0 at full.
        EXPECT_NEAR(static_cast<int>(frame.at(5, 10) >> 16), 128, 1) << kind;
        EXPECT_EQ(frame.at(5, 20), blue) << kind;
    }
}

// Reversed corners are sorted, so 100, 50 to 10, 5 becomes 10, 5 to 100, 50, and four zeros mean
// the whole screen. A rectangle with a corner off the screen, such as x 640 or y -1, is ignored
// and the former one stays.
TEST_F(Drawing, ClippingRectanglesTakeEffectWhenExecuted) {
    struct Case {
        int x1, y1, x2, y2;
        int expected[4];
    };
    // Each case starts from the clipping rectangle (1, 2, 3, 4).
    const std::vector<Case> cases = {
        {0, 0, 0, 0, {0, 0, 639, 479}},     {100, 50, 10, 5, {10, 5, 100, 50}},
        {0, 0, 639, 479, {0, 0, 639, 479}}, {-1, 0, 10, 10, {1, 2, 3, 4}},
        {0, -1, 10, 10, {1, 2, 3, 4}},      {0, 0, 640, 10, {1, 2, 3, 4}},
        {0, 0, 10, 480, {1, 2, 3, 4}},      {10, 480, 0, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        device.setClippingRegion(1, 2, 3, 4);
        device.flushCommandBuffer();
        device.setClippingRegion(c.x1, c.y1, c.x2, c.y2);
        // No case expects -9, so an output that is not written shows as a failure.
        int x1 = -9, y1 = -9, x2 = -9, y2 = -9;
        device.getClippingRegion(x1, y1, x2, y2);
        EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 2, 3, 4}))
            << "still queued: " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        device.flushCommandBuffer();
        device.getClippingRegion(x1, y1, x2, y2);
        EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}),
                  std::vector<int>(std::begin(c.expected), std::end(c.expected)))
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

// OpenGL counts scissor rows from the bottom, the device from the top. The two rectangles lie in
// opposite corners, so a missing conversion would light rows at the wrong end.
TEST_F(Drawing, ClippingLimitsDrawingCountedFromTheTopLeft) {
    device.setClippingRegion(0, 0, 99, 99);
    device.solidBox(0, 0, 639, 479, static_cast<int>(white), 1.0f);
    EXPECT_EQ(drawnPixels(), rectangle(0, 0, 99, 99));

    device.clear(black);
    device.setClippingRegion(600, 470, 639, 479);
    device.solidBox(0, 0, 639, 479, static_cast<int>(white), 1.0f);
    EXPECT_EQ(drawnPixels(), rectangle(600, 470, 639, 479));
}

TEST_F(Drawing, ClippingAppliesBetweenTheCallsAroundIt) {
    device.solidBox(0, 0, 639, 479, static_cast<int>(red), 1.0f);
    device.setClippingRegion(0, 0, 50, 50);
    device.setClippingRegion(10, 10, 19, 19);
    device.solidBox(0, 0, 639, 479, static_cast<int>(green), 1.0f);
    device.setClippingRegion(0, 0, 0, 0);
    device.solidBox(600, 400, 609, 409, static_cast<int>(blue), 1.0f);
    device.flushCommandBuffer();
    const Frame frame;
    EXPECT_EQ(frame.at(9, 9), red);
    EXPECT_EQ(frame.at(10, 10), green);
    EXPECT_EQ(frame.at(19, 19), green);
    EXPECT_EQ(frame.at(20, 20), red);
    // Inside the first rectangle but outside the second: it stays red because the later of two
    // clipping calls replaces the earlier one.
    EXPECT_EQ(frame.at(30, 30), red);
    EXPECT_EQ(frame.at(605, 405), blue);
}

TEST_F(Drawing, ClippingPersistsAcrossFramesButNotOutsideTheQueue) {
    device.setClippingRegion(10, 10, 19, 19);
    device.swapBuffers();
    device.clear(static_cast<int>(white));
    device.solidBox(0, 0, 639, 479, static_cast<int>(red), 1.0f);
    device.flushCommandBuffer();
    const Frame frame;
    // clear filled these corners although clipping was in force, while the box after it reached
    // just the 10 by 10 pixels inside.
    EXPECT_EQ(frame.at(0, 0), white);
    EXPECT_EQ(frame.at(639, 479), white);
    EXPECT_EQ(frame.at(15, 15), red);
}

TEST_F(Drawing, ClearFillsTheFrameDropsTheQueueAndResetsTheTint) {
    device.setClippingRegion(10, 10, 19, 19);
    device.setTintingColor(green);
    device.solidBox(0, 0, 639, 479, static_cast<int>(red), 1.0f);
    EXPECT_EQ(device.getTintingColor(), green);
    device.clear(static_cast<int>(0xFF0000FFu));
    EXPECT_EQ(device.getTintingColor(), white);
    device.flushCommandBuffer();
    EXPECT_TRUE(Frame().pixelsOtherThan(blue).empty());
    int x1, y1, x2, y2;
    device.getClippingRegion(x1, y1, x2, y2);
    // The clipping change was dropped with the queue before it ran, so the whole screen is still
    // in force.
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({0, 0, 639, 479}));
}

// The calls need the state that is checked: opacity 0.5 needs blending and the clipping rectangle
// needs the scissor test. Both start switched off, so either one left on would show.
TEST_F(Drawing, QueueLeavesTheGlStateAsItFoundIt) {
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    device.setClippingRegion(1, 1, 5, 5);
    device.box(0, 0, 3, 3, static_cast<int>(white), 0.5f);
    device.line(0, 0, 3, 3, static_cast<int>(white), 0.5f);
    device.flushCommandBuffer();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint polygonMode[2] = {0, 0};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    GLfloat color[4] = {0, 0, 0, 0};
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    GLint depth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    // A matrix stack is 1 deep when nothing is pushed, so a push without its pop would read 2.
    EXPECT_EQ(depth, 1);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

}  // namespace
}  // namespace Mivo
