#ifndef TALLYREP_VIEW_VIEW_TAP_H
#define TALLYREP_VIEW_VIEW_TAP_H

/*
 * view_tap: a report's page built while the report is written (tallyrep
 * --html), from what the markup writer tells a tap of the report's stream
 * (xml/xml_tap.h), so that the file is neither read back nor parsed.
 *
 * The writer's events become the tokens a reading of the file gives
 * (view_input.h): the text between two pieces of markup is one token, the
 * text outside the root element none, comments are tokens of kind other.
 * They go to the same page builder as a report file's tokens: the page
 * builder in steps, declared here too (view_report_write is those steps
 * over the tokens of a file).  So a page built from the tap and the page
 * tallyrep-view makes of the written report are the same bytes.
 *
 * While the run may use more than one thread, the page is built on a
 * thread of its own, a few batches of tokens behind the writer (which
 * waits past that, so memory stays bounded); else on the writer's thread
 * as each token comes.
 */

#include "view/view.h"
#include "view/view_input.h"
#include "xml/xml_tap.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/* --- The page builder in steps --- */

struct ViewReportBuild;

/// Ends a page build, dropping the page unless it was finished.
struct ViewReportBuildEnd {
    void operator()(ViewReportBuild *build) const;
};

/// A report page being built.
using ViewReportBuilding = std::unique_ptr<ViewReportBuild, ViewReportBuildEnd>;

/// Starts the page at page_path of the report called name (with history:
/// each test shows its past), its store compressed on up to threads - 1
/// threads of its own; null with error set when the page cannot be
/// written.
ViewReportBuilding view_report_begin(const std::string &name, const std::string &page_path,
                                     const ViewHistory *history, unsigned threads, QString *error);

/// Hands the report's next token to the page being built.
void view_report_token(ViewReportBuild &build, const ViewToken &token);

/// Once the report's last token is handed over, writes the page (its
/// header linking to graphics), fills summary when not null and puts the
/// page in place as commit says; false with error set when it cannot be
/// written.
bool view_report_finish(ViewReportBuild &build, ViewCommit commit,
                        const std::vector<ViewGraphicsLink> &graphics, ViewSummary *summary,
                        QString *error);

/* --- Tokens from a tap --- */

struct ViewTapReader;

/// Ends a reader of a tap.
struct ViewTapReaderEnd {
    void operator()(ViewTapReader *reader) const;
};

/// Tokens made of what a tap hears.
using ViewTapReaderOwner = std::unique_ptr<ViewTapReader, ViewTapReaderEnd>;

/// A reader that hands on_token, on the writer's thread, the tokens that
/// a reading of the document its tap hears would give, in the same order.
ViewTapReaderOwner view_tap_reader(std::function<void(const ViewToken &)> on_token);

/// The tap to attach to the document's stream.
const XmlTap *view_tap_reader_tap(ViewTapReader &reader);

/* --- Pages built from a tap --- */

struct ViewTapPage;

/// Ends a tapped page: its building stops and the page is dropped unless
/// it was finished.
struct ViewTapPageEnd {
    void operator()(ViewTapPage *page) const;
};

/// A page built from a tap.
using ViewTapPageOwner = std::unique_ptr<ViewTapPage, ViewTapPageEnd>;

/// When a tapped page is written: as soon as its report ends (a split
/// report's, which knows nothing the run learns later), or when
/// view_tap_page_finish says how (a report's, whose page links to the
/// graphic results pages to come).
enum class ViewTapFinish { at_end, when_told };

/// Starts the page of the report called name, fed by the tap
/// view_tap_page_tap gives, built on a thread of its own when threads (the
/// report's) is more than one.  With history, each test shows its past.
ViewTapPageOwner view_tap_page_start(const std::string &name, const ViewHistory *history,
                                     ViewTapFinish finish, unsigned threads);

/// The tap to attach to the report's stream.
const XmlTap *view_tap_page_tap(ViewTapPage &page);

/// Waits until a page written at its report's end is written.
void view_tap_page_settle(ViewTapPage &page);

/// Once the report is complete, writes its page (one of ViewTapFinish::
/// when_told linking to graphics) and puts it in place as commit says (a
/// page of ViewTapFinish::at_end is moved into commit.with's files, which
/// it must give); what converting it gave.
ViewResult view_tap_page_finish(ViewTapPage &page, ViewCommit commit,
                                const std::vector<ViewGraphicsLink> &graphics);

#endif
