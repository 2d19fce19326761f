// The driver frees the megabytes a frame of long text needs once the frame is drawn; kept below
// the block the engine holds at the heap's top, the next frame takes them again instead of
// faulting fresh pages in, without any allocator setting changed.

#include <GL/gl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxfont.h>

#include "screenframe.h"

namespace Mivo::Testing {
namespace {

constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int strings = 200;
constexpr int measured_frames = 20;
// Measured on llvmpipe: about 460 per frame when the heap's top goes back to the kernel, none
// when it stays.
constexpr long most_faults_per_frame = 100;

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

class HeapTopPinTest : public DeviceWindowTest {};

TEST_F(HeapTopPinTest, FramesOfLongTextFaultFewPagesIn) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitiser's allocator keeps its own heap";
#endif
    GfxFont* font = device_->createFont();
    ASSERT_TRUE(font->loadFont(dejavu));
    font->setSize(12);
    const String text("The quick brown fox jumps over the lazy d");
    const auto frame = [&] {
        device_->clear(0);
        for (int i = 0; i < strings; ++i) {
            device_->printAt(text, (i * 37) % 300 - 100, (i * 13) % 230, 0xE0C080, font, 1.0f);
        }
        device_->flushCommandBuffer();
        glFinish();
    };
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    const long before = minorFaults();
    for (int i = 0; i < measured_frames; ++i) {
        frame();
    }
    const long perFrame = (minorFaults() - before) / measured_frames;
    EXPECT_LT(perFrame, most_faults_per_frame);
    device_->destroyFont(font);
}

}  // namespace
}  // namespace Mivo::Testing
