#include "input/keylayout.h"

#include <GLFW/glfw3.h>

#include <string_view>

namespace Mivo {

namespace {

constexpr int case_offset = 'a' - 'A';
constexpr int latin1_upper_first = 192;
constexpr int latin1_upper_last = 222;
constexpr int latin1_lower_first = 224;
constexpr int latin1_lower_last = 254;
constexpr int latin1_multiply = 215;  // between the upper-case letters, with no other case
constexpr int latin1_divide = 247;    // between the lower-case letters, with no other case
constexpr int no_character = -1;

// The character of the other case among ASCII and Latin-1 letters, else the character itself.
int otherCase(int character) {
    if ((character >= 'a' && character <= 'z') ||
        (character >= latin1_lower_first && character <= latin1_lower_last &&
         character != latin1_divide)) {
        return character - case_offset;
    }
    if ((character >= 'A' && character <= 'Z') ||
        (character >= latin1_upper_first && character <= latin1_upper_last &&
         character != latin1_multiply)) {
        return character + case_offset;
    }
    return character;
}

// The code point of a UTF-8 text that is exactly one character, else no_character.
int onlyCodePoint(std::string_view text) {
    if (text.empty()) {
        return no_character;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : 4;
    if (text.size() != length || (length == 4 && lead >> 3 != 0x1E)) {
        return no_character;
    }
    static constexpr unsigned char lead_bits[] = {0x7F, 0x1F, 0x0F, 0x07};
    int codePoint = lead & lead_bits[length - 1];
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if (next >> 6 != 0x2) {
            return no_character;
        }
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    return codePoint;
}

}  // namespace

void KeyLayout::rebuild() {
    key_of_character_.clear();
    printable_keys_.clear();
    // Ascending tokens: a main-keyboard key wins over a keypad key typing the same character.
    for (int key = GLFW_KEY_SPACE; key <= GLFW_KEY_LAST; ++key) {
        if (glfwGetKeyScancode(key) == -1) {
            continue;
        }
        const char* name = glfwGetKeyName(key, 0);
        const int character = name != nullptr ? onlyCodePoint(name) : no_character;
        if (character != no_character) {
            key_of_character_.emplace(character, key);
            key_of_character_.emplace(otherCase(character), key);
            printable_keys_.insert(key);
        }
    }
}

bool KeyLayout::typesACharacter(int key) const {
    return printable_keys_.contains(key);
}

int KeyLayout::keyOf(int character) const {
    const auto found = key_of_character_.find(character);
    return found != key_of_character_.end() ? found->second : noKey;
}

}  // namespace Mivo
