#pragma once

#include <cstddef>

namespace Mivo {

constexpr char32_t replacement_character = 0xFFFD;

// The code point that starts at bytes[position], which moves past it. Each maximal part of an
// ill-formed sequence (a stray or truncated byte run, overlong forms, surrogates, anything
// above U+10FFFF) gives one U+FFFD, as the Unicode standard recommends; nothing beyond size
// is read. position must be below size.
char32_t nextCodePoint(const char* bytes, std::size_t size, std::size_t& position);

}  // namespace Mivo
