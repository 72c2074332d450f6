#ifndef TALLYREP_VIEW_VIEW_PAGE_H
#define TALLYREP_VIEW_VIEW_PAGE_H

/*
 * view_page: writing one HTML page.
 *
 * A page is written as every output file of the tool is (outfile): under a
 * temporary name created without following links, renamed into place
 * once complete, so that a page that could not be finished never replaces
 * an older one, and removed if the run is interrupted; and through one
 * text buffer that
 * is handed to the file whenever it grows past a block: the page of a
 * report of hundreds of megabytes is never held whole.  A part that is
 * written before the parts that come ahead of it on the page (a report's
 * body, read before its summary is known) goes to a spool file beside the
 * page, a temporary file of the output module too, and is copied into
 * place afterwards.  Every text that
 * comes from an input file goes through view_text or view_text_utf8, which
 * escape it; view_raw is for markup this module writes itself.
 */

#include "outfile/outfile.h"
#include "view/view.h"

#include <cstdio>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

/// An HTML page being written: its temporary file and the pending text.
/// A page neither committed nor cancelled is removed when it dies.
struct ViewPage {
    OutfileHandle file;         ///< the page's file, put in place by view_page_commit
    std::string name;           ///< the page's own name
    std::string source;         ///< the file it shows, which it goes in place after
    OutfileHandle spool;        ///< a part written ahead of its place
    bool spooling = false;      ///< pending text goes to the spool
    std::string pending;        ///< UTF-8 text not yet handed to the file
    int failure = 0;            ///< errno of the first write that failed, 0: none

    ViewPage() = default;
    ViewPage(const ViewPage &) = delete;
    ViewPage &operator=(const ViewPage &) = delete;
    ~ViewPage();
};

/* --- Opening and finishing --- */

/// Opens path (its bytes) for writing; false with error set when it
/// cannot be.
bool view_page_open(ViewPage &page, const std::string &path, QString *error);

/// Gives the page up: its temporary file is removed, an older page stays.
void view_page_cancel(ViewPage &page);

/// Writes what is pending and puts the page in place, now or with the
/// files pending beside it (commit); false with error set when any write
/// failed (the old page, if any, stays).
bool view_page_commit(ViewPage &page, ViewCommit commit, QString *error);

/// From now on, text goes to a spool file; false with error set when it
/// cannot be created.
bool view_spool_start(ViewPage &page, QString *error);

/// Text goes to the page again; what was spooled waits for
/// view_spool_insert.
void view_spool_stop(ViewPage &page);

/// Copies the spooled text into the page here, read back through the
/// spool's own descriptor.
void view_spool_insert(ViewPage &page);

/* --- Writing --- */

/// Appends markup as it stands.
void view_raw(ViewPage &page, std::string_view markup);

/// Appends a text as element content or attribute value (inside its
/// quotes), escaped.
void view_text(ViewPage &page, QStringView text);

/// Appends a UTF-8 text as element content or attribute value, escaped.
void view_text_utf8(ViewPage &page, std::string_view text);

/// The same, onto out: for markup put together before it goes to a page.
void view_append_utf8(std::string &out, std::string_view text);

/// A text escaped as view_text escapes it, for markup put together before
/// it is written.
std::string view_escaped(QStringView text);

/// Appends an integer in decimal.
void view_number(ViewPage &page, long long value);

/// The id attribute value (escaped) that a report target becomes: "t-"
/// and the target, with blanks, '_' and '%' written as '_' and two hex
/// digits, so that two targets never give one id and a link's fragment
/// needs no percent-decoding.
std::string view_target_id(QStringView target);

/// Appends a text as a relative URL path: every byte outside the
/// unreserved set and '/' is percent-encoded.
void view_url(ViewPage &page, QStringView path);

/// True when name is a relative path that stays in the directory it is
/// read from and below: not absolute ('/', "//host", '\\'), no scheme or
/// drive (a ':' in its first segment) and no ".." that climbs above its
/// start.  A link to a file whose name is not is shown as text.
bool view_stays_below(QStringView name);

/// Hands the pending text to the file once it has grown past a block.
void view_flush_block(ViewPage &page);

/// Hands all pending text to the file (or the spool) now.
void view_flush(ViewPage &page);

/// Appends a UTF-8 text as the content of a JSON string inside a script
/// element: quotes, backslashes, controls and '<', '>', '&' as \u escapes,
/// so that no text can end the script or the string.
void view_json_text(ViewPage &page, std::string_view text);
/// The same escapes, appended to out.
void view_json_text_append(std::string &out, std::string_view text);

/* --- Shared page parts --- */

/// Appends the start of a page: doctype, head with the page title, the
/// style sheet and the icon symbols, and the body start tag.
void view_page_start(ViewPage &page, QStringView title, std::string_view body_class);

/// Writes the report page's script, where it is to run.
void view_page_script(ViewPage &page);

/// Appends the page script and closes body and html.
void view_page_end(ViewPage &page, bool with_script);

/// Appends an icon by its symbol id (view_icon_symbol); label, when not
/// empty, is its accessible name, otherwise it is hidden from assistive
/// technology.
void view_icon(ViewPage &page, std::string_view symbol, QStringView label);

/// Appends the state marker of a verdict: icon and word.  ok is true for
/// passed, false for failed.
void view_state_mark(ViewPage &page, bool ok);

#endif
