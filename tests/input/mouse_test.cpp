/*
 * Checks the mouse class without a window: what its getters report, how they depend on getState(),
 * and how button taps are remembered. A scripted subclass replaces getState() to show that the
 * getters of the base class take their values from it. The tap cases feed the static button
 * callback and read the result with wasButtonTapped(), which forgets a tap once it has reported
 * it. They share one instance, so their fixture clears the taps around each case.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <ravoved/input/glgfxmouse.h>

namespace Mivo {
namespace {

TEST(MouseWithoutWindow, ReportsNothingAndLeavesThePositionUnwritten) {
    GlGfxMouse& mouse = *GlGfxMouse::getInstance();
    EXPECT_EQ(mouse.getX(), 0);
    EXPECT_EQ(mouse.getY(), 0);
    EXPECT_EQ(mouse.getZ(), 0);
    EXPECT_EQ(mouse.getButtons(), 0);
    EXPECT_FALSE(mouse.isLeftButtonPressed());
    // Distinct nonzero values make an untouched output visible: x and y have to keep theirs, while
    // z and the buttons are overwritten with 0.
    int x = 7, y = 8, z = 9, buttons = 10;
    mouse.getState(&x, &y, &z, &buttons);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(buttons, 0);
    mouse.getState(nullptr, nullptr, nullptr, nullptr);
    mouse.setPosition(10, 10);
}

// Every getter asks getState() through the virtual table.
class ScriptedMouse : public GlGfxMouse {
public:
    // Fills only the outputs it is given, so a getter may pass null for the values it does not
    // need.
    void getState(int* x, int* y, int* z, int* buttons) override {
        if (x != nullptr) {
            *x = 11;
        }
        if (y != nullptr) {
            *y = 22;
        }
        if (z != nullptr) {
            *z = -3;
        }
        if (buttons != nullptr) {
            *buttons = leftButton | middleButton;
        }
    }
};

TEST(Mouse, EveryGetterGoesThroughGetState) {
    ScriptedMouse mouse;
    Mouse& base = mouse;
    EXPECT_EQ(base.getX(), 11);
    EXPECT_EQ(base.getY(), 22);
    EXPECT_EQ(base.getZ(), -3);
    // Left and middle combined as bits, with the right button's bit clear.
    EXPECT_EQ(base.getButtons(), 5);
    EXPECT_TRUE(base.isLeftButtonPressed());
    EXPECT_FALSE(base.isRightButtonPressed());
    EXPECT_TRUE(base.isMiddleButtonPressed());
}

// Starts each case with no button tap remembered and leaves none.
class MouseTaps : public ::testing::Test {
protected:
    void SetUp() override { forgetTaps(); }
    void TearDown() override { forgetTaps(); }

    static void forgetTaps() {
        for (int button : {Mouse::leftButton, Mouse::rightButton, Mouse::middleButton}) {
            mouse().wasButtonTapped(button);
        }
    }

    static GlGfxMouse& mouse() { return *GlGfxMouse::getInstance(); }
};

TEST_F(MouseTaps, AButtonThatWentDownIsReportedOnceUntilItGoesDownAgain) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> events;  // GLFW button, action
        int asked;
        bool tapped;
    };
    constexpr int down = GlGfxMouse::pressed;
    constexpr int up = GlGfxMouse::released;
    // Events use GLFW button numbers, while the question uses a button bit: button 3 would be bit
    // 8, yet no tap is reported for it. A question with two bits is answered with false even if
    // both buttons went down.
    const std::vector<Case> cases = {
        {"a click of the left button", {{0, down}, {0, up}}, Mouse::leftButton, true},
        {"the right button held", {{1, down}}, Mouse::rightButton, true},
        {"two clicks of the middle button",
         {{2, down}, {2, up}, {2, down}, {2, up}},
         Mouse::middleButton,
         true},
        {"another button", {{1, down}, {1, up}}, Mouse::leftButton, false},
        {"a release alone", {{0, up}}, Mouse::leftButton, false},
        {"a side button", {{3, down}, {3, up}}, 8, false},
        {"two buttons asked together",
         {{0, down}, {1, down}},
         Mouse::leftButton | Mouse::rightButton,
         false},
        {"not a button", {{-1, down}}, 0, false},
    };
    for (const Case& c : cases) {
        for (const auto& [button, action] : c.events) {
            GlGfxMouse::buttonCallback(button, action);
        }
        EXPECT_EQ(mouse().wasButtonTapped(c.asked), c.tapped) << c.what;
        EXPECT_FALSE(mouse().wasButtonTapped(c.asked)) << c.what << ": asked again";
        // The case that presses a different button leaves that button's tap unasked, so it has to
        // be cleared here.
        forgetTaps();
    }
    GlGfxMouse::buttonCallback(0, down);
    EXPECT_TRUE(mouse().wasButtonTapped(Mouse::leftButton));
    // No release comes in between: a second press callback alone is enough to count as a new tap.
    GlGfxMouse::buttonCallback(0, down);
    EXPECT_TRUE(mouse().wasButtonTapped(Mouse::leftButton)) << "a press after the ask";
}

}  // namespace
}  // namespace Mivo
