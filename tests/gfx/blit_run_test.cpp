/*
 * Checks how queued drawing commands are merged into runs, by counting OpenGL calls and by
 * comparing pixels. Commands only collect in the device until flushCommandBuffer(), so the
 * counting helpers switch their recorder on just around that call. The replaced GL functions note
 * the call and pass it on, which keeps the picture intact. The frame tests draw the same commands
 * twice, flushed together and flushed one at a time, and expect equal frames.
 */
#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/gfx/glgfxfont.h>

#include "screenframe.h"

// Every glBindTexture and glDrawArrays the library makes lands here first (this binary exports
// the symbols), so the test counts the binds and draws really issued to OpenGL.
namespace {

// Null means that nothing is recorded. Otherwise these point to local variables of a helper or
// test, so they must be set back to null before those variables go out of scope.
std::vector<GLuint>* recorded_binds = nullptr;
int* recorded_draws = nullptr;

}  // namespace

// C linkage keeps the plain symbol name, without which the library's calls would not resolve to
// this function.
extern "C" __attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first,
                                                                    GLsizei count) {
    using DrawArrays = void (*)(GLenum, GLint, GLsizei);
    // RTLD_NEXT searches the objects loaded after this one and so finds OpenGL's own function; the
    // plain name would lead back here and recurse without end. The static keeps the lookup to the
    // first call.
    static const auto real = reinterpret_cast<DrawArrays>(dlsym(RTLD_NEXT, "glDrawArrays"));
    if (recorded_draws != nullptr) {
        ++*recorded_draws;
    }
    real(mode, first, count);
}

extern "C" __attribute__((visibility("default"))) void glBindTexture(GLenum target,
                                                                     GLuint texture) {
    using BindTexture = void (*)(GLenum, GLuint);
    static const auto real = reinterpret_cast<BindTexture>(dlsym(RTLD_NEXT, "glBindTexture"));
    // Binds to other targets are passed on uncounted. Binding texture 0 is recorded like any
    // other.
    if (recorded_binds != nullptr && target == GL_TEXTURE_2D) {
        recorded_binds->push_back(texture);
    }
    real(target, texture);
}

namespace Mivo::Testing {
namespace {

constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives the tests two surfaces of the same size but with separate textures, and one font, so that
// a change of texture can be told from a change of anything else.
class BlitRunTest : public DeviceWindowTest {
protected:
    void SetUp() override {
        DeviceWindowTest::SetUp();
        // A skip or fatal failure inside the base's SetUp() only returns from that function, so it
        // has to be asked for here before device_ is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Opaque white, which leaves tint and opacity fully visible in the result; the other
        // surface is opaque green.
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
            // Only the sprite's own handle counts, so binds for glyphs or for the other surface do
            // not disturb the result.
            count += texture == sprite_->getTextureHandle() ? 1 : 0;
        }
        return count;
    }

    // Flushes the queue and returns the number of glDrawArrays calls this took. The queue is empty
    // afterwards, so the next count starts afresh.
    int drawsWhenDrawn() {
        int draws = 0;
        recorded_draws = &draws;
        device_->flushCommandBuffer();
        recorded_draws = nullptr;
        return draws;
    }

    // Queues only. The sprite is 16 wide, so calls at least 16 apart in x do not overlap.
    void blitSprite(int x) { device_->blit(x, 10, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f); }

    using Steps = std::vector<std::function<void()>>;

    // The frame the steps draw from a white tint, queued whole or each drawn on its own.
    ScreenFrame frameOf(const Steps& steps, bool oneByOne) {
        // The tint outlives a flush, so both frames of a comparison must begin from the same one.
        device_->setTintingColor(0xFFFFFF);
        device_->clear(0x203040);
        for (const std::function<void()>& step : steps) {
            // A step records its command and draws nothing by itself; the flushes decide how many
            // commands can share a run.
            step();
            if (oneByOne) {
                device_->flushCommandBuffer();
            }
        }
        // Undoes a tint that a step may have left, so that it does not colour what is drawn next.
        device_->setTintingColor(0xFFFFFF);
        // Draws what is still queued. It must come before the ScreenFrame, which would otherwise
        // miss those commands.
        device_->flushCommandBuffer();
        return ScreenFrame();
    }

