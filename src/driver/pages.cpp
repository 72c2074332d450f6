/*
 * Builds the browser pages of a run and logs them as HTM lines. The tap from run_report_page_taps
 * starts a page as each report file is begun, and run_write_report_pages later finds these pages
 * by final name and finishes them into the set of output files. Trend and graphics pages are
 * instead put in place at once. The ViewIndexEntry filled along the way supplies the trend page
 * with its report page and run_write_index with its rows. A page that fails gets a message and is
 * left out of both log and entry.
 */
#include "driver/pages.h"

#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "report/common.h"
#include "rod/rod.h"
#include "view/view.h"
#include "view/view_index.h"
#include "view/view_tap.h"

#include <QFileInfo>

#include <cstdio>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace {

/// The "service/series" a graphic results file charts, as its page shows it.
QString series_of(const GrxFile &file)
{
    // Both names are substituted in one step, so a "%2" inside a service name stays as it is;
    // service "web" and series "load" give "web/load".
    return QStringLiteral("%1/%2").arg(QString::fromLocal8Bit(file.service.c_str()),
                                       QString::fromLocal8Bit(file.series.c_str()));
}

/// Converts input, showing known, and adds its page's log line; a failure
/// is told.
ViewResult write_page(const ViewSource &input, ViewCommit commit, const ViewKnown &known,
                      std::vector<RunLogLine> *lines)
{
    ViewResult result = view_convert_file(input, std::string(), commit, known);
    if (!result.ok)
        print_text(QStringLiteral("(tallyrep) %1\n").arg(result.error), stderr);
    else
        lines->push_back({"HTM", result.page});
    return result;
}

} // namespace

// The history is borrowed, not owned: it must outlive this object, and null means that the
// report's page shows no past.
RunReportPages::RunReportPages(ViewHistory *past, unsigned report_threads)
    : history(past), threads(report_threads)
{
}

RunReportPages::~RunReportPages() = default;

XrdDocumentTap run_report_page_taps(RunReportPages &pages)
{
    // The tap holds a reference to pages, which must therefore stay alive and in place for as long
    // as the report is being written.
    return [&pages](const std::string &final_name, bool report) -> const XmlTap * {
        // A split report's page is written when its file ends: the one
        // before is done by the time the next starts.
        if (!pages.pages.empty())
            view_tap_page_settle(*pages.pages.back());
        const ViewHistory *history = nullptr;
        if (report && pages.history) {
            // The trend page's path follows from the report's final name, first known here. It is
            // stored in the shared history, where run_write_trend_page expects it.
            pages.history->trend_page = view_trend_path(view_page_path(final_name, std::string()));
            history = pages.history;
        }
        // The report's page waits to be told to finish, while a split file's page ends with its
        // file; a split file also gets a null history.
        pages.pages.push_back(view_tap_page_start(
            final_name, history, report ? ViewTapFinish::when_told : ViewTapFinish::at_end,
            pages.threads));
        // Pushed in step with pages.pages: the same index must mean the same file in both vectors,
        // as run_write_report_pages relies on it.
        pages.names.push_back(final_name);
        return view_tap_page_tap(*pages.pages.back());
    };
}

void run_write_report_pages(RunReportPages &pages, OutfileSet &files,
                            const std::vector<GrxFile> &graphics, std::vector<RunLogLine> *lines,
                            ViewIndexEntry *entry)
{
    std::vector<ViewGraphicsLink> links;
    for (const GrxFile &file : graphics)
        links.push_back(
            {view_page_path(file.name, std::string()),
             view_grx_heading(QFileInfo(view_shown_name(file.name)).fileName(), series_of(file))});
    // Maps a final name to its index in pages.pages; emplace keeps the first index if a name
    // occurs twice.
    std::unordered_map<std::string, std::size_t> page_of;
    for (std::size_t i = 0; i < pages.names.size(); ++i)
        page_of.emplace(pages.names[i], i);
    // In the order of the files: the report's page, then its split files'.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto found = page_of.find(files[i].final_name());
        if (found == page_of.end())
            continue; // written in place into a device: never shown
        // Handing over the set leaves the page pending there, to be put in place with its report
        // rather than now.
        const ViewResult result =
            view_tap_page_finish(*pages.pages[found->second], ViewCommit{&files}, links);
        if (!result.ok) {
            print_text(QStringLiteral("(tallyrep) %1\n").arg(result.error), stderr);
            continue;
        }
        lines->push_back({"HTM", result.page});
        // The first file is the report itself, so split files add log lines but do not change the
        // entry. If the report's page failed, the entry keeps the page and summary it came with.
        if (i == 0) {
            entry->page = result.page;
            entry->summary = result.summary;
        }
    }
}

