#pragma once

#include <string>

#include <ravoved/foundation/export.h>

namespace Mivo {

/// The library's text type: a byte string with value semantics. The bytes pass through
/// unchanged; no character-set conversion is done anywhere.
class MIVO_API String {
public:
    String() = default;                               ///< empty text
    String(const char* text) : text_(text) {}         ///< copies the NUL-terminated text
    String(const std::string& text) : text_(text) {}  ///< copies the text
    ~String() = default;                              ///< releases the text
    String(const String&) = default;                  ///< copies the text
    String& operator=(const String&) = default;       ///< replaces the text by a copy
    String& operator=(const char* text) {             ///< replaces the text by a copy
        text_ = text;
        return *this;
    }

    unsigned int size() const {
        return static_cast<unsigned int>(text_.size());
    }  ///< bytes, no NUL
    const char* c_str() const {
        return text_.c_str();
    }  ///< NUL-terminated view, valid until changed

private:
    std::string text_;
};

}  // namespace Mivo
