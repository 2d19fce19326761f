/*
 * Decodes UTF-8 one code point per call. The lead byte yields a continuation count, its payload
 * bits and the range allowed for the next byte. The decoder then adds six bits per continuation
 * and stops at the first byte that does not fit.
 */
#include "gfx/utf8.h"

namespace Mivo {

namespace {

constexpr unsigned char continuation_low = 0x80;
constexpr unsigned char continuation_high = 0xBF;
constexpr unsigned char payload_bits = 0x3F;

// A lead byte's count of continuation bytes and the range its first one may take, which rules
// out overlong forms, surrogates and code points above U+10FFFF.
struct Lead {
    int continuations = 0;
    char32_t value = 0;
    unsigned char low = continuation_low;
    unsigned char high = continuation_high;
};

bool leadOf(unsigned char byte, Lead& lead) {
    // C0 and C1 could only encode values below 0x80, so they are refused along with stray
    // continuation bytes.
    if (byte >= 0xC2 && byte <= 0xDF) {
        lead = {1, static_cast<char32_t>(byte & 0x1F)};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        lead = {2, static_cast<char32_t>(byte & 0x0F)};
        lead.low = byte == 0xE0 ? 0xA0 : continuation_low;
        lead.high = byte == 0xED ? 0x9F : continuation_high;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        lead = {3, static_cast<char32_t>(byte & 0x07)};
        lead.low = byte == 0xF0 ? 0x90 : continuation_low;
        lead.high = byte == 0xF4 ? 0x8F : continuation_high;
    } else {
        return false;
    }
    return true;
}

}  // namespace

char32_t nextCodePoint(const char* bytes, std::size_t size, std::size_t& position) {
    // Consumed before any check, so even a bad byte moves position on and a caller's loop ends.
    const auto first = static_cast<unsigned char>(bytes[position++]);
    if (first < continuation_low) {
        return first;
    }
    Lead lead;
    if (!leadOf(first, lead)) {
        return replacement_character;
    }
    char32_t value = lead.value;
    for (int i = 0; i < lead.continuations; ++i) {
        if (position >= size) {
            return replacement_character;
        }
        const auto byte = static_cast<unsigned char>(bytes[position]);
        const unsigned char low = i == 0 ? lead.low : continuation_low;
        const unsigned char high = i == 0 ? lead.high : continuation_high;
        if (byte < low || byte > high) {
            return replacement_character;  // the offending byte starts the next code point
        }
        // E2 82 AC: the lead leaves 0x2, then 0x2 << 6 | 0x02 = 0x82, then 0x82 << 6 | 0x2C =
        // 0x20AC.
        value = value << 6 | (byte & payload_bits);
        ++position;
    }
    return value;
}

}  // namespace Mivo
