/*
 * Generates results files with seeded random verdicts, has the tool record them all into one store
 * at once from a thread each, and then judges what the store holds. The plan vector ties the steps
 * together: it keeps each run's time, verdicts and outcome, and the execution time is the key that
 * matches a stored run to its plan. Once the threads are joined, the tables are read directly
 * through SQLite or libpq. The runs recognised there, in the store's order, then serve as the
 * expectation for the JSON answers of the history tool. Figures are counted along the way, and
 * only the first problem is kept as text.
 */
#include "history_storm.h"

#include "storm.h"
#include "tool_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

/// The report key every storm run records under (its results file's name).
const char storm_key[] = "storm";

/// One verdict in this many is a failure.
constexpr unsigned failure_odds = 5;

/// What a run recorded, as its results file says.
struct Planned {
    std::string time;     ///< its execution time, which tells the runs apart
    std::string verdicts; ///< 'P' or 'F' per test t0, t1 ...
    // Stays -1 for a run that is not picked to be killed; otherwise 0 up to max_kill_ms - 1.
    int kill_after_ms = -1;
    // Read later as -1 for a killed run, -2 for a hung one, and anything else as the exit status.
    int outcome = 0; ///< storm_execute's answer
};

/// A run as the store's raw tables hold it.
struct RawRun {
    std::string time;
    long long total = 0, passed = 0; ///< as its run row says
    // Counted from the test rows themselves, so that a run row whose tests are not all there shows
    // up against total and passed.
    long long rows = 0, passed_rows = 0;
};

/// Every run row with the count of its test rows, oldest first, and the
/// test rows of no run; both engines take the same SQL.
const char raw_runs_sql[] =
    "SELECT run_time, total, passed,"
    " (SELECT count(*) FROM results r WHERE r.run = runs.run),"
    " (SELECT count(*) FROM results r WHERE r.run = runs.run AND r.verdict = 'passed')"
    " FROM runs ORDER BY run";
const char orphan_rows_sql[] = "SELECT count(*) FROM results WHERE run NOT IN (SELECT run FROM runs)";

// Gives each index its own minute: 600 a day, from 10:00 to 19:59. Index 754 is day 1 + 1, hour 10
// + 12 % 10 and minute 34, so "2027-03-02 12:34". The day stays within March for indexes below
// 18600.
std::string execution_time(int index)
{
    char text[32];
    std::snprintf(text, sizeof text, "2027-03-%02d %02d:%02d", 1 + index / 600,
                  10 + index / 60 % 10, index % 60);
    return text;
}

// The DE line carries the run's time, which is how the stored run is found again; the rest of the
// header is the same for every run.
std::string results_file(const Planned &run)
{
    std::string text = "KORVA Valdora ROD: 1.1.0\nMO storm\nVM vm\nVP vp\nVO cc 9\n"
                       "DP build A\nDE " +
                       run.time + "\nNS s\n";
    for (std::size_t t = 0; t < run.verdicts.size(); ++t)
        text += "NT t" + std::to_string(t) +
                (run.verdicts[t] == 'P' ? "\nRT CORRECT\n" : "\nRT INCORRECT\n");
    return text;
}

/// Whether process pid has a descriptor open on the store: on a file
/// beginning with the SQLite store's path, or on a socket (a connection
/// to the server; the tool opens none else).
bool holds_store(int pid, const std::string &address, bool server)
{
    // With an error code, a process that is already gone gives an empty listing, and a descriptor
    // closed before its link is read gives an empty target, which matches neither prefix.
    std::error_code error;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &fd : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        // rfind from position 0 is a prefix test. For SQLite it also accepts the files named after
        // the store with a suffix, such as its journal.
        if (server ? target.rfind("socket:", 0) == 0 : target.rfind(address, 0) == 0)
            return true;
    }
    return false;
}

