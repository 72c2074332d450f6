/*
 * Writes what a report shows of its tests' past runs: a strip of verdicts for a test, a link to
 * the trend page, and the trend page itself with chart, runs and current failures.
 * ViewHistoryMatch::next finds a test's past by service, name and occurrence, counting repeats as
 * it goes, so one matcher has to serve a whole walk of the tree. write_runs gives its rows the ids
 * "run-N", which the strips and the list of failures link to. Runs are held oldest first, and the
 * code relies on that order.
 */
#include "view/view_history.h"

#include "view/view_page.h"
#include "view/view_tree.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

/// The ending of a report's page, and what its trend page puts before it.
constexpr char page_ending[] = ".html";
constexpr char trend_infix[] = ".trend";

/// The chart's drawing area and the room left for its axis labels.
constexpr int chart_width = 640;
constexpr int chart_height = 200;
constexpr int chart_left = 40;
constexpr int chart_bottom = 20;
// Together these leave 200 - 10 - 20 = 170 units for the highest bar and 640 - 40 = 600 across for
// the runs.
constexpr int chart_top = 10;
/// How far a label stands off the axis it names, and a text's height.
constexpr int label_gap = 4;
constexpr int label_height = 8;
/// A bar's share of its run's width, with a gap between bars that are
/// wide enough for one (in drawing units).
constexpr double bar_share = 0.8;
// At or below this width the gap is dropped and the bars touch.
constexpr double gap_from_width = 2;

/// The file name part of path, as a link from a page beside it.
QString file_name_of(const std::string &path)
{
    // The directories are dropped, so a link works as long as both pages stand in the same
    // directory.
    return QFileInfo(view_shown_name(path)).fileName();
}

/// "passed" or "failed".
const char *verdict_word(bool passed) { return passed ? "passed" : "failed"; }

/// "run 12: failed", the name of a strip's cell.
std::string cell_name(const ViewPastVerdict &verdict)
{
    return "run " + std::to_string(verdict.run) + ": " + verdict_word(verdict.passed);
}

/// "Failing since run 5 (3 runs)".
std::string since_text(long long since, int streak)
{
    return "Failing since run " + std::to_string(since) + " (" + std::to_string(streak) +
           (streak == 1 ? " run)" : " runs)");
}

/// "Flaky: 2 flips".
std::string flaky_text(int flips)
{
    return "Flaky: " + std::to_string(flips) + (flips == 1 ? " flip" : " flips");
}

/// The chart: per run a bar of its total, passed below and failed above.
void write_chart(ViewPage &page, const std::vector<ViewTrendRun> &runs)
{
    // Starts at 1 because the heights are divided by it, and runs without tests would leave it at
    // 0.
    long long most = 1;
    for (const ViewTrendRun &run : runs)
        most = std::max(most, run.passed + run.failed);
    const double plot_width = chart_width - chart_left;
    const double plot_height = chart_height - chart_top - chart_bottom;
    // The runs share 600 units: 60 runs get 10 each, a bar of 8 and a gap of 2; 400 runs get 1.5
    // each, with no gap.
    const double step = plot_width / static_cast<double>(std::max<std::size_t>(runs.size(), 1));
    const double bar = step > gap_from_width ? step * bar_share : step;
    // Reused for the pieces below, which must fit: snprintf would cut a longer one off in the
    // middle of its markup.
    char text[512];
    view_raw(page,
             "<figure class=\"chart\"><svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" "
             "aria-labelledby=\"chart-title\" viewBox=\"0 0 ");
    view_number(page, chart_width);
    view_raw(page, " ");
    view_number(page, chart_height);
    view_raw(page, "\"><title id=\"chart-title\">Passed and failed tests per run");
    if (!runs.empty()) {
        std::snprintf(text, sizeof text, ", runs %lld to %lld", runs.front().run, runs.back().run);
        view_raw(page, text);
    }
    view_raw(page, "</title>");
    // The baseline with its 0, and the highest count at the top. That label is set a text's height
    // lower, since y places the foot of the text.
    std::snprintf(text, sizeof text,
                  "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#57606a\"/>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%lld</text>"
                  "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">0</text>",
                  chart_left, chart_height - chart_bottom, chart_width, chart_height - chart_bottom,
                  chart_left - label_gap, chart_top + label_height, most, chart_left - label_gap,
                  chart_height - chart_bottom);
    view_raw(page, text);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const ViewTrendRun &run = runs[i];
        const double x = chart_left + step * static_cast<double>(i);
        // With most = 20, a run of 15 passed and 5 failed gets heights of 170 * 15 / 20 = 127.5
        // and 42.5. The passed bar starts at y = 180 - 127.5 = 52.5 and the failed one at 10, the
        // top of the plot.
        const double passed_height =
            plot_height * static_cast<double>(run.passed) / static_cast<double>(most);
        const double failed_height =
            plot_height * static_cast<double>(run.failed) / static_cast<double>(most);
        const double base = chart_height - chart_bottom;
        std::snprintf(text, sizeof text,
                      "<g class=\"run\"><title>run %lld: %lld passed, %lld failed</title>"
                      "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                      "fill=\"#1a7f37\"/><rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" "
                      "height=\"%.2f\" fill=\"#cf222e\"/></g>",
                      run.run, run.passed, run.failed, x, base - passed_height, bar, passed_height,
                      x, base - passed_height - failed_height, bar, failed_height);
        view_raw(page, text);
        view_flush_block(page);
    }
    // An empty list has no front or back to name. A single run is named at both ends.
    if (!runs.empty()) {
        std::snprintf(text, sizeof text,
                      "<text x=\"%d\" y=\"%d\">%lld</text>"
                      "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%lld</text>",
                      chart_left, chart_height - label_gap, runs.front().run, chart_width,
                      chart_height - label_gap, runs.back().run);
        view_raw(page, text);
    }
    view_raw(
        page,
        "</svg><figcaption><ul class=\"legend\"><li><span class=\"hc ok\" aria-hidden=\"true\">"
        "\u2713</span> passed</li><li><span class=\"hc ko\" aria-hidden=\"true\">\u2717"
        "</span> failed</li></ul></figcaption></figure>\n");
}

