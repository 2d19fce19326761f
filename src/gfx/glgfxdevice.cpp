/*
 * Records drawing calls for an OpenGL window into a fixed-size queue, and owns the window,
 * surfaces, fonts and screen-mode list around it. Drawing methods check their arguments and pass
 * them to pushCommand; swapBuffers, flushCommandBuffer or a full queue then lets the engine draw,
 * after which flushCommands empties the queue. The engine is built over the device's own queue,
 * clip, tint and screen-size members. setScreenMode opens the window that supplies the GL context,
 * and a null window pointer stands for having none. Surfaces and fonts are destroyed before that
 * window closes, while its context still exists.
 */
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
#include <ravoved/decoders/jpegdecoder.h>
#include <ravoved/decoders/pngdecoder.h>
#include <ravoved/foundation/log.h>
#include <ravoved/gfx/glgfxfont.h>
#include <ravoved/gfx/glgfxsurface.h>
#include <ravoved/input/glgfxkeyboard.h>
#include <ravoved/input/glgfxmouse.h>

#include "foundation/address.h"
#include "foundation/logline.h"
#include "gfx/engine/color.h"
#include "gfx/engine/command.h"
#include "gfx/engine/engine.h"
#include "gfx/engine/heapretention.h"
#include "gfx/engine/pixeltransfer.h"
#include "gfx/engine/queuestamp.h"
#include "gfx/engine/screenprojection.h"
#include "gfx/glcheck.h"

namespace Mivo {

namespace {

constexpr const char* window_title = "mivo - gl mode";
// Upper bound on the modes getScreenModes copies from the monitor's list; further ones are left
// out.
constexpr int max_screen_modes = 400;
constexpr unsigned int white = 0xFFFFFF;
// Bits per colour channel, as openWindow passes them to GLFW's framebuffer hints.
struct ColorBits {
    int red;
    int green;
    int blue;
    int alpha;
};

constexpr ColorBits high_colour_bits = {5, 6, 5, 0};
constexpr ColorBits true_colour_bits = {8, 8, 8, 0};
constexpr ColorBits true_colour_alpha_bits = {8, 8, 8, 8};

// Queue positions are 16 bits wide, so a coordinate outside -32768..32767 wraps: 70000 is stored
// as 4464.
GlGfxCommand::Point pointOf(int x, int y) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

// Gives 5-6-5 for 16 bits and 8-8-8 for 24; 32 differs from 24 only by its 8 alpha bits.
// setScreenMode has already refused other depths.
ColorBits fullScreenColorBits(int bitDepth) {
    if (bitDepth == 16) {
        return high_colour_bits;
    }
    return bitDepth == 32 ? true_colour_alpha_bits : true_colour_bits;
}

// A windowed mode shares the desktop's format, so the hints repeat the current video mode's
// channels. With no monitor or no mode to ask, it falls back to 8 bits per channel.
ColorBits desktopColorBits() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) {
        return true_colour_bits;
    }
    return {mode->redBits, mode->greenBits, mode->blueBits, 0};
}

// A zero from windowCloseCallback cancels GLFW's close flag, so the window stays open and the
// program learns of the request by polling wasWindowCloseButtonPressed.
void onGlfwWindowClose(GLFWwindow* window) {
    if (GlGfxDevice::windowCloseCallback() == 0) {
        glfwSetWindowShouldClose(window, GLFW_FALSE);
    }
}

}  // namespace

// As a static object it is destroyed at program exit, where its destructor runs deinitialize.
GlGfxDevice GlGfxDevice::instance_;

// Members are initialized in the order the class declares them, so both arrays must be declared
// before engine_, whose queue takes their raw pointers here.
GlGfxDevice::GlGfxDevice()
    : commands_(new GlGfxCommand[commandCapacity]), command_texts_(new String[commandCapacity]),
      engine_(std::make_unique<GlEngine>(
          GlDrawQueue{commands_.get(), command_texts_.get(), command_count_, clip_x1_, clip_y1_,
                      clip_x2_, clip_y2_, tint_red_, tint_green_, tint_blue_, bound_texture_,
                      screen_width_, screen_height_})) {
    resetState();
}

GlGfxDevice::~GlGfxDevice() {
    deinitialize();
}

