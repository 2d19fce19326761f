#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include <ravoved/foundation/log.h>
#include <ravoved/foundation/string.h>

#include "foundation/address.h"

namespace Mivo {

// True while a sink is attached: without one, a message is not even formatted.
bool logSinkAttached();

namespace logpieces {

inline void append(std::string& line, std::string_view text) {
    line += text;
}

inline void append(std::string& line, const std::string& text) {
    line += text;
}

inline void append(std::string& line, const char* text) {
    if (text != nullptr) {
        line += text;
    }
}

inline void append(std::string& line, const String& text) {
    append(line, text.c_str());
}

inline void append(std::string& line, char c) {
    line += c;
}

// Characters are pieces of text, not numbers.
template <typename T>
concept Number = std::integral<T> && !std::same_as<T, char> && !std::same_as<T, bool>;

template <Number N>
void append(std::string& line, N number) {
    line += std::to_string(number);
}

// Objects are named by their address, as every message of the library names them.
inline void append(std::string& line, const void* object) {
    line += std::to_string(addressAsInt(object));
}

}  // namespace logpieces

// Writes one message built from its pieces (texts, characters, numbers, object addresses) in one
// call; the caller ends it with "\n", and the sink receives it whole.
template <typename... Pieces>
void logLine(const Pieces&... pieces) {
    if (!logSinkAttached()) {
        return;
    }
    std::string line;
    (logpieces::append(line, pieces), ...);
    Log::print(line.c_str());
}

}  // namespace Mivo