// Joins two namings of a test: the history knows it by service, test and occurrence, the page by
// the node names of the report and their order. Walking the tree once gives both for the same
// test.
ViewHistory run_history_view(const HistoryKeyPast &past, const RodNode *root)
{
    using IdKey = std::tuple<std::string, std::string, int>;
    const auto id_key = [](const HistoryTestId &id) {
        return IdKey{id.service, id.test, id.occurrence};
    };
    ViewHistory view;
    view.key = QString::fromStdString(past.key);
    for (const HistoryRun &run : past.runs)
        view.runs.push_back(
            {run.run, QString::fromStdString(run.time), run.passed, run.failed, run.total});
    // Points into past.tests, which stays unchanged for the length of this function.
    std::map<IdKey, const HistoryTestPast *> past_of;
    for (const HistoryTestPast &test : past.tests)
        past_of[id_key(test.id)] = &test;
    // Each test's past goes under the names of its service and test nodes,
    // as the report writes them, and its order among the nodes so named.
    const std::vector<HistoryTestId> ids = history_test_ids(root);
    std::map<std::pair<std::string, std::string>, int> seen;
    std::size_t index = 0;
    for (const RodNode *service = rod_services(root); service; service = rod_next(service)) {
        const std::string service_node = QString::fromLocal8Bit(rod_name(service)).toStdString();
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test)) {
            // The ids are matched by position, so history_test_ids must list tests in the order of
            // these two loops, and index must advance even for a test without a past.
            const auto found = past_of.find(id_key(ids[index++]));
            const std::string test_node = xrd_label_arg("Test %1", rod_name(test)).toStdString();
            // Counted before the test can be skipped: if two tests share both node names and the
            // first has no past, the second still gets order 2.
            const int order = ++seen[{service_node, test_node}];
            if (found == past_of.end())
                continue;
            const HistoryTestPast &from = *found->second;
            ViewTestPast shown;
            // Keeps the last VIEW_HISTORY_STRIP verdicts. Were the strip 20 long and recent 25,
            // the first 5 would be skipped; the comparison keeps the unsigned subtraction from
            // wrapping when recent is shorter.
            const std::size_t skipped =
                from.recent.size() > static_cast<std::size_t>(VIEW_HISTORY_STRIP)
                    ? from.recent.size() - VIEW_HISTORY_STRIP
                    : 0;
            for (std::size_t i = skipped; i < from.recent.size(); ++i)
                shown.verdicts.push_back({from.recent[i].run, from.recent[i].passed});
            shown.since = from.since;
            shown.streak = from.streak;
            shown.flips = from.flips;
            view.tests.emplace(view_history_test_key(service_node, test_node, order),
                               std::move(shown));
        }
    }
    // Flip counts come from the flaky list, so a failing test that is not in it is shown with 0
    // flips.
    std::map<IdKey, int> flips;
    for (const HistoryFlaky &test : past.flaky)
        flips[id_key(test.id)] = test.flips;
    for (const HistoryFailing &test : past.failing) {
        const auto found = flips.find(id_key(test.id));
        view.failing.push_back({test.id.service, test.id.test, test.id.occurrence, test.since,
                                test.streak, found == flips.end() ? 0 : found->second});
    }
    return view;
}

// Needs the trend path set by the taps and the entry's page set by run_write_report_pages, so it
// has to run after both. On failure the entry's trend is left untouched.
void run_write_trend_page(const ViewHistory &history, std::vector<RunLogLine> *lines,
                          ViewIndexEntry *entry)
{
    QString error;
    if (!view_trend_write(history, history.trend_page, entry->page, ViewCommit::now, &error)) {
        print_text(QStringLiteral("(tallyrep) %1\n").arg(error), stderr);
        return;
    }
    lines->push_back({"HTM", history.trend_page});
    entry->trend = history.trend_page;
}

// Takes lines by value and appends the page lines to its own copy, so the caller's lines come
// first and everything is logged in one append.
void run_write_graphics_pages(const std::vector<GrxFile> &files, std::vector<RunLogLine> lines,
                              const RunOptions &options, ViewIndexEntry *entry)
{
    for (const GrxFile &file : files) {
        ViewKnown known;
        known.series = series_of(file);
        const ViewResult result = write_page({file.name, -1}, ViewCommit::now, known, &lines);
        if (result.ok)
            entry->graphics.push_back(result.page);
    }
    // With nothing to report the log is not touched at all.
    if (!lines.empty() && !run_log_append(options.log_file, lines))
        xrd_error_hook(XRD_ERROR_OPEN, options.log_file, "log_file_write");
}

void run_write_index(const std::vector<ViewIndexEntry> &entries, const RunOptions &options)
{
    if (entries.size() < 2)
        return;
    const std::string path = view_index_path(entries, std::string());
    QString error;
    if (!view_index_write(entries, path, &error)) {
        print_text(QStringLiteral("(tallyrep) %1\n").arg(error), stderr);
        return;
    }
    // Reached once the index is written; if the log cannot be appended to, that is reported and
    // the index stays.
    if (!run_log_append(options.log_file, {{"HTM", path}}))
        xrd_error_hook(XRD_ERROR_OPEN, options.log_file, "log_file_write");
}