// Puts the recorded state back to its start values. It leaves the window and initialized_ alone,
// so callers deal with those themselves.
void GlGfxDevice::resetState() {
    close_pressed_ = false;
    vsync_ = false;
    clip_x1_ = clip_y1_ = clip_x2_ = clip_y2_ = 0;
    flushCommands();  // also gives back the texts of commands that were never drawn
    bound_texture_ = 0;
    screen_width_ = screen_height_ = screen_bit_depth_ = 0;
    tinting_color_ = white;
    tint_red_ = tint_green_ = tint_blue_ = 1.0f;
}

// ---- lifecycle, window and screen modes ----

bool GlGfxDevice::initialize() {
    // Repeated calls stop here, so the decoders below are not registered again while the device is
    // initialized.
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
    Decoder::registerDecoder(new JpegDecoder());
    return true;
}

// Teardown runs from the users of the context to its owner: queue, fonts, surfaces and input
// handlers go first, GLFW last. It can also run on a device that was never initialized, where the
// containers are empty and GLFW is left alone.
void GlGfxDevice::deinitialize() {
    flushCommands();  // nothing is drawn any more: no command may outlive its surface or font
    screen_width_ = screen_height_ = screen_bit_depth_ = 0;
    destroyAllFonts();
    destroyAllSurfaces();
    deleteScreenModes();
    removeInputHandlers();
    if (initialized_) {
        glfwTerminate();
        // glfwTerminate has destroyed the window already, so the pointer is just dropped;
        // closeWindow would destroy it a second time.
        engine_->setWindow(nullptr);
    }
    initialized_ = false;
    resetState();
}

// Replaces the current window with a new one. Fonts and surfaces do not survive the switch, so
// callers must create theirs again afterwards, and pointers to the old ones are dead.
bool GlGfxDevice::setScreenMode(int width, int height, int bitDepth, bool fullscreen) {
    if (initialized_) {
        // These must go before closeWindow, because destroying the window destroys its GL context
        // too.
        destroyAllFonts();
        destroyAllSurfaces();
        removeInputHandlers();
        closeWindow();
        GlGfxKeyboard::getInstance()->stop();
    } else {
        initialize();
    }
    close_pressed_ = false;
    // The old window is already closed here, so a refused depth returns with no window open.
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
    // Clip corners are inclusive: a 640-pixel width gives a right edge of 639.
    clip_x2_ = width - 1;
    clip_y2_ = height - 1;
    // The swap interval belongs to the current context, so this has to follow openWindow, which
    // makes the new context current. Each mode change therefore starts with vsync off, and
    // enableVSynch must be called again after it.
    glfwSwapInterval(0);
    vsync_ = false;
    glfwSetWindowCloseCallback(engine_->window(), onGlfwWindowClose);
    // Commands recorded for the previous mode are dropped undrawn; clear then blackens the new
    // back buffer and resets the tint to white.
    flushCommands();
    clear(0);
    logLine("GfxDevice: set ScreenMode ( ", width, ", ", height, ", ", bitDepth, " )",
            fullscreen ? " fullscreen\n" : " windowed\n");
    return true;
}

