/*
 * Checks the reading of test names and values with tables: each row holds an input and the
 * expected answers, and a loop passes the rows one by one to the function under test. Results
 * filled in through pointers are compared only where the function is to succeed, since it writes
 * them only then. A null input takes the label (none) in failure messages.
 */
#include "graphics/grx_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GrxSeriesStart, NamesThatStartOrDoNotStartASeries)
{
    struct Case {
        const char *name;
        bool starts;
        std::string first_word;
        int count;
    };
    // Long enough to show that the first word is not cut to a small fixed size.
    const std::string long_word(700, 'w');
    // The table keeps only a pointer into this string, so it has to outlive cases.
    const std::string long_name = long_word + " (1/2)";
    // Blanks may stand before a number but not between the index and the slash, so x ( 1/ 4)
    // starts a series and x (1 /4) does not. In init(1/3) the whole text is the first word, which
    // leaves no parenthesis after it.
    const std::vector<Case> cases = {
        {"init (1/3)", true, "init", 3},
        {"init   (1/5)", true, "init", 5},
        {"step\t(1/2)", true, "step", 2},
        {"  lead (1/2)", true, "lead", 2},
        {"open (1/4", true, "open", 4},
        {"x ( 1/ 4)", true, "x", 4},
        {"x (+1/2)", true, "x", 2},
        {"x (01/12) tail", true, "x", 12},
        {long_name.c_str(), true, long_word, 2},
        {"init(1/3)", false, "", 0},
        {"loop (1/1)", false, "", 0},
        {"loop (2/3)", false, "", 0},
        {"loop (0/3)", false, "", 0},
        {"loop (1/-2)", false, "", 0},
        {"my loop (1/3)", false, "", 0},
        {"x (1 /4)", false, "", 0},
        {"x [1/4]", false, "", 0},
        {"x (a/4)", false, "", 0},
        {"plain", false, "", 0},
        {"", false, "", 0},
        {nullptr, false, "", 0},
    };
    for (const Case &c : cases) {
        GrxSeriesStart start;
        const char *label = c.name ? c.name : "(none)";
        // A wrong answer stops the test here, before start is read.
        ASSERT_EQ(grx_series_start(c.name, &start), c.starts) << label;
        if (c.starts) {
            EXPECT_EQ(start.first_word, c.first_word) << label;
            EXPECT_EQ(start.count, c.count) << label;
        }
    }
}

TEST(GrxSeriesName, CutAtTheFirstUnderscoreOne)
{
    // In a_2_1_1 the first _1 is at index 3, which leaves a_2; run_10 is cut as well, because what
    // follows the 1 does not matter.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc_1x", "abc"}, {"init", "init"}, {"a_2_1_1", "a_2"}, {"_1", ""}, {"run_10", "run"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(grx_series_name(c.first), c.second) << c.first;
}

TEST(GrxValues, NumericTestsAndRanges)
{
    struct Case {
        const char *value;
        bool numeric;
        bool literal;
    };
    // Only the first character decides for plain texts, so Fx and dead are numeric and G1 is not.
    // An opening quote needs a backslash second or another quote third, which 'ab lacks.
    const std::vector<Case> cases = {
        {"12", true, false},     {"  7", true, false},       {"-3", true, false},
        {"+3", true, false},     {".5", true, false},        {",5", true, false},
        {"dead", true, false},   {"Fx", true, false},        {"G1", false, false},
        {"xyz", false, false},   {"", false, false},         {"   ", false, false},
        {nullptr, false, false}, {"'a'", true, true},        {"'\\n'", true, true},
        {"\\0", true, true},     {" 'a'", true, true},       {"'ab", false, false},
        {"'a", false, false},    {"x<=..<=5", false, false}, {"a<=..<=5", true, false},
    };
    for (const Case &c : cases) {
        const char *label = c.value ? c.value : "(none)";
        EXPECT_EQ(grx_is_numeric(c.value), c.numeric) << label;
        EXPECT_EQ(grx_is_char_literal(c.value), c.literal) << label;
    }

    struct RangeCase {
        const char *value;
        bool range;
        std::string lower, upper;
    };
    // A split does not ask for numeric or even filled bounds: 0<=..<= gives 0 and an empty text.
    // Exactly two characters must lie between the signs, so 1<=.<=5 is no range.
    const std::vector<RangeCase> ranges = {
        {"1<= x<=5", true, "1", "5"}, {"-2<=..<=2.5", true, "-2", "2.5"},
        {"0<=..<=", true, "0", ""},   {"1<=ab<=2<=cd<=3", true, "1", "2<=cd<=3"},
        {"1<=.<=5", false, "", ""},   {"1<=..<5", false, "", ""},
        {"12", false, "", ""},
    };
    for (const RangeCase &c : ranges) {
        std::string lower, upper;
        ASSERT_EQ(grx_range_bounds(c.value, &lower, &upper), c.range) << c.value;
        if (c.range) {
            EXPECT_EQ(lower, c.lower) << c.value;
            EXPECT_EQ(upper, c.upper) << c.value;
        }
    }
}

TEST(GrxValues, NumericTextInBothReadings)
{
    struct Case {
        const char *value;
        std::string signed_text, unsigned_text;
    };
    // 1fh gives 1 because a small f is no digit and ends the reading, and 1AB gives 1 because its
    // last letter makes it binary. For '\200' the octal code 128 less 256 gives -128 in the signed
    // reading.
    const std::vector<Case> cases = {
        // Binary and hexadecimal: 32 bits, written signed in both readings.
        {"0101B", "5", "5"},
        {"0101b", "5", "5"},
        {"1FH", "31", "31"},
        {"1fh", "1", "1"},
        {"ABH", "171", "171"},
        {"1AB", "1", "1"},
        {"-101B", "0", "0"},
        {"FFFFFFFFH", "-1", "-1"},
        {"80000000H", "-2147483648", "-2147483648"},
        {"100000001H", "1", "1"},
        {"100000000000000000000000000000011B", "3", "3"},
        // Anything else numeric is written as it stands.
        {"12.5", "12.5", "12.5"},
        {"  42", "42", "42"},
        {"-3", "-3", "-3"},
        {"dead", "dead", "dead"},
        {"1<=..<=5", "1<=..<=5", "1<=..<=5"},
        // Not numeric, or absent.
        {"xyz", "0", "0"},
        {"", "0", "0"},
        {nullptr, "0", "0"},
        // Character literals.
        {"'\\377'", "-1", "255"},
        {"'\\176'", "126", "126"},
        {"'\\200'", "-128", "128"},
        {"'\\9'", "9", "9"},
        {"'\\12", "10", "10"},
        {"'~'", "126", "126"},
        {"'a'", "97", "97"},
        {"'\xE9'", "-23", "-23"},
        {"'\\t'", "9", "9"},
        {"'\\n'", "10", "10"},
        {"'\\f'", "12", "12"},
        {"'\\r'", "13", "13"},
        {"''''", "39", "39"},
        {"'\\''", "39", "39"},
        {"'\\x'", "39", "39"},
        {"\\0", "0", "0"},
        {"\\ab", "98", "98"},
        {" 'b'", "98", "98"},
    };
    for (const Case &c : cases) {
        const char *label = c.value ? c.value : "(none)";
        EXPECT_EQ(grx_numeric_text(c.value, false), c.signed_text) << label;
        EXPECT_EQ(grx_numeric_text(c.value, true), c.unsigned_text) << label;
    }
}

} // namespace
