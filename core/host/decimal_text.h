// Decimal text as the system writes it: unsigned digits without sign, blanks
// or leading zeros (zero is the digit 0).
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr uint32_t MAX_DECIMAL_DIGITS = 10;

// Writes the digits of value into digits, most significant first; returns
// how many (1 to 10). No terminator.
inline uint32_t FormatDecimal(uint32_t value, char* digits) {
    char reversed[MAX_DECIMAL_DIGITS];
    uint32_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (uint32_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

// Reads text that is nothing but decimal digits (no sign, no blanks) as a
// number of at most high. False when it is empty, holds anything else, or
// is larger.
inline bool ParseDecimal(std::string_view text, uint64_t high, uint64_t* out) {
    if (text.empty() || text.size() > 19) return false;  // 19 digits always fit 64 bits
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > high) return false;
    *out = value;
    return true;
}

// Decimal text as the system reads it: one leading "+" skipped, then digits
// up to the first non-digit (none: 0), wrapping past 32 bits.
inline uint32_t ReadDecimalText(const char* text) {
    if (*text == '+') ++text;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
    return value;
}
