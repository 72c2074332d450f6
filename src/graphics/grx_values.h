#ifndef TALLYREP_GRAPHICS_GRX_VALUES_H
#define TALLYREP_GRAPHICS_GRX_VALUES_H

/*
 * grx_values: how graphic results read test names and variable values.
 *
 * A repeated test is recognised by its name alone ("init (1/5)"), and the
 * value texts of the results file are turned into plain numbers for
 * plotting: binary ("0101B") and hexadecimal ("1FH") texts become decimal,
 * character literals ('a', '\377', '\n') become their codes, and ranges
 * ("lo<=..<=hi") give their two bounds.  Every other numeric text is kept
 * as written.  Values are the results file's 8-bit texts; null means the
 * value is absent.
 */

#include <string>

/// What a test name says about a test series.
struct GrxSeriesStart {
    std::string first_word; ///< the name's first word, whole
    int count = 0;          ///< the number of tests of the series
};

/// True when name opens a test series: its first word is followed by
/// "(1/count)" with count above 1 (blanks allowed before the parenthesis
/// and the numbers, the closing parenthesis not needed); fills *start.
bool grx_series_start(const char *name, GrxSeriesStart *start);

/// The series name shown to the user: first_word up to its first "_1".
std::string grx_series_name(const std::string &first_word);

/// True when value (after leading spaces) is a character literal.
bool grx_is_char_literal(const char *value);

/// True when value holds "<=", two characters, "<="; fills the texts
/// before and after the first such place.
bool grx_range_bounds(const char *value, std::string *lower, std::string *upper);

/// True when value is numeric: a range of two numeric bounds, a text
/// starting with a digit, A-F, a-f, '-', '+', '.' or ',', or a character
/// literal (leading spaces skipped).  An absent value is not numeric.
bool grx_is_numeric(const char *value);

/// The text written for value in a data line: "0" when it is not numeric,
/// the character code of a literal (signed, or unsigned when
/// unsigned_reading), binary and hexadecimal texts in decimal, anything
/// else as written without its leading spaces.
std::string grx_numeric_text(const char *value, bool unsigned_reading);

#endif
