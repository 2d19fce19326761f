// GL state a game leaves behind, set before each entry point that touches GL: loading, a font
// size, every drawing kind, single pixels and the frame capture. The frame must equal the one
// drawn from a clean state byte for byte, and the game's state must read back unchanged.

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/gfx/framecapture.h>
#include <ravoved/gfx/glgfxfont.h>

#include "screenframe.h"

namespace Mivo::Testing {
namespace {

// Pairs each pipeline setting a game might leave with every entry point, and draws twice: once
// from the clean state and once with the setting on. foreignStates gives apply and undo pairs,
// entryPoints gives a call and the drawing that shows its result, and run puts one of each
// together between two readings of the GL state. checkEveryEntryPoint compares the two frames and
// then puts the capture through the same setting. The GL objects that some settings bind live in
// the shared variable game, which SetUp must fill before any apply runs. Every setting is a test
// of its own, picked by its index in the table.
constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int image_width = 5;  // odd: rows of a 24-bit file are padded, the texture too
constexpr int image_height = 3;

// ---- the game's state, read back as numbers ----

struct Reading {
    const char* name;
    GLenum what;
    // How many of the returned numbers are kept. It may not exceed the buffer in readState: 4 for
    // the integer table, 16 for the float one.
    int count;
};

// Enable flags read back as 0 or 1 here. A new entry in foreignStates needs its values in one of
// these tables, or a change to them goes unnoticed.
constexpr Reading integer_readings[] = {
    {"unpack row length", GL_UNPACK_ROW_LENGTH, 1},
    {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS, 1},
    {"unpack skip rows", GL_UNPACK_SKIP_ROWS, 1},
    {"unpack alignment", GL_UNPACK_ALIGNMENT, 1},
    {"pack row length", GL_PACK_ROW_LENGTH, 1},
    {"pack skip pixels", GL_PACK_SKIP_PIXELS, 1},
    {"pack alignment", GL_PACK_ALIGNMENT, 1},
    {"cull face", GL_CULL_FACE, 1},
    {"cull face mode", GL_CULL_FACE_MODE, 1},
    {"colour mask", GL_COLOR_WRITEMASK, 4},
    {"viewport", GL_VIEWPORT, 4},
    {"scissor test", GL_SCISSOR_TEST, 1},
    {"scissor box", GL_SCISSOR_BOX, 4},
    {"depth test", GL_DEPTH_TEST, 1},
    {"depth function", GL_DEPTH_FUNC, 1},
    {"alpha test", GL_ALPHA_TEST, 1},
    {"alpha function", GL_ALPHA_TEST_FUNC, 1},
    {"stencil test", GL_STENCIL_TEST, 1},
    {"stencil function", GL_STENCIL_FUNC, 1},
    {"blend", GL_BLEND, 1},
    {"blend equation", GL_BLEND_EQUATION_RGB, 1},
    {"blend source", GL_BLEND_SRC_RGB, 1},
    {"blend destination", GL_BLEND_DST_RGB, 1},
    {"texturing", GL_TEXTURE_2D, 1},
    {"bound texture", GL_TEXTURE_BINDING_2D, 1},
    {"active texture", GL_ACTIVE_TEXTURE, 1},
    {"client active texture", GL_CLIENT_ACTIVE_TEXTURE, 1},
    {"vertex array", GL_VERTEX_ARRAY, 1},
    {"normal array", GL_NORMAL_ARRAY, 1},
    {"colour array", GL_COLOR_ARRAY, 1},
    {"texture coordinate array", GL_TEXTURE_COORD_ARRAY, 1},
    {"program", GL_CURRENT_PROGRAM, 1},
    {"unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1},
    {"polygon mode", GL_POLYGON_MODE, 2},
    {"matrix mode", GL_MATRIX_MODE, 1},
    {"read buffer", GL_READ_BUFFER, 1},
};

// These need the float query: the integer one would round a bias of 0.5 and stretch colour
// components over the whole integer range. The texture matrix read is that of the active unit.
constexpr Reading float_readings[] = {
    {"alpha scale", GL_ALPHA_SCALE, 1},
    {"alpha bias", GL_ALPHA_BIAS, 1},
    {"red bias", GL_RED_BIAS, 1},
    {"current colour", GL_CURRENT_COLOR, 4},
    {"model-view", GL_MODELVIEW_MATRIX, 16},
    {"projection", GL_PROJECTION_MATRIX, 16},
    {"texture matrix", GL_TEXTURE_MATRIX, 16},
};

struct Value {
    std::string name;
    // A double holds any 32-bit integer or float exactly, so both tables share one type without
    // loss.
    double value;
    // Exact comparison, no tolerance: a matrix that is recomputed instead of restored may fail on
    // its last bit.
    bool operator==(const Value&) const = default;
};

// The order of the values is fixed, so two readings can be compared index by index.
std::vector<Value> readState() {
    std::vector<Value> values;
    for (const Reading& reading : integer_readings) {
        GLint read[4] = {};
        glGetIntegerv(reading.what, read);
        for (int i = 0; i < reading.count; ++i) {
            values.push_back({reading.name, static_cast<double>(read[i])});
        }
    }
    for (const Reading& reading : float_readings) {
        GLfloat read[16] = {};
        glGetFloatv(reading.what, read);
        for (int i = 0; i < reading.count; ++i) {
            values.push_back({reading.name, read[i]});
        }
    }
    // The environment mode belongs to the active texture unit and has a query of its own, so it
    // can't sit in the tables.
    GLint envMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    values.push_back({"texture environment", static_cast<double>(envMode)});
    return values;
}

// The names of the values that differ, for the failure message.
std::string differences(const std::vector<Value>& before, const std::vector<Value>& after) {
    // A name appears once per differing number: a viewport with three changed values is listed
    // three times. The space before each name sets it off from the message in front.
    std::string names;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (!(before[i] == after[i])) {
            names += " " + before[i].name;
        }
    }
    return names;
}

// ---- what a game may leave set ----

struct GameObjects {
    // Zero means not created. TearDown relies on this to tell whether SetUp got as far as the GL
    // objects.
    GLuint texture = 0;
    GLuint program = 0;
    GLuint unpack_buffer = 0;
};

// Global because the lambdas in foreignStates capture nothing and read these names when they run.
// The table is also built to count the tests, before any of the objects exist.
GameObjects game;
// GL keeps only the pointer, so the array has to outlive the calls. It holds one normal, and a
// draw of two vertices with the normal array on would already read past it.
GLfloat stray_normals[3] = {0.0f, 0.0f, 1.0f};  // far too short for any draw

// With only a fragment shader linked, the fixed pipeline still places the vertices. Whatever is
// drawn while this program is in use comes out opaque black, so a program left on shows in the
// frame.
GLuint blackProgram() {
    const char* source = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }";
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // The shader is still attached, so this only marks it; GL frees it together with the program.
    glDeleteShader(shader);
    return program;
}

struct ForeignState {
    // Used in failure messages and, with other characters turned into underscores, as the test
    // name. It must stay unique after that change.
    const char* name;
    std::function<void()> apply;
    // Puts back fixed values, not saved ones. They must equal what the clean run has, or the next
    // entry point starts from a different state.
    std::function<void()> undo;
};

// Builds a new table on each call without touching GL. The position of an entry is the test
// parameter.
std::vector<ForeignState> foreignStates() {
    return {
        {"row length",
         [] {
             // Row length counts pixels: the second row of a tightly packed image 16 wide would be
             // fetched from pixel 300 instead of pixel 16.
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 300);
             glPixelStorei(GL_PACK_ROW_LENGTH, 300);
         },
         [] {
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
             glPixelStorei(GL_PACK_ROW_LENGTH, 0);
         }},
        {"skip pixels",
         [] {
             // Moves the start of an upload: for a tight image 16 wide, by 3 * 16 + 7 = 55 pixels.
             glPixelStorei(GL_UNPACK_SKIP_PIXELS, 7);
             glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
             glPixelStorei(GL_PACK_SKIP_PIXELS, 7);
         },
         [] {
             glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
             glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
             glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
         }},
        {"alignment",
         [] {
             // Shows only where a row isn't a multiple of 8 bytes: 5 pixels of 4 bytes take 20,
             // and GL would step 24. Even widths at 4 bytes a pixel are unaffected.
             glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
             glPixelStorei(GL_PACK_ALIGNMENT, 8);
         },
         [] {
             glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
             glPixelStorei(GL_PACK_ALIGNMENT, 4);
         }},
        {"alpha scale", [] { glPixelTransferf(GL_ALPHA_SCALE, 0.0f); },
         [] { glPixelTransferf(GL_ALPHA_SCALE, 1.0f); }},
        {"alpha and red bias",
         [] {
             // Pixel transfer applies to uploads and to reading the frame back alike; the sum is
             // clamped, so an alpha of 0.5 or more becomes 1.
             glPixelTransferf(GL_ALPHA_BIAS, 0.5f);
             glPixelTransferf(GL_RED_BIAS, 0.5f);
         },
         [] {
             glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
             glPixelTransferf(GL_RED_BIAS, 0.0f);
         }},
        {"cull face",
         [] {
             // Drops every polygon, front or back facing; points and lines still get through.
             glEnable(GL_CULL_FACE);
             glCullFace(GL_FRONT_AND_BACK);
         },
         [] {
             glDisable(GL_CULL_FACE);
             glCullFace(GL_BACK);
         }},
        {"colour mask", [] { glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE); },
         [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
        {"viewport", [] { glViewport(10, 20, 30, 40); },
         [] { glViewport(0, 0, screen_width, screen_height); }},
        {"scissor",
         [] {
             // Leaves one pixel in the lower left corner. The scissor limits glClear as well as
             // drawing.
             glEnable(GL_SCISSOR_TEST);
             glScissor(0, 0, 1, 1);
         },
         [] {
             glDisable(GL_SCISSOR_TEST);
             glScissor(0, 0, screen_width, screen_height);
         }},
        {"texture environment", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE); },
         [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }},
        {"depth test",
         [] {
             // With this function no fragment passes, whatever depth it has.
             glEnable(GL_DEPTH_TEST);
             glDepthFunc(GL_NEVER);
         },
         [] {
             glDisable(GL_DEPTH_TEST);
             glDepthFunc(GL_LESS);
         }},
        {"alpha test",
         [] {
             glEnable(GL_ALPHA_TEST);
             glAlphaFunc(GL_NEVER, 0.0f);
         },
         [] {
             glDisable(GL_ALPHA_TEST);
             glAlphaFunc(GL_ALWAYS, 0.0f);
         }},
        {"stencil",
         [] {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_NEVER, 0, 0);
         },
         [] {
             glDisable(GL_STENCIL_TEST);
             glStencilFunc(GL_ALWAYS, 0, ~0u);
         }},
        {"blend equation", [] { glBlendEquation(GL_FUNC_REVERSE_SUBTRACT); },
         [] { glBlendEquation(GL_FUNC_ADD); }},
        {"bound texture", [] { glBindTexture(GL_TEXTURE_2D, game.texture); },
         [] { glBindTexture(GL_TEXTURE_2D, 0); }},
        {"client arrays",
         [] {
             // Both arrays are switched on, but only the normals get a pointer, which a draw that
             // left the array enabled would follow.
             glEnableClientState(GL_NORMAL_ARRAY);
             glNormalPointer(GL_FLOAT, 0, stray_normals);
             glEnableClientState(GL_VERTEX_ARRAY);
         },
         [] {
             glDisableClientState(GL_NORMAL_ARRAY);
             // Clears the pointer too, so that GL no longer refers to stray_normals.
             glNormalPointer(GL_FLOAT, 0, nullptr);
             glDisableClientState(GL_VERTEX_ARRAY);
         }},
        {"program", [] { glUseProgram(game.program); }, [] { glUseProgram(0); }},
        {"texture unit and matrix",
         [] {
             // The scale goes to the matrix of unit 0, collapsing its texture coordinates to one
             // point, and only then does unit 1 become active.
             glMatrixMode(GL_TEXTURE);
             glScalef(0.0f, 0.0f, 0.0f);
             glActiveTexture(GL_TEXTURE1);
         },
         [] {
             // Unit 0 must be active again before the identity is loaded, and the matrix mode must
             // still be GL_TEXTURE; otherwise the scaled matrix would stay.
             glActiveTexture(GL_TEXTURE0);
             glLoadIdentity();
             glMatrixMode(GL_MODELVIEW);
         }},
        {"unpack buffer", [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, game.unpack_buffer); },
         [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); }},
        {"polygon mode and colour",
         [] {
             // Filled shapes shrink to their corner points, and the current colour has zero alpha,
             // so a draw that relies on either shows it.
             glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
             glColor4f(0.2f, 0.4f, 0.6f, 0.0f);
         },
         [] {
             glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
             glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
         }},
    };
}

