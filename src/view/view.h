#ifndef TALLYREP_VIEW_VIEW_H
#define TALLYREP_VIEW_VIEW_H

/*
 * view: static pages for reports and graphic results files.
 *
 * A report (.xrd) or graphic results file (.grx) becomes one HTML file
 * that any browser opens from disk: every style, script and icon is
 * inline and the page asks for nothing over the network.  A report is
 * read once, as a stream: its navigation tree and summary are gathered
 * while its body goes to the page as it is read, and no more than one
 * element's text of the body is held at a time.
 */

#include "view/view_tree.h"

#include <QString>
#include <string>
#include <vector>

/// A file to convert.  Names are the bytes the system knows the file by,
/// whatever their encoding.
struct ViewSource {
    std::string name; ///< its name; shown, and opened when fd is -1
    int fd = -1;      ///< a descriptor at its start to read it through, closed once read
};

class OutfileSet;

/// When a page goes in place: as soon as it is complete, or with the files
/// the file it shows goes in place with, right after that file and only
/// with it.
struct ViewCommit {
    OutfileSet *with = nullptr;  ///< the files committed together; null: at once
    static const ViewCommit now; ///< as soon as it is complete
};

inline const ViewCommit ViewCommit::now{};

/// A graphic results page a report's page links to.
struct ViewGraphicsLink {
    std::string page; ///< the page's path; linked from where the report's page is
    QString heading;  ///< what it shows, as its own page names it
};

struct ViewHistory;

/// What the run that wrote a file knows of it beyond its bytes, shown on
/// its page (a report's, built as the run writes it, is told in view_tap).
struct ViewKnown {
    QString series; ///< graphic results: "service/series"; empty: unknown
};

/// What a report's page told of it, for an index of several.
struct ViewSummary {
    QString title;                     ///< its document's title, or its file name
    long long passed = 0;              ///< passed tests
    long long failed = 0;              ///< failed tests
    ViewState state = ViewState::none; ///< its verdict
};

/// What converting one file gave.
struct ViewResult {
    bool ok = false;        ///< the page was written
    bool report = false;    ///< the file was a report (not graphic results)
    std::string page;       ///< the page's path
    ViewSummary summary;    ///< a report's counts and verdict
    QString error;          ///< why not, with file, line and column when known
};

/* --- Whole files --- */

/// The page path of input: name.html for name.xrd, name.grx.html for
/// name.grx, name.html for any other name; beside input, or in out_dir
/// when that is not empty.
std::string view_page_path(const std::string &input, const std::string &out_dir);

/// Converts input (a report or a graphic results file, told apart by the
/// .grx ending) into its page at view_page_path, showing known.
ViewResult view_convert_file(const ViewSource &input, const std::string &out_dir,
                             ViewCommit commit = ViewCommit::now,
                             const ViewKnown &known = ViewKnown());

/* --- One format each --- */

/// Writes the page of the report input to page_path and, when summary is
/// not null, fills it; false with error set when the report is unreadable
/// or malformed (no page is written).  The page's header links to each of
/// graphics; with history, each test shows its past and the header links
/// to the trend page.
bool view_report_write(const ViewSource &input, const std::string &page_path, ViewCommit commit,
                       ViewSummary *summary, QString *error,
                       const std::vector<ViewGraphicsLink> &graphics = {},
                       const ViewHistory *history = nullptr);

/// The title of a report's page: its file name, its verdict and its
/// document's title ("stack.xrd: Failed \u2014 stack_test").
QString view_report_page_title(const QString &file_name, ViewState state, const QString &title);

/// Writes the page of the graphic results file input to page_path, named
/// by view_grx_heading.
bool view_grx_write(const ViewSource &input, const std::string &page_path, ViewCommit commit,
                    QString *error, const QString &series = QString());

/// The title and heading of a graphic results page: the file's name,
/// after the "service/series" it charts when that is known
/// ("service_0/run \u2014 a_1.grx").
QString view_grx_heading(const QString &file_name, const QString &series);

/// The name of a file as shown in a message or a page.
QString view_shown_name(const std::string &name);

#endif
