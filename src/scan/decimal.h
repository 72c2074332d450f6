#ifndef TALLYREP_SCAN_DECIMAL_H
#define TALLYREP_SCAN_DECIMAL_H

/*
 * scan: the one reader of decimal numbers in texts.
 *
 * Numbers come from results file records, value texts and options, and
 * are read the way the C library's "%d" conversion and strtol read them:
 * leading white space, one sign, then digits up to the first non-digit.
 * What differs from caller to caller is a parameter: the range a value is
 * held in, and what a text without digits means (the caller decides that
 * from the null result).
 */

/// Reads a decimal number at text into *value, held at min or max when it
/// lies beyond them; returns the position after its last digit, or null
/// (with *value untouched) when no digit follows the blanks and the sign.
const char *scan_decimal(const char *text, long long min, long long max, long long *value);

/// scan_decimal in the range of int: the number, 0 when there is none.
int scan_int_or_zero(const char *text);

#endif
