#include "input/keylayout.h"

#include <GLFW/glfw3.h>

#include <array>
#include <cstddef>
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

// UTF-8: a lead byte tells the length of its sequence by its top bits, each byte after it
// carries six bits under the marker 10.
constexpr unsigned int continuation_bits = 6;
constexpr unsigned char continuation_marker = 0x80;
constexpr unsigned char continuation_mask = 0xC0;
struct Lead {
    unsigned char mask;    // the top bits that tell the length
    unsigned char marker;  // their value for this length
};
constexpr std::array<Lead, 4> leads = {{{0x80, 0x00}, {0xE0, 0xC0}, {0xF0, 0xE0}, {0xF8, 0xF0}}};

// The code point of a UTF-8 text that is exactly one character, else no_character.
int onlyCodePoint(std::string_view text) {
    if (text.empty()) {
        return no_character;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    while (length < leads.size() && (lead & leads[length].mask) != leads[length].marker) {
        ++length;
    }
    if (length == leads.size() || text.size() != length + 1) {
        return no_character;
    }
    int codePoint = lead & static_cast<unsigned char>(~leads[length].mask);
    for (std::size_t i = 1; i <= length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & continuation_mask) != continuation_marker) {
            return no_character;
        }
        codePoint = codePoint << continuation_bits | (next & ~continuation_mask);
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
