#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <ravoved/gfx/glgfxsurface.h>

#include "devicetesting.h"

// Counts every allocation of this program, so a test can show that a stretch of calls made
// none.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace Mivo {
namespace {

TEST(Recording, FillingTheQueueAllocatesNothing) {
    GlGfxDevice& device = *GlGfxDevice::getInstance();
    ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
    GlGfxSurface surface;
    const std::vector<unsigned char> pixels(4 * 4 * 4, 0xFF);
    ASSERT_TRUE(surface.loadFromMemory(pixels.data(), 4, 4, MIVO_BITMAP_ARGB32));
    device.flushCommandBuffer();

    const long before = allocations.load();
    for (unsigned int i = 0; i < GlGfxDevice::commandCapacity / 10; ++i) {
        const int at = static_cast<int>(i % 200);
        device.line(at, at, at + 5, at + 3, 0xFFFFFF, 1.0f);
        device.box(at, at, at + 5, at + 3, 0xFFFFFF, 0.5f);
        device.solidBox(at + 5, at + 3, at, at, 0xFFFFFF, 1.0f);
        device.setClippingRegion(0, 0, 0, 0);
        device.setTintingColor(i % 2 == 0 ? 0xFF0000 : 0x00FF00);
        device.blit(at, at, &surface, MIVO_BLIT_MODE_ALPHA, 1.0f);
        device.blit(at, at, 0, 0, 3, 3, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
        device.blitScaled(at, at, 2.0f, 2.0f, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
        device.blitRotated(at, at, 10.0f, 0, 0, 1, 1, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
        device.blitRotatedScaled(at, at, 10.0f, 2.0f, 2.0f, &surface, MIVO_BLIT_MODE_SOLID, 1.0f);
    }
    EXPECT_EQ(Testing::DeviceProbe::commandCount(), GlGfxDevice::commandCapacity);
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace Mivo
