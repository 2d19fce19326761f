#include <ravoved/gfx/glgfxdevice.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include <ravoved/decoders/bmpdecoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/foundation/log.h>
#include <ravoved/gfx/glgfxfont.h>
#include <ravoved/gfx/glgfxsurface.h>
#include <ravoved/input/glgfxkeyboard.h>
#include <ravoved/input/glgfxmouse.h>

#include "foundation/address.h"
#include "foundation/logline.h"
#include "gfx/glgfxcommand.h"
#include "gfx/glpixelstate.h"

namespace Mivo {

namespace {

constexpr const char* window_title = "mivo - gl mode";
constexpr int max_screen_modes = 400;
constexpr int depth_buffer_bits = 16;
constexpr unsigned int white = 0xFFFFFF;
constexpr unsigned int no_texture = ~0u;  // no texture has this name
constexpr GLbitfield all_attribute_groups = 0xFFFFF;
constexpr double line_offset = 0.375;  // moves line ends off the pixel edges
// Outline corners sit off the pixel centres as line ends do: on a centre, rounding decided
// per screen size whether a corner was drawn.
constexpr float outline_offset = 0.375f;
// A one-pixel outline has no length: its top edge reaches to the pixel's right side instead,
// which covers the pixel once and leaves the way back without a fragment.
constexpr float single_pixel_reach = 1.0f;

struct ColorBits {
    int red;
    int green;
    int blue;
    int alpha;
};

constexpr ColorBits high_colour_bits = {5, 6, 5, 0};
constexpr ColorBits true_colour_bits = {8, 8, 8, 0};
constexpr ColorBits true_colour_alpha_bits = {8, 8, 8, 8};

// Each 8-bit channel value divided by 255, worked out once by the compiler.
constexpr std::array<float, 256> channel_values = [] {
    std::array<float, 256> values{};
    for (unsigned int i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(i) / 255.0f;
    }
    return values;
}();

float channel(unsigned int color, int shift) {
    return channel_values[(color >> shift) & 0xFF];
}

void setColor(unsigned int color, float alpha) {
    glColor4f(channel(color, 16), channel(color, 8), channel(color, 0), alpha);
}

// A command's colour, converted once and set before each of its vertices.
struct VertexColor {
    VertexColor(unsigned int color, float alpha)
        : rgba{channel(color, 16), channel(color, 8), channel(color, 0), alpha} {}
    void set() const { glColor4fv(rgba); }

    GLfloat rgba[4];
};

bool isRunKind(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_LINE || kind == GLGFXDEVICE_COMMAND_BOX ||
           kind == GLGFXDEVICE_COMMAND_SOLID_BOX || kind == GLGFXDEVICE_COMMAND_BLIT ||
           kind == GLGFXDEVICE_COMMAND_BLIT_RANGED;
}

bool isRangedBlit(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_BLIT_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED;
}

bool isScaledBlit(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_BLIT_SCALED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED;
}

bool isRotatedBlit(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED ||
           kind == GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED;
}

GLenum primitiveOf(GLGFXDEVICE_COMMAND kind) {
    return kind == GLGFXDEVICE_COMMAND_LINE ? GL_LINES : GL_QUADS;
}

GlGfxCommand::Point pointOf(int x, int y) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

void sortCorners(int& x1, int& y1, int& x2, int& y2) {
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
}

ColorBits fullScreenColorBits(int bitDepth) {
    if (bitDepth == 16) {
        return high_colour_bits;
    }
    return bitDepth == 32 ? true_colour_alpha_bits : true_colour_bits;
}

ColorBits desktopColorBits() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) {
        return true_colour_bits;
    }
    return {mode->redBits, mode->greenBits, mode->blueBits, 0};
}

void onGlfwWindowClose(GLFWwindow* window) {
    if (GlGfxDevice::windowCloseCallback() == 0) {
        glfwSetWindowShouldClose(window, GLFW_FALSE);
    }
}

}  // namespace

// The primitive run open while the queue is drawn: its kind (none when 0) and whether
// blending is on for it.
struct GlGfxDevice::Run {
    GLGFXDEVICE_COMMAND kind = GLGFXDEVICE_COMMAND_NONE;
    bool blending = false;
};

GlGfxDevice GlGfxDevice::instance_;

GlGfxDevice::GlGfxDevice()
    : commands_(new GlGfxCommand[commandCapacity]), command_texts_(new String[commandCapacity]) {
    resetState();
}

GlGfxDevice::~GlGfxDevice() {
    deinitialize();
}

