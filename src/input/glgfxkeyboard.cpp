#include <ravoved/input/glgfxkeyboard.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include <ravoved/foundation/timer.h>
#include <ravoved/gfx/glgfxdevice.h>

#include "foundation/threadcontrol.h"
#include "input/keylayout.h"
#include "input/tapflags.h"

namespace Mivo {

namespace {

// The repeat thread may buffer the space bar's code between its key and its character, which
// come in one event: the game's thread delivers both before it can read the buffer, so the code
// is still the last one buffered, and the character takes its place.
void replaceBufferedHerald(std::deque<int>& buffered) {
    const auto herald = std::find(buffered.rbegin(), buffered.rend(), int{MIVO_KEY_SPACE});
    if (herald != buffered.rend()) {
        *herald = ' ';
    }
}

// Library key codes and the GLFW 3 keys of the same identity.
constexpr std::array<std::pair<int, int>, 33> special_keys = {{
    {MIVO_KEY_LCTRL, GLFW_KEY_LEFT_CONTROL},
    {MIVO_KEY_RCTRL, GLFW_KEY_RIGHT_CONTROL},
    {MIVO_KEY_LSHIFT, GLFW_KEY_LEFT_SHIFT},
    {MIVO_KEY_RSHIFT, GLFW_KEY_RIGHT_SHIFT},
    {MIVO_KEY_LALT, GLFW_KEY_LEFT_ALT},
    {MIVO_KEY_RALT, GLFW_KEY_RIGHT_ALT},
    {MIVO_KEY_SPACE, GLFW_KEY_SPACE},
    {MIVO_KEY_HOME, GLFW_KEY_HOME},
    {MIVO_KEY_PAGEUP, GLFW_KEY_PAGE_UP},
    {MIVO_KEY_PAGEDOWN, GLFW_KEY_PAGE_DOWN},
    {MIVO_KEY_UP, GLFW_KEY_UP},
    {MIVO_KEY_LEFT, GLFW_KEY_LEFT},
    {MIVO_KEY_RIGHT, GLFW_KEY_RIGHT},
    {MIVO_KEY_DOWN, GLFW_KEY_DOWN},
    {MIVO_KEY_END, GLFW_KEY_END},
    {MIVO_KEY_INSERT, GLFW_KEY_INSERT},
    {MIVO_KEY_DELETE, GLFW_KEY_DELETE},
    {MIVO_KEY_F1, GLFW_KEY_F1},
    {MIVO_KEY_F2, GLFW_KEY_F2},
    {MIVO_KEY_F3, GLFW_KEY_F3},
    {MIVO_KEY_F4, GLFW_KEY_F4},
    {MIVO_KEY_F5, GLFW_KEY_F5},
    {MIVO_KEY_F6, GLFW_KEY_F6},
    {MIVO_KEY_F7, GLFW_KEY_F7},
    {MIVO_KEY_F8, GLFW_KEY_F8},
    {MIVO_KEY_F9, GLFW_KEY_F9},
    {MIVO_KEY_F10, GLFW_KEY_F10},
    {MIVO_KEY_F11, GLFW_KEY_F11},
    {MIVO_KEY_F12, GLFW_KEY_F12},
    {MIVO_KEY_ESCAPE, GLFW_KEY_ESCAPE},
    {MIVO_KEY_BACKSPACE, GLFW_KEY_BACKSPACE},
    {MIVO_KEY_TAB, GLFW_KEY_TAB},
    {MIVO_KEY_ENTER, GLFW_KEY_ENTER},
}};

constexpr int lower_case_offset = 'a' - 'A';

// GLFW 3 reports a character without its release; the character is let go with the key that
// typed it, so the typed character of each scan code is remembered. Only the thread that
// processes window events touches these.
constexpr int scan_code_count = 512;
std::array<int, scan_code_count> character_of_scan_code{};
int last_pressed_scan_code = -1;

// Both are used on the thread that processes window events, as is isKeyPressed.
KeyLayout layout;
TapFlags<GLFW_KEY_LAST + 1> key_taps;

// The key a key value names: a character through the layout, the rest by identity. A character
// the layout does not have names no key, not the key at its US place, which types another.
int glfwKeyOf(int key) {
    if (key <= 0) {
        return GlGfxKeyboard::convertKeyToGlfwKey(key);
    }
    const int laidOut = layout.keyOf(key);
    if (laidOut != KeyLayout::noKey) {
        return laidOut;
    }
    const int byPlace = GlGfxKeyboard::convertKeyToGlfwKey(key);
    const bool printablePlace = byPlace <= GLFW_KEY_WORLD_2;  // keypad tokens stay themselves
    return printablePlace && layout.typesACharacter(byPlace) ? GLFW_KEY_UNKNOWN : byPlace;
}

bool isScanCode(int scanCode) {
    return scanCode >= 0 && scanCode < scan_code_count;
}

void onGlfwKey(GLFWwindow*, int key, int scanCode, int action, int) {
    if (action == GLFW_REPEAT) {
        last_pressed_scan_code = scanCode;
        return;
    }
    if (action == GLFW_PRESS) {
        last_pressed_scan_code = scanCode;
        GlGfxKeyboard::keyCallback(key, GlGfxKeyboard::pressed);
        return;
    }
    GlGfxKeyboard::keyCallback(key, GlGfxKeyboard::released);
    if (isScanCode(scanCode) && character_of_scan_code[scanCode] != 0) {
        GlGfxKeyboard::charCallback(character_of_scan_code[scanCode], GlGfxKeyboard::released);
        character_of_scan_code[scanCode] = 0;
    }
}

void onGlfwCharacter(GLFWwindow*, unsigned int codePoint) {
    const int character = static_cast<int>(codePoint);
    GlGfxKeyboard::charCallback(character, GlGfxKeyboard::pressed);
    if (isScanCode(last_pressed_scan_code)) {
        character_of_scan_code[last_pressed_scan_code] = character;
    }
}

// Counts the presses and stop requests: the repeat thread sleeps until the count moves on from
// what it read before it looked for a held key, so no press is lost between its look and its
// sleep.
constinit std::atomic<unsigned int> repeat_wakes{0};

void wakeRepeatThread(void*) {
    repeat_wakes.fetch_add(1);
    repeat_wakes.notify_all();
}

}  // namespace

// Declared in this order so that the lock and the buffer exist before the thread starts and
// outlive it: the mutex and the record are constant-initialised, the deque comes next.
constinit Mutex GlGfxKeyboard::buffered_keys_mutex_;
constinit GlGfxKeyboard::CurrentKey GlGfxKeyboard::current_key_ = {MIVO_KEY_NONE, 0.0, true, 0.0};
std::deque<int> GlGfxKeyboard::buffered_keys_;
GlGfxKeyboard GlGfxKeyboard::instance_;

GlGfxKeyboard::GlGfxKeyboard() : repeat_delay_(repeatDelay), repeat_interval_(repeatInterval) {
    ThreadControl::setStopWaker(*this, wakeRepeatThread, nullptr);
    start();
}

GlGfxKeyboard::~GlGfxKeyboard() {
    stop();
}

bool GlGfxKeyboard::isKeyPressed(int key) {
    GLFWwindow* window = GlGfxDevice::getInstance()->getWindow();
    const int glfwKey = glfwKeyOf(key);
    if (window == nullptr || glfwKey < GLFW_KEY_SPACE || glfwKey > GLFW_KEY_LAST) {
        return false;
    }
    return glfwGetKey(window, glfwKey) != GLFW_RELEASE;
}

bool GlGfxKeyboard::wasKeyTapped(int key) {
    return key_taps.take(glfwKeyOf(key));
}

int GlGfxKeyboard::getKey() {
    std::lock_guard<Mutex> guard(buffered_keys_mutex_);
    if (buffered_keys_.empty()) {
        return MIVO_KEY_NONE;
    }
    const int key = buffered_keys_.front();
    buffered_keys_.pop_front();
    return key;
}

int GlGfxKeyboard::run() {
    while (state_.load() == running) {
        const unsigned int wakes = repeat_wakes.load();
        if (bufferHeldKey()) {
            Thread::sleep(repeatPassMs);
        } else if (state_.load() == running) {
            repeat_wakes.wait(wakes);  // no key held: nothing to do until a press
        }
    }
    std::lock_guard<Mutex> guard(buffered_keys_mutex_);
    current_key_.key = MIVO_KEY_NONE;
    return 0;
}

bool GlGfxKeyboard::bufferHeldKey() {
    std::lock_guard<Mutex> guard(buffered_keys_mutex_);
    if (current_key_.key == MIVO_KEY_NONE) {
        return false;
    }
    if (current_key_.pending) {
        current_key_.delay = repeat_delay_;
        buffered_keys_.push_back(current_key_.key);
        current_key_.pending = false;
    } else if (Timer::getSecondsSinceStart() - current_key_.time >= current_key_.delay) {
        buffered_keys_.push_back(current_key_.key);
        current_key_.time = Timer::getSecondsSinceStart();
        if (buffered_keys_.size() > maxRepeatBuffered) {
            buffered_keys_.pop_front();
        }
        current_key_.delay = repeat_interval_;
    }
    return true;
}

int GlGfxKeyboard::convertKeyToGlfwKey(int key) {
    if ((key >= 'a' && key <= 'z') || (key >= 224 && key <= 255)) {
        return key - lower_case_offset;
    }
    for (const auto& [mivoKey, glfwKey] : special_keys) {
        if (mivoKey == key) {
            return glfwKey;
        }
    }
    return key;
}

int GlGfxKeyboard::convertKeyToMivoKey(int key) {
    for (const auto& [mivoKey, glfwKey] : special_keys) {
        if (glfwKey == key) {
            return mivoKey;
        }
    }
    return key;
}

bool GlGfxKeyboard::isGlfwSpecialKey(int key) {
    for (const auto& entry : special_keys) {
        if (entry.second == key) {
            return true;
        }
    }
    return false;
}

void GlGfxKeyboard::keyCallback(int key, int action) {
    if (action == pressed) {
        key_taps.mark(key);
    }
    if (!isGlfwSpecialKey(key)) {
        return;
    }
    pressOrRelease(convertKeyToMivoKey(key), action);
}

void GlGfxKeyboard::charCallback(int character, int action) {
    pressOrRelease(character, action);
}

void GlGfxKeyboard::pressOrRelease(int key, int action) {
    std::lock_guard<Mutex> guard(buffered_keys_mutex_);
    if (key == current_key_.key && action == released) {
        bufferPendingKey();
        current_key_.key = MIVO_KEY_NONE;
        current_key_.pending = true;
    } else if (key != current_key_.key && action == pressed) {
        // The space bar's own code only heralds its character, which takes its place.
        if (current_key_.key == MIVO_KEY_SPACE && key == ' ' && !current_key_.pending) {
            replaceBufferedHerald(buffered_keys_);
            current_key_.key = ' ';  // buffered already, and repeating as it was
            return;
        }
        if (current_key_.key != MIVO_KEY_SPACE || key != ' ') {
            bufferPendingKey();
        }
        current_key_.key = key;
        current_key_.time = Timer::getSecondsSinceStart();
        current_key_.pending = true;
        wakeRepeatThread(nullptr);
    }
}

// A key the repeat thread has not seen yet goes into the buffer as it ends, so a tap shorter than
// one pass, or one frame, is not lost. Called with the lock held.
void GlGfxKeyboard::bufferPendingKey() {
    if (current_key_.key != MIVO_KEY_NONE && current_key_.pending) {
        buffered_keys_.push_back(current_key_.key);
    }
}

void GlGfxKeyboard::attachToWindow(GLFWwindow* window) {
    character_of_scan_code.fill(0);
    last_pressed_scan_code = -1;
    layout.rebuild();
    key_taps.clear();
    glfwSetCharCallback(window, onGlfwCharacter);
    glfwSetKeyCallback(window, onGlfwKey);
}

void GlGfxKeyboard::detachFromWindow(GLFWwindow* window) {
    glfwSetCharCallback(window, nullptr);
    glfwSetKeyCallback(window, nullptr);
}

}  // namespace Mivo
