/*
 * Builds a run's index page from a list of entries. view_index_add collects the entries,
 * view_index_path derives where the index goes from their pages, and view_index_write totals and
 * orders them and writes the HTML. Paths are held as byte strings and turned into QString where
 * Qt's path functions need them. A mark written into the page ties one run to the next:
 * foreign_file looks for it before an existing file is replaced.
 */
#include "view/view_index.h"

#include "view/view_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

/// What the start of an index says of it; a page without it
/// is not ours to replace.
constexpr char index_generator[] = "<!-- index of reports written by tallyrep-view -->";

/// Bytes of an existing file read to recognise an index of ours: its
/// style sheet and icons come before the mark.
constexpr qint64 index_head_size = 1 << 20;

QString decoded(const std::string &name) { return QFile::decodeName(name.c_str()); }

std::string encoded(const QString &name) { return QFile::encodeName(name).toStdString(); }

/// The directory part of a path, with its '/' ("" for a bare name).
std::string directory_of(const std::string &path)
{
    // The slash is kept so that a file name can be appended directly: "out/a.html" gives "out/",
    // "/a.html" gives "/".
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// True when path names a file that this module did not write.
bool foreign_file(const std::string &path)
{
    // A missing file is not foreign, so a first index can be written. One that exists but cannot
    // be opened counts as foreign, and so does one whose read fails, since the empty result lacks
    // the mark.
    QFile file(decoded(path));
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return !file.read(index_head_size).contains(index_generator);
}

/// A link from the index's directory to page.
QString link_to(const QDir &from, const std::string &page)
{
    // The page's path may be relative to the current directory, not to the index's, so it is made
    // absolute first. From /w, a page "out/a.html" and an index in /w/out give "a.html".
    return from.relativeFilePath(QFileInfo(decoded(page)).absoluteFilePath());
}

void write_counts(ViewPage &page, long long passed, long long failed)
{
    view_raw(page, "<td>");
    view_number(page, passed);
    view_raw(page, "</td><td>");
    view_number(page, failed);
    view_raw(page, "</td><td>");
    view_number(page, passed + failed);
    view_raw(page, "</td>");
}

} // namespace

void view_index_add(std::vector<ViewIndexEntry> *entries, ViewIndexEntry entry)
{
    // Pages are compared as text, so "a.html" and "./a.html" make two entries. A replaced entry
    // keeps its place in the list, which is also its place in the index among reports of equal
    // rank.
    for (ViewIndexEntry &known : *entries) {
        if (known.page == entry.page) {
            known = std::move(entry);
            return;
        }
    }
    entries->push_back(std::move(entry));
}

std::string view_index_path(const std::vector<ViewIndexEntry> &entries,
                            const std::string &out_dir)
{
    // A given directory wins over where the pages lie; the check on its last character avoids a
    // doubled slash.
    if (!out_dir.empty())
        return out_dir.back() == '/' ? out_dir + view_index_name
                                     : out_dir + '/' + view_index_name;
    // With no entries the directory is empty and the test below holds for an empty list, so the
    // result is the bare file name and entries[0] further down is reached only when it exists.
    const std::string first = entries.empty() ? std::string() : directory_of(entries[0].page);
    if (std::all_of(entries.begin(), entries.end(),
                    [&](const ViewIndexEntry &e) { return directory_of(e.page) == first; }))
        return first + view_index_name;
    // The deepest directory above every page, named from the current one.
    QString common = QFileInfo(decoded(entries[0].page)).absolutePath();
    // Climbs from the first page's directory until it holds the others too: /w/a/x and then /w/b
    // move it to /w/a and on to /w. The climb ends at the root at the latest.
    for (const ViewIndexEntry &entry : entries) {
        const QString dir = QFileInfo(decoded(entry.page)).absolutePath();
        // The added slash keeps /w/ab from passing as a directory under /w/a; the root already
        // ends with one.
        while (dir != common && !dir.startsWith(common.endsWith(u'/') ? common : common + u'/'))
            common = QFileInfo(common).absolutePath();
    }
    const QString relative = QDir::current().relativeFilePath(common);
    return relative.isEmpty() || relative == QLatin1String(".")
               ? std::string(view_index_name)
               : encoded(relative) + '/' + view_index_name;
}