/// The runs, newest first, each row the target of the strips' cells.
void write_runs(ViewPage &page, const std::vector<ViewTrendRun> &runs)
{
    view_raw(page,
             "<table class=\"b1 raw runs\"><caption>Runs, newest first</caption><thead><tr>"
             "<th scope=\"col\">Run</th><th scope=\"col\">Time</th>"
             "<th scope=\"col\">Passed</th><th scope=\"col\">Failed</th>"
             "<th scope=\"col\">Total</th></tr></thead><tbody>\n");
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        // One failure marks the row as failed; a run without tests counts as passed. Keep the form
        // of the id, as links elsewhere are built to match it.
        view_raw(page, it->failed > 0 ? "<tr class=\"st-ko\" id=\"run-"
                                      : "<tr class=\"st-ok\" id=\"run-");
        view_number(page, it->run);
        view_raw(page, "\"><th scope=\"row\">");
        view_number(page, it->run);
        view_raw(page, "</th><td>");
        view_text(page, it->time);
        // The total is printed as stored, while the chart adds up passed and failed.
        for (const long long count : {it->passed, it->failed, it->total}) {
            view_raw(page, "</td><td>");
            view_number(page, count);
        }
        view_raw(page, "</td></tr>\n");
        view_flush_block(page);
    }
    view_raw(page, "</tbody></table>\n");
}

/// The tests failing now, the newest failure first.
void write_failing(ViewPage &page, const std::vector<ViewTrendFailure> &failing)
{
    view_raw(page, "<h2 id=\"failing-title\">Failing now, newest failure first</h2>\n");
    if (failing.empty()) {
        view_raw(page, "<p class=\"none\">No test fails in the latest run.</p>\n");
        return;
    }
    view_raw(page,
             "<table class=\"b1 failing\" aria-labelledby=\"failing-title\"><thead><tr>"
             "<th scope=\"col\">Service</th><th scope=\"col\">Test</th>"
             "<th scope=\"col\">Failing since</th><th scope=\"col\">Flaky</th>"
             "</tr></thead><tbody>\n");
    for (const ViewTrendFailure &test : failing) {
        view_raw(page, "<tr><td>");
        view_text_utf8(page, test.service);
        view_raw(page, "</td><td>");
        view_text_utf8(page, view_history_test_name(test.test, test.occurrence));
        view_raw(page, "</td><td><a href=\"#run-");
        view_number(page, test.since);
        view_raw(page, "\">");
        view_raw(page, since_text(test.since, test.streak));
        view_raw(page, "</a></td><td>");
        // The cell stays empty for a test without flips.
        if (test.flips > 0)
            view_raw(page, flaky_text(test.flips));
        view_raw(page, "</td></tr>\n");
        view_flush_block(page);
    }
    view_raw(page, "</tbody></table>\n");
}

} // namespace

std::string view_history_test_key(std::string_view service, std::string_view test, int occurrence)
{
    // The zero bytes keep the parts from running together: without them, service "a" with test
    // "bc" and service "ab" with test "c" would share a key. The entries of history.tests need
    // keys of this same form to be found.
    std::string key(service);
    key += '\0';
    key += test;
    key += '\0';
    key += std::to_string(occurrence);
    return key;
}

// For display, unlike the key: the first occurrence keeps its plain name, and the second "login"
// becomes "login#2".
std::string view_history_test_name(std::string_view test, int occurrence)
{
    std::string name(test);
    if (occurrence > 1)
        name += "#" + std::to_string(occurrence);
    return name;
}