void GlGfxDevice::resetState() {
    close_pressed_ = false;
    vsync_ = false;
    clip_x1_ = clip_y1_ = clip_x2_ = clip_y2_ = 0;
    command_count_ = 0;
    bound_texture_ = 0;
    screen_width_ = screen_height_ = screen_bit_depth_ = 0;
    tinting_color_ = white;
    tint_red_ = tint_green_ = tint_blue_ = 1.0f;
}

// ---- lifecycle, window and screen modes ----

bool GlGfxDevice::initialize() {
    if (initialized_) {
        return true;
    }
    if (glfwInit() != GLFW_TRUE) {
        return false;
    }
    resetState();
    initialized_ = true;
    flushCommands();
    Decoder::registerDecoder(new BmpDecoder());
    Decoder::registerDecoder(new PngDecoder());
    return true;
}

void GlGfxDevice::deinitialize() {
    screen_width_ = screen_height_ = screen_bit_depth_ = 0;
    destroyAllFonts();
    destroyAllSurfaces();
    deleteScreenModes();
    removeInputHandlers();
    if (initialized_) {
        glfwTerminate();
        window_ = nullptr;
    }
    initialized_ = false;
    resetState();
}

bool GlGfxDevice::setScreenMode(int width, int height, int bitDepth, bool fullscreen) {
    if (initialized_) {
        destroyAllFonts();
        destroyAllSurfaces();
        removeInputHandlers();
        closeWindow();
        GlGfxKeyboard::getInstance()->stop();
    } else {
        initialize();
    }
    close_pressed_ = false;
    if (bitDepth != 16 && bitDepth != 24 && bitDepth != 32) {
        return false;
    }
    if (!openWindow(width, height, bitDepth, fullscreen)) {
        logLine("GfxDevice: couldn't set ScreenMode ( ", width, ", ", height, ", ", bitDepth,
                " )\n");
        return false;
    }
    registerWindowHandlers();
    GlGfxKeyboard::getInstance()->start();
    setWindowTitle(window_title);
    showMouseCursor();
    screen_width_ = width;
    screen_height_ = height;
    screen_bit_depth_ = bitDepth;
    clip_x1_ = 0;
    clip_y1_ = 0;
    clip_x2_ = width - 1;
    clip_y2_ = height - 1;
    glfwSwapInterval(0);
    vsync_ = false;
    glfwSetWindowCloseCallback(window_, onGlfwWindowClose);
    flushCommands();
    clear(0);
    logLine("GfxDevice: set ScreenMode ( ", width, ", ", height, ", ", bitDepth, " )",
            fullscreen ? " fullscreen\n" : " windowed\n");
    return true;
}

bool GlGfxDevice::openWindow(int width, int height, int bitDepth, bool fullscreen) {
    const ColorBits bits = fullscreen ? fullScreenColorBits(bitDepth) : desktopColorBits();
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RED_BITS, bits.red);
    glfwWindowHint(GLFW_GREEN_BITS, bits.green);
    glfwWindowHint(GLFW_BLUE_BITS, bits.blue);
    glfwWindowHint(GLFW_ALPHA_BITS, bits.alpha);
    glfwWindowHint(GLFW_DEPTH_BITS, depth_buffer_bits);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWmonitor* monitor = fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    window_ = glfwCreateWindow(width, height, window_title, monitor, nullptr);
    if (window_ == nullptr) {
        return false;
    }
    glfwMakeContextCurrent(window_);
    return true;
}

void GlGfxDevice::registerWindowHandlers() {
    GlGfxKeyboard::attachToWindow(window_);
    GlGfxMouse::attachToWindow(window_);
}

void GlGfxDevice::removeInputHandlers() {
    if (window_ != nullptr) {
        GlGfxKeyboard::detachFromWindow(window_);
    }
}

