/*
 * Drives the one GL device through its life on a real X display: initialising, opening windowed
 * and full-screen modes, failing to open them, shutting down and starting again. The cases compare
 * what the device reports with what can be seen from outside it: protected state read through
 * probes, the window as the X server knows it, the framebuffer and the captured log text. The
 * device is shared by the whole program, so the fixture resets it around each case. Where set-up
 * would log messages of its own, the LogCapture is created after it.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <ravoved/gfx/mivo.h>
#include <ravoved/input/glgfxkeyboard.h>
#include <ravoved/input/glgfxmouse.h>
#include <ravoved/sfx/sfxdevice.h>

#include "devicetesting.h"
#include "logcapture.h"

namespace Mivo {
namespace {

using Testing::DeviceProbe;
using Testing::LogCapture;

// Bound once at start-up. The reference stays good across resets, because deinitialize() clears
// the same object and does not replace it.
GlGfxDevice& device = *GlGfxDevice::getInstance();

using LibraryFront = Testing::DeviceResetTest;
using Device = Testing::DeviceResetTest;

// A pointer to a protected member may be formed only through the subclass, but it then applies to
// any GlGfxKeyboard. The real instance can therefore be read although it is not a KeyboardProbe.
struct KeyboardProbe : GlGfxKeyboard {
    static bool threadRunning() {
        return (GlGfxKeyboard::getInstance()->*(&KeyboardProbe::state_)).load() == Thread::running;
    }
};

// Asks the X server over a connection of its own, so the answer is the title the window really has
// and not one the device remembers. The result is empty when the display cannot be opened or the
// window has no name. Xlib allocates the name, so it is copied and then released with XFree.
std::string windowTitle(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    char* name = nullptr;
    std::string title;
    if (display != nullptr && XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    return title;
}

// What a window manager sends when the user presses the close button.
void requestClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    // A fatal assertion leaves only this function. The calling test goes on and fails later, when
    // the close flag never appears.
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the X library read the data as longs: the first names the protocol, the
    // second carries the time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is GLFW's connection in this same process.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

TEST_F(LibraryFront, HandsOutTheSameDevicesWhateverTheDriver) {
    GfxDevice* gfx = getGfxDevice();
    Keyboard* keyboard = getKeyboard();
    Mouse* mouse = getMouse();
    EXPECT_EQ(gfx, GlGfxDevice::getInstance());
    EXPECT_EQ(keyboard, GlGfxKeyboard::getInstance());
    EXPECT_EQ(mouse, GlGfxMouse::getInstance());
    EXPECT_EQ(getSfxDevice(), SfxDevice::getInstance());
    setDriver(static_cast<MIVO_DRIVER>(3));
    EXPECT_EQ(getGfxDevice(), gfx);
    EXPECT_EQ(getKeyboard(), keyboard);
    EXPECT_EQ(getMouse(), mouse);
    EXPECT_EQ(getSfxDevice(), SfxDevice::getInstance());
    setDriver(MIVO_DRIVER_OPENGL);
    EXPECT_EQ(getGfxDevice(), gfx);
}

TEST_F(LibraryFront, SelectingTheCurrentDriverDoesNotInitialise) {
    // The fixture has already selected OpenGL, so this call changes nothing. Only a switch from
    // another driver initialises the device, as the next case shows.
    setDriver(MIVO_DRIVER_OPENGL);
    EXPECT_FALSE(DeviceProbe::initialized());
}

TEST_F(LibraryFront, SwitchingBackToOpenGlInitialises) {
    setDriver(static_cast<MIVO_DRIVER>(1));
    EXPECT_FALSE(DeviceProbe::initialized());
    // This side effect is why resetDevice() selects the driver first and deinitialises afterwards;
    // in the other order a case that left another driver selected would hand on an initialised
    // device.
    setDriver(MIVO_DRIVER_OPENGL);
    EXPECT_TRUE(DeviceProbe::initialized());
}

TEST_F(Device, FirstScreenModeInitialisesAndOpensATitledBlackWindow) {
    LogCapture log;
    EXPECT_EQ(device.getScreenModeWidth(), 0);
    ASSERT_TRUE(device.setScreenMode(640, 480, 24, false));
    EXPECT_TRUE(DeviceProbe::initialized());
    ASSERT_NE(device.getWindow(), nullptr);
    EXPECT_EQ(device.getScreenModeWidth(), 640);
    EXPECT_EQ(device.getScreenModeHeight(), 480);
    EXPECT_EQ(device.getScreenModeBitDepth(), 24);
    // Starting from -1 shows that all four values are really written. Both corners of the region
    // are inside it, so 640 by 480 gives 639 and 479.
    int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    device.getClippingRegion(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({0, 0, 639, 479}));
    EXPECT_FALSE(device.isVSynchEnabled());
    EXPECT_FALSE(device.wasWindowCloseButtonPressed());
    EXPECT_EQ(device.getTintingColor(), 0xFFFFFFu);
    EXPECT_EQ(windowTitle(Testing::windowId()), "mivo - gl mode");
    EXPECT_TRUE(Testing::Frame().pixelsOtherThan(0x000000).empty());
    EXPECT_EQ(log.messages(),
              std::vector<std::string>({"GfxDevice: set ScreenMode ( 640, 480, 24 ) windowed\n"}));
    EXPECT_TRUE(KeyboardProbe::threadRunning());
}

TEST_F(Device, InitializeTwiceIsInitializeOnce) {
    ASSERT_TRUE(device.initialize());
    EXPECT_TRUE(device.initialize());
    // Calls are not counted: one deinitialize() undoes both calls to initialize().
    device.deinitialize();
    EXPECT_FALSE(DeviceProbe::initialized());
    EXPECT_TRUE(device.initialize());
}

TEST_F(Device, ASecondScreenModeClosesTheWindowAndOpensANewOne) {
    LogCapture log;
    ASSERT_TRUE(device.setScreenMode(640, 480, 24, false));
    // Tint, clipping and vertical sync are moved off their defaults, or the checks after the
    // second mode would pass even if nothing were put back.
    device.setTintingColor(0x00FF00);
    device.setClippingRegion(10, 10, 20, 20);
    device.enableVSynch();
    const unsigned long first = Testing::windowId();
    ASSERT_TRUE(device.setScreenMode(320, 200, 16, false));
    EXPECT_NE(Testing::windowId(), first);
    EXPECT_EQ(device.getScreenModeWidth(), 320);
    EXPECT_EQ(device.getScreenModeHeight(), 200);
    EXPECT_EQ(device.getScreenModeBitDepth(), 16);
    int x1, y1, x2, y2;
    device.getClippingRegion(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({0, 0, 319, 199}));
    EXPECT_FALSE(device.isVSynchEnabled());
    EXPECT_EQ(device.getTintingColor(), 0xFFFFFFu);
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>({"GfxDevice: set ScreenMode ( 640, 480, 24 ) windowed\n",
                                        "GfxDevice: set ScreenMode ( 320, 200, 16 ) windowed\n"}));
    EXPECT_TRUE(KeyboardProbe::threadRunning());
}

TEST_F(Device, AFullScreenModeOpensOnTheDisplay) {
    // GLFW answers questions about monitors only once it is initialised, so this comes before the
    // desktop mode is read.
    ASSERT_TRUE(device.initialize());
    const GLFWvidmode* desktop = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(desktop, nullptr);
    LogCapture log;
    ASSERT_TRUE(device.setScreenMode(desktop->width, desktop->height, 16, true));
    EXPECT_EQ(glfwGetWindowMonitor(device.getWindow()), glfwGetPrimaryMonitor());
    EXPECT_EQ(
        log.messages(),
        std::vector<std::string>({"GfxDevice: set ScreenMode ( " + std::to_string(desktop->width) +
                                  ", " + std::to_string(desktop->height) + ", 16 ) fullscreen\n"}));
    EXPECT_EQ(device.getScreenModeBitDepth(), 16);
}

// Colour bits a full-screen mode asks for: the display may give more colour bits, never fewer,
// and alpha bits exactly when asked (it offers both).
TEST_F(Device, FullScreenModesHaveTheDisplaySizeAndTheAskedColourBits) {
    struct Case {
        int bitDepth;
        GLint red, green, blue, alpha;
    };
    const Case cases[] = {{16, 5, 6, 5, 0}, {24, 8, 8, 8, 0}, {32, 8, 8, 8, 8}};
    ASSERT_TRUE(device.initialize());
    const GLFWvidmode* desktop = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(desktop, nullptr);
    // The mode structure belongs to GLFW, so the size is copied out before the loop starts opening
    // and closing full-screen windows.
    const int width = desktop->width;
    const int height = desktop->height;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitDepth);
        ASSERT_TRUE(device.setScreenMode(width, height, c.bitDepth, true));
        Testing::keepGraphicsDriverLoaded();
        int framebufferWidth = 0;
        int framebufferHeight = 0;
        glfwGetFramebufferSize(device.getWindow(), &framebufferWidth, &framebufferHeight);
        EXPECT_EQ(framebufferWidth, width);
        EXPECT_EQ(framebufferHeight, height);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4),
                  std::vector<GLint>({0, 0, width, height}));
        EXPECT_EQ(device.getScreenModeWidth(), width);
        EXPECT_EQ(device.getScreenModeHeight(), height);
        EXPECT_EQ(device.getScreenModeBitDepth(), c.bitDepth);
        GLint bits[4] = {};
        glGetIntegerv(GL_RED_BITS, &bits[0]);
        glGetIntegerv(GL_GREEN_BITS, &bits[1]);
        glGetIntegerv(GL_BLUE_BITS, &bits[2]);
        glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
        EXPECT_GE(bits[0], c.red);
        EXPECT_GE(bits[1], c.green);
        EXPECT_GE(bits[2], c.blue);
        EXPECT_EQ(bits[3], c.alpha);  // the display offers both
        // Drawing lands where asked, counted from the top-left of the display.
        device.solidBox(width - 3, height - 2, width - 1, height - 1, 0xFFFFFF, 1.0f);
        device.flushCommandBuffer();
        const Testing::Frame frame;
        // The box covers the last three columns. On a display 1920 wide those are 1917 to 1919, so
        // the first check reads its corner and the second, at 1916, the column just left of it.
        EXPECT_EQ(frame.at(width - 1, height - 1), 0xFFFFFFu);
        EXPECT_EQ(frame.at(width - 4, height - 1), 0x000000u);
    }
}

TEST_F(Device, AnInvalidBitDepthClosesTheWindowAndFailsSilently) {
    ASSERT_TRUE(device.setScreenMode(640, 480, 32, false));
    LogCapture log;
    // The first round closes the open window; the later ones start without a window and must fail
    // in the same way.
    for (int bitDepth : {8, 0, 15, 33}) {
        EXPECT_FALSE(device.setScreenMode(640, 480, bitDepth, false)) << bitDepth;
        EXPECT_EQ(device.getWindow(), nullptr);
    }
    EXPECT_TRUE(log.messages().empty());
    EXPECT_FALSE(KeyboardProbe::threadRunning());
    EXPECT_TRUE(DeviceProbe::initialized());
    // Without a window these calls must simply return. There is no result to compare, so the case
    // passes by getting through them and then opening a mode again.
    device.line(0, 0, 5, 5, 0xFFFFFF, 1.0f);
    device.swapBuffers();
    device.clear(0xFFFFFF);
    EXPECT_TRUE(device.setScreenMode(640, 480, 32, false));
}

TEST_F(Device, AWindowThatCannotOpenIsLoggedAndKeepsTheOldSize) {
    ASSERT_TRUE(device.setScreenMode(640, 480, 24, false));
    LogCapture log;
    EXPECT_FALSE(device.setScreenMode(0, 480, 24, false));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>({"GfxDevice: couldn't set ScreenMode ( 0, 480, 24 )\n"}));
    // The size getters still give the last mode that opened, so they do not tell whether there is
    // a window; getWindow() does.
    EXPECT_EQ(device.getScreenModeWidth(), 640);
    EXPECT_EQ(device.getWindow(), nullptr);
    EXPECT_FALSE(KeyboardProbe::threadRunning());
}

// Takes the display away for one case and gives it back.
class WithoutDisplay {
public:
    WithoutDisplay() {
        if (const char* display = std::getenv("DISPLAY")) {
            // The text is copied because the pointer from getenv may no longer be valid once the
            // variable is removed.
            display_ = display;
            had_display_ = true;
        }
        unsetenv("DISPLAY");
    }
    ~WithoutDisplay() {
        if (had_display_) {
            setenv("DISPLAY", display_.c_str(), 1);
        }
    }
    // A copy would restore the variable a second time, possibly while another object still needs
    // it gone.
    WithoutDisplay(const WithoutDisplay&) = delete;
    WithoutDisplay& operator=(const WithoutDisplay&) = delete;

private:
    std::string display_;
    // Tells a variable that was never set from one set to an empty string; the first must stay
    // unset afterwards.
    bool had_display_ = false;
};

TEST_F(Device, WithoutADisplayNothingOpens) {
    // Lives until the end of the test body, so DISPLAY is back before TearDown() resets the
    // device.
    const WithoutDisplay noDisplay;
    LogCapture log;
    EXPECT_FALSE(device.initialize());
    EXPECT_FALSE(DeviceProbe::initialized());
    EXPECT_FALSE(device.setScreenMode(640, 480, 24, false));
    // One message for two failures: initialize() fails without logging, and only setScreenMode()
    // reports.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>({"GfxDevice: couldn't set ScreenMode ( 640, 480, 24 )\n"}));
    EXPECT_TRUE(device.getScreenModes().empty());
    device.line(0, 0, 1, 1, 0, 1.0f);
    device.swapBuffers();
}

TEST_F(Device, DeinitializeReturnsToTheStateBeforeInitialize) {
    ASSERT_TRUE(device.setScreenMode(640, 480, 24, false));
    Testing::keepGraphicsDriverLoaded();
    device.setTintingColor(0x123456);
    device.line(0, 0, 1, 1, 0, 1.0f);
    device.deinitialize();
    EXPECT_FALSE(DeviceProbe::initialized());
    EXPECT_EQ(device.getWindow(), nullptr);
    EXPECT_EQ(device.getScreenModeWidth(), 0);
    EXPECT_EQ(device.getScreenModeHeight(), 0);
    EXPECT_EQ(device.getScreenModeBitDepth(), 0);
    EXPECT_EQ(device.getTintingColor(), 0xFFFFFFu);
    EXPECT_EQ(DeviceProbe::commandCount(), 0u);
    int x1, y1, x2, y2;
    device.getClippingRegion(x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({0, 0, 0, 0}));
    // The keyboard thread is running after a shutdown, whereas the failed screen modes above leave
    // it stopped.
    EXPECT_TRUE(KeyboardProbe::threadRunning());
    EXPECT_TRUE(device.setScreenMode(320, 240, 24, false));
}

TEST_F(Device, TheCloseButtonSetsTheFlagFromTheNextSwapAndKeepsTheWindow) {
    ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
    requestClose(Testing::windowId());
    // The flag cannot be set yet, because the device takes in window events when it swaps buffers.
    EXPECT_FALSE(device.wasWindowCloseButtonPressed());
    // The event arrives through the X server at a time the test cannot know, so it swaps and waits
    // in turn. 200 rounds of 5 ms allow at least a second before giving up.
    for (int frame = 0; frame < 200 && !device.wasWindowCloseButtonPressed(); ++frame) {
        device.swapBuffers();
        Thread::sleep(5);
    }
    EXPECT_TRUE(device.wasWindowCloseButtonPressed());
    ASSERT_NE(device.getWindow(), nullptr);
    // GLFW's own close mark is cleared again while the device's flag stays set through later
    // swaps, until a new screen mode resets it.
    EXPECT_FALSE(glfwWindowShouldClose(device.getWindow()));
    device.swapBuffers();
    EXPECT_TRUE(device.wasWindowCloseButtonPressed());
    EXPECT_TRUE(device.setScreenMode(320, 240, 24, false));
    EXPECT_FALSE(device.wasWindowCloseButtonPressed());
}

TEST_F(Device, ScreenModesAreAskedOnceAndComparedByColourBits) {
    ASSERT_TRUE(device.initialize());
    std::vector<ScreenModeInfo*>& modes = device.getScreenModes();
    ASSERT_FALSE(modes.empty());
    // A copy of the pointers, so that the second call is checked for returning the same entries as
    // well as the same vector.
    const std::vector<ScreenModeInfo*> first = modes;
    EXPECT_EQ(&device.getScreenModes(), &modes);
    EXPECT_EQ(device.getScreenModes(), first);
    ScreenModeInfo* mode = modes.front();
    EXPECT_TRUE(
        device.isScreenModeAvailable(mode->getWidth(), mode->getHeight(), mode->getBitDepth()));
    // Availability is a match against the listed depth and not against the depths setScreenMode()
    // accepts: 32 can be opened, yet is not found here.
    EXPECT_FALSE(device.isScreenModeAvailable(mode->getWidth(), mode->getHeight(), 32));
    EXPECT_FALSE(
        device.isScreenModeAvailable(mode->getWidth() + 1, mode->getHeight(), mode->getBitDepth()));
}

TEST_F(Device, AnswersWhichCapabilitiesAndBlitModesItOffers) {
    for (int capability = 0; capability <= 20; ++capability) {
        // The refusals are checked as well as the offers: of the 21 values, 4 and 7 to 16 are
        // offered and the other ten are not. Supporting another capability means changing this
        // line too.
        const bool offered = capability == 4 || (capability >= 7 && capability <= 16);
        EXPECT_EQ(device.isMethodImplemented(static_cast<MIVO_GFX_CAPS>(capability)), offered)
            << capability;
    }
    for (int mode = 0; mode <= 3; ++mode) {
        EXPECT_EQ(
            device.isBlitterImplemented(static_cast<MIVO_BLIT_MODE>(mode), MIVO_BLIT_METHOD_SCALED),
            mode <= 1)
            << mode;
    }
}

TEST_F(Device, VerticalSyncIsSwitchedOnAndOff) {
    ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
    device.enableVSynch();
    EXPECT_TRUE(device.isVSynchEnabled());
    device.disableVSynch();
    EXPECT_FALSE(device.isVSynchEnabled());
}

TEST_F(Device, HidingTheCursorHoldsTheMouse) {
    ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
    device.hideMouseCursor();
    // The disabled mode also keeps the pointer tied to the window, which GLFW's merely hidden mode
    // does not.
    EXPECT_EQ(glfwGetInputMode(device.getWindow(), GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    device.showMouseCursor();
    EXPECT_EQ(glfwGetInputMode(device.getWindow(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    device.setWindowTitle("another title");
    EXPECT_EQ(windowTitle(Testing::windowId()), "another title");
}

TEST_F(Device, WindowAndKeyboardThreadSurviveRepeatedScreenModeChanges) {
    for (int round = 0; round < 6; ++round) {
        // Widths run from 200 to 400 in steps of 40 while the depth alternates between 24 and 32,
        // so each round differs from the one before in both.
        const int width = 200 + 40 * round;
        ASSERT_TRUE(device.setScreenMode(width, 150, round % 2 == 0 ? 24 : 32, false));
        Testing::keepGraphicsDriverLoaded();
        // Hands the keyboard a character while its thread runs, so the next mode change happens
        // with input already delivered.
        GlGfxKeyboard::charCallback('a' + round, GlGfxKeyboard::pressed);
        device.solidBox(0, 0, width - 1, 149, 0xFFFFFF, 1.0f);
        device.swapBuffers();
        // After a swap the contents of the back buffer are undefined, so a new box is drawn and
        // only flushed before the frame is read.
        device.solidBox(0, 0, 9, 9, 0x00FF00, 1.0f);
        device.flushCommandBuffer();
        EXPECT_EQ(Testing::Frame().at(5, 5), 0x00FF00u);
        EXPECT_TRUE(KeyboardProbe::threadRunning());
    }
    device.deinitialize();
}

}  // namespace
}  // namespace Mivo
