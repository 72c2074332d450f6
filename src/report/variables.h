#ifndef TALLYREP_REPORT_VARIABLES_H
#define TALLYREP_REPORT_VARIABLES_H

/*
 * Variables tables: the checked variables of an element, the heart of a
 * unit-test report.
 *
 * The "Variables" block is a report node with a status title and one
 * table; every variable row sits in a report node of its own so that the
 * viewer lists it, and its name links to its declaration when known.
 * Values are shown as the results file gives them, after one decoding
 * step for octal escapes.  The column set follows xrd_language_is_c.
 */

#include <cstdio>

struct RodNode;

/// Longest value length that is still escape-decoded; longer ones are
/// shown as they stand.
constexpr int XRD_DECODE_LIMIT = 5096;

/// Writes the "Variables" block of element; nothing without variables.
void xrd_var_node(std::FILE *stream, const RodNode *element);

/// Writes the variables table of the chain from first (also used for
/// environments).
void xrd_var_rows(std::FILE *stream, const RodNode *first);

/// 1 when no node of the chain has status 0: the chain from a variable or
/// stub, or the variables of an environment; 1 for an empty chain; 0 for any
/// other kind or none.
int xrd_all_passed(const RodNode *node);

/// value with its backslash-octal escapes decoded ("" for none; a value of
/// XRD_DECODE_LIMIT characters or more unchanged).  Valid until the next
/// call.
const char *xrd_decode_value(const char *value);

/// The texts of node's notes joined by line feeds: a new heap text that the
/// caller releases with mem_free, or null when there is none (also, after
/// the memory diagnostic, when the heap is exhausted).
char *xrd_concat_comment(const RodNode *node);

#endif