// ---- the entry points ----

// A 24-bit BMP of image_width x image_height, each pixel its own colour.
std::string writeImageFile() {
    // Rows are rounded up to 4 bytes: 5 * 3 = 15 gives 18 / 4 * 4 = 16, one byte of padding.
    const int rowBytes = (image_width * 3 + 3) / 4 * 4;
    const int dataBytes = rowBytes * image_height;
    // 14 bytes of file header and 40 of info header come before the pixels: 54 + 16 * 3 = 102
    // bytes. Fields not written below stay zero, which for the compression field means none.
    std::vector<unsigned char> file(54 + static_cast<std::size_t>(dataBytes), 0);
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
    const auto put32 = [&file](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            file[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, image_width);
    // A positive height stores the rows bottom up, so y = 0 below is the lowest row of the
    // picture.
    put32(22, image_height);
    file[26] = 1;
    file[28] = 24;
    put32(34, static_cast<std::uint32_t>(dataBytes));
    for (int y = 0; y < image_height; ++y) {
        for (int x = 0; x < image_width; ++x) {
            // The last pixel, x = 4 and y = 2, starts at 54 + 32 + 12 = 98. Blue peaks at 200,
            // green at 180 and red at 250, so none overflows its byte.
            unsigned char* pixel = &file[54 + static_cast<std::size_t>(y) * rowBytes + x * 3];
            pixel[0] = static_cast<unsigned char>(40 + 40 * x);  // blue
            pixel[1] = static_cast<unsigned char>(60 + 60 * y);  // green
            pixel[2] = static_cast<unsigned char>(250 - 30 * x);
        }
    }
    // The process id keeps test processes running side by side from sharing a file.
    const std::string path =
        ::testing::TempDir() + "foreign_state_" + std::to_string(getpid()) + ".bmp";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out != nullptr) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    return path;
}