// Appends to runs and sets orphans from the tables, without going through the tool under test. On
// failure it returns false with the reason in error, and runs may already hold some rows.
bool raw_sqlite(const std::string &path, std::vector<RawRun> *runs, long long *orphans,
                std::string *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        *error = db ? sqlite3_errmsg(db) : "out of memory";
        // SQLite usually hands out a handle even when opening fails, so it is closed here too,
        // after its message has been copied; closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    // Waits up to 60 seconds for a lock to clear instead of failing at once.
    sqlite3_busy_timeout(db, 60000);
    bool ok = true;
    for (const char *sql : {raw_runs_sql, orphan_rows_sql}) {
        sqlite3_stmt *statement = nullptr;
        // After a failure ok keeps the second query from being prepared; its statement then stays
        // null, which sqlite3_finalize accepts.
        ok = ok && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK;
        int result = SQLITE_DONE;
        while (ok && (result = sqlite3_step(statement)) == SQLITE_ROW) {
            // Comparing the pointers is enough, since the loop's list holds these very arrays.
            if (sql == orphan_rows_sql) {
                *orphans = sqlite3_column_int64(statement, 0);
                continue;
            }
            RawRun run;
            // The text is copied at once because SQLite's pointer is only good until the next
            // step.
            run.time = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            run.total = sqlite3_column_int64(statement, 1);
            run.passed = sqlite3_column_int64(statement, 2);
            run.rows = sqlite3_column_int64(statement, 3);
            run.passed_rows = sqlite3_column_int64(statement, 4);
            runs->push_back(run);
        }
        // The stepping loop ends on an error as well as after the last row; only SQLITE_DONE means
        // that the whole answer was read.
        ok = ok && result == SQLITE_DONE;
        if (!ok && error->empty())
            *error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ok;
}

// The libpq counterpart of raw_sqlite, with the same results. Values arrive as text, hence the
// conversions.
bool raw_postgres(const std::string &address, std::vector<RawRun> *runs, long long *orphans,
                  std::string *error)
{
    PGconn *conn = PQconnectdb(address.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    for (const char *sql : {raw_runs_sql, orphan_rows_sql}) {
        if (!ok)
            break;
        PGresult *result = PQexec(conn, sql);
        ok = PQresultStatus(result) == PGRES_TUPLES_OK;
        for (int row = 0; ok && row < PQntuples(result); ++row) {
            if (sql == orphan_rows_sql) {
                *orphans = std::stoll(PQgetvalue(result, row, 0));
                continue;
            }
            runs->push_back({PQgetvalue(result, row, 0), std::stoll(PQgetvalue(result, row, 1)),
                             std::stoll(PQgetvalue(result, row, 2)),
                             std::stoll(PQgetvalue(result, row, 3)),
                             std::stoll(PQgetvalue(result, row, 4))});
        }
        // Frees the memory PQgetvalue points into, so the values have to be copied before this.
        PQclear(result);
    }
    if (!ok)
        *error = PQerrorMessage(conn);
    // Needed after a failed connection too, and only after the error message has been copied out
    // of the connection.
    PQfinish(conn);
    return ok;
}

// Runs the history tool for the storm's key. A bad exit status or output that is not a JSON array
// sets error; on success error is left as it was, so a caller can pass the same string to several
// calls.
QJsonArray history_json(const std::string &address, const std::string &command,
                        std::string *error)
{
    const ToolResult r = run_program(
        {TALLYREP_HISTORY_BIN, "--json", std::string("--key=") + storm_key, address, command});
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    if (r.status != 0 || !document.isArray())
        *error = "tallyrep-history " + command + " said: " + r.err + r.out;
    return document.array();
}

/// Checks trend and failing against held, the runs the store holds in
/// their order.
bool answers_match(const std::string &address, const std::vector<const Planned *> &held,
                   std::string *problem)
{
    std::string error;
    const QJsonArray trend = history_json(address, "trend", &error);
    // The equal sizes checked here are what make indexing held by the trend's position valid
    // below.
    if (!error.empty() || trend.size() != static_cast<int>(held.size())) {
        *problem = error.empty() ? "trend holds another number of runs" : error;
        return false;
    }
    for (int i = 0; i < trend.size(); ++i) {
        const QJsonObject run = trend[i].toObject();
        const std::string &verdicts = held[static_cast<std::size_t>(i)]->verdicts;
        const auto passed = std::count(verdicts.begin(), verdicts.end(), 'P');
        if (run["time"].toString().toStdString() != held[static_cast<std::size_t>(i)]->time ||
            run["passed"].toInt() != passed ||
            run["total"].toInt() != static_cast<int>(verdicts.size())) {
            *problem = "trend's run " + std::to_string(i) + " differs from its results file";
            return false;
        }
    }
    // What failing must say: each test failed in the latest run, with the
    // failed runs that lead up to it.
    std::map<std::string, int> streaks;
    if (!held.empty())
        for (std::size_t t = 0; t < held.back()->verdicts.size(); ++t) {
            int streak = 0;
            // Walks back from the latest run until the test passed. Verdicts P, F, F from oldest
            // to newest give a streak of 2; a test that passed last gives 0 and is left out. Each
            // run has the same number of tests, so t is valid in all of them.
            for (auto run = held.rbegin(); run != held.rend() && (*run)->verdicts[t] == 'F'; ++run)
                ++streak;
            if (streak > 0)
                streaks["t" + std::to_string(t)] = streak;
        }
    const QJsonArray failing = history_json(address, "failing", &error);
    std::map<std::string, int> answered;
    for (const QJsonValue &test : failing)
        answered[test.toObject()["test"].toString().toStdString()] =
            test.toObject()["streak"].toInt();
    // Comparing whole maps catches a test that is missing, one too many, or one with a wrong
    // streak, whatever order the tool lists them in.
    if (!error.empty() || answered != streaks) {
        *problem = error.empty() ? "failing differs from the held runs" : error;
        return false;
    }
    return true;
}

} // namespace

// Killed runs do not count against the storm, whether or not they committed. As answers_match
// starts false, a storm that ended early or could not read the store is not clean either.
bool HistoryStormFigures::clean() const
{
    return hung == 0 && failed_status == 0 && unexpected_messages == 0 && missing == 0 &&
           twice == 0 && strangers == 0 && partial == 0 && orphan_rows == 0 && answers_match;
}

std::string HistoryStormFigures::text() const
{
    std::ostringstream out;
    out << "runs " << runs << ", killed " << killed << ", finished " << finished << ", hung "
        << hung << ", bad exit status " << failed_status << ", unexpected messages "
        << unexpected_messages << "\n"
        << "runs stored " << stored << " (of them killed but committed " << killed_stored
        << "), finished runs missing " << missing << ", stored twice " << twice
        << ", stored but never recorded " << strangers << "\n"
        << "partial runs " << partial << ", test rows of no run " << orphan_rows
        << ", answers " << (answers_match ? "equal to" : "DIFFERENT FROM")
        << " the stored runs'\n"
        << "seconds " << seconds << "\n";
    if (!first_problem.empty())
        out << "first problem: " << first_problem << "\n";
    return out.str();
}

// Works in strict order: plan and write the files, run all the threads and join them, sort the
// outcomes, read the tables, compare, and remove the directory.
HistoryStormFigures history_storm_run(const HistoryStormPlan &plan, const std::string &address,
                                      const std::string &work_dir)
{
    const auto start = std::chrono::steady_clock::now();
    HistoryStormFigures f;
    f.runs = plan.runs;
    auto problem = [&f](const std::string &what) {
        if (f.first_problem.empty())
            f.first_problem = what;
    };
    std::string root = work_dir + "/history-storm-XXXXXX";
    // mkdtemp replaces the X's in place, so root names the real directory from here on.
    if (!mkdtemp(root.data())) {
        problem("no work directory under " + work_dir);
        return f;
    }
    // All draws happen here on one thread before any run starts, so a seed fixes the verdicts and
    // the kill delays; how the runs interleave still varies.
    std::mt19937 random(plan.seed);
    std::vector<Planned> planned(static_cast<std::size_t>(plan.runs));
    for (std::size_t i = 0; i < planned.size(); ++i) {
        Planned &run = planned[i];
        run.time = execution_time(static_cast<int>(i));
        for (int t = 0; t < plan.tests; ++t)
            run.verdicts += random() % failure_odds == 0 ? 'F' : 'P';
        // With 33 percent, draws 0 to 32 of 0 to 99 pick the run for killing. max_kill_ms is a
        // divisor here and must be above 0.
        if (static_cast<int>(random() % 100) < plan.kill_percent)
            run.kill_after_ms = static_cast<int>(random() % plan.max_kill_ms);
        const std::string dir = root + "/" + std::to_string(i);
        mkdir(dir.c_str(), 0755);
        write_file(dir + "/" + storm_key + ".rod", results_file(run));
    }

    const bool server = address.rfind("postgresql://", 0) == 0;
    // The links under /proc name absolute paths, so a relative SQLite path is made absolute before
    // holds_store compares it.
    const std::string held_path =
        server ? address : std::filesystem::absolute(address).lexically_normal().string();
    std::vector<std::thread> runners;
    // The index is captured by value because the loop moves on while the thread runs. Each thread
    // writes only its own element's outcome and the vector is not resized, so no lock is needed.
    for (std::size_t i = 0; i < planned.size(); ++i)
        runners.emplace_back([&, i] {
            const std::string dir = root + "/" + std::to_string(i);
            const StormRun run{{"--history=" + address, "-o" + dir + "/report.xrd",
                                dir + "/" + storm_key + ".rod"},
                               planned[i].kill_after_ms,
                               [&](int pid) { return holds_store(pid, held_path, server); }};
            planned[i].outcome = storm_execute(run, {}, dir + "/err", plan.hang_seconds);
        });
    // After the joins the outcomes can be read and none of the runner threads is left working on
    // the store.
    for (std::thread &runner : runners)
        runner.join();

    std::map<std::string, const Planned *> by_time;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const Planned &run = planned[i];
        by_time[run.time] = &run;
        const std::string err = read_file(root + "/" + std::to_string(i) + "/err");
        if (run.outcome == -1) {
            ++f.killed;
        } else if (run.outcome == -2) {
            ++f.hung;
        } else {
            ++f.finished;
            if (run.outcome != 0) {
                ++f.failed_status;
                problem("run " + std::to_string(i) + " ended with " + std::to_string(run.outcome) +
                        ": " + err);
            } else if (!err.empty()) {
                // A run that ended with status 0 must also have left its error file empty.
                ++f.unexpected_messages;
                problem("run " + std::to_string(i) + " said: " + err);
            }
        }
    }

    std::vector<RawRun> raw;
    long long orphans = 0;
    std::string error;
    const bool read = server ? raw_postgres(address, &raw, &orphans, &error)
                          : raw_sqlite(address, &raw, &orphans, &error);
    if (!read)
        problem("the store's tables could not be read: " + error);
    f.orphan_rows = static_cast<int>(orphans);
    std::set<std::string> seen;
    std::vector<const Planned *> held;
    for (const RawRun &stored : raw) {
        ++f.stored;
        const auto found = by_time.find(stored.time);
        if (found == by_time.end()) {
            ++f.strangers;
            problem("the store holds a run at " + stored.time + " that no run recorded");
            continue;
        }
        // Only the first copy goes on to held and to the checks below; a further one counts as
        // stored and twice.
        if (!seen.insert(stored.time).second) {
            ++f.twice;
            problem("the run at " + stored.time + " is stored twice");
            continue;
        }
        const Planned &run = *found->second;
        // Held keeps the order of the raw query, oldest first, on which the trend comparison and
        // the streaks rely. Partial runs are included.
        held.push_back(&run);
        if (run.outcome == -1)
            ++f.killed_stored;
        const long long passed = std::count(run.verdicts.begin(), run.verdicts.end(), 'P');
        const long long total = static_cast<long long>(run.verdicts.size());
        // Both the run row's own figures and the counted rows must fit the file. With 3000 tests,
        // a run row saying 3000 with only 1200 test rows is partial.
        if (stored.total != total || stored.rows != total || stored.passed != passed ||
            stored.passed_rows != passed) {
            ++f.partial;
            problem("the run at " + stored.time + " holds " + std::to_string(stored.rows) +
                    " test rows (" + std::to_string(stored.passed_rows) + " passed) of " +
                    std::to_string(total) + " (" + std::to_string(passed) + " passed)");
        }
    }
    // Only a run that ended with status 0 has to be in the store; a killed, hung or failed one may
    // be absent without counting as missing.
    for (const Planned &run : planned)
        if (run.outcome == 0 && !seen.count(run.time)) {
            ++f.missing;
            problem("the finished run at " + run.time + " is not in the store");
        }
    std::string answers_problem;
    // When the tables could not be read there is nothing to compare with, so the tool is not asked
    // and the figure stays false.
    f.answers_match = read && answers_match(address, held, &answers_problem);
    if (!answers_problem.empty())
        problem(answers_problem);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ignored;
    // Comes last because the error files were read from this directory; a failure to remove it
    // does not affect the figures.
    std::filesystem::remove_all(root, ignored);
    return f;
}