// Creates the window and makes its context current. On failure the engine's window pointer is left
// null, which the other methods take as having no context.
bool GlGfxDevice::openWindow(int width, int height, int bitDepth, bool fullscreen) {
    const ColorBits bits = fullscreen ? fullScreenColorBits(bitDepth) : desktopColorBits();
    // Hints persist between window creations, so they are reset before this mode's are set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RED_BITS, bits.red);
    glfwWindowHint(GLFW_GREEN_BITS, bits.green);
    glfwWindowHint(GLFW_BLUE_BITS, bits.blue);
    glfwWindowHint(GLFW_ALPHA_BITS, bits.alpha);
    // The depth-buffer setting is read here, so changing it has no effect on a window that is
    // already open.
    glfwWindowHint(GLFW_DEPTH_BITS, engine_->depthBuffer() ? depthBufferBits : 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWmonitor* monitor = fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    engine_->setWindow(glfwCreateWindow(width, height, window_title, monitor, nullptr));
    if (engine_->window() == nullptr) {
        return false;
    }
    // A display that cannot switch to the mode gives its nearest one instead; drawing sized
    // for the asked mode would land in a corner of it.
    int openedWidth = 0;
    int openedHeight = 0;
    glfwGetFramebufferSize(engine_->window(), &openedWidth, &openedHeight);
    // Only full screen is compared: a windowed framebuffer may rightly differ from the window size
    // on displays that scale their content.
    if (fullscreen && (openedWidth != width || openedHeight != height)) {
        closeWindow();
        return false;
    }
    glfwMakeContextCurrent(engine_->window());
    return true;
}

void GlGfxDevice::registerWindowHandlers() {
    GlGfxKeyboard::attachToWindow(engine_->window());
    GlGfxMouse::attachToWindow(engine_->window());
}

void GlGfxDevice::removeInputHandlers() {
    if (engine_->window() != nullptr) {
        GlGfxKeyboard::detachFromWindow(engine_->window());
    }
}

// Nulling the pointer after the destroy makes a second call harmless and lets the window checks
// elsewhere skip their GL and GLFW calls.
void GlGfxDevice::closeWindow() {
    if (engine_->window() != nullptr) {
        glfwDestroyWindow(engine_->window());
        engine_->setWindow(nullptr);
    }
}

// The device owns these objects, so pointers taken from getScreenModes are dangling after this.
void GlGfxDevice::deleteScreenModes() {
    for (ScreenModeInfo* mode : screen_modes_) {
        delete mode;
    }
    screen_modes_.clear();
}

// Fills the list on first use and returns the same one until deleteScreenModes clears it. An empty
// result is not remembered, so the monitor is asked again next time. The entries stay owned by the
// device.
std::vector<ScreenModeInfo*>& GlGfxDevice::getScreenModes() {
    if (!screen_modes_.empty()) {
        return screen_modes_;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    int count = 0;
    const GLFWvidmode* modes = monitor != nullptr ? glfwGetVideoModes(monitor, &count) : nullptr;
    // A failed query counts as zero modes, which keeps the loop from touching a null array.
    count = modes != nullptr ? std::min(count, max_screen_modes) : 0;
    for (int i = 0; i < count; ++i) {
        // The depth is the sum of the colour channels: 5 + 6 + 5 gives 16, and 8 + 8 + 8 gives 24.
        // Modes that differ in refresh rate alone become equal entries.
        screen_modes_.push_back(
            new ScreenModeInfo(modes[i].width, modes[i].height,
                               modes[i].redBits + modes[i].greenBits + modes[i].blueBits));
    }
    return screen_modes_;
}

// Needs an exact match of all three values against the list, whose depths are colour-channel sums
// without alpha.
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
    if (engine_->window() != nullptr) {
        glfwSetWindowTitle(engine_->window(), title.c_str());
    }
}

void GlGfxDevice::hideMouseCursor() {
    if (engine_->window() != nullptr) {
        // GLFW's disabled mode does more than hide the cursor: it also holds it in the window and
        // reports unbounded virtual motion.
        glfwSetInputMode(engine_->window(), GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    }
}

void GlGfxDevice::showMouseCursor() {
    if (engine_->window() != nullptr) {
        glfwSetInputMode(engine_->window(), GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    }
}

// Ends a frame: the queue is drawn into the back buffer before that buffer is shown. Polling here
// is what delivers window events, so a loop that stops calling this no longer sees close requests.
// Without a window the queue is just emptied.
void GlGfxDevice::swapBuffers() {
    executeCommands();
    if (engine_->window() != nullptr) {
        glfwSwapBuffers(engine_->window());
        glfwPollEvents();
    }
}

bool GlGfxDevice::wasWindowCloseButtonPressed() {
    return close_pressed_;
}

// Returns 0 to tell onGlfwWindowClose to keep the window open; the request is kept in
// close_pressed_ until a mode change or a reset.
int GlGfxDevice::windowCloseCallback() {
    getInstance()->setWindowClosed();
    return 0;
}

void GlGfxDevice::setWindowClosed() {
    close_pressed_ = true;
}

GLFWwindow* GlGfxDevice::getWindow() {
    return engine_->window();
}

// The flag is set even without a window, but setScreenMode switches vsync off again, so call this
// after the mode is set.
void GlGfxDevice::enableVSynch() {
    if (engine_->window() != nullptr) {
        glfwSwapInterval(1);
    }
    vsync_ = true;
}

void GlGfxDevice::disableVSynch() {
    if (engine_->window() != nullptr) {
        glfwSwapInterval(0);
    }
    vsync_ = false;
}

bool GlGfxDevice::isVSynchEnabled() {
    return vsync_;
}

bool GlGfxDevice::isMethodImplemented(MIVO_GFX_CAPS capability) {
    // The second test is a range over the enum's order, so an enumerator added between LINE and
    // TINTING is reported as implemented.
    return capability == MIVO_GFX_CAPS_HARDWARE_ACCELERATION ||
           (capability >= MIVO_GFX_CAPS_LINE && capability <= MIVO_GFX_CAPS_TINTING);
}

// The blit method plays no part in the answer; just the solid and alpha modes are supported.
bool GlGfxDevice::isBlitterImplemented(MIVO_BLIT_MODE mode, MIVO_BLIT_METHOD) {
    return mode == MIVO_BLIT_MODE_SOLID || mode == MIVO_BLIT_MODE_ALPHA;
}

// The value must point to a bool for the three attributes handled here. A null pointer or an
// unknown attribute changes nothing.
void GlGfxDevice::set(int attribute, void* value) {
    if (value == nullptr) {
        return;
    }
    // Reads the bool when called rather than up front, so the pointer given with an unknown
    // attribute is never dereferenced.
    const auto on = [value] { return *static_cast<const bool*>(value); };
    switch (attribute) {
    case GLGFXDEVICE_ATTRIBUTE_DEPTH_BUFFER:
        engine_->setDepthBuffer(on());
        break;
    case GLGFXDEVICE_ATTRIBUTE_SMOOTHING:
        engine_->setSmoothing(on());
        break;
    case GLGFXDEVICE_ATTRIBUTE_HEAP_RETENTION:
        setHeapRetention(on());
        break;
    default:
        break;
    }
}

void GlGfxDevice::get(int, void*) {}

// ---- recording ----

void GlGfxDevice::setClippingRegion(int x1, int y1, int x2, int y2) {
    // The region is queued like a drawing, so it affects what is recorded after it and leaves
    // earlier commands under the old one. It is checked against the screen when executed, not
    // here.
    pushCommand(GLGFXDEVICE_COMMAND_SET_CLIPPING_REGION, x1, y1, x2, y2, 0, 0, 0, 0, 0.0f, 0.0f,
                0.0f, 0, MIVO_BLIT_MODE_SOLID, nullptr, nullptr, nullptr, 0.0f);
}

// Reports the region in force now; one that is still waiting in the queue does not show yet.
void GlGfxDevice::getClippingRegion(int& x1, int& y1, int& x2, int& y2) {
    x1 = clip_x1_;
    y1 = clip_y1_;
    x2 = clip_x2_;
    y2 = clip_y2_;
}

void GlGfxDevice::setTintingColor(unsigned int color) {
    // Compares with the last recorded colour, not the last drawn one, so repeating a colour costs
    // no queue slot.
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
    // Sorted corners put (x1, y1) at the top left: (10, 5) and (2, 8) are recorded as (2, 5) and
    // (10, 8).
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
    // The cast gives null for a null surface as well as for one of another device type, so both
    // are ignored. The surface is read when the queue is drawn and must still exist then.
    if (GlGfxSurface* glSurface = dynamic_cast<GlGfxSurface*>(surface)) {
        pushCommand(GLGFXDEVICE_COMMAND_BLIT, x, y, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, mode,
                    glSurface, nullptr, nullptr, alpha);
    }
}

void GlGfxDevice::blit(int x, int y, int srcX1, int srcY1, int srcX2, int srcY2,
                       GfxSurface* surface, MIVO_BLIT_MODE mode, float alpha) {
    // The zero scales and angle are placeholders; pushCommand stores those fields just for kinds
    // that use them.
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

// Common path of the four blits that take a source rectangle. A null or foreign surface, or a
// rectangle reaching outside the surface, drops the whole blit; nothing is clipped to fit.
void GlGfxDevice::recordRangedBlit(GLGFXDEVICE_COMMAND kind, int x, int y, float scaleX,
                                   float scaleY, float angle, int srcX1, int srcY1, int srcX2,
                                   int srcY2, GfxSurface* surface, MIVO_BLIT_MODE mode,
                                   float alpha) {
    if (surface == nullptr) {
        return;
    }
    sortCorners(srcX1, srcY1, srcX2, srcY2);
    // Sorting makes it enough to test the first corner against 0 and the second against the size.
    // Corners are inclusive, so a 64-pixel-wide surface allows srcX2 up to 63.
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

void GlGfxDevice::printUtf8At(const String& text, int x, int y, int color, GfxFont* font,
                              float alpha) {
    // The same test as in printAt must come first: if printAt queued nothing, the line after it
    // would mark some other command, or index before the array when the queue is empty.
    if (font == nullptr || text.size() == 0 || dynamic_cast<GlGfxFont*>(font) == nullptr) {
        return;
    }
    // The qualified name bypasses virtual dispatch, so an override cannot replace the call that
    // queues the command marked next.
    GlGfxDevice::printAt(text, x, y, color, font, alpha);
    commands_[command_count_ - 1].utf8 = true;  // printAt has just queued it
}

// Writes one command into the next free slot. Only the fields its kind uses are stored and the
// rest keep values from an earlier use of the slot, so readers must look at kind first.
void GlGfxDevice::pushCommand(GLGFXDEVICE_COMMAND kind, int x, int y, int x2, int y2, int srcX1,
                              int srcY1, int srcX2, int srcY2, float scaleX, float scaleY,
                              float angle, unsigned int color, MIVO_BLIT_MODE mode,
                              GlGfxSurface* surface, GfxFont* font, const char* text, float alpha) {
    // A full queue is drawn and emptied before the write, so the slot index stays below
    // commandCapacity and no command is lost while a window is open.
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
        // Slots are reused, so a flag left by an earlier UTF-8 text must be cleared; printUtf8At
        // sets it again after this returns.
        command.utf8 = false;
        command_texts_[command_count_] = text;
        // Stamps the font as used by the current queue; flushCommands advances the stamps once the
        // queue is emptied. Surfaces are stamped in the same way below.
        GlQueueStamps::stamp(static_cast<GlGfxFont*>(font)->queue_generation_);
        break;
    // Every blit kind lands here. The surface is dereferenced without a test, so callers must have
    // ruled out null.
    default:
        command.first.at = pointOf(x, y);
        command.mode = mode;
        command.surface = surface;
        command.alpha = alpha;
        GlQueueStamps::stamp(surface->queue_generation_);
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
    // Counted last, so while the slot is filled command_count_ is its index in both commands_ and
    // command_texts_.
    ++command_count_;
}

// Discards the queue without drawing it. Text slots are released for print commands alone, as no
// other kind stores a text.
void GlGfxDevice::flushCommands() {
    GlQueueStamps::advance();
    for (unsigned int index = 0; index < command_count_; ++index) {
        if (commands_[index].kind == GLGFXDEVICE_COMMAND_PRINT_AT) {
            releaseTextSlot(command_texts_[index]);
        }
    }
    command_count_ = 0;
}

// Draws what is queued, unlike flushCommands, which throws it away.
void GlGfxDevice::flushCommandBuffer() {
    executeCommands();
}

void GlGfxDevice::clear(int color) {
    if (engine_->window() != nullptr) {
        const unsigned int rgb = static_cast<unsigned int>(color);
        // The colour is 0xRRGGBB: 0xFF8000 clears to full red, about half green and no blue.
        GL_CHECKED(glClearColor(channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), 1.0f));
        GL_CHECKED(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    }
    // Whatever was recorded before the clear is dropped undrawn. Tint commands may be among it, so
    // the recorded and the applied tint both go back to white to stay in step.
    flushCommands();
    tinting_color_ = white;
    tint_red_ = tint_green_ = tint_blue_ = 1.0f;
}

// ---- execution, drawn by the engine ----

void GlGfxDevice::executeCommands() {
    if (engine_->window() != nullptr) {
        // The drawing mark covers the engine's run alone and is off again before flushCommands
        // empties the queue.
        GlQueueStamps::setDrawing(true);
        engine_->execute();
        GlQueueStamps::setDrawing(false);
    }
    flushCommands();  // without a context there is nothing to draw into
}

// Opens the state that restoreOldEnvironment closes, so the two calls must be paired.
void GlGfxDevice::setupExecutionEnvironment() {
    engine_->setUpFrame();
}

void GlGfxDevice::restoreOldEnvironment() {
    engine_->restoreFrame();
}

// This and the forwards below take a position in the queue, which must be less than
// command_count_.
void GlGfxDevice::executeSetClippingRegion(unsigned int index) {
    engine_->executeSetClippingRegion(index);
}

void GlGfxDevice::executeLine(unsigned int index) {
    engine_->executeLine(index);
}

void GlGfxDevice::executeBox(unsigned int index) {
    engine_->executeBox(index);
}

void GlGfxDevice::executeSolidBox(unsigned int index) {
    engine_->executeSolidBox(index);
}

void GlGfxDevice::executeBlit(unsigned int index) {
    engine_->executeBlit(index);
}

void GlGfxDevice::executeBlitRanged(unsigned int index) {
    engine_->executeBlitRanged(index);
}

void GlGfxDevice::executePrintAtFont(unsigned int index) {
    engine_->executePrintAtFont(index);
}

// ---- Frame-buffer pixel access ----

namespace {

// With no mode set the size is 0 x 0 and no position passes, which also keeps the pixel methods
// away from GL before a context exists.
bool isOnScreen(int x, int y, int screenWidth, int screenHeight) {
    return x >= 0 && x <= screenWidth - 1 && y >= 0 && y <= screenHeight - 1;
}

}  // namespace

// GL moves the pixel as the bytes red, green, blue, alpha; GL rows count from the bottom.
unsigned int GlGfxDevice::getPixel(int x, int y) {
    if (!isOnScreen(x, y, screen_width_, screen_height_)) {
        return 0;
    }
    unsigned char rgba[4] = {};
    {
        const PixelTransferScope scope;
        // Reads the back buffer, where the current frame is drawn. Commands still waiting in the
        // queue are not in it, as nothing here executes them.
        GL_CHECKED(glReadBuffer(GL_BACK));
        // Row y from the top is row height - y - 1 for GL: on a 480-pixel screen, y = 0 reads row
        // 479.
        GL_CHECKED(glReadPixels(x, screen_height_ - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
    }
    // Packs as alpha, red, green, blue from the top byte down: bytes 11 22 33 FF (hex) return
    // 0xFF112233.
    return static_cast<unsigned int>(rgba[3]) << 24 | static_cast<unsigned int>(rgba[0]) << 16 |
           static_cast<unsigned int>(rgba[1]) << 8 | rgba[2];
}

void GlGfxDevice::putPixel(int x, int y, unsigned int color) {
    if (!isOnScreen(x, y, screen_width_, screen_height_)) {
        return;
    }
    // Handed straight to the engine instead of being recorded as a command.
    engine_->putPixel(x, y, color);
}

// ---- Surface registry ----

GfxSurface* GlGfxDevice::createSurface() {
    GlGfxSurface* surface = createSurfaceNoRegistering();
    if (surface == nullptr) {
        return nullptr;
    }
    // Registered surfaces are deleted by destroyAllSurfaces, so they last until destroySurface,
    // the next mode change or deinitialize.
    surfaces_.push_back(surface);
    logLine("GfxDevice: create surface at ", addressAsInt(surface), "\n");
    return surface;
}

// The caller owns the result, since it is not in surfaces_ and destroyAllSurfaces will not reach
// it. If create fails, the unique_ptr deletes the half-made surface.
GlGfxSurface* GlGfxDevice::createSurfaceNoRegistering() {
    auto surface = std::make_unique<GlGfxSurface>();
    if (!surface->create(0, 0, screen_bit_depth_)) {
        logLine("GfxDevice: couldn't create surface\n");
        return nullptr;
    }
    surface->setSmoothing(engine_->smoothing());
    return surface.release();
}

void GlGfxDevice::destroySurface(GfxSurface* surface) {
    if (surface == nullptr) {
        return;
    }
    // Removes the entry before the delete so destroyAllSurfaces cannot free it again. A surface
    // that was never registered matches nothing and is still deleted.
    std::erase_if(surfaces_, [surface](GlGfxSurface* registered) { return registered == surface; });
    // Taken before the delete, because the log line is written after the object is gone.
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

// Accepts null. The registry entry goes first, so a later destroyAllFonts does not delete the same
// font twice.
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
