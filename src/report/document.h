#ifndef TALLYREP_REPORT_DOCUMENT_H
#define TALLYREP_REPORT_DOCUMENT_H

/*
 * Report document assembly: one result tree becomes one report file.
 *
 * The report is written under the report name followed by ".tmp" and only
 * put in place, by renaming it over the old report, once every byte has
 * reached the file: a report that could not be written completely never
 * replaces an older one.  The skeleton (XROD, APIDOC, DOCUMENT, the root
 * node and its SECTION) stays open while the header block, the service
 * sections and the report coverage are written into it, and is closed at
 * the end.  Split report files written meanwhile are collected in the
 * produced files list and named in the log as "DUM" lines after the
 * report's own "XRD" line.
 */

#include <QStringList>
#include <cstdio>

struct RodNode;

/* --- Per-report state shared with the section writers --- */

/// Names (UTF-8) of the split report files written for one report, in the
/// order they were added; empty at the start of every report.
using XrdProducedFiles = QStringList;

/* --- Whole report --- */

/// Writes the report of root to report_file (or to the -o name when one
/// was given), with split_count tests per split file (-1: no splitting).
/// Failures are displayed.  When written is given, the names of the files
/// put in place are appended to it: the report, then its split files.
void xrd_report_write(const char *report_file, const RodNode *root, int split_count,
                      XrdProducedFiles *written = nullptr);

/// Writes the skeleton down to the report title: XROD, APIDOC, DOCUMENT,
/// the root node, its numbered SECTION, the two comments and the title.
void xrd_report_node(std::FILE *stream, const RodNode *root);

/// Writes the header block: summary and information tables, the report's
/// comments and requirements, the includes table and a page break.
void xrd_report_header(std::FILE *stream, const char *report_file, const RodNode *root);

/* --- Finishing a report stream --- */

/// Flushes and closes stream; true when every write and the close
/// succeeded.  On failure the markup writer's "Unable to write to file"
/// message names file_name.  The stream is closed either way.
bool xrd_close_report_stream(std::FILE *stream, const char *file_name);

#endif
