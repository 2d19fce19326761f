#include <gtest/gtest.h>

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
    EXPECT_EQ(base.getButtons(), 5);
    EXPECT_TRUE(base.isLeftButtonPressed());
    EXPECT_FALSE(base.isRightButtonPressed());
    EXPECT_TRUE(base.isMiddleButtonPressed());
}

}  // namespace
}  // namespace Mivo
