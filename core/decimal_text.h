// Decimal text as the system writes it: unsigned digits without sign, blanks
// or leading zeros (zero is the digit 0).
#pragma once

#include <cstdint>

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
