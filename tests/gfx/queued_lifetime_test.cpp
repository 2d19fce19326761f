// Surfaces and fonts that queued commands still name, destroyed or reloaded before the queue is
// drawn: the queue is drawn first, so the frame is the one drawn had the game flushed itself.

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxfont.h>

#include "screenframe.h"

namespace Mivo::Testing {
namespace {

// The font cases need this file on the machine that runs the tests; without it the load check in
// font() fails.
constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class QueuedLifetime : public DeviceWindowTest {
protected:
    std::vector<std::uint32_t> filled(std::uint32_t argb) {
        return std::vector<std::uint32_t>(16 * 16, argb);
    }

    GlGfxSurface* registered(std::uint32_t argb) {
        auto* surface = static_cast<GlGfxSurface*>(device_->createSurface());
        const std::vector<std::uint32_t> pixels = filled(argb);
        // EXPECT is used because the function returns a value, and gtest's ASSERT macros need a
        // function returning void. A failed load is reported, but the surface is still returned.
        EXPECT_TRUE(surface->loadFromMemory(reinterpret_cast<const unsigned char*>(pixels.data()),
                                            16, 16, MIVO_BITMAP_ARGB32));
        return surface;
    }

    GfxFont* font(unsigned int size) {
        GfxFont* made = device_->createFont();
        EXPECT_TRUE(made->loadFont(dejavu));
        made->setSize(size);
        return made;
    }

    // Queues, optionally flushes, then changes what the queue names and queues some more.
    ScreenFrame frameOf(const std::function<std::function<void()>()>& queue, bool flushFirst) {
        device_->clear(0x102030);
        const std::function<void()> change = queue();
        if (flushFirst) {
            device_->flushCommandBuffer();
        }
        change();
        device_->flushCommandBuffer();
        return ScreenFrame();
    }
};

TEST_F(QueuedLifetime, DestroyedOrReloadedWhileQueuedDrawsTheQueueFirst) {
    struct Case {
        const char* name;
        std::function<std::function<void()>()> queue;  // returns the change
    };
    const std::vector<Case> cases = {
        {"destroySurface",
         [this] {
             GlGfxSurface* surface = registered(0xFFE04020u);
             device_->blit(10, 10, surface, MIVO_BLIT_MODE_SOLID, 1.0f);
             // A second command on the same surface, with another kind and mode, checks that every
             // use is drawn before the surface goes, not just the first.
             device_->blitRotated(80, 40, 30.0f, surface, MIVO_BLIT_MODE_ALPHA, 0.5f);
             return [this, surface] { device_->destroySurface(surface); };
         }},
        {"a deleted surface the game owns",
         [this] {
             Surface owned = surfaceOf(filled(0xFF20E040u), 16, 16);
             // The smart pointer gives up ownership here, because otherwise the surface would be
             // deleted when this lambda returns, before the change runs. The delete in the
             // returned change is then the only one.
             GlGfxSurface* surface = owned.release();
             device_->blit(10, 10, 2, 2, 9, 9, surface, MIVO_BLIT_MODE_SOLID, 1.0f);
             return [surface] { delete surface; };
         }},
        {"destroyAllSurfaces",
         [this] {
             // The pointers are not kept, so only the device can still reach these two surfaces
             // when it destroys them all.
             device_->blit(10, 10, registered(0xFF2040E0u), MIVO_BLIT_MODE_SOLID, 1.0f);
             device_->blit(40, 10, registered(0xFFE0E040u), MIVO_BLIT_MODE_SOLID, 1.0f);
             return [this] { device_->destroyAllSurfaces(); };
         }},
        {"a reloaded surface",
         [this] {
             GlGfxSurface* surface = registered(0xFFE04020u);
             device_->blitScaled(10, 10, 2.0f, 2.0f, surface, MIVO_BLIT_MODE_SOLID, 1.0f);
             return [this, surface] {
                 // The new pixels have a different colour, so if the first blit were drawn after
                 // the reload it would appear as 0x4020E0 instead of 0xE04020. The blit that
                 // follows must show the new colour, and sits to the right of the first.
                 const std::vector<std::uint32_t> pixels = filled(0xFF4020E0u);
                 surface->loadFromMemory(reinterpret_cast<const unsigned char*>(pixels.data()), 16,
                                         16, MIVO_BITMAP_ARGB32);
                 device_->blit(60, 10, surface, MIVO_BLIT_MODE_SOLID, 1.0f);
             };
         }},
        {"destroyFont",
         [this] {
             GfxFont* text = font(20);
             device_->printAt("Queued", 10, 100, 0xFFFFFF, text, 1.0f);
             return [this, text] { device_->destroyFont(text); };
         }},
        {"a font given another size",
         [this] {
             GfxFont* text = font(20);
             device_->printAt("Queued", 10, 100, 0xFFFFFF, text, 1.0f);
             return [this, text] {
                 // The first text must keep size 20 although the font is 9 by the time the change
                 // is over. The second text is 50 rows lower, so the two can be told apart in the
                 // frame.
                 text->setSize(9);
                 device_->printAt("Queued", 10, 150, 0xFFFFFF, text, 1.0f);
             };
         }},
    };
    for (const Case& c : cases) {
        // Each call runs the case from the beginning and makes its own surfaces or fonts, so the
        // second run does not depend on what the first one destroyed.
        const ScreenFrame flushed = frameOf(c.queue, true);
        const ScreenFrame settled = frameOf(c.queue, false);
        EXPECT_TRUE(settled == flushed) << c.name;
        EXPECT_GT(settled.litCount(), 0) << c.name;
        // The reload and resize cases destroy nothing themselves, so what they made is removed
        // here before the next case starts.
        device_->destroyAllFonts();
        device_->destroyAllSurfaces();
    }
}

}  // namespace
}  // namespace Mivo::Testing
