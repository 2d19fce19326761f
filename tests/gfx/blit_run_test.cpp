#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>

#include "screenframe.h"

// Every glBindTexture the library makes lands here first (this binary exports the symbol),
// so the test counts the binds really issued to OpenGL.
namespace {

std::vector<GLuint>* recorded_binds = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) void glBindTexture(GLenum target,
                                                                     GLuint texture) {
    using BindTexture = void (*)(GLenum, GLuint);
    static const auto real = reinterpret_cast<BindTexture>(dlsym(RTLD_NEXT, "glBindTexture"));
    if (recorded_binds != nullptr && target == GL_TEXTURE_2D) {
        recorded_binds->push_back(texture);
    }
    real(target, texture);
}

namespace Mivo::Testing {
namespace {

constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class BlitRunTest : public DeviceWindowTest {
protected:
    void SetUp() override {
        DeviceWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        sprite_ = surfaceOf(std::vector<std::uint32_t>(16 * 16, 0xFFFFFFFF), 16, 16);
        other_ = surfaceOf(std::vector<std::uint32_t>(16 * 16, 0xFF00FF00), 16, 16);
        font_ = device_->createFont();
        ASSERT_TRUE(font_->loadFont(dejavu));
    }

    // The binds of the sprite's texture made while the queue is drawn.
    int spriteBindsWhenDrawn() {
        std::vector<GLuint> binds;
        recorded_binds = &binds;
        device_->flushCommandBuffer();
        recorded_binds = nullptr;
        int count = 0;
        for (GLuint texture : binds) {
            count += texture == sprite_->getTextureHandle() ? 1 : 0;
        }
        return count;
    }

    void blitSprite(int x) { device_->blit(x, 10, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f); }

    Surface sprite_;
    Surface other_;
    GfxFont* font_ = nullptr;
};

TEST_F(BlitRunTest, BlitsOfOneTextureBindItOnce) {
    blitSprite(0);
    blitSprite(20);
    device_->blit(40, 10, 0, 0, 7, 7, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
    device_->blitRotated(80, 20, 45.0f, sprite_.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    blitSprite(100);
    EXPECT_EQ(spriteBindsWhenDrawn(), 1);
}

TEST_F(BlitRunTest, TextBetweenBlitsMakesTheNextBlitBindAgain) {
    blitSprite(0);
    blitSprite(20);
    device_->printAt("Hi", 0, 50, 0xFFFFFF, font_, 1.0f);
    blitSprite(40);
    device_->printAt("Hi", 0, 80, 0xFFFFFF, font_, 1.0f);
    device_->blitScaled(60, 10, 2.0f, 2.0f, sprite_.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    EXPECT_EQ(spriteBindsWhenDrawn(), 3);
}

TEST_F(BlitRunTest, AnotherTextureInBetweenBindsTheFirstAgain) {
    blitSprite(0);
    device_->blit(20, 10, other_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
    blitSprite(40);
    EXPECT_EQ(spriteBindsWhenDrawn(), 2);
}

// All glyphs of a size share one texture: consecutive texts of one font bind it once.
TEST_F(BlitRunTest, TextsOfOneFontBindItsGlyphTextureOnce) {
    GlGfxFont* font = static_cast<GlGfxFont*>(font_);
    std::vector<GLuint> binds;
    device_->printAt("Ab A\nb", 0, 50, 0xFFFFFF, font_, 1.0f);
    device_->printAt("bA", 0, 80, 0xFF0000, font_, 0.5f);
    recorded_binds = &binds;
    device_->flushCommandBuffer();
    recorded_binds = nullptr;

    ASSERT_NE(font->glyphTexture(), 0u);
    EXPECT_EQ(binds, (std::vector<GLuint>{font->glyphTexture()}));
}

}  // namespace
}  // namespace Mivo::Testing
