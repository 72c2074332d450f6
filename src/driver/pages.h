#ifndef TALLYREP_DRIVER_PAGES_H
#define TALLYREP_DRIVER_PAGES_H

/*
 * Browser pages of a run (--html): every report, split report and graphic
 * results file of each results file gets its page beside it, and each
 * page is named in the log as "HTM <page>" after the lines of the files it
 * shows.
 *
 * A report's page, and each split file's, is built while the file is
 * written, from what the markup writer tells a tap of its stream
 * (view_tap): the file is neither read back nor parsed, and the page is
 * the one tallyrep-view makes of the file.  Several runs may write the
 * same report at once, so the page is of the run's own report whatever
 * another run puts under its name meanwhile, and it is left pending to be
 * put in place in the same commit as the report, once the report is: a
 * report that cannot be renamed into place takes its page with it.  A
 * report written into a device (-o/dev/null, a FIFO) gets no page.  Names
 * are the bytes the files have, whatever their encoding.
 *
 * With a run history, the report's page shows each test's past and
 * links to its key's trend page, written once the report is in place.
 * The run is recorded before its pages are written, so that they show it
 * too.
 *
 * A run over several results files ends with the index of their reports
 * (view_index), logged last.
 */

#include "graphics/grx.h"
#include "history/history.h"
#include "outfile/outfile.h"
#include "report/split.h"
#include "settings/run_log.h"
#include "settings/run_options.h"
#include "view/view_history.h"
#include "view/view_index.h"
#include "view/view_tap.h"

#include <string>
#include <vector>

/// The pages of a report and its split files, built from what the markup
/// writer tells of each while it is written (view_tap).
struct RunReportPages {
    ViewHistory *history = nullptr;      ///< the report key's past, shown on the report's page
    unsigned threads = 1; ///< the report's threads: more than one, pages on their own
    std::vector<ViewTapPageOwner> pages; ///< the report's, then its split files', as written
    std::vector<std::string> names;      ///< the final name of each page's file

    RunReportPages(ViewHistory *past, unsigned report_threads);
    ~RunReportPages();
};

/// The taps of xrd_report_write that build pages's pages: one per file
/// written into a file of its own.
XrdDocumentTap run_report_page_taps(RunReportPages &pages);

/// Finishes the page of each report file in files (the report, then its
/// split files), each complete and not yet in place, built in pages while
/// it was written, and adds the pages to files, each to go in place after
/// its file and only with it; adds a log line per page to lines, and the
/// report's page and counts to entry.  The report's page links to the
/// pages of graphics, the graphic results files to come.  A page that
/// cannot be written gets one message on standard error.
/// With a history in pages (the report key's past, this run's included),
/// each test of the report's page shows its past and the page links to
/// the trend page, whose path the taps set.
void run_write_report_pages(RunReportPages &pages, OutfileSet &files,
                            const std::vector<GrxFile> &graphics, std::vector<RunLogLine> *lines,
                            ViewIndexEntry *entry);

/// The past of a report key as the pages of the report of root show it:
/// each test's keyed by the names the report gives its nodes.
ViewHistory run_history_view(const HistoryKeyPast &past, const RodNode *root);

/// Writes and puts in place the trend page of history (at its trend_page,
/// beside the report page entry names), adding it to entry and its log line
/// to lines; a failure is told on standard error.
void run_write_trend_page(const ViewHistory &history, std::vector<RunLogLine> *lines,
                          ViewIndexEntry *entry);

/// Writes and puts in place the page of each graphic results file in
/// files, each named by its service and series, adding them to entry, then
/// logs lines and those pages' in the log of options.
void run_write_graphics_pages(const std::vector<GrxFile> &files, std::vector<RunLogLine> lines,
                              const RunOptions &options, ViewIndexEntry *entry);

/// Writes and logs (in the log of options) the index of entries when
/// there are two or more; a failure is told on standard error.
void run_write_index(const std::vector<ViewIndexEntry> &entries, const RunOptions &options);

#endif
