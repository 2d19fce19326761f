#pragma once

#include <unordered_map>
#include <unordered_set>

namespace Mivo {

// The printable keys of the keyboard layout, named by the character each types without
// modifiers. The windowing library names keys by their US position, so on another layout its
// key tokens say nothing about the characters printed on the keys.
class KeyLayout {
public:
    static constexpr int noKey = -1;

    void rebuild();                       // asks the windowing library, which must be initialised
    int keyOf(int character) const;       // the key typing it in either case; noKey when none does
    bool typesACharacter(int key) const;  // the key types a character without modifiers

private:
    std::unordered_map<int, int> key_of_character_;
    std::unordered_set<int> printable_keys_;
};

}  // namespace Mivo
