#ifndef TALLYREP_REPORT_STUBS_H
#define TALLYREP_REPORT_STUBS_H

/*
 * Stubs tables: how the stubs of an element were called.
 *
 * The "Stubs" block holds one report node per shown stub with its title
 * and a table: the stub's own check (row "Call"), then per recorded call a
 * row naming it and one row per checked parameter.  A stub whose expected
 * value holds '-' is hidden when its obtained value begins with '0', and
 * otherwise shown with "0" as its expected value.  The column set follows
 * xrd_language_is_c.
 */

#include "report/styles.h"

#include <cstdio>

struct RodNode;

/// Writes the "Stubs" block of element; nothing when it has no stub or
/// only hidden ones.
void xrd_stub_node(std::FILE *stream, const RodNode *element);

/// Writes one stub section per shown stub of the chain from first.
void xrd_stub_rows(std::FILE *stream, const RodNode *first);

/// Writes one stub table row in the table style of kind holding t1 to t4,
/// and t5 too for C results (UTF-8 texts; null gives an empty cell).
void xrd_stub_row(std::FILE *stream, XrdArrayKind kind, const char *t1, const char *t2,
                  const char *t3, const char *t4, const char *t5);

#endif
