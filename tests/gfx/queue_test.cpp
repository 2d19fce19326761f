/*
 * Checks the device's command queue: what each drawing call records, which calls are refused, and
 * when the queue is drawn. Drawing calls append commands, which the tests inspect through
 * DeviceProbe, and a flush empties the queue. Tests on the plain reset fixture look at recording
 * without a window, while those on Queue open one and load a small surface for blits, reading
 * frames back where the drawn result matters. The device is a single shared object, so the tests
 * count commands from the empty queue the fixture gives them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <ravoved/gfx/glgfxsurface.h>

#include "devicetesting.h"

namespace Mivo {
namespace {

using Testing::DeviceProbe;
using Testing::Frame;

GlGfxDevice& device = *GlGfxDevice::getInstance();

// A surface of another device: the GL device must not record it.
class ForeignSurface : public GfxSurface {
public:
    // An 8 by 8 size keeps the rectangle (0,0) to (3,3) inside this surface. With isValid() also
    // returning true, neither the size nor validity gives the device a reason to refuse it.
    ForeignSurface() {
        width_ = 8;
        height_ = 8;
    }
    bool create(int, int, int) override { return true; }
    void destroy() override {}
    bool loadFile(const String&) override { return false; }
    bool loadFileColorKeyed(const String&, unsigned int) override { return false; }
    bool loadFromMemory(const unsigned char*, unsigned int, unsigned int,
                        MIVO_BITMAP_FORMAT) override {
        return false;
    }
    bool loadFromMemoryColorKeyed(const unsigned char*, unsigned int, unsigned int,
                                  MIVO_BITMAP_FORMAT, unsigned int) override {
        return false;
    }
    bool isValid() override { return true; }
    void get(MIVO_GFXSURFACE_ATTRIBUTE, void*) override {}
    void set(MIVO_GFXSURFACE_ATTRIBUTE, void*) override {}
    bool isMethodImplemented(MIVO_GFX_CAPS) override { return false; }
    bool isBlitterImplemented(MIVO_BLIT_MODE, MIVO_BLIT_METHOD) override { return false; }
    void getPixels(int, int, int, int, unsigned int*, MIVO_BITMAP_FORMAT) override {}
    void putPixels(int, int, int, int, const unsigned int*, MIVO_BITMAP_FORMAT) override {}
};

// The four blit operations that take a source rectangle, as one callable each.
using RangedBlit = std::function<void(int, int, int, int, GfxSurface*)>;
// The order matters: a test derives the expected command kind from the index in this list, so
// entries must stay in the order of the ranged command kinds.
const std::vector<RangedBlit> ranged_blits = {
    [](int x1, int y1, int x2, int y2, GfxSurface* s) {
        device.blit(0, 0, x1, y1, x2, y2, s, MIVO_BLIT_MODE_SOLID, 1.0f);
    },
    [](int x1, int y1, int x2, int y2, GfxSurface* s) {
        device.blitScaled(0, 0, 2.0f, 2.0f, x1, y1, x2, y2, s, MIVO_BLIT_MODE_SOLID, 1.0f);
    },
    [](int x1, int y1, int x2, int y2, GfxSurface* s) {
        device.blitRotated(0, 0, 45.0f, x1, y1, x2, y2, s, MIVO_BLIT_MODE_SOLID, 1.0f);
    },
    [](int x1, int y1, int x2, int y2, GfxSurface* s) {
        device.blitRotatedScaled(0, 0, 45.0f, 2.0f, 2.0f, x1, y1, x2, y2, s, MIVO_BLIT_MODE_SOLID,
                                 1.0f);
    },
};

using QueueWithoutWindow = Testing::DeviceResetTest;

class Queue : public Testing::DeviceResetTest {
protected:
    void SetUp() override {
        DeviceResetTest::SetUp();
        ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
        // Four by four pixels at four bytes each, all 0xFF, which makes an opaque white image
        // whose valid coordinates run from 0 to 3.
        const std::vector<unsigned char> pixels(4 * 4 * 4, 0xFF);
        ASSERT_TRUE(surface.loadFromMemory(pixels.data(), 4, 4, MIVO_BITMAP_ARGB32));
    }
    // The texture goes while its window's context is still there.
    void TearDown() override {
        surface.destroy();
        DeviceResetTest::TearDown();
    }

    GlGfxSurface surface;
};

TEST_F(QueueWithoutWindow, ExecutingDropsTheCommandsAndDrawsNothing) {
    device.line(0, 0, 10, 10, 0xFFFFFF, 1.0f);
    device.solidBox(0, 0, 10, 10, 0xFFFFFF, 0.5f);
    EXPECT_EQ(DeviceProbe::commandCount(), 2u);
    device.flushCommandBuffer();
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
    // Nothing is asserted after this call; it only has to return without a window.
    device.swapBuffers();
}

TEST_F(QueueWithoutWindow, TintIsRecordedOnlyWhenItChanges) {
    // White is the tint in force at the start, so setting it again records nothing.
    device.setTintingColor(0xFFFFFF);
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
    device.setTintingColor(0xFF0000);
    // The repeated colour adds no command, so the count stays at 1.
    device.setTintingColor(0xFF0000);
    EXPECT_EQ(DeviceProbe::commandCount(), 1u);
    EXPECT_EQ(device.getTintingColor(), 0xFF0000u);
    // Only the top byte differs from the current tint, yet it counts as a change: the comparison
    // uses all 32 bits, and the command keeps them too.
    device.setTintingColor(0x12FF0000);
    EXPECT_EQ(DeviceProbe::commandCount(), 2u);
    EXPECT_EQ(DeviceProbe::command(1).first.tint, 0x12FF0000u);
}

TEST_F(QueueWithoutWindow, BoxesRecordSortedCornersAndLinesTheirOwnOrder) {
    device.box(10, 10, 5, 5, 0x123456, 0.25f);
    device.solidBox(3, 9, 7, 1, 0x123456, 1.0f);
    device.line(10, 10, 5, 5, 0x123456, 1.0f);
    const GlGfxCommand& box = DeviceProbe::command(0);
    EXPECT_EQ(box.kind, GLGFXDEVICE_COMMAND_BOX);
    // Each axis is sorted by itself, smaller value first, so (10,10) to (5,5) is stored as (5,5)
    // to (10,10).
    EXPECT_EQ(std::vector<int>(
                  {box.first.at.x, box.first.at.y, box.second.corner.x, box.second.corner.y}),
              std::vector<int>({5, 5, 10, 10}));
    EXPECT_EQ(box.third.color, 0x123456u);
    EXPECT_FLOAT_EQ(box.alpha, 0.25f);
    const GlGfxCommand& solid = DeviceProbe::command(1);
    // Here only y is out of order: (3,9) to (7,1) becomes (3,1) to (7,9), mixing the two corners
    // that were passed.
    EXPECT_EQ(std::vector<int>({solid.first.at.x, solid.first.at.y, solid.second.corner.x,
                                solid.second.corner.y}),
              std::vector<int>({3, 1, 7, 9}));
    const GlGfxCommand& line = DeviceProbe::command(2);
    // A line keeps its start and end as given, so the same coordinates that a box would swap stay
    // 10, 10, 5, 5.
    EXPECT_EQ(std::vector<int>(
                  {line.first.at.x, line.first.at.y, line.second.corner.x, line.second.corner.y}),
              std::vector<int>({10, 10, 5, 5}));
}

TEST_F(QueueWithoutWindow, TextWithoutAFontIsNotRecorded) {
    device.printAt("hello", 0, 0, 0xFFFFFF, nullptr, 1.0f);
    device.printAt("", 0, 0, 0xFFFFFF, nullptr, 1.0f);
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
}

TEST_F(Queue, BlitsOfNoSurfaceOrAForeignOneAreNotRecorded) {
    ForeignSurface foreign;
    // Both refusals go through four whole-surface blits and four ranged ones. The count is checked
    // once at the end, so a single recorded call out of the sixteen fails the test.
    for (GfxSurface* refused :
         {static_cast<GfxSurface*>(nullptr), static_cast<GfxSurface*>(&foreign)}) {
        device.blit(0, 0, refused, MIVO_BLIT_MODE_SOLID, 1.0f);
        device.blitScaled(0, 0, 2.0f, 2.0f, refused, MIVO_BLIT_MODE_SOLID, 1.0f);
        device.blitRotated(0, 0, 90.0f, refused, MIVO_BLIT_MODE_SOLID, 1.0f);
        device.blitRotatedScaled(0, 0, 90.0f, 2.0f, 2.0f, refused, MIVO_BLIT_MODE_SOLID, 1.0f);
        for (const RangedBlit& blit : ranged_blits) {
            blit(0, 0, 3, 3, refused);
        }
    }
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
}

TEST_F(Queue, RangedBlitsNeedARectangleInsideTheImage) {
    struct Case {
        int x1, y1, x2, y2;
        bool recorded;
    };
    // Both corners belong to the rectangle, so on a 4 by 4 image 3 is the last valid coordinate
    // and 4 is already outside. (1,2) to (1,2) is a valid single pixel, and reversed corners are
    // accepted. The last case shows that a reversed rectangle is still refused when one corner is
    // out of range.
    const std::vector<Case> cases = {
        {0, 0, 3, 3, true},  {3, 3, 0, 0, true},   {1, 2, 1, 2, true},   {0, 0, 4, 3, false},
        {0, 0, 3, 4, false}, {-1, 0, 3, 3, false}, {0, -1, 3, 3, false}, {4, 0, 0, 3, false},
    };
    for (size_t kind = 0; kind < ranged_blits.size(); ++kind) {
        for (const Case& c : cases) {
            // Empties the queue so that command 0 below is the one this case records, not one left
            // by the case before.
            device.flushCommandBuffer();
            ranged_blits[kind](c.x1, c.y1, c.x2, c.y2, &surface);
            ASSERT_EQ(DeviceProbe::commandCount(), c.recorded ? 1u : 0u)
                << kind << ": " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
            if (!c.recorded) {
                continue;
            }
            const GlGfxCommand& command = DeviceProbe::command(0);
            // Ranged kinds lie two apart in the numbering: list index 0 gives the base value and
            // index 3, the rotated and scaled blit, gives the base plus 6.
            EXPECT_EQ(command.kind, GLGFXDEVICE_COMMAND_BLIT_RANGED + 2 * static_cast<int>(kind));
            // Like boxes, source corners are stored sorted, so (3,3) to (0,0) is expected as (0,0)
            // to (3,3).
            EXPECT_EQ(std::vector<int>({command.second.source_from.x, command.second.source_from.y,
                                        command.third.source_to.x, command.third.source_to.y}),
                      std::vector<int>({std::min(c.x1, c.x2), std::min(c.y1, c.y2),
                                        std::max(c.x1, c.x2), std::max(c.y1, c.y2)}));
            // The command holds the surface's address, so the surface has to stay alive while the
            // command is queued.
            EXPECT_EQ(command.surface, &surface);
        }
    }
}

TEST_F(Queue, EveryKindMixedInOneBatchLeavesNoGlError) {
    // Clears errors left from earlier calls, since glGetError hands out one recorded error at a
    // time and an old one would fail the check at the end.
    while (glGetError() != GL_NO_ERROR) {
    }
    GlGfxSurface other;
    const std::vector<unsigned char> pixels(2 * 2 * 4, 0x80);
    ASSERT_TRUE(other.loadFromMemory(pixels.data(), 2, 2, MIVO_BITMAP_ARGB32));
    // The order makes neighbouring commands differ in texture, blend mode, alpha, tint, clipping
    // or primitive, so the flush has to switch state in the middle of the batch. Two blits of the
    // same surface with different modes sit next to each other for the same reason.
    device.line(0, 0, 5, 5, 0xFFFFFF, 1.0f);
    device.blit(0, 0, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
    device.blit(0, 0, &surface, MIVO_BLIT_MODE_ALPHA, 0.5f);
    device.blit(0, 0, &other, MIVO_BLIT_MODE_ALPHA, 0.5f);
    device.setTintingColor(0x00FF00);
    device.blit(0, 0, 0, 0, 1, 1, &other, MIVO_BLIT_MODE_SOLID, 1.0f);
    device.blitScaled(0, 0, 2.0f, 2.0f, &surface, MIVO_BLIT_MODE_ALPHA, 1.0f);
    device.blitRotated(20, 20, 30.0f, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
    device.box(0, 0, 5, 5, 0xFFFFFF, 0.5f);
    device.setClippingRegion(0, 0, 10, 10);
    device.blitRotatedScaled(20, 20, 30.0f, 1.0f, 1.0f, 0, 0, 1, 1, &surface, MIVO_BLIT_MODE_ALPHA,
                             1.0f);
    device.solidBox(0, 0, 5, 5, 0xFFFFFF, 1.0f);
    device.flushCommandBuffer();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
}

// Each line k lands on row k % 240; the last line on a row shows which was drawn last.
TEST_F(Queue, AFullQueueIsDrawnBeforeTheNextCommandInCallOrder) {
    // One more than the queue holds, so the last call finds it full and has to draw the earlier
    // lines before it can be recorded.
    constexpr int lines = GlGfxDevice::commandCapacity + 1;
    constexpr int rows = 240;
    for (int k = 0; k < lines; ++k) {
        device.line(0, k % rows, 319, k % rows, k + 1, 1.0f);
    }
    EXPECT_EQ(DeviceProbe::commandCount(), 1u);
    {
        const Frame frame;
        EXPECT_EQ(frame.at(5, (lines - 2) % rows), static_cast<unsigned int>(lines - 1));
        EXPECT_EQ(frame.at(5, (lines - 1) % rows), static_cast<unsigned int>(lines - 1 - rows + 1));
    }
    device.flushCommandBuffer();
    const Frame frame;
    for (int row = 0; row < rows; ++row) {
        int last = row;
        while (last + rows < lines) {
            last += rows;
        }
        ASSERT_EQ(frame.at(5, row), static_cast<unsigned int>(last + 1)) << row;
    }
}

}  // namespace
}  // namespace Mivo