void GlGfxDevice::closeWindow() {
    if (window_ != nullptr) {
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
}

void GlGfxDevice::deleteScreenModes() {
    for (ScreenModeInfo* mode : screen_modes_) {
        delete mode;
    }
    screen_modes_.clear();
}

std::vector<ScreenModeInfo*>& GlGfxDevice::getScreenModes() {
    if (!screen_modes_.empty()) {
        return screen_modes_;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    int count = 0;
    const GLFWvidmode* modes = monitor != nullptr ? glfwGetVideoModes(monitor, &count) : nullptr;
    count = modes != nullptr ? std::min(count, max_screen_modes) : 0;
    for (int i = 0; i < count; ++i) {
        screen_modes_.push_back(
            new ScreenModeInfo(modes[i].width, modes[i].height,
                               modes[i].redBits + modes[i].greenBits + modes[i].blueBits));
    }
    return screen_modes_;
}

bool GlGfxDevice::isScreenModeAvailable(int width, int height, int bitDepth) {
    for (ScreenModeInfo* mode : getScreenModes()) {
        if (mode->getWidth() == width && mode->getHeight() == height &&
            mode->getBitDepth() == bitDepth) {
            return true;
        }
    }
    return false;
}

void GlGfxDevice::setWindowTitle(const String& title) {
    if (window_ != nullptr) {
        glfwSetWindowTitle(window_, title.c_str());
    }
}

void GlGfxDevice::hideMouseCursor() {
    if (window_ != nullptr) {
        glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    }
}

void GlGfxDevice::showMouseCursor() {
    if (window_ != nullptr) {
        glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
}

void GlGfxDevice::swapBuffers() {
    executeCommands();
    if (window_ != nullptr) {
        glfwSwapBuffers(window_);
        glfwPollEvents();
    }
}

bool GlGfxDevice::wasWindowCloseButtonPressed() {
    return close_pressed_;
}

int GlGfxDevice::windowCloseCallback() {
    getInstance()->setWindowClosed();
    return 0;
}

void GlGfxDevice::setWindowClosed() {
    close_pressed_ = true;
}

GLFWwindow* GlGfxDevice::getWindow() {
    return window_;
}

void GlGfxDevice::enableVSynch() {
    if (window_ != nullptr) {
        glfwSwapInterval(1);
    }
    vsync_ = true;
}

void GlGfxDevice::disableVSynch() {
    if (window_ != nullptr) {
        glfwSwapInterval(0);
    }
    vsync_ = false;
}

bool GlGfxDevice::isVSynchEnabled() {
    return vsync_;
}

bool GlGfxDevice::isMethodImplemented(MIVO_GFX_CAPS capability) {
    return capability == MIVO_GFX_CAPS_HARDWARE_ACCELERATION ||
           (capability >= MIVO_GFX_CAPS_LINE && capability <= MIVO_GFX_CAPS_TINTING);
}

bool GlGfxDevice::isBlitterImplemented(MIVO_BLIT_MODE mode, MIVO_BLIT_METHOD) {
    return mode == MIVO_BLIT_MODE_SOLID || mode == MIVO_BLIT_MODE_ALPHA;
}

void GlGfxDevice::set(int, void*) {}

void GlGfxDevice::get(int, void*) {}

// ---- recording ----

void GlGfxDevice::setClippingRegion(int x1, int y1, int x2, int y2) {
    pushCommand(GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION, x1, y1, x2, y2, 0, 0, 0, 0, 0.0f, 0.0f,
                0.0f, 0, MIVO_BLIT_MODE_SOLID, nullptr, nullptr, nullptr, 0.0f);
}

void GlGfxDevice::getClippingRegion(int& x1, int& y1, int& x2, int& y2) {
    x1 = clip_x1_;
    y1 = clip_y1_;
    x2 = clip_x2_;
    y2 = clip_y2_;
}

void GlGfxDevice::setTintingColor(unsigned int color) {
    if (color != tinting_color_) {
        pushCommand(GLGFXDEVICE_COMMAND_SET_TINTING_COLOR, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
                    color, MIVO_BLIT_MODE_SOLID, nullptr, nullptr, nullptr, 0.0f);
    }
    tinting_color_ = color;
}

unsigned int GlGfxDevice::getTintingColor() {
    return tinting_color_;
}

void GlGfxDevice::line(int x1, int y1, int x2, int y2, int color, float alpha) {
    pushCommand(GLGFXDEVICE_COMMAND_LINE, x1, y1, x2, y2, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
                static_cast<unsigned int>(color), MIVO_BLIT_MODE_SOLID, nullptr, nullptr, nullptr,
                alpha);
}

void GlGfxDevice::box(int x1, int y1, int x2, int y2, int color, float alpha) {
    sortCorners(x1, y1, x2, y2);
    pushCommand(GLGFXDEVICE_COMMAND_BOX, x1, y1, x2, y2, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
                static_cast<unsigned int>(color), MIVO_BLIT_MODE_SOLID, nullptr, nullptr, nullptr,
                alpha);
}

void GlGfxDevice::solidBox(int x1, int y1, int x2, int y2, int color, float alpha) {
    sortCorners(x1, y1, x2, y2);
    pushCommand(GLGFXDEVICE_COMMAND_SOLID_BOX, x1, y1, x2, y2, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
                static_cast<unsigned int>(color), MIVO_BLIT_MODE_SOLID, nullptr, nullptr, nullptr,
                alpha);
}

void GlGfxDevice::blit(int x, int y, GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) {
    if (GlGfxSurface* glSurface = dynamic_cast<GlGfxSurface*>(surface)) {
        pushCommand(GLGFXDEVICE_COMMAND_BLIT, x, y, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, mode,
                    glSurface, nullptr, nullptr, alpha);
    }
}

void GlGfxDevice::blit(int x, int y, int srcX1, int srcY1, int srcX2, int srcY2,
                       GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) {
    recordRangedBlit(GLGFXDEVICE_COMMAND_BLIT_RANGED, x, y, 0.0f, 0.0f, 0.0f, srcX1, srcY1, srcX2,
                     srcY2, surface, mode, alpha);
}

void GlGfxDevice::blitScaled(int x, int y, float scaleX, float scaleY, GfxSurface* surface,
                             MIVO_BLIT_MODE mode, float alpha) {
    if (GlGfxSurface* glSurface = dynamic_cast<GlGfxSurface*>(surface)) {
        pushCommand(GLGFXDEVICE_COMMAND_BLIT_SCALED, x, y, 0, 0, 0, 0, 0, 0, scaleX, scaleY, 0.0f,
                    0, mode, glSurface, nullptr, nullptr, alpha);
    }
}

void GlGfxDevice::blitScaled(int x, int y, float scaleX, float scaleY, int srcX1, int srcY1,
                             int srcX2, int srcY2, GfxSurface* surface, MIVO_BLIT_MODE mode,
                             float alpha) {
    recordRangedBlit(GLGFXDEVICE_COMMAND_BLIT_SCALED_RANGED, x, y, scaleX, scaleY, 0.0f, srcX1,
                     srcY1, srcX2, srcY2, surface, mode, alpha);
}

void GlGfxDevice::blitRotated(int x, int y, float angle, GfxSurface* surface, MIVO_BLIT_MODE mode,
                              float alpha) {
    if (GlGfxSurface* glSurface = dynamic_cast<GlGfxSurface*>(surface)) {
        pushCommand(GLGFXDEVICE_COMMAND_BLIT_ROTATED, x, y, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, angle, 0,
                    mode, glSurface, nullptr, nullptr, alpha);
    }
}

void GlGfxDevice::blitRotated(int x, int y, float angle, int srcX1, int srcY1, int srcX2, int srcY2,
                              GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) {
    recordRangedBlit(GLGFXDEVICE_COMMAND_BLIT_ROTATED_RANGED, x, y, 0.0f, 0.0f, angle, srcX1, srcY1,
                     srcX2, srcY2, surface, mode, alpha);
}

void GlGfxDevice::blitRotatedScaled(int x, int y, float angle, float scaleX, float scaleY,
                                    GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) {
    if (GlGfxSurface* glSurface = dynamic_cast<GlGfxSurface*>(surface)) {
        pushCommand(GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED, x, y, 0, 0, 0, 0, 0, 0, scaleX, scaleY,
                    angle, 0, mode, glSurface, nullptr, nullptr, alpha);
    }
}

void GlGfxDevice::blitRotatedScaled(int x, int y, float angle, float scaleX, float scaleY,
                                    int srcX1, int srcY1, int srcX2, int srcY2, GfxSurface* surface,
                                    MIVO_BLIT_MODE mode, float alpha) {
    recordRangedBlit(GLGFXDEVICE_COMMAND_BLIT_ROTATED_SCALED_RANGED, x, y, scaleX, scaleY, angle,
                     srcX1, srcY1, srcX2, srcY2, surface, mode, alpha);
}

void GlGfxDevice::recordRangedBlit(GLGFXDEVICE_COMMAND kind, int x, int y, float scaleX,
                                   float scaleY, float angle, int srcX1, int srcY1, int srcX2,
                                   int srcY2, GfxSurface* surface, MIVO_BLIT_MODE mode,
                                   float alpha) {
    if (surface == nullptr) {
        return;
    }
    sortCorners(srcX1, srcY1, srcX2, srcY2);
    if (srcX1 < 0 || srcY1 < 0 || srcX2 > surface->getWidth() - 1 ||
        srcY2 > surface->getHeight() - 1) {
        return;
    }
    GlGfxSurface* glSurface = dynamic_cast<GlGfxSurface*>(surface);
    if (glSurface == nullptr) {
        return;
    }
    pushCommand(kind, x, y, 0, 0, srcX1, srcY1, srcX2, srcY2, scaleX, scaleY, angle, 0, mode,
                glSurface, nullptr, nullptr, alpha);
}

void GlGfxDevice::printAt(const String& text, int x, int y, int color, GfxFont* font, float alpha) {
    if (font == nullptr || text.size() == 0 || dynamic_cast<GlGfxFont*>(font) == nullptr) {
        return;
    }
    pushCommand(GLGFXDEVICE_COMMAND_PRINT_AT, x, y, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f,
                static_cast<unsigned int>(color), MIVO_BLIT_MODE_SOLID, nullptr, font, text.c_str(),
                alpha);
}

void GlGfxDevice::pushCommand(GLGFXDEVICE_COMMAND kind, int x, int y, int x2, int y2, int srcX1,
                              int srcY1, int srcX2, int srcY2, float scaleX, float scaleY,
                              float angle, unsigned int color, MIVO_BLIT_MODE mode,
                              GlGfxSurface* surface, GfxFont* font, const char* text, float alpha) {
    if (command_count_ > commandCapacity - 1) {
        executeCommands();
    }
    GlGfxCommand& command = commands_[command_count_];
    command.kind = kind;
    switch (kind) {
    case GLGFXDEVICE_COMMAND_SET_TINTING_COLOR:
        command.first.tint = color;
        break;
    case GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION:
        command.first.at = pointOf(x, y);
        command.second.corner = pointOf(x2, y2);
        break;
    case GLGFXDEVICE_COMMAND_LINE:
    case GLGFXDEVICE_COMMAND_BOX:
    case GLGFXDEVICE_COMMAND_SOLID_BOX:
        command.first.at = pointOf(x, y);
        command.second.corner = pointOf(x2, y2);
        command.third.color = color;
        command.alpha = alpha;
        break;
    case GLGFXDEVICE_COMMAND_PRINT_AT:
        command.first.at = pointOf(x, y);
        command.second.color = color;
        command.third.font = font;
        command.alpha = alpha;
        command_texts_[command_count_] = text;
        break;
    default:
        command.first.at = pointOf(x, y);
        command.mode = mode;
        command.surface = surface;
        command.alpha = alpha;
        if (isRangedBlit(kind)) {
            command.second.source_from = pointOf(srcX1, srcY1);
            command.third.source_to = pointOf(srcX2, srcY2);
        }
        if (isScaledBlit(kind)) {
            command.scale_x = scaleX;
            command.scale_y = scaleY;
        }
        if (isRotatedBlit(kind)) {
            command.angle = angle;
        }
        break;
    }
    ++command_count_;
}

void GlGfxDevice::flushCommands() {
    command_count_ = 0;
}

void GlGfxDevice::flushCommandBuffer() {
    executeCommands();
}

// ---- execution ----

void GlGfxDevice::executeCommands() {
    if (window_ == nullptr) {
        flushCommands();  // no context to draw into
        return;
    }
    setupExecutionEnvironment();
    Run run;
    for (unsigned int index = 0; index < command_count_; ++index) {
        const GLGFXDEVICE_COMMAND kind = commands_[index].kind;
        if (kind == GLGFXDEVICE_COMMAND_SET_TINTING_COLOR) {
            applyTint(commands_[index].first.tint);
            continue;
        }
        if (kind != run.kind) {
            openRun(run, index);
            if (run.kind == GLGFXDEVICE_COMMAND_NONE) {
                continue;
            }
        }
        continueRun(run, index);
    }
    endRun(run);
    restoreOldEnvironment();
    flushCommands();
}

void GlGfxDevice::setupExecutionEnvironment() {
    glPushAttrib(all_attribute_groups);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    bound_texture_ = no_texture;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, screen_width_, screen_height_, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_SCISSOR_TEST);
    setScissorBox();
}

void GlGfxDevice::restoreOldEnvironment() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

namespace {

void setBlending(bool on) {
    if (on) {
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

}  // namespace

void GlGfxDevice::endRun(Run& run) {
    if (isRunKind(run.kind)) {
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        run.blending = false;
    }
}

void GlGfxDevice::openRun(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    endRun(run);
    run.kind = command.kind;
    switch (command.kind) {
    case GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION:
        break;
    case GLGFXDEVICE_COMMAND_LINE:
    case GLGFXDEVICE_COMMAND_BOX:
    case GLGFXDEVICE_COMMAND_SOLID_BOX:
        glPolygonMode(GL_FRONT_AND_BACK,
                      command.kind == GLGFXDEVICE_COMMAND_SOLID_BOX ? GL_FILL : GL_LINE);
        run.blending = command.alpha != 1.0f;
        setBlending(run.blending);
        glBegin(primitiveOf(command.kind));
        break;
    case GLGFXDEVICE_COMMAND_BLIT:
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        run.blending = command.mode != MIVO_BLIT_MODE_SOLID;
        setBlending(run.blending);
        glEnable(GL_TEXTURE_2D);
        if (command.surface->getTextureHandle() != bound_texture_) {
            bound_texture_ = command.surface->getTextureHandle();
            glBindTexture(GL_TEXTURE_2D, bound_texture_);
        }
        glBegin(GL_QUADS);
        break;
    case GLGFXDEVICE_COMMAND_PRINT_AT:
        executePrintAtFont(index);
        run.kind = GLGFXDEVICE_COMMAND_NONE;
        run.blending = false;
        bound_texture_ = 0;  // the font bound its glyph textures itself
        break;
    default:
        executeTransformed(index);
        run.kind = GLGFXDEVICE_COMMAND_NONE;
        break;
    }
}

void GlGfxDevice::continueRun(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    switch (command.kind) {
    case GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION:
        executeSetClippingRegion(index);
        break;
    case GLGFXDEVICE_COMMAND_LINE:
    case GLGFXDEVICE_COMMAND_BOX:
    case GLGFXDEVICE_COMMAND_SOLID_BOX:
        restartPrimitiveRun(run, index);
        if (command.kind == GLGFXDEVICE_COMMAND_LINE) {
            executeLine(index);
        } else if (command.kind == GLGFXDEVICE_COMMAND_BOX) {
            executeBox(index);
        } else {
            executeSolidBox(index);
        }
        break;
    case GLGFXDEVICE_COMMAND_BLIT:
        restartBlitRun(run, index);
        executeBlit(index);
        break;
    case GLGFXDEVICE_COMMAND_BLIT_RANGED:
        restartBlitRun(run, index);
        executeBlitRanged(index);
        break;
    default:
        break;
    }
}

// Opacity decides blending for lines and boxes: the run restarts where that need changes.
void GlGfxDevice::restartPrimitiveRun(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const bool blended = command.alpha != 1.0f;
    if (blended != run.blending) {
        glEnd();
        run.blending = blended;
        setBlending(blended);
        glBegin(primitiveOf(command.kind));
    }
}

// A run of blits shares one texture and one need for blending.
void GlGfxDevice::restartBlitRun(Run& run, unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    if (command.surface->getTextureHandle() != bound_texture_) {
        glEnd();
        bound_texture_ = command.surface->getTextureHandle();
        glBindTexture(GL_TEXTURE_2D, bound_texture_);
        glBegin(GL_QUADS);
    }
    const bool blended = command.mode != MIVO_BLIT_MODE_SOLID;
    if (blended != run.blending) {
        glEnd();
        run.blending = blended;
        setBlending(blended);
        glBegin(GL_QUADS);
    }
}

// ---- primitives, clipping and tint ----

void GlGfxDevice::applyTint(unsigned int color) {
    tint_red_ = channel(color, 16);
    tint_green_ = channel(color, 8);
    tint_blue_ = channel(color, 0);
}

void GlGfxDevice::setScissorBox() {
    glScissor(clip_x1_, screen_height_ - clip_y2_ - 1, clip_x2_ - clip_x1_ + 1,
              clip_y2_ - clip_y1_ + 1);
}

void GlGfxDevice::executeSetClippingRegion(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    int x = command.first.at.x;
    int y = command.first.at.y;
    int x2 = command.second.corner.x;
    int y2 = command.second.corner.y;
    sortCorners(x, y, x2, y2);
    if (x == 0 && y == 0 && x2 == 0 && y2 == 0) {
        clip_x1_ = 0;
        clip_y1_ = 0;
        clip_x2_ = screen_width_ - 1;
        clip_y2_ = screen_height_ - 1;
        glScissor(0, 0, screen_width_, screen_height_);
        return;
    }
    if (x < 0 || x2 > screen_width_ - 1 || y < 0 || y2 > screen_height_ - 1) {
        return;
    }
    clip_x1_ = x;
    clip_y1_ = y;
    clip_x2_ = x2;
    clip_y2_ = y2;
    setScissorBox();
}

void GlGfxDevice::executeLine(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const VertexColor color(command.third.color, command.alpha);
    color.set();
    glVertex2d(command.first.at.x + line_offset, command.first.at.y + line_offset);
    color.set();
    glVertex2d(command.second.corner.x + line_offset, command.second.corner.y + line_offset);
}

void GlGfxDevice::executeBox(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const VertexColor color(command.third.color, command.alpha);
    const float left = command.first.at.x + outline_offset;
    const float top = command.first.at.y + outline_offset;
    const bool singlePixel = command.first.at.x == command.second.corner.x &&
                             command.first.at.y == command.second.corner.y;
    const float right = singlePixel ? command.first.at.x + single_pixel_reach
                                    : command.second.corner.x + outline_offset;
    const float bottom = command.second.corner.y + outline_offset;
    color.set();
    glVertex2f(left, top);
    color.set();
    glVertex2f(right, top);
    color.set();
    glVertex2f(right, bottom);
    color.set();
    glVertex2f(left, bottom);
}

void GlGfxDevice::executeSolidBox(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    const VertexColor color(command.third.color, command.alpha);
    const int left = command.first.at.x;
    const int top = command.first.at.y;
    const int right = left + (command.second.corner.x - left + 1);
    const int bottom = top + (command.second.corner.y - top + 1);
    color.set();
    glVertex2i(left, top);
    color.set();
    glVertex2i(right, top);
    color.set();
    glVertex2i(right, bottom);
    color.set();
    glVertex2i(left, bottom);
}

void GlGfxDevice::clear(int color) {
    if (window_ != nullptr) {
        const unsigned int rgb = static_cast<unsigned int>(color);
        glClearColor(channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    flushCommands();
    tinting_color_ = white;
    applyTint(white);
}

// ---- blits and text ----

namespace {

constexpr float half = 0.5f;  // odd-sized surfaces are centred on a pixel, not between two

// What a blit draws: width x height image pixels from (x, y) of the surface.
struct BlitSource {
    int x;
    int y;
    int width;
    int height;
};

BlitSource wholeSurface(GlGfxSurface& surface) {
    return {0, 0, surface.getWidth(), surface.getHeight()};
}

// Stored signed; read back as the unsigned positions they were recorded from.
BlitSource sourceRectangle(const GlGfxCommand& command) {
    const int x1 = static_cast<std::uint16_t>(command.second.source_from.x);
    const int y1 = static_cast<std::uint16_t>(command.second.source_from.y);
    const int x2 = static_cast<std::uint16_t>(command.third.source_to.x);
    const int y2 = static_cast<std::uint16_t>(command.third.source_to.y);
    return {x1, y1, x2 - x1 + 1, y2 - y1 + 1};
}

void texturePosition(GlGfxSurface& surface, int x, int y) {
    double u = 0.0;
    double v = 0.0;
    surface.getTextureCoordinates(x, y, u, v);
    glTexCoord2d(u, v);
}

// Top-left, top-right, bottom-right, bottom-left of the image at natural size.
void emitPlacedQuad(GlGfxSurface& surface, const BlitSource& source, int x, int y) {
    texturePosition(surface, source.x, source.y);
    glVertex2i(x, y);
    texturePosition(surface, source.x + source.width, source.y);
    glVertex2i(x + source.width, y);
    texturePosition(surface, source.x + source.width, source.y + source.height);
    glVertex2i(x + source.width, y + source.height);
    texturePosition(surface, source.x, source.y + source.height);
    glVertex2i(x, y + source.height);
}

// The same corners around the model-view origin.
void emitCentredQuad(GlGfxSurface& surface, const BlitSource& source) {
    const float halfWidth = static_cast<float>(source.width) / 2.0f;
    const float halfHeight = static_cast<float>(source.height) / 2.0f;
    texturePosition(surface, source.x, source.y);
    glVertex2f(-halfWidth, -halfHeight);
    texturePosition(surface, source.x + source.width, source.y);
    glVertex2f(halfWidth, -halfHeight);
    texturePosition(surface, source.x + source.width, source.y + source.height);
    glVertex2f(halfWidth, halfHeight);
    texturePosition(surface, source.x, source.y + source.height);
    glVertex2f(-halfWidth, halfHeight);
}

float oddSizeShift(int size) {
    return size % 2 != 0 ? half : 0.0f;
}

// Scaled kinds keep their top-left corner at (x, y); the others turn about (x, y).
void transformFor(const GlGfxCommand& command, const BlitSource& source) {
    const float x = command.first.at.x;
    const float y = command.first.at.y;
    if (!isRotatedBlit(command.kind)) {
        glTranslatef(x + static_cast<float>(source.width) / 2.0f * std::fabs(command.scale_x),
                     y + static_cast<float>(source.height) / 2.0f * std::fabs(command.scale_y),
                     0.0f);
        glScalef(command.scale_x, command.scale_y, 0.0f);
        return;
    }
    glTranslatef(x + oddSizeShift(command.surface->getWidth()),
                 y + oddSizeShift(command.surface->getHeight()), 0.0f);
    glRotatef(command.angle, 0.0f, 0.0f, 1.0f);
    if (isScaledBlit(command.kind)) {
        glScalef(command.scale_x, command.scale_y, 0.0f);
    }
}

}  // namespace

void GlGfxDevice::executeBlit(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    glColor4f(tint_red_, tint_green_, tint_blue_, command.alpha);
    emitPlacedQuad(*command.surface, wholeSurface(*command.surface), command.first.at.x,
                   command.first.at.y);
}

void GlGfxDevice::executeBlitRanged(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    glColor4f(tint_red_, tint_green_, tint_blue_, command.alpha);
    emitPlacedQuad(*command.surface, sourceRectangle(command), command.first.at.x,
                   command.first.at.y);
}

void GlGfxDevice::executeTransformed(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    setBlending(command.mode != MIVO_BLIT_MODE_SOLID);
    glEnable(GL_TEXTURE_2D);
    if (command.surface->getTextureHandle() != bound_texture_) {
        bound_texture_ = command.surface->getTextureHandle();
        glBindTexture(GL_TEXTURE_2D, bound_texture_);
    }
    const BlitSource source =
        isRangedBlit(command.kind) ? sourceRectangle(command) : wholeSurface(*command.surface);
    glPushMatrix();
    transformFor(command, source);
    glBegin(GL_QUADS);
    glColor4f(tint_red_, tint_green_, tint_blue_, command.alpha);
    emitCentredQuad(*command.surface, source);
    glEnd();
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void GlGfxDevice::executePrintAtFont(unsigned int index) {
    const GlGfxCommand& command = commands_[index];
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    setColor(command.second.color, command.alpha);
    command.third.font->printAt(command_texts_[index], command.first.at.x, command.first.at.y, 0,
                                this);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    command_texts_[index] = "";
}

// ---- Frame-buffer pixel access ----

namespace {

bool isOnScreen(int x, int y, int screenWidth, int screenHeight) {
    return x >= 0 && x <= screenWidth - 1 && y >= 0 && y <= screenHeight - 1;
}

}  // namespace

// GL moves the pixel as the bytes red, green, blue, alpha; GL rows count from the bottom.
unsigned int GlGfxDevice::getPixel(int x, int y) {
    if (!isOnScreen(x, y, screen_width_, screen_height_)) {
        return 0;
    }
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    setPlainPacking();
    setIdentityPixelTransfer();
    unsigned char rgba[4] = {};
    glReadPixels(x, screen_height_ - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPopClientAttrib();
    glPopAttrib();
    return static_cast<unsigned int>(rgba[3]) << 24 | static_cast<unsigned int>(rgba[0]) << 16 |
           static_cast<unsigned int>(rgba[1]) << 8 | rgba[2];
}

void GlGfxDevice::putPixel(int x, int y, unsigned int color) {
    if (!isOnScreen(x, y, screen_width_, screen_height_)) {
        return;
    }
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glPushAttrib(GL_VIEWPORT_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    setPlainUnpacking();
    setIdentityPixelTransfer();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, screen_width_, screen_height_, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, screen_width_, screen_height_);
    const unsigned char rgba[4] = {
        static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 8),
        static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 24)};
    // The lower-left corner of the screen pixel, from which GL draws upwards.
    glRasterPos2f(static_cast<float>(x), static_cast<float>(y + 1));
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glMatrixMode(static_cast<GLenum>(matrixMode));
}

// ---- Surface registry ----

GfxSurface* GlGfxDevice::createSurface() {
    GlGfxSurface* surface = createSurfaceNoRegistering();
    if (surface == nullptr) {
        return nullptr;
    }
    surfaces_.push_back(surface);
    logLine("GfxDevice: create surface at ", addressAsInt(surface), "\n");
    return surface;
}

GlGfxSurface* GlGfxDevice::createSurfaceNoRegistering() {
    auto surface = std::make_unique<GlGfxSurface>();
    if (!surface->create(0, 0, screen_bit_depth_)) {
        logLine("GfxDevice: couldn't create surface\n");
        return nullptr;
    }
    return surface.release();
}

void GlGfxDevice::destroySurface(GfxSurface* surface) {
    if (surface == nullptr) {
        return;
    }
    std::erase_if(surfaces_, [surface](GlGfxSurface* registered) { return registered == surface; });
    const int address = addressAsInt(surface);
    delete surface;
    logLine("GfxDevice: destroyed surface at ", address, "\n");
}

void GlGfxDevice::destroyAllSurfaces() {
    while (!surfaces_.empty()) {
        GlGfxSurface* surface = surfaces_.front();
        const int address = addressAsInt(surface);
        delete surface;
        logLine("GfxDevice: destroyed surface at ", address, "\n");
        surfaces_.erase(surfaces_.begin());
    }
}

// ---- Font registry ----

GfxFont* GlGfxDevice::createFont() {
    GlGfxFont* font = new GlGfxFont();
    fonts_.push_back(font);
    logLine("GfxDevice: created font at ", addressAsInt(font), "\n");
    return font;
}

void GlGfxDevice::destroyFont(GfxFont* font) {
    if (font == nullptr) {
        return;
    }
    std::erase_if(fonts_, [font](GlGfxFont* entry) { return entry == font; });
    const int address = addressAsInt(font);
    delete font;
    logLine("GfxDevice: destroyed Font at ", address, "\n");
}

void GlGfxDevice::destroyAllFonts() {
    while (!fonts_.empty()) {
        GlGfxFont* font = fonts_.front();
        const int address = addressAsInt(font);
        delete font;
        logLine("GfxDevice: destroyed font at ", address, "\n");
        fonts_.erase(fonts_.begin());
    }
}

}  // namespace Mivo
