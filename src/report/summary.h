#ifndef TALLYREP_REPORT_SUMMARY_H
#define TALLYREP_REPORT_SUMMARY_H

/*
 * Report header, context and summary: the tables under the report title.
 *
 * "Report summary" gives the product and the passed, failed and total
 * test counts; "Report information" gives the project context, either
 * from the lines of the -h header file (to which the test summary is then
 * appended) or from the studio header file, followed by the report file
 * and what the results file says about its run.  The includes table lists
 * the include files of the results file.  Labels passed in are UTF-8;
 * names and values taken from files or the tree are local 8-bit and are
 * converted here.
 */

#include "report/styles.h"

#include <QString>
#include <cstdio>

struct RodNode;

/* --- Tables of the header block --- */

/// Writes the "Report summary" and "Report information" titles and tables;
/// the information is that of header_file (the -h file) when it is not
/// null, else the studio header's.
void xrd_report_info(std::FILE *stream, const char *report_file, const RodNode *root,
                     const char *header_file);

/// Writes the includes title (label, UTF-8) and table; nothing when
/// first_include is null.
void xrd_include_table(std::FILE *stream, const RodNode *first_include, const char *label);

/* --- Rows --- */

/// A label/value row whose value is number in decimal, styled
/// xrd_array_style_name(kind); nothing when label is null.
void xrd_count_row(std::FILE *stream, const char *label, int number, XrdArrayKind kind);

/// A label/value row (both UTF-8) whose value cell is styled
/// xrd_array_style_name(kind).
void xrd_value_row(std::FILE *stream, const char *label, const char *value, XrdArrayKind kind);

/// A label/value row of a header file's name and value (local 8-bit).
void xrd_pair_row(std::FILE *stream, const char *name, const char *value);

/// The "Execution time" and generation time rows, each when present.
void xrd_preprocess_rows(std::FILE *stream, const RodNode *root);

/// The "Information from Header line" row; always written.
void xrd_headerline_row(std::FILE *stream, const RodNode *root);

/* --- Report file row --- */

/// The full path shown for report_file (local 8-bit): a drive-letter name
/// or an absolute path unchanged, else the current directory, '/' and the
/// name without a leading "./"; empty without a current
/// directory.
QString xrd_report_file_path(const char *report_file);

#endif
