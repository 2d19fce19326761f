#pragma once

#include <ravoved/foundation/export.h>

namespace Mivo {

/// Key values: characters are positive (the typed character's code point), special keys are
/// these negative codes. MIVO_KEY_NONE means no key.
enum MIVO_KEY {
    MIVO_KEY_LCTRL = -1,
    MIVO_KEY_RCTRL = -2,
    MIVO_KEY_LSHIFT = -3,
    MIVO_KEY_RSHIFT = -4,
    MIVO_KEY_LALT = -5,
    MIVO_KEY_RALT = -6,
    MIVO_KEY_SPACE = -7,
    MIVO_KEY_HOME = -8,
    MIVO_KEY_PAGEUP = -9,
    MIVO_KEY_PAGEDOWN = -10,
    MIVO_KEY_UP = -11,
    MIVO_KEY_LEFT = -12,
    MIVO_KEY_RIGHT = -13,
    MIVO_KEY_DOWN = -14,
    MIVO_KEY_END = -15,
    MIVO_KEY_INSERT = -16,
    MIVO_KEY_DELETE = -17,
    MIVO_KEY_F1 = -18,
    MIVO_KEY_F2 = -19,
    MIVO_KEY_F3 = -20,
    MIVO_KEY_F4 = -21,
    MIVO_KEY_F5 = -22,
    MIVO_KEY_F6 = -23,
    MIVO_KEY_F7 = -24,
    MIVO_KEY_F8 = -25,
    MIVO_KEY_F9 = -26,
    MIVO_KEY_F10 = -27,
    MIVO_KEY_F11 = -28,
    MIVO_KEY_F12 = -29,
    MIVO_KEY_NONE = -30,
    MIVO_KEY_ESCAPE = -32,
    MIVO_KEY_BACKSPACE = -33,
    MIVO_KEY_TAB = -34,
    MIVO_KEY_ENTER = -35
};

/// The keyboard: which keys are down now, and the keys typed so far in order, with
/// auto-repeat for a held key. Reach it through getKeyboard().
class MIVO_API Keyboard {
public:
    Keyboard() = default;
    virtual ~Keyboard() {}
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    virtual bool isKeyPressed(int key) = 0;  ///< the key is down; a and A name the same key
    virtual int getKey() = 0;  ///< the oldest typed key, removed; MIVO_KEY_NONE when none
};

}  // namespace Mivo
