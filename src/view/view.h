#ifndef TALLYREP_VIEW_VIEW_H
#define TALLYREP_VIEW_VIEW_H

/*
 * view: static pages for reports and graphic results files.
 *
 * A report (.xrd) or graphic results file (.grx) becomes one HTML file
 * that any browser opens from disk: every style, script and icon is
 * inline and the page asks for nothing over the network.  A report is
 * read twice, once for its navigation tree and summary and once for its
 * body, which goes to the page as it is read: no more than one element's
 * text of the body is held at a time.
 */

#include <QString>
#include <string>

/// A file to convert.  Names are the bytes the system knows the file by,
/// whatever their encoding.
struct ViewSource {
    std::string name; ///< its name; shown, and opened when fd is -1
    int fd = -1;      ///< a descriptor at its start to read it through, closed once read
};

/// When a page goes in place.
enum class ViewCommit {
    now,         ///< as soon as it is complete
    with_pending ///< put in place right after the file it shows, with the files pending beside it
};

/// What converting one file gave.
struct ViewResult {
    bool ok = false;  ///< the page was written
    std::string page; ///< the page's path
    QString error;    ///< why not, with file, line and column when known
};

/* --- Whole files --- */

/// The page path of input: name.html for name.xrd, name.grx.html for
/// name.grx, name.html for any other name; beside input, or in out_dir
/// when that is not empty.
std::string view_page_path(const std::string &input, const std::string &out_dir);

/// Converts input (a report or a graphic results file, told apart by the
/// .grx ending) into its page at view_page_path.
ViewResult view_convert_file(const ViewSource &input, const std::string &out_dir,
                             ViewCommit commit = ViewCommit::now);

/* --- One format each --- */

/// Writes the page of the report input to page_path; false with error set
/// when the report is unreadable or malformed (no page is written).
bool view_report_write(const ViewSource &input, const std::string &page_path, ViewCommit commit,
                       QString *error);

/// Writes the page of the graphic results file input to page_path.
bool view_grx_write(const ViewSource &input, const std::string &page_path, ViewCommit commit,
                    QString *error);

/// The name of a file as shown in a message or a page.
QString view_shown_name(const std::string &name);

#endif
