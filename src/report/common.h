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

#include <QByteArray>
#include <QString>

#include <cstddef>

/// The builder's diagnostics: translates the message of code in
/// "Error message for the tallyrep tool" and writes it to standard error.
void xrd_error(int code, const char *text, const char *detail);

/// The builder's module diagnostics hook; always xrd_error.
extern void (*xrd_error_hook)(int code, const char *text, const char *detail);

/// The translated node type name of index 0..12 ("Global Report" ...
/// "Environments"), translated once per run.
QString xrd_node_type_name(int index);

/// The UTF-8 form of xrd_node_type_name(index).
QByteArray xrd_node_type_utf8(int index);

/* Report texts.  A report repeats the same few labels for every test and
 * variable; while one is being written the installed translators do not
 * change, so each label is translated once per report and kept. */

/// Starts (true) or ends (false) the writing of a report; while one is
/// written (starts may nest), xrd_tr keeps each translation it makes, and
/// the last end forgets them.
void xrd_translation_cache(bool on);

/// QCoreApplication::translate(context, source), kept while a report is
/// written.
QString xrd_tr(const char *context, const char *source);

/// xrd_tr(context, source) in UTF-8.
QByteArray xrd_tr_utf8(const char *context, const char *source);

/// xrd_tr(context, source).arg(QString::fromLocal8Bit(local)).toUtf8(),
/// without the conversions for the usual template and text.
QByteArray xrd_tr_arg_utf8(const char *context, const char *source, const char *local);

/// The length of text when the local 8-bit decoder and the UTF-8 encoder
/// give its bytes back unchanged: well-formed UTF-8 throughout, not opening
/// with a byte order mark (the decoder drops one there).  -1 otherwise.
std::ptrdiff_t xrd_unchanged_utf8_length(const char *text);

/// text without its ' ' characters, or "TAG" for no text.  The result stays
/// valid until the next call.
const char *xrd_strip_blanks(const char *text);

/// True while the report being written is of a C program (set per report
/// from the tree); picks the column sets of variables and stubs tables.
extern bool xrd_language_is_c;

#endif
