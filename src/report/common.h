#ifndef TALLYREP_REPORT_COMMON_H
#define TALLYREP_REPORT_COMMON_H

/*
 * Report builder common: what every section writer of the builder shares.
 *
 * The builder's diagnostics function (also used by the run driver for its
 * option and memory errors), the node type names written into every
 * report node's type attribute, the blank-stripping used for link target
 * bases, and the one builder-wide flag that picks the value table columns.
 */

#include <QString>

/// The builder's diagnostics: translates the message of code in
/// "Error message for the tallyrep tool" and writes it to standard error.
void xrd_error(int code, const char *text, const char *detail);

/// The builder's module diagnostics hook; always xrd_error.
extern void (*xrd_error_hook)(int code, const char *text, const char *detail);

/// The translated node type name of index 0..12 ("Global Report" ...
/// "Environments"), translated once per run.
QString xrd_node_type_name(int index);

/// text without its ' ' characters, or "TAG" for no text.  The result stays
/// valid until the next call.
const char *xrd_strip_blanks(const char *text);

/// True while the report being written is of a C program (set per report
/// from the tree); picks the column sets of variables and stubs tables.
extern bool xrd_language_is_c;

#endif