class ForeignStateTest : public DeviceWindowTest {
protected:
    void SetUp() override {
        DeviceWindowTest::SetUp();
        // A skip or fatal failure in the base only leaves the base's own SetUp, so it has to be
        // checked here before the device is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        image_path_ = writeImageFile();
        std::vector<std::uint32_t> sprite(16 * 8);
        for (std::size_t i = 0; i < sprite.size(); ++i) {
            // Since 16 isn't a multiple of 3, the pattern moves one column left per row: columns
            // 0, 3, 6 in the first row, then 2, 5, 8.
            sprite[i] = i % 3 == 0 ? 0x80FF4020u : 0xFF20C0F0u;
        }
        sprite_ = surfaceOf(sprite, 16, 8);
        font_ = device_->createFont();
        // Without this font the test fails here, before any GL object has been made.
        ASSERT_TRUE(font_->loadFont(dejavu));
        // Only reserves a name. The texture never gets an image.
        glGenTextures(1, &game.texture);
        game.program = blackProgram();
        glGenBuffers(1, &game.unpack_buffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, game.unpack_buffer);
        // While an unpack buffer is bound, GL takes an upload's pointer as an offset into it, and
        // 16 bytes hold just four 32-bit pixels.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }

    // Google Test calls this even when SetUp was skipped or failed.
    void TearDown() override {
        if (game.texture != 0) {
            glDeleteTextures(1, &game.texture);
            glDeleteProgram(game.program);
            glDeleteBuffers(1, &game.unpack_buffer);
            // Back to zero, so that a later test whose SetUp stops early doesn't delete stale
            // names.
            game = {};
        }
        std::remove(image_path_.c_str());
        // Comes last, because the deletions above need a current GL context.
        DeviceWindowTest::TearDown();
    }

    // One entry point: what runs with the game's state in place, and what then draws the
    // result with a clean state, so the frame shows what the entry point did.
    struct EntryPoint {
        const char* name;
        std::function<void()> withForeignState;
        // Left empty by the entry points that draw in their first step.
        std::function<void()> afterwards;
    };

    // The lambdas hold pointers to the fixture and its objects, so the table must not outlive the
    // test.
    std::vector<EntryPoint> entryPoints() {
        GlGfxSurface* sprite = sprite_.get();
        GfxFont* font = font_;
        GlGfxDevice* device = device_;
        // Captures the fixture, not the surface, because loaded_ is replaced by the step that runs
        // before this one.
        const auto blitLoaded = [this] {
            device_->blitScaled(10, 10, 3.0f, 3.0f, loaded_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
            device_->blit(60, 10, loaded_.get(), MIVO_BLIT_MODE_SOLID, 1.0f);
            device_->flushCommandBuffer();
        };
        return {
            {"loadFile",
             [this] {
                 // A new surface for each run, so the second run can't pass on what the first one
                 // loaded.
                 loaded_.reset(device_->createSurfaceNoRegistering());
                 loaded_->loadFile(image_path_.c_str());
             },
             blitLoaded},
            {"putPixels",
             [this] {
                 loaded_.reset(device_->createSurfaceNoRegistering());
                 loaded_->loadFile(image_path_.c_str());
                 // The 2 x 2 block at (1, 1) covers columns 1 to 2 and rows 1 to 2, inside the 5 x
                 // 3 image, so untouched pixels remain around it.
                 const unsigned int pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                                 0x80FFFFFFu};
                 loaded_->putPixels(1, 1, 2, 2, pixels, MIVO_BITMAP_ARGB32);
             },
             blitLoaded},
            {"setSize", [font] { font->setSize(17); },
             [device, font] {
                 // Drawn from the clean state, so a difference in the text comes from setSize. The
                 // font is shared: printAt further down also uses size 17.
                 device->printAt("Hag 17", 5, 100, 0xFFFFFF, font, 1.0f);
                 device->flushCommandBuffer();
             }},
            {"line",
             [device] {
                 device->line(3, 5, 200, 90, 0xFF8040, 1.0f);
                 device->line(3, 9, 200, 140, 0x40FF80, 0.5f);
                 // The flush belongs to this step: drawing still queued when it returns would be
                 // carried out after undo and never meet the game's state.
                 device->flushCommandBuffer();
             },
             [] {}},
            {"box",
             [device] {
                 device->box(20, 30, 90, 70, 0x30A0FF, 1.0f);
                 device->flushCommandBuffer();
             },
             [] {}},
            {"solidBox",
             [device] {
                 device->solidBox(20, 30, 90, 70, 0xFFC020, 0.75f);
                 device->flushCommandBuffer();
             },
             [] {}},
            {"clipped solidBox",
             [device] {
                 device->setClippingRegion(30, 40, 60, 50);
                 device->solidBox(20, 30, 90, 70, 0xFFC020, 1.0f);
                 // Puts the region back to zeros, so it doesn't carry over into the entry points
                 // after this one.
                 device->setClippingRegion(0, 0, 0, 0);
                 device->flushCommandBuffer();
             },
             [] {}},
            {"blit",
             [device, sprite] {
                 device->blit(7, 9, sprite, MIVO_BLIT_MODE_SOLID, 1.0f);
                 device->blit(40, 9, sprite, MIVO_BLIT_MODE_ALPHA, 0.6f);
                 device->flushCommandBuffer();
             },
             [] {}},
            {"ranged and tinted blit",
             [device, sprite] {
                 device->setTintingColor(0x80FF40);
                 device->blit(7, 9, 2, 1, 11, 6, sprite, MIVO_BLIT_MODE_ALPHA, 1.0f);
                 // White again for the same reason: the tint would otherwise colour the later
                 // blits.
                 device->setTintingColor(0xFFFFFF);
                 device->flushCommandBuffer();
             },
             [] {}},
            {"scaled and rotated blits",
             [device, sprite] {
                 device->blitScaled(10, 20, 2.5f, 3.0f, sprite, MIVO_BLIT_MODE_ALPHA, 1.0f);
                 device->blitRotated(120, 60, 30.0f, sprite, MIVO_BLIT_MODE_SOLID, 1.0f);
                 device->blitRotatedScaled(200, 100, -45.0f, 2.0f, 1.5f, 1, 1, 9, 6, sprite,
                                           MIVO_BLIT_MODE_ALPHA, 0.8f);
                 device->flushCommandBuffer();
             },
             [] {}},
            {"printAt",
             [device, font] {
                 device->printAt("Foreign state", 5, 120, 0xFFE0A0, font, 1.0f);
                 device->flushCommandBuffer();
             },
             [] {}},
            {"putPixel",
             [device] {
                 // No flush follows, so only work done inside the call itself meets the game's
                 // state.
                 device->putPixel(5, 6, 0xFF40A0E0u);
                 device->putPixel(300, 200, 0x80FFFFFFu);
             },
             [] {}},
        };
    }

    // Clears, runs the entry point with the state in place (when given), checks the state
    // reads back unchanged, and returns the frame drawn.
    ScreenFrame run(const EntryPoint& entry, const ForeignState* state) {
        // Cleared and flushed before apply, so both runs start from the same background.
        device_->clear(0x102030);
        device_->flushCommandBuffer();
        if (state != nullptr) {
            state->apply();
        }
        // Read after apply, so the game's values are the reference. The clean run is checked in
        // the same way.
        const std::vector<Value> before = readState();
        entry.withForeignState();
        const std::vector<Value> after = readState();
        // Not fatal, so undo below still runs and the next entry point isn't drawn under this
        // setting.
        EXPECT_EQ(before, after) << entry.name << " changed:" << differences(before, after);
        if (state != nullptr) {
            state->undo();
        }
        // Undo has to come first: neither this drawing nor the reading of the frame may be touched
        // by the setting under test.
        entry.afterwards();
        return ScreenFrame();
    }

    void checkEveryEntryPoint(const ForeignState& state) {
        for (const EntryPoint& entry : entryPoints()) {
            const ScreenFrame clean = run(entry, nullptr);
            const ScreenFrame foreign = run(entry, &state);
            EXPECT_TRUE(foreign == clean) << entry.name << " drew another frame with the "
                                          << state.name << " a game left set";
            // Two empty frames would be equal as well, so the comparison alone proves nothing.
            EXPECT_GT(clean.litCount(), 0) << entry.name << " drew nothing at all";
        }
        // Kept apart from the table because its result is an array of pixels, not something drawn.
        checkFrameCapture(state);
        // GL holds an error until it is read, so this one check can catch an error raised earlier
        // in the test.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Draws the scene once and reads it twice, so a difference can only come from the reading.
    void checkFrameCapture(const ForeignState& state) {
        device_->clear(0x102030);
        device_->blitScaled(3, 4, 4.0f, 5.0f, sprite_.get(), MIVO_BLIT_MODE_ALPHA, 1.0f);
        device_->flushCommandBuffer();
        const std::vector<std::uint32_t> clean = FrameCapture::readFrame();
        state.apply();
        const std::vector<Value> before = readState();
        const std::vector<std::uint32_t> foreign = FrameCapture::readFrame();
        // Runs between the two state readings, so getPixel too must leave the state alone.
        const std::uint32_t pixel = device_->getPixel(10, 12);
        const std::vector<Value> after = readState();
        state.undo();
        EXPECT_EQ(before, after) << "the capture changed:" << differences(before, after);
        EXPECT_TRUE(foreign == clean) << "the capture read another frame";
        // The frame is stored row by row: x = 10, y = 12 is at 12 * screen_width + 10. The sprite,
        // 16 x 8 scaled by 4 and 5 from (3, 4), covers that point.
        EXPECT_EQ(pixel, clean[12 * screen_width + 10]);
    }

    std::string image_path_;
    Surface sprite_;
    // Kept between the two steps of loadFile and putPixels: the first fills it, the second draws
    // it.
    Surface loaded_;
    GfxFont* font_ = nullptr;
};

class ForeignStateTable : public ForeignStateTest,
                          public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ForeignStateTable, ChangesNothingDrawnAndIsGivenBack) {
    // Has to be a copy, since the table returned by the call is gone at the end of this statement.
    const ForeignState state = foreignStates()[GetParam()];
    // Adds the state's name to failures reported inside run, whose own message names only the
    // entry point.
    SCOPED_TRACE(state.name);
    checkEveryEntryPoint(state);
}

INSTANTIATE_TEST_SUITE_P(States, ForeignStateTable,
                         ::testing::Range<std::size_t>(0, foreignStates().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             std::string name = foreignStates()[param.param].name;
                             for (char& c : name) {
                                 // Test names allow no spaces: "alpha and red bias" becomes
                                 // "alpha_and_red_bias". The cast is needed because isalnum is
                                 // undefined for negative values.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace Mivo::Testing
