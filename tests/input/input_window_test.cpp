/*
 * Sends real X key, button and pointer events with xdotool to a window opened by the graphics
 * device, and checks what the keyboard and mouse objects report of them. Window events are taken
 * in while frames are presented, so a case sends input, presents frames until a condition holds or
 * a time has passed, and then looks at the pressed state, the taps or the queue of typed keys. The
 * three devices are shared by all cases, so the fixture opens and focuses a window before each one
 * and closes it and restarts the keyboard afterwards. A derived fixture does the same on a German
 * layout, which has to be in place before the window opens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <ravoved/foundation/thread.h>
#include <ravoved/foundation/timer.h>
#include <ravoved/gfx/glgfxdevice.h>
#include <ravoved/input/glgfxkeyboard.h>
#include <ravoved/input/glgfxmouse.h>

#include "../gfx/devicetesting.h"

namespace Mivo {
namespace {

using Testing::xdotool;

// These references are bound once for the whole program, so whatever a case leaves in the devices
// is still there for the next one; TearDown exists for that reason.
GlGfxDevice& device = *GlGfxDevice::getInstance();
GlGfxKeyboard& keyboard = *GlGfxKeyboard::getInstance();
GlGfxMouse& mouse = *GlGfxMouse::getInstance();

constexpr double event_timeout = 5.0;  // seconds for an X event to reach the window

// Input typed into the device's own window, which has the focus.
class WindowInput : public ::testing::Test {
protected:
    // The order matters: the window id exists only once the screen mode is set, and the focus
    // needs the id. A failed ASSERT here skips the case's body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
        Testing::keepGraphicsDriverLoaded();  // its leaks at each shutdown keep their name
        window_ = std::to_string(Testing::windowId());
        ASSERT_TRUE(xdotool("windowfocus --sync " + window_));
        // Events caused by opening and focusing the window get a tenth of a second to arrive, and
        // keys among them are then thrown away, so that a case starts with an empty queue.
        presentFramesFor(0.1);
        drain();
    }

    // Back to the devices' reset state: nothing held, typed or tapped, no window.
    void TearDown() override {
        // A failed ASSERT can end a case while a key or button is still down, and the X server
        // would keep it down for the next window. The releases are sent while this window is open,
        // so that the frames below can take them in.
        xdotool("keyup shift a b z space Escape adiaeresis mouseup 1 mouseup 2 mouseup 3");
        presentFramesFor(0.05);
        drain();
        device.deinitialize();
        keyboard.stop();
        keyboard.start();
        drain();
    }

    // Presents frames, which processes window events, until the condition holds.
    static bool presentFramesUntil(const std::function<bool()>& condition) {
        // The condition is asked once after each swap, so at least one frame is presented even if
        // it already holds. It may therefore have side effects, as in typedKeys. After
        // event_timeout seconds without success the result is false.
        const double start = Timer::getSecondsSinceStart();
        while (Timer::getSecondsSinceStart() - start < event_timeout) {
            device.swapBuffers();
            if (condition()) {
                return true;
            }
            Thread::sleep(2);
        }
        return false;
    }

    // For waits with no condition to watch, such as leaving time for events that are expected not
    // to come.
    static void presentFramesFor(double seconds) {
        const double start = Timer::getSecondsSinceStart();
        while (Timer::getSecondsSinceStart() - start < seconds) {
            device.swapBuffers();
            Thread::sleep(2);
        }
    }

    // Keys typed so far, waiting for the first one and then a little for any that follow.
    static std::vector<int> typedKeys() {
        std::vector<int> keys;
        // The condition itself takes a key from the queue and stores it, so the wait ends with
        // that first key already in the list. If nothing is typed, the wait runs into the timeout
        // and the list stays empty.
        presentFramesUntil([&] {
            const int key = keyboard.getKey();
            if (key != MIVO_KEY_NONE) {
                keys.push_back(key);
            }
            return !keys.empty();
        });
        presentFramesFor(0.1);
        for (int key = keyboard.getKey(); key != MIVO_KEY_NONE; key = keyboard.getKey()) {
            keys.push_back(key);
        }
        return keys;
    }

    // A key held for a few repeat passes, as a person types it.
    static bool tap(const std::string& key) {
        // The key is held for about 50 ms, too short for the repeat to start, so one tap types one
        // key. The release has been sent but perhaps not read on return; the caller has to present
        // frames before it checks that the key is up.
        if (!xdotool("keydown " + key)) {
            return false;
        }
        presentFramesFor(0.05);
        return xdotool("keyup " + key);
    }

    // Empties the queue without presenting a frame, so events still waiting in the window system
    // are not affected. Callers present frames first if they want those gone too.
    static void drain() {
        while (keyboard.getKey() != MIVO_KEY_NONE) {
        }
    }

    std::string window_;
};

TEST_F(WindowInput, ALetterIsTypedOnce) {
    ASSERT_TRUE(tap("a"));
    // typedKeys goes first because the frames it presents also bring in the release, which the
    // next check relies on.
    EXPECT_EQ(typedKeys(), std::vector<int>({'a'}));
    EXPECT_FALSE(keyboard.isKeyPressed('a'));
}

TEST_F(WindowInput, KeysTappedWithinOneFrameAreEachTypedOnce) {
    // xdotool has sent every press and release before the next frame reads them together.
    ASSERT_TRUE(xdotool("key a b space Escape a"));
    // The second 'a' shows that a key pressed again within the same frame is kept as a press of
    // its own, and in its place in the order.
    EXPECT_EQ(typedKeys(), std::vector<int>({'a', 'b', ' ', MIVO_KEY_ESCAPE, 'a'}));
}

TEST_F(WindowInput, KeypadKeysAreNamedByTheirTokens) {
    ASSERT_TRUE(xdotool("keydown KP_4"));
    EXPECT_TRUE(presentFramesUntil([] { return keyboard.isKeyPressed(GLFW_KEY_KP_4); }));
    // The keypad key has a name of its own: holding it does not count as holding the '4' of the
    // main keys.
    EXPECT_FALSE(keyboard.isKeyPressed('4'));
    EXPECT_TRUE(keyboard.wasKeyTapped(GLFW_KEY_KP_4));
    ASSERT_TRUE(xdotool("keyup KP_4"));
    EXPECT_TRUE(presentFramesUntil([] { return !keyboard.isKeyPressed(GLFW_KEY_KP_4); }));
}

TEST_F(WindowInput, EscapeIsASpecialKey) {
    ASSERT_TRUE(tap("Escape"));
    EXPECT_EQ(typedKeys(), std::vector<int>({MIVO_KEY_ESCAPE}));
}

TEST_F(WindowInput, ShiftAndALetterGiveShiftThenTheCapital) {
    ASSERT_TRUE(xdotool("keydown shift"));
    ASSERT_TRUE(presentFramesUntil([] { return keyboard.isKeyPressed(MIVO_KEY_LSHIFT); }));
    presentFramesFor(0.05);
    ASSERT_TRUE(tap("a"));
    // Shift stays down until the letter's frames have been read, so that the letter is taken in
    // with Shift still held.
    presentFramesFor(0.1);
    ASSERT_TRUE(xdotool("keyup shift"));
    EXPECT_EQ(typedKeys(), std::vector<int>({MIVO_KEY_LSHIFT, 'A'}));
}

TEST_F(WindowInput, AHeldKeyIsPressedAndRepeatsUntilReleased) {
    ASSERT_TRUE(xdotool("keydown a"));
    ASSERT_TRUE(presentFramesUntil([] { return keyboard.isKeyPressed('a'); }));
    // The pressed state goes by key and not by character, so both cases of the letter name the
    // same held key.
    EXPECT_TRUE(keyboard.isKeyPressed('A'));
    // One second is longer than the repeat delay, so the queue collects the first press and then
    // the repeats.
    presentFramesFor(1.0);
    ASSERT_TRUE(xdotool("keyup a"));
    ASSERT_TRUE(presentFramesUntil([] { return !keyboard.isKeyPressed('a'); }));
    std::vector<int> keys;
    for (int key = keyboard.getKey(); key != MIVO_KEY_NONE; key = keyboard.getKey()) {
        keys.push_back(key);
    }
    EXPECT_GE(keys.size(), 3u);
    // The number of repeats depends on timing, so the list is compared with one of its own length
    // filled with 'a': any other value among them fails.
    EXPECT_EQ(keys, std::vector<int>(keys.size(), 'a'));
    // A last repeat may still be on its way when the key goes up. It is drained first, and then
    // 0.2 seconds of further frames must type nothing.
    presentFramesFor(0.1);
    drain();
    presentFramesFor(0.2);
    EXPECT_EQ(keyboard.getKey(), MIVO_KEY_NONE);
}

TEST_F(WindowInput, TwoOverlappingKeysAreBothPressedAndTheLaterOneRepeats) {
    ASSERT_TRUE(xdotool("keydown a"));
    ASSERT_TRUE(presentFramesUntil([] { return keyboard.isKeyPressed('a'); }));
    presentFramesFor(0.05);
    ASSERT_TRUE(xdotool("keydown b"));
    ASSERT_TRUE(presentFramesUntil([] { return keyboard.isKeyPressed('b'); }));
    EXPECT_TRUE(keyboard.isKeyPressed('a'));
    // Releasing the first key must leave the second one pressed and repeating.
    ASSERT_TRUE(xdotool("keyup a"));
    ASSERT_TRUE(presentFramesUntil([] { return !keyboard.isKeyPressed('a'); }));
    EXPECT_TRUE(keyboard.isKeyPressed('b'));
    presentFramesFor(0.8);
    ASSERT_TRUE(xdotool("keyup b"));
    ASSERT_TRUE(presentFramesUntil([] { return !keyboard.isKeyPressed('b'); }));
    std::vector<int> keys;
    for (int key = keyboard.getKey(); key != MIVO_KEY_NONE; key = keyboard.getKey()) {
        keys.push_back(key);
    }
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0], 'a');
    // The first key is held alone too briefly to repeat, and the later one takes over the repeat.
    // Five typed keys, for example, must read a, b, b, b, b.
    EXPECT_EQ(std::vector<int>(keys.begin() + 1, keys.end()),
              std::vector<int>(keys.size() - 1, 'b'));
}

TEST_F(WindowInput, SpaceArrivesAsTheCharacter) {
    ASSERT_TRUE(tap("space"));
    std::vector<int> keys = typedKeys();
    // back() and pop_back() must not be called on an empty list.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), ' ');
    keys.pop_back();
    // Two results are accepted: the character alone, or MIVO_KEY_SPACE followed by the character.
    // Whatever precedes the character is checked after it has been taken off.
    EXPECT_TRUE(keys.empty() || keys == std::vector<int>({MIVO_KEY_SPACE}));
}

TEST_F(WindowInput, TheMouseFollowsThePointerAndItsButtons) {
    ASSERT_TRUE(xdotool("mousemove --window " + window_ + " 30 40"));
    EXPECT_TRUE(presentFramesUntil([] { return mouse.getX() == 30 && mouse.getY() == 40; }))
        << mouse.getX() << "," << mouse.getY();

    // The other direction: a position set by the program must be the one reported afterwards.
    mouse.setPosition(100, 50);
    EXPECT_TRUE(presentFramesUntil([] { return mouse.getX() == 100 && mouse.getY() == 50; }));

    struct Case {
        int xButton;
        int mask;
    };
    // X numbers the middle button 2 and the right one 3. The mask is compared as a whole, so each
    // pass has to wait for 0 at its end before the next button goes down.
    for (const Case& c :
         {Case{1, Mouse::leftButton}, Case{3, Mouse::rightButton}, Case{2, Mouse::middleButton}}) {
        ASSERT_TRUE(xdotool("mousedown " + std::to_string(c.xButton)));
        EXPECT_TRUE(presentFramesUntil([&] { return mouse.getButtons() == c.mask; }))
            << c.xButton << ": " << mouse.getButtons();
        EXPECT_EQ(mouse.isLeftButtonPressed(), c.mask == Mouse::leftButton);
        EXPECT_EQ(mouse.isRightButtonPressed(), c.mask == Mouse::rightButton);
        EXPECT_EQ(mouse.isMiddleButtonPressed(), c.mask == Mouse::middleButton);
        ASSERT_TRUE(xdotool("mouseup " + std::to_string(c.xButton)));
        EXPECT_TRUE(presentFramesUntil([] { return mouse.getButtons() == 0; }));
    }
}

TEST_F(WindowInput, SideButtonsAreNotInTheMask) {
    ASSERT_TRUE(xdotool("mousemove --window " + window_ + " 10 10"));
    // Button 8 goes down first. Once the left button shows in the mask, the side button's press
    // has been read too, so its absence is not a matter of timing.
    ASSERT_TRUE(xdotool("mousedown 8 mousedown 1"));
    ASSERT_TRUE(presentFramesUntil([] { return mouse.getButtons() != 0; }));
    EXPECT_EQ(mouse.getButtons(), Mouse::leftButton);
    ASSERT_TRUE(xdotool("mouseup 1 mouseup 8"));
    EXPECT_TRUE(presentFramesUntil([] { return mouse.getButtons() == 0; }));
}

TEST_F(WindowInput, TheWheelCountsNotchesSinceTheWindowOpened) {
    ASSERT_TRUE(xdotool("mousemove --window " + window_ + " 10 10"));
    EXPECT_EQ(mouse.getZ(), 0);
    ASSERT_TRUE(xdotool("click --repeat 3 4"));
    // X sends wheel notches as clicks of buttons 4 and 5. Three clicks of 4 count up to 3, and one
    // of 5 brings the count down to 2.
    EXPECT_TRUE(presentFramesUntil([] { return mouse.getZ() == 3; })) << mouse.getZ();
    ASSERT_TRUE(xdotool("click 5"));
    EXPECT_TRUE(presentFramesUntil([] { return mouse.getZ() == 2; })) << mouse.getZ();
    // Reading the count does not use it up.
    EXPECT_EQ(mouse.getZ(), 2);
    // Setting the mode again starts the count from 0, although it stood at 2.
    ASSERT_TRUE(device.setScreenMode(320, 240, 24, false));
    EXPECT_EQ(mouse.getZ(), 0);
}

TEST_F(WindowInput, AClickAndAKeyTapWithinOneFrameAreReportedOnce) {
    ASSERT_TRUE(xdotool("mousemove --window " + window_ + " 20 20"));
    // Lets the pointer's move be read before the click.
    presentFramesFor(0.05);
    // Down and up before the next frame reads them: the button and key state never show them.
    ASSERT_TRUE(xdotool("click 3 key x"));
    EXPECT_TRUE(presentFramesUntil([] { return mouse.wasButtonTapped(Mouse::rightButton); }));
    EXPECT_TRUE(keyboard.wasKeyTapped('x'));
    // A tap is reported to the first question and then forgotten, so after more frames both
    // answers are false. The left button was not clicked at all.
    presentFramesFor(0.1);
    EXPECT_FALSE(mouse.wasButtonTapped(Mouse::rightButton));
    EXPECT_FALSE(keyboard.wasKeyTapped('x'));
    EXPECT_FALSE(mouse.wasButtonTapped(Mouse::leftButton));
}

TEST_F(WindowInput, AKeyAndAButtonHeldAreReportedTappedOnce) {
    ASSERT_TRUE(xdotool("mousemove --window " + window_ + " 20 20"));
    ASSERT_TRUE(xdotool("keydown a mousedown 1"));
    ASSERT_TRUE(presentFramesUntil([] { return keyboard.isKeyPressed('a'); }));
    ASSERT_TRUE(presentFramesUntil([] { return mouse.isLeftButtonPressed(); }));
    // Taps ignore the case of the letter too: asking for 'A' uses up the tap that 'a' would report
    // below.
    EXPECT_TRUE(keyboard.wasKeyTapped('A'));
    EXPECT_TRUE(mouse.wasButtonTapped(Mouse::leftButton));
    presentFramesFor(1.0);  // past the repeat delay: repeats are typed keys, not taps
    EXPECT_FALSE(keyboard.wasKeyTapped('a'));
    EXPECT_FALSE(mouse.wasButtonTapped(Mouse::leftButton));
    // The releases must not count as taps either.
    ASSERT_TRUE(xdotool("keyup a mouseup 1"));
    presentFramesFor(0.05);
    EXPECT_FALSE(keyboard.wasKeyTapped('a'));
    EXPECT_FALSE(mouse.wasButtonTapped(Mouse::leftButton));
}

TEST_F(WindowInput, AHiddenCursorReportsRelativeMotionBeyondTheWindow) {
    device.hideMouseCursor();
    presentFramesFor(0.1);
    mouse.setPosition(100, 100);
    ASSERT_TRUE(presentFramesUntil([] { return mouse.getX() == 100 && mouse.getY() == 100; }))
        << mouse.getX() << "," << mouse.getY();
    // The pointer itself is held inside the window: steps shorter than the way to an edge,
    // each read in a frame, which brings the pointer back to the middle.
    constexpr int steps = 4;
    // Starting from (100, 100), the four steps reach x = 500 and y = -100, well outside the 320 by
    // 240 window. The "--" keeps xdotool from taking -50 for an option.
    for (int step = 1; step <= steps; ++step) {
        ASSERT_TRUE(xdotool("mousemove_relative -- 100 -50"));
        EXPECT_TRUE(presentFramesUntil([&] { return mouse.getX() == 100 + 100 * step; }))
            << step << ": " << mouse.getX() << "," << mouse.getY();
        EXPECT_EQ(mouse.getY(), 100 - 50 * step) << step;
    }
    // With the cursor hidden, a set position is not limited to the window either.
    mouse.setPosition(-30, 700);
    EXPECT_TRUE(presentFramesUntil([] { return mouse.getX() == -30 && mouse.getY() == 700; }))
        << mouse.getX() << "," << mouse.getY();
    device.showMouseCursor();
}

// Opens the window on a German layout, where the key of US Y types z and ä has a key of its own;
// the US layout comes back whatever the case's result.
class GermanLayoutInput : public WindowInput {
protected:
    void SetUp() override {
        ASSERT_TRUE(setLayout("de"));
        device.deinitialize();  // the windowing library reads the layout when it starts
        WindowInput::SetUp();
    }

    void TearDown() override {
        // The window is closed while the German layout is still active, so the next case starts
        // the windowing library after the US layout is back.
        WindowInput::TearDown();
        setLayout("us");
    }

    static bool setLayout(const std::string& layout) {
        const std::string command =
            "setxkbmap -display \"$DISPLAY\" " + layout + " >/dev/null 2>&1";
        // The shell expands $DISPLAY. A setxkbmap that fails or is not installed gives a status
        // other than 0, which SetUp turns into a failure.
        return std::system(command.c_str()) == 0;
    }
};

TEST_F(GermanLayoutInput, CharactersNameTheKeysThatTypeThem) {
    struct Case {
        const char* keysym;
        std::vector<int> down;  // key values pressed while it is held, either case
        std::vector<int> up;    // key values of other keys
        int typed;
    };
    // 228 and 196 are the character codes of ä and Ä, and 223 that of ß, which has one value here.
    // For the first four cases, up includes what a US layout has on the same physical key, such as
    // 'y' for z and the apostrophe for ä.
    const std::vector<Case> cases = {
        {"z", {'z', 'Z'}, {'y', 'Y'}, 'z'},
        {"y", {'y', 'Y'}, {'z', 'Z'}, 'y'},
        {"adiaeresis", {228, 196}, {'\'', ';'}, 228},
        {"ssharp", {223}, {'-'}, 223},
        {"q", {'q', 'Q'}, {'a'}, 'q'},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(xdotool(std::string("keydown ") + c.keysym)) << c.keysym;
        // Waits for the press by its first name; the other names are then checked against the same
        // key state.
        EXPECT_TRUE(presentFramesUntil([&] { return keyboard.isKeyPressed(c.down[0]); }))
            << c.keysym;
        for (int key : c.down) {
            EXPECT_TRUE(keyboard.isKeyPressed(key)) << c.keysym << ": " << key;
        }
        for (int key : c.up) {
            EXPECT_FALSE(keyboard.isKeyPressed(key)) << c.keysym << ": " << key;
        }
        // Asks by the last name, which is the capital where there is one: 'Z' for z, 196 for ä.
        EXPECT_TRUE(keyboard.wasKeyTapped(c.down.back())) << c.keysym;
        ASSERT_TRUE(xdotool(std::string("keyup ") + c.keysym)) << c.keysym;
        EXPECT_TRUE(presentFramesUntil([&] { return !keyboard.isKeyPressed(c.down[0]); }))
            << c.keysym;
        // One press types one character, the unshifted one. The call also empties the queue for
        // the next key.
        EXPECT_EQ(typedKeys(), std::vector<int>({c.typed})) << c.keysym;
    }
    // MIVO_KEY_NONE is what an empty queue returns, so it must not read as a held key.
    EXPECT_FALSE(keyboard.isKeyPressed(MIVO_KEY_NONE));
}

}  // namespace
}  // namespace Mivo