std::string view_trend_path(const std::string &report_page)
{
    std::string path = report_page;
    // sizeof counts the closing zero, so 1 is taken off, which leaves 5.
    const std::size_t ending = sizeof page_ending - 1;
    // The length is tested first, as the subtraction would wrap round for a shorter path.
    // "out/a.html" gives "out/a.trend.html", and so does "out/a".
    if (path.size() >= ending && path.compare(path.size() - ending, ending, page_ending) == 0)
        path.resize(path.size() - ending);
    return path + trend_infix + page_ending;
}

// Returns null when history has no entry for the test; otherwise the result points into history
// and lasts no longer than that entry. Call it once per test: a second call for the same node
// would count as another occurrence.
const ViewTestPast *ViewHistoryMatch::next(const ViewHistory &history, const ViewTree &tree,
                                           int node)
{
    const ViewNode &test = tree.nodes[static_cast<std::size_t>(node)];
    int up = test.parent;
    // Climbs to the nearest enclosing service. A parent below 0 ends the walk, and the test is
    // then looked up under an empty service name.
    while (up >= 0 && tree.nodes[static_cast<std::size_t>(up)].kind != ViewKind::service)
        up = tree.nodes[static_cast<std::size_t>(up)].parent;
    // One arm is a temporary, so the result is one too; binding it to the reference keeps it alive
    // to the end of the function.
    const std::string &service =
        up >= 0 ? tree.nodes[static_cast<std::size_t>(up)].name : std::string();
    // A new entry starts at 0, so the first test of this service and name becomes occurrence 1 and
    // the next one 2.
    const int occurrence = ++seen[{service, test.name}];
    const auto found = history.tests.find(view_history_test_key(service, test.name, occurrence));
    return found == history.tests.end() ? nullptr : &found->second;
}

void view_history_write_test(ViewPage &page, const ViewHistory &history, const ViewTestPast &past,
                             const std::string &name, int node)
{
    const long long newest = history.runs.empty() ? 0 : history.runs.back().run;
    const QString trend = file_name_of(history.trend_page);
    view_raw(page, "<div class=\"history\"><ol class=\"hstrip\" aria-label=\"Verdicts of ");
    view_text_utf8(page, name);
    view_raw(page, ", newest last\">");
    for (const ViewPastVerdict &verdict : past.verdicts) {
        const std::string label = cell_name(verdict);
        view_raw(page, "<li><a class=\"hc ");
        view_raw(page, verdict.passed ? "ok" : "ko");
        view_raw(page, "\" href=\"");
        // The newest run's cell leads to the test on this page, older ones to the trend page. With
        // 12 the newest, the cell of run 12 at node 7 links to "#node-7" and that of run 11 to the
        // row "run-11".
        if (verdict.run == newest) {
            view_raw(page, "#node-");
            view_number(page, node);
        } else {
            view_url(page, trend);
            view_raw(page, "#run-");
            view_number(page, verdict.run);
        }
        // Written without escaping, as cell_name joins nothing but fixed words and a number.
        view_raw(page, "\" aria-label=\"" + label + "\" title=\"" + label + "\">");
        view_raw(page, verdict.passed ? "\u2713" : "\u2717");
        view_raw(page, "</a></li>");
    }
    view_raw(page, "</ol>");
    if (past.since > 0) {
        view_raw(page, "<span class=\"hsince\">");
        view_raw(page, since_text(past.since, past.streak));
        view_raw(page, "</span>");
    }
    if (past.flips > 0) {
        view_raw(page, "<span class=\"mark flaky\">");
        view_raw(page, flaky_text(past.flips));
        view_raw(page, "</span>");
    }
    view_raw(page, "</div>\n");
}

void view_history_write_link(ViewPage &page, const ViewHistory &history)
{
    view_raw(page, "<nav class=\"graphics\" aria-label=\"History\"><a href=\"");
    view_url(page, file_name_of(history.trend_page));
    view_raw(page, "\">Trend of ");
    view_text(page, history.key);
    view_raw(page, "</a></nav>\n");
}

// Returns false at once when the page cannot be opened, otherwise what the commit returns. path
// and report_page belong in one directory, since the link back is a bare file name.
bool view_trend_write(const ViewHistory &history, const std::string &path,
                      const std::string &report_page, ViewCommit commit, QString *error)
{
    ViewPage page;
    if (!view_page_open(page, path, error))
        return false;
    const QString title = QStringLiteral("Trend of %1").arg(history.key);
    view_page_start(page, title, "trend");
    view_raw(page, "<header class=\"bar\"><h1>");
    view_text(page, title);
    view_raw(page, "</h1><nav class=\"graphics\" aria-label=\"Report\"><a href=\"");
    view_url(page, file_name_of(report_page));
    view_raw(page, "\">Latest report</a></nav></header>\n<main>\n");
    write_chart(page, history.runs);
    write_runs(page, history.runs);
    write_failing(page, history.failing);
    view_raw(page, "</main>\n");
    view_page_end(page, false);
    return view_page_commit(page, commit, error);
}
