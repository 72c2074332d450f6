#ifndef TALLYREP_REPORT_COMMON_H
#define TALLYREP_REPORT_COMMON_H

/*
 * Report builder common: what every section writer of the builder shares.
 *
 * The builder's diagnostics function (also used by the run driver for its
 * option and memory errors), the node type names written into every
 * report node's type attribute, the translation of the report texts, the
 * blank-stripping used for link target bases, and the one builder-wide
 * flag that picks the value table columns.
 *
 * Process-wide state of the report builder, and when each piece is reset:
 *
 * - xrd_language_is_c: set by xrd_report_write from the tree, for each
 *   report, before anything is written;
 * - the translation cache (xrd_translation_cache) and the row texts
 *   (xrd_row_texts): one per thread, filled while a report is written,
 *   emptied when xrd_report_write ends (and when a builder thread ends);
 * - the node type names: translated once per run, on first use;
 * - the result texts of xrd_strip_blanks and xrd_decode_value: one each
 *   per thread, valid until the next call;
 * - the builder threads of report/test_builds.h: started by the first
 *   report that wants them, kept for the process, held by each
 *   xrd_report_write from start to stop; the captures kept for the next jobs: returned once
 *   written (on whichever thread), kept for the run;
 * - xrd_error_hook: always xrd_error (tests point it elsewhere).
 *
 * The markup writer's state (node stack, title level, target counter) is
 * the xml module's, one per thread, reset by xml_init_stack at the start
 * of each report;
 * the studio header values are the header module's, loaded and released
 * once per report.
 */

#include <QByteArray>
#include <QString>

#include <cstddef>

/// Codes of xrd_error.
enum XrdErrorCode : int {
    XRD_ERROR_MEMORY = 0,       ///< "Not enought memory." (text, detail not shown)
    XRD_ERROR_OPEN = 1,         ///< "Unable to open file" text
    XRD_ERROR_OPTION_VALUE = 2, ///< "bad value for the option": text the value, detail the option
};

/// The builder's diagnostics: translates the message of code (an
/// XrdErrorCode; others give "Unknown error.") in "Error message for the
/// tallyrep tool" and writes it to standard error.
void xrd_error(int code, const char *text, const char *detail);

/// The builder's module diagnostics hook; always xrd_error.
extern void (*xrd_error_hook)(int code, const char *text, const char *detail);

/// The type of a report node: which name its type attribute carries.
enum XrdNodeType : int {
    XRD_NODE_REPORT,           ///< "Global Report"
    XRD_NODE_INFORMATION,      ///< "Information"
    XRD_NODE_COMMENTS,         ///< "Comments"
    XRD_NODE_REQUIREMENTS,     ///< "Requirements"
    XRD_NODE_COVERAGE,         ///< "Coverage results"
    XRD_NODE_INCLUDES,         ///< "Includes"
    XRD_NODE_SERVICE,          ///< "Services"
    XRD_NODE_TEST,             ///< "Tests"
    XRD_NODE_ELEMENT,          ///< "Elements"
    XRD_NODE_STUBS,            ///< "Stubs"
    XRD_NODE_VARIABLES,        ///< "Vars"
    XRD_NODE_DETAILED_RESULTS, ///< "Detailled results"
    XRD_NODE_ENVIRONMENT,      ///< "Environments"
    XRD_NODE_TYPE_COUNT
};

/// The translated name of a node type, translated once per run.
QString xrd_node_type_name(XrdNodeType type);

/// The UTF-8 form of xrd_node_type_name(type).
QByteArray xrd_node_type_utf8(XrdNodeType type);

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

/// The texts that rows of a report repeat, in UTF-8: fetched once per report.
struct XrdRowTexts {
    QByteArray passed, failed; ///< status words ("Value message for the tallyrep tool")
    QByteArray variable, status, init_value, expected_value, obtained_value,
        obtained_comparison;    ///< variables table headings
    QByteArray parameter, call; ///< stubs table headings
};

/// The row texts: while a report is written, translated once on the
/// calling thread and kept with its translations; otherwise translated
/// afresh.  Valid until the next call or the end of the report.
const XrdRowTexts &xrd_row_texts();

/// The translation context of the report's own texts (titles, labels).
inline constexpr const char XRD_CONTEXT[] = "Tallyrep context";

/// A report text: xrd_tr_utf8(XRD_CONTEXT, source).
QByteArray xrd_label(const char *source);

/// A report text with its "%1" filled by local (a text of the tree, local
/// 8-bit; null is empty): xrd_tr_arg_utf8(XRD_CONTEXT, source, local).
QByteArray xrd_label_arg(const char *source, const char *local);

/// The length of text when the local 8-bit decoder and the UTF-8 encoder
/// give its bytes back unchanged: well-formed UTF-8 throughout, not opening
/// with a byte order mark (the decoder drops one there).  -1 otherwise.
std::ptrdiff_t xrd_unchanged_utf8_length(const char *text);

/// text without its ' ' characters, or "TAG" for no text.  The result stays
/// valid until the next call.
const char *xrd_strip_blanks(const char *text);

/// True while the report being written is of a C program (set by
/// xrd_report_write from the tree); picks the column sets of variables and
/// stubs tables.
extern bool xrd_language_is_c;

#endif
