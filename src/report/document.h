#ifndef TALLYREP_REPORT_DOCUMENT_H
#define TALLYREP_REPORT_DOCUMENT_H

/*
 * Report document assembly: one result tree becomes one report file.
 *
 * The report is written under a temporary name (the report name followed
 * by ".tmp", see outfile.h) and only put in place, by renaming it over the
 * old report, once every byte has reached the file: a report that could
 * not be written completely never replaces an older one, and its split
 * files, renamed just before it, never replace the older ones either.  A
 * device given as the report name (-o/dev/null) is written into directly.  The skeleton (XROD, APIDOC, DOCUMENT, the root
 * node and its SECTION) stays open while the header block, the service
 * sections and the report coverage are written into it, and is closed at
 * the end.  Split report files written meanwhile are collected in the
 * produced files list and named in the log as "DUM" lines after the
 * report's own "XRD" line.
 */

#include "report/split.h"
#include "settings/run_options.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct RodNode;

class OutfileSet;

/// Called with the files of a report and its split files, the report
/// first, once they are complete and before they are put in place; the
/// files it adds to them (their pages) go in place with them, at once.
using XrdBeforeCommit = std::function<void(OutfileSet &files)>;

/* --- Whole report --- */

/// Writes the report of root to report_file, as options ask: to the -o
/// name when one was given, with the -h header file's project information,
/// split_count tests per split file (-1: no splitting), the files named in
/// the -l log, its tests built on options.threads threads.  Sets up every
/// piece of per-report state first (report/common.h lists them).  Failures
/// are displayed; true when the report is in place.  before_commit, when
/// given, is called once the files are complete and still pending.
/// document_tap, when given, hears the report and each split file as they
/// are written.
bool xrd_report_write(const char *report_file, const RodNode *root, const RunOptions &options,
                      const XrdBeforeCommit &before_commit = {},
                      const XrdDocumentTap &document_tap = {});

/// Writes the skeleton down to the report title: XROD, APIDOC, DOCUMENT,
/// the root node, its numbered SECTION, the two comments and the title.
void xrd_report_node(std::FILE *stream, const RodNode *root);

/// Writes the header block: summary and information tables (with the
/// lines of header_file, the -h file, when not null), the report's
/// comments and requirements, the includes table and a page break.
void xrd_report_header(std::FILE *stream, const char *report_file, const RodNode *root,
                       const char *header_file);

#endif
