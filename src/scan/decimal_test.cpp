/*
 * Checks scan_decimal through a table of texts and ranges, comparing the value, the end position
 * and the untouched output on failure, and then scan_int_or_zero, which turns a missing number
 * into 0.
 */
#include "scan/decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct DecimalCase {
    const char *text;
    long long min, max;
    bool found;           ///< a number was there
    long long value;      ///< what was read (when found)
    // Counts blanks, sign and leading zeros too: "-0012 3" consumes 5 bytes and leaves " 3"
    // unread.
    std::size_t consumed; ///< bytes up to the end of the digits (when found)
};

// The rows sit on both sides of each limit: 2147483647 is read exactly and 2147483648 is held at
// the same value. A held number still consumes all its digits, 26 in the longest row.
TEST(ScanDecimal, ReadsAsTheLibraryConversionsDoAndHoldsTheRange)
{
    const DecimalCase cases[] = {
        {"42", INT_MIN, INT_MAX, true, 42, 2},
        {" \t\n+7x", INT_MIN, INT_MAX, true, 7, 5},
        {"-0012 3", INT_MIN, INT_MAX, true, -12, 5},
        {"2147483647", INT_MIN, INT_MAX, true, INT_MAX, 10},
        {"2147483648", INT_MIN, INT_MAX, true, INT_MAX, 10},
        {"-2147483648", INT_MIN, INT_MAX, true, INT_MIN, 11},
        {"-2147483649", INT_MIN, INT_MAX, true, INT_MIN, 11},
        {"99999999999999999999999999", INT_MIN, INT_MAX, true, INT_MAX, 26},
        {"9223372036854775805", LLONG_MIN, LLONG_MAX, true, 9223372036854775805LL, 19},
        {"9223372036854775807", LLONG_MIN, LLONG_MAX, true, LLONG_MAX, 19},
        {"9223372036854775808", LLONG_MIN, LLONG_MAX, true, LLONG_MAX, 19},
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, true, LLONG_MIN, 20},
        {"-99999999999999999999", LLONG_MIN, LLONG_MAX, true, LLONG_MIN, 21},
        {"", INT_MIN, INT_MAX, false, 0, 0},
        {"   ", INT_MIN, INT_MAX, false, 0, 0},
        {"-", INT_MIN, INT_MAX, false, 0, 0},
        {"+-1", INT_MIN, INT_MAX, false, 0, 0},
        {"- 1", INT_MIN, INT_MAX, false, 0, 0},
        {"x1", INT_MIN, INT_MAX, false, 0, 0},
    };
    for (const DecimalCase &c : cases) {
        // A start value that no row expects, so that a failed read that wrote 0 would be noticed.
        long long value = -4242;
        const char *after = scan_decimal(c.text, c.min, c.max, &value);
        ASSERT_EQ(after != nullptr, c.found) << '"' << c.text << '"';
        if (c.found) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
            EXPECT_EQ(static_cast<std::size_t>(after - c.text), c.consumed) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(value, -4242) << '"' << c.text << '"';
        }
    }
}

// 3000000000 lies above the int range and is held at INT_MAX rather than wrapped by the conversion
// to int.
TEST(ScanDecimal, IntOrZeroGivesZeroWithoutDigits)
{
    EXPECT_EQ(scan_int_or_zero(" -17 tests"), -17);
    EXPECT_EQ(scan_int_or_zero("3000000000"), INT_MAX);
    EXPECT_EQ(scan_int_or_zero("none"), 0);
    EXPECT_EQ(scan_int_or_zero("-"), 0);
}

} // namespace
