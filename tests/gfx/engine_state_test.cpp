// What the drawing engine leaves behind: GL state a game can read back after a frame, the
// window's depth buffer setting, and the memory the queue keeps for texts.

#include <GL/gl.h>
#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ravoved/gfx/glgfxfont.h>

#include "devicetesting.h"
#include "screenframe.h"

namespace Mivo {
namespace {

using Testing::DeviceWindowTest;

constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Reads the device's text slots through a subclass.
struct TextSlotProbe : GlGfxDevice {
    static const String& slot(unsigned int index) {
        return (GlGfxDevice::getInstance()->*(&TextSlotProbe::command_texts_))[index];
    }
};

// Heap bytes a text holds: none while it fits in the string object itself.
std::size_t heapBytesOf(const String& text) {
    const char* bytes = text.c_str();
    const char* object = reinterpret_cast<const char*>(&text);
    if (bytes >= object && bytes < object + sizeof(String)) {
        return 0;
    }
    return malloc_usable_size(const_cast<char*>(bytes));
}

struct Filters {
    GLint min = 0;
    GLint mag = 0;
    bool operator==(const Filters&) const = default;
};

Filters filtersOf(const GlGfxSurface& surface) {
    Filters filters;
    glBindTexture(GL_TEXTURE_2D, const_cast<GlGfxSurface&>(surface).getTextureHandle());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filters.min);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filters.mag);
    glBindTexture(GL_TEXTURE_2D, 0);
    return filters;
}

class EngineState : public DeviceWindowTest {
protected:
    void TearDown() override {
        bool depth = true;
        device_->set(GLGFXDEVICE_ATTRIBUTE_DEPTH_BUFFER, &depth);
        DeviceWindowTest::TearDown();
    }

    std::vector<std::uint32_t> pixels(int width, int height) {
        return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0xFF80C040u);
    }
};