bool view_index_write(const std::vector<ViewIndexEntry> &entries, const std::string &path,
                      QString *error)
{
    // This must come before view_page_open, so that a user's own file is refused before anything
    // is done to its path.
    if (foreign_file(path)) {
        *error = QStringLiteral("%1: not written over, it is not an index this tool wrote")
                     .arg(view_shown_name(path));
        return false;
    }
    // Pointers into entries are sorted instead of copies, so entries must stay unchanged until the
    // rows are written.
    std::vector<const ViewIndexEntry *> order;
    long long passed = 0, failed = 0, failed_reports = 0;
    for (const ViewIndexEntry &entry : entries) {
        order.push_back(&entry);
        passed += entry.summary.passed;
        failed += entry.summary.failed;
        failed_reports += entry.summary.state == ViewState::failed;
    }
    // Only failed against not failed is compared, and the stable sort keeps the given order within
    // both groups: passed A, failed B, no verdict C, failed D come out as B, D, A, C.
    std::stable_sort(order.begin(), order.end(), [](const auto *a, const auto *b) {
        return (a->summary.state == ViewState::failed) > (b->summary.state == ViewState::failed);
    });
    // One failed report makes the run failed. Without one, a single passed test makes it passed,
    // and a run with neither, such as an empty list, has no verdict.
    const ViewState run_state = failed_reports > 0 ? ViewState::failed
                                : passed > 0       ? ViewState::passed
                                                   : ViewState::none;
    const QDir from = QFileInfo(decoded(path)).absoluteDir();
    // One entry with a trend page is enough to give the whole table a History column.
    const bool trends = std::any_of(entries.begin(), entries.end(),
                                    [](const ViewIndexEntry &e) { return !e.trend.empty(); });
    ViewPage page;
    if (!view_page_open(page, path, error))
        return false;
    const QString title =
        QStringLiteral("Test reports: %1 of %2 failed \u2014 %3")
            .arg(failed_reports)
            .arg(entries.size())
            .arg(view_state_word(run_state));
    view_page_start(page, title, "index");
    // foreign_file must find this within the first index_head_size bytes on the next run. Without
    // it the index would be refused as a foreign file and never updated.
    view_raw(page, index_generator);
    view_raw(page, "\n<header class=\"bar\"><h1>");
    view_text(page, title);
    view_raw(page,
             "</h1></header>\n<main>\n<section class=\"summary\" aria-labelledby=\"totals\">"
             "<h2 id=\"totals\">Totals</h2><p class=\"counts\">"
             "<span class=\"mark ok\">Passed</span> <b id=\"count-passed\">");
    view_number(page, passed);
    view_raw(page, "</b><span class=\"mark ko\">Failed</span> <b id=\"count-failed\">");
    view_number(page, failed);
    view_raw(page, "</b><span>Total <b id=\"count-total\">");
    view_number(page, passed + failed);
    view_raw(page,
             "</b></span></p></section>\n<table class=\"b1 reports\"><caption>Reports</caption>"
             "<thead><tr><th scope=\"col\">Report</th><th scope=\"col\">State</th>"
             "<th scope=\"col\">Passed</th><th scope=\"col\">Failed</th>"
             "<th scope=\"col\">Total</th><th scope=\"col\">Graphic results</th>");
    if (trends)
        view_raw(page, "<th scope=\"col\">History</th>");
    view_raw(page, "</tr></thead><tbody>\n");
    for (const ViewIndexEntry *entry : order) {
        view_raw(page, "<tr class=\"");
        view_raw(page, view_state_class(entry->summary.state));
        view_raw(page, "\"><td><a href=\"");
        view_url(page, link_to(from, entry->page));
        view_raw(page, "\">");
        view_text(page, link_to(from, entry->page));
        view_raw(page, "</a> <span class=\"where\">");
        view_text(page, entry->summary.title);
        view_raw(page, "</span></td><td>");
        // view_state_mark is told only passed or not passed, so a report without a verdict needs
        // its own mark here or it would show as failed.
        if (entry->summary.state == ViewState::none)
            view_raw(page, "<span class=\"mark na\">No verdict</span>");
        else
            view_state_mark(page, entry->summary.state == ViewState::passed);
        view_raw(page, "</td>");
        write_counts(page, entry->summary.passed, entry->summary.failed);
        view_raw(page, "<td>");
        for (const std::string &graphics : entry->graphics) {
            view_raw(page, "<a class=\"grx\" href=\"");
            view_url(page, link_to(from, graphics));
            view_raw(page, "\">");
            view_text(page, QFileInfo(decoded(graphics)).fileName());
            view_raw(page, "</a> ");
        }
        // With the column present, a row without a trend page still gets an empty cell, which
        // keeps it in line with the header. The tag that ends the row below closes whichever cell
        // is open last.
        if (trends) {
            view_raw(page, "</td><td>");
            if (!entry->trend.empty()) {
                view_raw(page, "<a class=\"trend\" href=\"");
                view_url(page, link_to(from, entry->trend));
                view_raw(page, "\">Trend of ");
                view_text(page, QFileInfo(decoded(entry->page)).completeBaseName());
                view_raw(page, "</a>");
            }
        }
        view_raw(page, "</td></tr>\n");
    }
    view_raw(page, "</tbody></table>\n</main>\n");
    view_page_end(page, false);
    // The commit decides the result, so writing can still fail here after the rows have been
    // produced.
    return view_page_commit(page, ViewCommit::now, error);
}
