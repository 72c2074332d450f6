/*
 * Reads test names and value texts for graphic results and keeps no state between calls. A name
 * gives up its first word and the numbers in parentheses after it, and grx_series_name later trims
 * that word. A value goes through grx_numeric_text, which lets grx_is_numeric judge it, then sends
 * character literals to char_code and texts ending in B or H to read_digits. Functions that fill
 * in results write them only when they return true.
 */
#include "graphics/grx_values.h"

#include "scan/decimal.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

const char *skip_spaces(const char *text)
{
    while (*text == ' ')
        ++text;
    return text;
}

// The cast keeps Latin-1 bytes from reaching std::isspace as negative numbers, which it does not
// accept.
bool is_scan_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char *skip_scan_spaces(const char *text)
{
    while (is_scan_space(*text))
        ++text;
    return text;
}

/// Reads a decimal number as a "%d" conversion does (blanks, a sign, at
/// least one digit) and moves text past it; values beyond the int range
/// are held at its limits.
bool scan_int(const char **text, int *number)
{
    long long value = 0;
    const char *after = scan_decimal(*text, INT_MIN, INT_MAX, &value);
    if (!after)
        return false;
    *number = static_cast<int>(value);
    *text = after;
    return true;
}

/// The character c as a signed byte.
long signed_byte(char c) { return static_cast<signed char>(c); }

/// The code of a character literal, before any reading is applied.
long char_code(const char *value)
{
    const std::size_t length = std::strlen(value);
    if (length >= 3) {
        // This test has to come first: '\'' holds two quotes in a row and gives 39, while the next
        // test would see a quote in third place and give the backslash.
        if (std::strstr(value, "''"))
            return 39;
        if (value[0] == '\'' && value[2] == '\'')
            return signed_byte(value[1]);
    }
    if (length >= 3 && std::isdigit(static_cast<unsigned char>(value[2]))) {
        // Octal digits up to the closing quote; every character counts as
        // its distance from '0', so 8 and 9 are taken in as well.
        std::uint64_t code = 0;
        // For '\176' the code goes 1, 15, 126. Unsigned arithmetic lets a long run of digits wrap
        // around instead of overflowing.
        for (const char *at = value + 2; *at && *at != '\''; ++at)
            code = code * 8 + std::uint64_t(long(*at) - '0');
        return static_cast<long>(code);
    }
    static const struct {
        char letter;
        long code;
    } escapes[] = {
        {'t', 9},
        {'n', 10},
        {'f', 12},
        {'r', 13},
    };
    for (const auto &escape : escapes) {
        const char pair[] = {'\\', escape.letter, '\0'};
        if (std::strstr(value, pair))
            return escape.code;
    }
    // An escape not in the table, such as '\x', ends here because of its quotes. Below, \ab gives
    // 98 for its third character, and \0 is too short and gives 0.
    if (std::strchr(value, '\''))
        return 39;
    return length >= 3 ? signed_byte(value[2]) : 0;
}

/// The 32-bit number made by the leading digits of text in base (2 or 16;
/// hexadecimal digits in capitals only), as a signed value.
std::int32_t read_digits(const char *text, unsigned base)
{
    std::uint32_t value = 0;
    for (;; ++text) {
        unsigned digit;
        if (*text >= '0' && *text <= '9')
            digit = unsigned(*text - '0');
        else if (*text >= 'A' && *text <= 'F')
            digit = unsigned(*text - 'A' + 10);
        else
            break;
        // In base 2 the suffix B itself stops the loop here, since its digit value is 11; an H
        // stops it above.
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

bool grx_series_start(const char *name, GrxSeriesStart *start)
{
    if (!name)
        return false;
    const char *at = skip_scan_spaces(name);
    const char *word_end = at;
    while (*word_end && !is_scan_space(*word_end))
        ++word_end;
    if (word_end == at)
        return false;
    const char *rest = skip_scan_spaces(word_end);
    int index = 0, count = 0;
    if (*rest != '(')
        return false;
    ++rest;
    if (!scan_int(&rest, &index) || *rest != '/')
        return false;
    ++rest;
    if (!scan_int(&rest, &count) || index != 1 || count <= 1)
        return false;
    start->first_word.assign(at, word_end);
    start->count = count;
    return true;
}

std::string grx_series_name(const std::string &first_word)
{
    return first_word.substr(0, first_word.find("_1"));
}

bool grx_is_char_literal(const char *value)
{
    if (!value)
        return false;
    value = skip_spaces(value);
    if (value[0] == '\\')
        return true;
    return value[0] == '\'' && value[1] && value[2] && (value[1] == '\\' || value[2] == '\'');
}

bool grx_range_bounds(const char *value, std::string *lower, std::string *upper)
{
    if (!value)
        return false;
    const std::size_t length = std::strlen(value);
    // Adding to i rather than subtracting from length keeps texts under six characters from
    // wrapping the unsigned length.
    for (std::size_t i = 0; i + 6 <= length; ++i)
        if (value[i] == '<' && value[i + 1] == '=' && value[i + 4] == '<' && value[i + 5] == '=') {
            lower->assign(value, i);
            upper->assign(value + i + 6);
            return true;
        }
    return false;
}

bool grx_is_numeric(const char *value)
{
    if (!value)
        return false;
    value = skip_spaces(value);
    std::string lower, upper;
    // Each bound is shorter than value, so the recursion ends. A range that fails still gets the
    // test below: 0<=..<= has an empty upper bound but counts through its first digit.
    if (grx_range_bounds(value, &lower, &upper) && grx_is_numeric(lower.c_str()) &&
        grx_is_numeric(upper.c_str()))
        return true;
    // std::strchr also finds the terminating NUL, so an empty text must be ruled out first.
    return (*value && std::strchr("0123456789ABCDEFabcdef-+.,", *value)) ||
           grx_is_char_literal(value);
}

std::string grx_numeric_text(const char *value, bool unsigned_reading)
{
    if (!grx_is_numeric(value))
        return "0";
    value = skip_spaces(value);
    // Literals go before the suffix tests because \ab ends in b and would otherwise be read as
    // binary.
    if (grx_is_char_literal(value)) {
        long code = char_code(value);
        if (!unsigned_reading && code >= 128)
            code -= 256;
        return std::to_string(code);
    }
    // grx_is_numeric has refused empty and blank texts, so there is a last character.
    const char last = value[std::strlen(value) - 1];
    if (last == 'B' || last == 'b')
        return std::to_string(read_digits(value, 2));
    if (last == 'H' || last == 'h')
        return std::to_string(read_digits(value, 16));
    return value;
}
