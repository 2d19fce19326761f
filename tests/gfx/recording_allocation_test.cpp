#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <ravoved/gfx/glgfxsurface.h>

#include "devicetesting.h"

// Counts every allocation of this program, so a test can show that a stretch of calls made
// none. AddressSanitizer pairs each allocation with its own release function and would take
// the system libraries' mixed use of this replacement for a mismatch: there the test skips.
#ifdef __SANITIZE_ADDRESS__
constexpr bool counting_allocations = false;
long allocationCount() {
    return 0;
}
#else
constexpr bool counting_allocations = true;
namespace {
std::atomic<long> allocations{0};
}  // namespace

long allocationCount() {
    return allocations.load();
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The replacement pair allocates with malloc and frees with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

#pragma GCC diagnostic pop
#endif

namespace Mivo {
namespace {

using Recording = Testing::DeviceResetTest;

TEST_F(Recording, FillingTheQueueAllocatesNothing) {
    if (!counting_allocations) {
        GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    }
    GlGfxDevice& device = *GlGfxDevice::getInstance();
    ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
    GlGfxSurface surface;
    const std::vector<unsigned char> pixels(4 * 4 * 4, 0xFF);
    ASSERT_TRUE(surface.loadFromMemory(pixels.data(), 4, 4, MIVO_BITMAP_ARGB32));
    device.flushCommandBuffer();

    const long before = allocationCount();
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
    EXPECT_EQ(allocationCount() - before, 0);
}

}  // namespace
}  // namespace Mivo