    Surface sprite_;
    Surface other_;
    GfxFont* font_ = nullptr;
};

TEST_F(BlitRunTest, BlitsOfOneTextureBindItOnce) {
    blitSprite(0);
    blitSprite(20);
    device_->blit(40, 10, 0, 0, 7, 7, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
    // Solid after alpha changes the blending and so needs a new draw, but the texture stays bound:
    // five blits, one bind.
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
    // One bind for the first two blits together, then one after each text, since the glyph texture
    // has taken the sprite's place.
    EXPECT_EQ(spriteBindsWhenDrawn(), 3);
}

TEST_F(BlitRunTest, AnotherTextureInBetweenBindsTheFirstAgain) {
    blitSprite(0);
    device_->blit(20, 10, other_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
    blitSprite(40);
    // Sprite, other, sprite: the binding is left and taken up again, which makes two for the
    // sprite.
    EXPECT_EQ(spriteBindsWhenDrawn(), 2);
}

// All glyphs of a size share one texture: consecutive texts of one font bind it once.
TEST_F(BlitRunTest, TextsOfOneFontBindItsGlyphTextureOnce) {
    // The device hands out the general font type; glyphTexture() is reached through the OpenGL
    // one.
    GlGfxFont* font = static_cast<GlGfxFont*>(font_);
    std::vector<GLuint> binds;
    // The line break, the space, and the second text's colour and opacity must not cause another
    // bind.
    device_->printAt("Ab A\nb", 0, 50, 0xFFFFFF, font_, 1.0f);
    device_->printAt("bA", 0, 80, 0xFF0000, font_, 0.5f);
    recorded_binds = &binds;
    device_->flushCommandBuffer();
    recorded_binds = nullptr;

    ASSERT_NE(font->glyphTexture(), 0u);
    // Comparing the whole list also rules out binds of other textures, such as 0, which a count of
    // one handle would miss.
    EXPECT_EQ(binds, (std::vector<GLuint>{font->glyphTexture()}));
}

// Runs break where the GL state changes (texture, blending, primitive, font), not where the
// command's kind does; a tint is vertex colour and breaks nothing.
TEST_F(BlitRunTest, RunsMergeByStateNotByKind) {
    // One queue of commands and the number of draw calls it may take. The functions only record;
    // the loop below flushes after each.
    struct Case {
        const char* name;
        std::function<void()> queue;
        int draws;
    };
    const Case cases[] = {
        {"100 alternating whole and ranged blits of one texture",
         [this] {
             // Even steps are whole blits at opacity 1, odd ones ranged blits at 0.5. Opacity,
             // like the tint, does not split the run, so a hundred commands give one draw.
             for (int i = 0; i < 100; ++i) {
                 if (i % 2 == 0) {
                     blitSprite(i * 3);
                 } else {
                     device_->blit(i * 3, 40, 2, 2, 9, 9, sprite_.get(), MIVO_BLIT_MODE_ALPHA,
                                   0.5f);
                 }
             }
         },
         1},
        {"blits with tints in between",
         [this] {
             // White, red and white again are three tints within one draw.
             blitSprite(0);
             device_->setTintingColor(0xFF0000);
             device_->blit(20, 10, 0, 0, 3, 3, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
             device_->setTintingColor(0xFFFFFF);
             blitSprite(40);
         },
         1},
        {"blending switched between blits",
         [this] {
             // The last blit blends like the first, but commands keep their order, so it cannot
             // join that run across the solid one: alpha, solid, alpha makes 3.
             blitSprite(0);
             device_->blit(20, 10, 0, 0, 3, 3, sprite_.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
             blitSprite(40);
         },
         3},
        {"two textures alternating",
         [this] {
             blitSprite(0);
             device_->blit(20, 10, 0, 0, 3, 3, other_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
             blitSprite(40);
         },
         3},
        {"texts of one font",
         [this] {
             for (int i = 0; i < 5; ++i) {
                 device_->printAt("Run", 0, 20 * i, 0xFFFFFF, font_, 1.0f);
             }
         },
         1},
        {"text between blits of one texture",
         [this] {
             // The text must be drawn between the two blits, so these stay apart although they
             // share texture and blending.
             blitSprite(0);
             device_->printAt("Run", 0, 50, 0xFFFFFF, font_, 1.0f);
             device_->blit(20, 10, 0, 0, 3, 3, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
         },
         3},
        {"lines, then boxes, then solid boxes",
         [this] {
             // Two lines share a draw, the outlined box takes its own, and the two solid boxes
             // share the third. The differing colours do not count.
             device_->line(0, 0, 50, 50, 0xFFFFFF, 1.0f);
             device_->line(0, 5, 50, 55, 0xFF00FF, 1.0f);
             device_->box(0, 0, 50, 50, 0xFFFFFF, 1.0f);
             device_->solidBox(60, 0, 70, 10, 0xFFFFFF, 1.0f);
             device_->solidBox(80, 0, 90, 10, 0x00FF00, 1.0f);
         },
         3},
    };
    for (const Case& c : cases) {
        c.queue();
        EXPECT_EQ(drawsWhenDrawn(), c.draws) << c.name;
    }
}

// A merged run draws the same pixels as the commands drawn one by one.
TEST_F(BlitRunTest, MergedRunsDrawTheSameFrame) {
    // Neighbouring blits are 7 and 5 pixels apart and thus overlap, and both opacities are below
    // 1. A merged run that changed the order of its blits would therefore blend to other colours.
    const auto queue = [this](bool oneByOne) {
        device_->clear(0x203040);
        for (int i = 0; i < 40; ++i) {
            if (i % 2 == 0) {
                device_->blit(i * 7, i * 5, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 0.7f);
            } else {
                // The corners are inclusive: columns 3 to 12 and rows 1 to 14 give a piece of 10 x
                // 14 pixels.
                device_->blit(i * 7, i * 5, 3, 1, 12, 14, sprite_.get(), MIVO_BLIT_MODE_ALPHA,
                              0.4f);
            }
            if (oneByOne) {
                device_->flushCommandBuffer();
            }
        }
        device_->flushCommandBuffer();
        return ScreenFrame();
    };
    const ScreenFrame merged = queue(false);
    EXPECT_TRUE(merged == queue(true));
    EXPECT_GT(merged.litCount(), 0);
}

// Runs longer than one draw call's piece, whose lengths are no whole number of pieces.
TEST_F(BlitRunTest, LongRunsDrawTheSameFrame) {
    // Builds count steps from one function of the index. Each step holds its own copy of the
    // function and of its index, since it runs after this loop has ended.
    const auto many = [](int count, const std::function<void(int)>& one) {
        Steps steps;
        for (int i = 0; i < count; ++i) {
            steps.emplace_back([one, i] { one(i); });
        }
        return steps;
    };
    const struct Case {
        const char* name;
        Steps steps;
    } cases[] = {
        {"701 blits of one texture, whole and ranged",
         many(701,
              [this](int i) {
                  // Every third blit is a ranged one of 12 x 8 pixels at opacity 0.6. The
                  // remainders keep the positions on the screen: number 600 starts again at x 0,
                  // with y 170.
                  if (i % 3 == 0) {
                      device_->blit(i % 600, i % 430, 1, 2, 12, 9, sprite_.get(),
                                    MIVO_BLIT_MODE_ALPHA, 0.6f);
                  } else {
                      device_->blit(i % 600, i % 430, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
                  }
              })},
        {"613 lines", many(613,
                           [this](int i) {
                               // The lines cross the screen from top to bottom and lean
                               // differently: number 0 goes from (0, 0) to (639, 479), number 612
                               // from (612, 0) to (27, 479). The added 0x80 keeps some blue in the
                               // colour when the red part is 0.
                               device_->line(i % 640, 0, 639 - i % 640, 479,
                                             static_cast<int>(0x10000u * (i % 256) + 0x80), 1.0f);
                           })},
        {"301 solid boxes", many(301,
                                 [this](int i) {
                                     // Boxes of 31 x 21 pixels, each one column on from the last
                                     // and half transparent, so their order shows in the frame.
                                     // The colour moves with the index, too: 0x00A0FF, then
                                     // 0x00A100.
                                     device_->solidBox(i, i % 400, i + 30, i % 400 + 20,
                                                       0x00A0FF + i, 0.5f);
                                 })},
        {"97 texts", many(97,
                          [this](int i) {
                              device_->printAt("Long run", i * 5, i * 4, 0xFFE080, font_, 1.0f);
                          })},
    };
    for (const Case& c : cases) {
        // The steps are run twice, which works because they hold fixed values and change nothing
        // but the device.
        const ScreenFrame merged = frameOf(c.steps, false);
        EXPECT_TRUE(merged == frameOf(c.steps, true)) << c.name;
        EXPECT_GT(merged.litCount(), 0) << c.name;
    }
}

// A run whose blits are all opaque white takes the texture as is; a tint or an opacity anywhere
// in the run, or a change in between, must give the frame the commands give one by one.
TEST_F(BlitRunTest, RunsTakingTheTextureAsIsDrawTheSameFrame) {
    // Returns a step instead of blitting. x and alpha are captured by value, as they are gone by
    // the time the step runs.
    const auto blit = [this](int x, float alpha) {
        return
            [this, x, alpha] { device_->blit(x, 10, sprite_.get(), MIVO_BLIT_MODE_ALPHA, alpha); };
    };
    const auto ranged = [this](int x, float alpha) {
        return [this, x, alpha] {
            device_->blit(x, 10, 2, 2, 9, 9, sprite_.get(), MIVO_BLIT_MODE_ALPHA, alpha);
        };
    };
    // The tint is a step like the others, so it takes its place in the queue between two blits.
    const auto tint = [this](unsigned int color) {
        return [this, color] { device_->setTintingColor(color); };
    };
    const struct Case {
        const char* name;
        Steps steps;
    } cases[] = {
        {"a red tint before the run's last blit",
         {blit(0, 1.0f), ranged(20, 1.0f), tint(0xFF0000), blit(40, 1.0f)}},
        {"a half transparent blit last", {blit(0, 1.0f), ranged(20, 1.0f), blit(40, 0.5f)}},
        {"white again after a tint",
         {tint(0x00FF00), blit(0, 1.0f), tint(0xFFFFFF), ranged(20, 1.0f), blit(40, 1.0f)}},
        {"rotated and scaled blits in between",
         {blit(0, 1.0f),
          [this] { device_->blitRotated(40, 40, 0.0f, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f); },
          tint(0x808080),
          [this] {
              // The grey tint is set just before this blit, so it darkens this one and the next
              // but not the two before it, although all four show one texture.
              device_->blitScaled(60, 10, 2.0f, 2.0f, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
          },
          blit(100, 1.0f)}},
        {"solid blits after blended ones",
         {blit(0, 1.0f),
          [this] { device_->blit(20, 10, sprite_.get(), MIVO_BLIT_MODE_SOLID, 1.0f); },
          tint(0xFF0000),
          [this] { device_->blit(40, 10, sprite_.get(), MIVO_BLIT_MODE_SOLID, 1.0f); }}},
        {"another texture in between",
         {blit(0, 1.0f),
          [this] { device_->blit(20, 10, other_.get(), MIVO_BLIT_MODE_ALPHA, 0.5f); },
          blit(40, 1.0f), tint(0x0000FF), ranged(60, 1.0f)}},
        {"text in between",
         {blit(0, 1.0f), [this] { device_->printAt("Run", 0, 50, 0xFFFFFF, font_, 1.0f); },
          blit(20, 0.5f), [this] { device_->printAt("Run", 0, 80, 0xFF8000, font_, 1.0f); },
          blit(40, 1.0f)}},
    };
    for (const Case& c : cases) {
        const ScreenFrame merged = frameOf(c.steps, false);
        // The frame drawn one by one is the yardstick: there a flush follows each step, so no blit
        // can take on the tint or opacity of a neighbour.
        EXPECT_TRUE(merged == frameOf(c.steps, true)) << c.name;
        EXPECT_GT(merged.litCount(), 0) << c.name;
    }
}

}  // namespace
}  // namespace Mivo::Testing