// Every blit kind, one-to-one and not, so each way of sampling has run.
TEST_F(EngineState, SurfaceFiltersReadBackAsLoadedAfterAFrame) {
    Surface surface = surfaceOf(pixels(33, 17), 33, 17);
    Surface other = surfaceOf(pixels(4, 4), 4, 4);
    const Filters loaded = {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR};
    ASSERT_EQ(filtersOf(*surface), loaded);
    device_->blit(0, 0, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blit(40, 0, 0, 0, 9, 9, surface.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
    device_->blit(60, 0, other.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitScaled(0, 30, -1.0f, 1.0f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitScaled(0, 60, 2.0f, 0.5f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitRotated(100, 100, 0.0f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitRotated(150, 100, 45.0f, other.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->blitRotatedScaled(200, 100, 0.0f, 1.0f, -1.0f, 0, 0, 4, 4, surface.get(),
                               MIVO_BLIT_MODE_ALPHA, 0.5f);
    device_->blit(80, 0, other.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->swapBuffers();
    EXPECT_EQ(filtersOf(*surface), loaded);
    EXPECT_EQ(filtersOf(*other), loaded);
}

// A game's own filters are what the engine gives back, not the loader's.
TEST_F(EngineState, FiltersAGameSetStayAfterAFrame) {
    Surface surface = surfaceOf(pixels(8, 8), 8, 8);
    glBindTexture(GL_TEXTURE_2D, surface->getTextureHandle());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    device_->blit(0, 0, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
    device_->swapBuffers();
    EXPECT_EQ(filtersOf(*surface), (Filters{GL_LINEAR, GL_NEAREST}));
}

// The filters a one-to-one blit changed go back while their texture is still bound: given back
// after the next bind, they would land on the next texture and leave this one nearest.
TEST_F(EngineState, FiltersGoBackBeforeTheNextTextureIsBound) {
    Surface smooth = surfaceOf(pixels(8, 8), 8, 8);
    Surface nearest = surfaceOf(pixels(8, 8), 8, 8);
    nearest->setSmoothing(false);
    for (int i = 0; i < 4; ++i) {
        device_->blit(10 * i, 0, (i % 2 == 0 ? smooth : nearest).get(), MIVO_BLIT_MODE_SOLID, 1.0f);
        device_->blitRotated(10 * i, 50, 0.0f, (i % 2 == 0 ? nearest : smooth).get(),
                             MIVO_BLIT_MODE_SOLID, 1.0f);
    }
    device_->swapBuffers();
    EXPECT_EQ(filtersOf(*smooth), (Filters{GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}));
    EXPECT_EQ(filtersOf(*nearest), (Filters{GL_NEAREST, GL_NEAREST}));
}

#ifdef RAVOVED_GL_CHECKS
// The checked build aborts on a GL error; one the game left pending is named as such, before
// the first checked call, instead of being blamed on that call.
TEST_F(EngineState, ACheckedBuildReportsAnErrorLeftPendingBeforeItsCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            glEnable(0x7FFF);  // not a capability: GL_INVALID_ENUM, left for us to find
            device_->line(0, 0, 5, 5, 0xFFFFFF, 1.0f);
            device_->flushCommandBuffer();
        },
        "GL error 1280 pending before ");
}
#endif

struct ClientArrays {
    GLboolean vertex, color, texture, normal, edgeFlag;
    GLint vertexSize, vertexStride, colorSize, textureStride;
    GLvoid* vertexPointer;
    GLvoid* colorPointer;
    GLvoid* texturePointer;
    GLvoid* normalPointer;
    bool operator==(const ClientArrays&) const = default;
};

ClientArrays clientArrays() {
    ClientArrays state{};
    state.vertex = glIsEnabled(GL_VERTEX_ARRAY);
    state.color = glIsEnabled(GL_COLOR_ARRAY);
    state.texture = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    state.normal = glIsEnabled(GL_NORMAL_ARRAY);
    state.edgeFlag = glIsEnabled(GL_EDGE_FLAG_ARRAY);
    glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &state.vertexSize);
    glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &state.vertexStride);
    glGetIntegerv(GL_COLOR_ARRAY_SIZE, &state.colorSize);
    glGetIntegerv(GL_TEXTURE_COORD_ARRAY_STRIDE, &state.textureStride);
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &state.vertexPointer);
    glGetPointerv(GL_COLOR_ARRAY_POINTER, &state.colorPointer);
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &state.texturePointer);
    glGetPointerv(GL_NORMAL_ARRAY_POINTER, &state.normalPointer);
    return state;
}

// A game drawing with arrays of its own between frames finds them as it left them, whether
// it left them on or off; an array it left on must not feed the library's drawing either.
TEST_F(EngineState, ClientArraysReadBackUnchangedAfterAFrame) {
    Surface surface = surfaceOf(pixels(16, 16), 16, 16);
    static float gameVertices[64] = {};
    static unsigned char gameColors[64] = {};
    static float gameNormals[64] = {};
    static GLboolean gameEdgeFlags[64] = {};  // no edge drawn: outlines would vanish
    for (bool enabled : {false, true}) {
        glVertexPointer(3, GL_FLOAT, 12, gameVertices);
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, gameColors);
        glTexCoordPointer(2, GL_FLOAT, 20, gameVertices + 1);
        glNormalPointer(GL_FLOAT, 0, gameNormals);
        glEdgeFlagPointer(0, gameEdgeFlags);
        for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY,
                             GL_NORMAL_ARRAY, GL_EDGE_FLAG_ARRAY}) {
            enabled ? glEnableClientState(array) : glDisableClientState(array);
        }
        const ClientArrays before = clientArrays();
        device_->clear(Testing::black);
        device_->line(0, 0, 50, 50, 0xFFFFFF, 1.0f);
        device_->solidBox(60, 0, 70, 10, 0xFF0000, 1.0f);
        device_->box(200, 0, 210, 10, 0x0000FF, 1.0f);
        device_->blit(100, 0, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
        device_->blitRotated(150, 50, 30.0f, surface.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
        device_->flushCommandBuffer();
        const Testing::ScreenFrame frame;
        device_->swapBuffers();
        EXPECT_TRUE(clientArrays() == before) << "arrays left " << (enabled ? "on" : "off");
        EXPECT_EQ(frame.at(65, 5), 0xFF0000u) << "arrays left " << (enabled ? "on" : "off");
        EXPECT_EQ(frame.at(105, 5), 0x80C040u) << "arrays left " << (enabled ? "on" : "off");
        EXPECT_EQ(frame.at(205, 0), 0x0000FFu) << "arrays left " << (enabled ? "on" : "off");
    }
    for (GLenum array : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY,
                         GL_EDGE_FLAG_ARRAY}) {
        glDisableClientState(array);
    }
}

TEST_F(EngineState, WindowsHaveSixteenDepthBitsUnlessTheDepthBufferIsSwitchedOff) {
    GLint bits = -1;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    EXPECT_EQ(bits, GlGfxDevice::depthBufferBits);

    bool depth = false;
    device_->set(GLGFXDEVICE_ATTRIBUTE_DEPTH_BUFFER, &depth);
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    EXPECT_EQ(bits, GlGfxDevice::depthBufferBits) << "the open window keeps its depth buffer";
    ASSERT_TRUE(device_->setScreenMode(Testing::screen_width, Testing::screen_height, 24, false));
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    EXPECT_EQ(bits, 0);
    // Drawing and clearing without a depth buffer work as before.
    device_->solidBox(1, 1, 3, 3, 0x00FF00, 1.0f);
    device_->flushCommandBuffer();
    EXPECT_EQ(Testing::ScreenFrame().at(2, 2), 0x00FF00u);

    depth = true;
    device_->set(GLGFXDEVICE_ATTRIBUTE_DEPTH_BUFFER, &depth);
    ASSERT_TRUE(device_->setScreenMode(Testing::screen_width, Testing::screen_height, 24, false));
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    EXPECT_EQ(bits, GlGfxDevice::depthBufferBits);
}

// The queue's memory follows this frame's texts: a long text, drawn or dropped, leaves its
// slot holding no more than a short one would.
TEST_F(EngineState, TextSlotsGiveBackLongTextsOnceDone) {
    GfxFont* font = device_->createFont();
    ASSERT_TRUE(font->loadFont(dejavu));
    const std::string longText(100000, 'x');
    const std::string shortText(GlGfxDevice::textSlotBytes, 'y');
    struct Case {
        const char* name;
        const std::string& text;
        bool drawn;
    };
    for (const Case& c : {Case{"drawn", longText, true}, Case{"dropped by clear", longText, false},
                          Case{"short", shortText, true}}) {
        device_->printAt(c.text.c_str(), 0, 0, 0xFFFFFF, font, 1.0f);
        device_->printAt(c.text.c_str(), 0, 20, 0xFFFFFF, font, 1.0f);
        EXPECT_GE(heapBytesOf(TextSlotProbe::slot(1)), c.text.size()) << c.name;
        if (c.drawn) {
            device_->swapBuffers();
        } else {
            device_->clear(Testing::black);
        }
        for (unsigned int index : {0u, 1u}) {
            EXPECT_EQ(TextSlotProbe::slot(index).size(), 0u) << c.name;
            EXPECT_LE(heapBytesOf(TextSlotProbe::slot(index)),
                      GlGfxDevice::textSlotBytes + sizeof(void*) * 4)
                << c.name << ", slot " << index;
        }
    }
}

// A long text still queued when the device shuts down is given back with it.
TEST_F(EngineState, DeinitializeGivesBackQueuedLongTexts) {
    GfxFont* font = device_->createFont();
    ASSERT_TRUE(font->loadFont(dejavu));
    const std::string longText(100000, 'x');
    device_->printAt(longText.c_str(), 0, 0, 0xFFFFFF, font, 1.0f);
    ASSERT_GE(heapBytesOf(TextSlotProbe::slot(0)), longText.size());
    device_->deinitialize();
    EXPECT_LE(heapBytesOf(TextSlotProbe::slot(0)), GlGfxDevice::textSlotBytes + sizeof(void*) * 4);
}

// Texts are drawn from a texture of all glyphs; the glyph surfaces a caller edits still count.
TEST_F(EngineState, GlyphSurfaceEditedWithPutPixelsPrintsEdited) {
    GlGfxFont* font = static_cast<GlGfxFont*>(device_->createFont());
    ASSERT_TRUE(font->loadFont(dejavu));
    font->setSize(30);
    const GlGfxGlyph* glyph = font->getGlyph('A');
    ASSERT_NE(glyph, nullptr);
    const int width = glyph->width_;
    const int height = glyph->height_;
    const std::vector<unsigned int> green(static_cast<std::size_t>(width) * height, 0xFF00FF00u);

    device_->printAt("A", 10, 10, 0xFFFFFF, font, 1.0f);
    device_->flushCommandBuffer();
    EXPECT_LT(Testing::ScreenFrame().litCount(), width * height) << "coverage before the edit";

    for (int frame = 0; frame < 2; ++frame) {
        if (frame == 1) {
            // Edited again after it was drawn once edited.
            const std::vector<unsigned int> red(green.size(), 0xFFFF0000u);
            font->getGlyphTexture('A')->putPixels(0, 0, width, height, red.data(),
                                                  MIVO_BITMAP_ARGB32);
        } else {
            font->getGlyphTexture('A')->putPixels(0, 0, width, height, green.data(),
                                                  MIVO_BITMAP_ARGB32);
        }
        device_->clear(Testing::black);
        device_->printAt("A", 10, 10, 0xFFFFFF, font, 1.0f);
        device_->printAt("A", 100, 10, 0xFFFFFF, font, 1.0f);
        device_->flushCommandBuffer();
        const Testing::ScreenFrame drawn;
        const unsigned int expected = frame == 1 ? 0xFF0000u : 0x00FF00u;
        EXPECT_EQ(drawn.litCount(), 2 * width * height) << "frame " << frame;
        const Testing::ScreenFrame::Box lit = drawn.litBox();
        EXPECT_EQ(drawn.at(lit.x1, lit.y1), expected) << "frame " << frame;
        EXPECT_EQ(drawn.at(lit.x2, lit.y2), expected) << "frame " << frame;
    }
}

}  // namespace
}  // namespace Mivo
