/*
 * Reads a decimal number in one pass, gathering an unsigned magnitude first and applying sign and
 * range afterwards, so that no step overflows.
 */
#include "scan/decimal.h"

#include <cctype>
#include <climits>

const char *scan_decimal(const char *text, long long min, long long max, long long *value)
{
    // isspace and isdigit are undefined for negative values other than EOF, which bytes above 127
    // can be as plain char.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (std::isspace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(*p))
        return nullptr;
    // The magnitude is held just past the larger end, so that it never
    // overflows and a held value still compares beyond either end.
    const unsigned long long held = static_cast<unsigned long long>(LLONG_MAX) + 1;
    unsigned long long magnitude = 0;
    for (; std::isdigit(*p); ++p) {
        const unsigned digit = *p - '0';
        // Testing before multiplying avoids wrapping; once held, the magnitude stays held while
        // the remaining digits are still consumed.
        magnitude = magnitude > (held - digit) / 10 ? held : magnitude * 10 + digit;
    }
    if (negative) {
        // Negating as unsigned gives 2^63 for LLONG_MIN, which a long long could not hold.
        const unsigned long long reach = min < 0 ? 0ULL - static_cast<unsigned long long>(min) : 0;
        *value = magnitude >= reach ? min : -static_cast<long long>(magnitude);
        if (*value > max)
            *value = max;
    } else {
        *value = magnitude >= static_cast<unsigned long long>(max)
                     ? max
                     : static_cast<long long>(magnitude);
        if (*value < min)
            *value = min;
    }
    return reinterpret_cast<const char *>(p);
}

int scan_int_or_zero(const char *text)
{
    // Stays 0 when scan_decimal finds no digits.
    long long value = 0;
    scan_decimal(text, INT_MIN, INT_MAX, &value);
    return static_cast<int>(value);
}
