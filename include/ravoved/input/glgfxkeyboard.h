#pragma once

#include <deque>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/input/keyboard.h>

struct GLFWwindow;

namespace Mivo {

/// The keyboard of the OpenGL device's window. Key events arrive while the device presents a
/// frame; a background thread started at library load puts the held key into the typed-key
/// buffer, once at once, again repeatDelay seconds after the press and then every
/// repeatInterval seconds, checking every repeatPassMs milliseconds while a key is held and
/// sleeping until the next press while none is. A key released or replaced
/// by another press before the thread saw it goes into the buffer then, so no tap is lost. Key
/// codes of the windowing library are GLFW 3 key tokens; isKeyPressed and wasKeyTapped find
/// the key of a character through the keyboard layout of the window last opened.
class MIVO_API GlGfxKeyboard : public Keyboard, public Thread {
public:
    static constexpr double repeatDelay = 0.7;        ///< seconds from a press to its first repeat
    static constexpr double repeatInterval = 0.03;    ///< seconds between later repeats
    static constexpr unsigned int repeatPassMs = 10;  ///< period of the repeat thread
    static constexpr unsigned int maxRepeatBuffered = 256;  ///< buffer bound when repeating
    static constexpr int released = 0;  ///< action value of a release (GLFW_RELEASE)
    static constexpr int pressed = 1;   ///< action value of a press (GLFW_PRESS)

    GlGfxKeyboard();            ///< starts the repeat thread
    ~GlGfxKeyboard() override;  ///< stops the repeat thread and waits for it

    static constexpr GlGfxKeyboard* getInstance() { return &instance_; }  ///< the one keyboard

    bool isKeyPressed(int key) override;  ///< asks the window; false without one
    int getKey() override;                ///< the oldest typed key; MIVO_KEY_NONE when none
    int run() override;                   ///< the repeat thread
    /// The key went down since the last ask (a tap within one frame too; holding counts once),
    /// and forgets it. Keys are named as for isKeyPressed; a new window starts with none.
    bool wasKeyTapped(int key);

    static int convertKeyToGlfwKey(int key);       ///< key value to GLFW key; a-z to A-Z
    static int convertKeyToMivoKey(int key);       ///< GLFW key to key value; others unchanged
    static bool isGlfwSpecialKey(int key);         ///< the GLFW keys that have a MIVO_KEY code
    static void keyCallback(int key, int action);  ///< a GLFW key went down or up
    static void charCallback(int character, int action);  ///< a character was typed or let go

    static void attachToWindow(GLFWwindow* window);    ///< key and character handlers on
    static void detachFromWindow(GLFWwindow* window);  ///< handlers off

private:
    struct CurrentKey {
        int key;       ///< the held key, MIVO_KEY_NONE when none
        double time;   ///< when it was pressed, later when it was last repeated
        bool pending;  ///< not buffered yet
        double delay;  ///< seconds after time until the next copy
    };

    static void pressOrRelease(int key, int action);
    bool bufferHeldKey();  // false while no key is held
    static void bufferPendingKey();

    double repeat_delay_;
    double repeat_interval_;

    static Mutex buffered_keys_mutex_;  ///< guards current_key_ and buffered_keys_
    static CurrentKey current_key_;
    static std::deque<int> buffered_keys_;  ///< typed keys, oldest first
    static GlGfxKeyboard instance_;
};

}  // namespace Mivo
