#ifndef TALLYREP_VIEW_VIEW_HISTORY_H
#define TALLYREP_VIEW_VIEW_HISTORY_H

/*
 * view_history: what a report's page shows of its tests' past, when the
 * run that wrote it keeps a run history, and the trend page of its report
 * key.
 *
 * The pages do not read the history store: the run hands them its past as
 * plain records (the driver asks the store), so that the page stays a
 * function of the report and what the run knows.  Per test the page shows
 * a strip of its latest verdicts (newest last), "Failing since run N (K
 * runs)" for a test failing now and a "Flaky" mark with its flips within
 * a build.  A test node of the page is matched with its past by the name
 * of its service node, its own name and its order among the test nodes of
 * those names: the run, which knows the names the report gives a test's
 * nodes, keys the past so (view_history_test_key), and since each node
 * name stands for one test name, that order is the test's occurrence in
 * its identity.  The trend page (<report page>.trend.html
 * beside the report's page: "stack.html" gives "stack.trend.html") charts
 * passed and failed tests per run in SVG, lists the runs, newest first, and
 * the tests failing now, the newest failure first.
 */

#include "view/view.h"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct ViewPage;

/// Verdicts a test's strip shows at most.
constexpr int VIEW_HISTORY_STRIP = 20;

/// One test's verdict in one past run.
struct ViewPastVerdict {
    long long run = 0;
    bool passed = false;
};

/// One test's past.
struct ViewTestPast {
    std::vector<ViewPastVerdict> verdicts; ///< its latest, oldest first, VIEW_HISTORY_STRIP at most
    long long since = 0;                   ///< failing now: the run its streak began; else 0
    int streak = 0;                        ///< failing now: the streak's length in runs
    int flips = 0;                         ///< verdict changes within a build
};

/// One run of the report key, as the trend page shows it.
struct ViewTrendRun {
    long long run = 0;
    QString time; ///< the run's execution time as recorded
    long long passed = 0, failed = 0, total = 0;
};

/// A test failing now, as the trend page lists it.
struct ViewTrendFailure {
    std::string service, test; ///< UTF-8
    int occurrence = 1;
    long long since = 0;
    int streak = 0;
    int flips = 0;
};

/// The past of a report key, as the run hands it to its pages.
struct ViewHistory {
    QString key;                                         ///< the report key
    std::unordered_map<std::string, ViewTestPast> tests; ///< by view_history_test_key of its nodes
    std::vector<ViewTrendRun> runs;                      ///< oldest first
    std::vector<ViewTrendFailure> failing;               ///< the newest failure first
    std::string trend_page;                              ///< its path (view_trend_path)
};

/// The key of a test in ViewHistory::tests: its service node's name, its
/// test node's name (UTF-8, as the page has them) and its order among the
/// test nodes of those names.
std::string view_history_test_key(std::string_view service, std::string_view test, int occurrence);

/// The name a test is shown by: "test" or, for a repeated name, "test#2".
std::string view_history_test_name(std::string_view test, int occurrence);

/// The trend page's path of a report's page: "dir/stack.html" gives
/// "dir/stack.trend.html".
std::string view_trend_path(const std::string &report_page);

/// Counts the tests of a report's page in its order, to match each with
/// its past.
struct ViewHistoryMatch {
    std::map<std::pair<std::string, std::string>, int> seen; ///< by service and test name

    /// The past of test node (its service the nearest service node above
    /// it), or null when history holds none.  Called once per test node,
    /// in the page's order.
    const ViewTestPast *next(const ViewHistory &history, const ViewTree &tree, int node);
};

/// Writes a test's strip, failing streak and flaky mark (node: its node,
/// which the newest run's verdict links to).
void view_history_write_test(ViewPage &page, const ViewHistory &history, const ViewTestPast &past,
                             const std::string &name, int node);

/// Writes the link from a report page's header to the trend page beside it.
void view_history_write_link(ViewPage &page, const ViewHistory &history);

/// Writes the trend page of history to path, linking back to the report
/// page report_page; false with error set when it cannot be written.
bool view_trend_write(const ViewHistory &history, const std::string &path,
                      const std::string &report_page, ViewCommit commit, QString *error);

#endif
