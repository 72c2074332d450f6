// A short storm of runs recording into one history store at once, a third
// killed at random (see tests/history_storm.sh for the long one): every
// finished run held once, a killed one whole or not at all, no run twice,
// and the answers those of the held runs, in SQLite and PostgreSQL alike.

#include "history_storm.h"
#include "pg_cluster.h"
#include "storm.h"
#include "tool_run.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

HistoryStormPlan short_plan()
{
    HistoryStormPlan plan;
    plan.runs = 12;
    plan.tests = 1500;
    plan.hang_seconds = 60;
    return plan;
}

void expect_clean(const HistoryStormPlan &plan, const std::string &address)
{
    const HistoryStormFigures f =
        history_storm_run(plan, address, std::filesystem::temp_directory_path().string());
    EXPECT_TRUE(f.clean()) << f.text();
    EXPECT_EQ(f.killed + f.finished + f.hung, plan.runs) << f.text();
    EXPECT_GT(f.stored, 0) << f.text();
}

TEST(HistoryStorm, ConcurrentAndKilledRunsIntoOneSqliteFile)
{
    const TempDir dir;
    expect_clean(short_plan(), dir.file("history.db"));
}

TEST(HistoryStorm, ConcurrentAndKilledRunsIntoOnePostgresDatabase)
{
    PgCluster cluster;
    if (!cluster.started())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.why_not();
    const std::string address = cluster.new_database("storm");
    ASSERT_FALSE(address.empty());
    expect_clean(short_plan(), address);
}

/// Tests of the results file of a run killed while it records: enough for
/// the recording to last a while and to spill into the SQLite log.
constexpr int killed_run_tests = 40000;

/// A results file of key "big" with tests t0, t1 ... of which every tenth
/// fails, executed on day.
std::string big_results_file(int tests, int day)
{
    std::string text =
        "KORVA Valdora ROD: 1.1.0\nMO big\nVM vm\nVP vp\nVO cc 9\nDP build A\n"
        "DE 2027-04-0" +
        std::to_string(day) + " 10:00\nNS s\n";
    for (int t = 0; t < tests; ++t)
        text += "NT t" + std::to_string(t) + (t % 10 == 0 ? "\nRT INCORRECT\n" : "\nRT CORRECT\n");
    return text;
}

/// The runs, test rows and failed rows the store holds, as "runs rows failures".
const char store_counts_sql[] =
    "SELECT (SELECT count(*) FROM runs) || ' ' || (SELECT count(*) FROM results) || ' ' ||"
    " (SELECT count(*) FROM failures)";

std::string sqlite_counts(const std::string &path)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *statement = nullptr;
    std::string counts = "unreadable";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, store_counts_sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        counts = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return counts;
}

/// The first value sql gives on conn, or empty.
std::string pg_value(PGconn *conn, const char *sql)
{
    PGresult *result = PQexec(conn, sql);
    const std::string value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                                  ? PQgetvalue(result, 0, 0)
                                  : "";
    PQclear(result);
    return value;
}

/// Records the big results file of day into address, killing the tool with
/// SIGKILL as soon as mid_transaction says it is inside its recording
/// transaction, then records day + 1 in full; what the store held after
/// the kill and after the full run.
struct KilledRecording {
    int outcome = 0; ///< storm_execute's answer for the killed run: -1 when killed as planned
    std::string after_kill, after_next;
};

KilledRecording record_killed(const TempDir &dir, const std::string &address, int day,
                              const std::function<bool(int)> &mid_transaction,
                              const std::function<std::string()> &counts)
{
    KilledRecording result;
    const std::string rod = dir.file("big.rod");
    const std::vector<std::string> args = {"--history=" + address, "-o" + dir.file("big.xrd"), rod};
    write_file(rod, big_results_file(killed_run_tests, day));
    StormRun run{args, 0, mid_transaction};
    result.outcome = storm_execute(run, {}, "", 120);
    result.after_kill = counts();
    write_file(rod, big_results_file(killed_run_tests, day + 1));
    EXPECT_EQ(run_tool(args).status, 0);
    result.after_next = counts();
    return result;
}

/// "runs rows failures" of n whole runs of the big results file.
std::string whole_runs(int n)
{
    return std::to_string(n) + " " + std::to_string(n * killed_run_tests) + " " +
           std::to_string(n * killed_run_tests / 10);
}

// A run killed inside its transaction, after it wrote test rows (SQLite:
// while it holds the store's write lock with its log spilled past a
// megabyte, which only the test rows make), leaves nothing of itself.
TEST(HistoryKilled, RunKilledWhileRecordingLeavesNothingInSqlite)
{
    const TempDir dir;
    const std::string store = dir.file("history.db");
    const std::string log = store + "-wal";
    constexpr std::uintmax_t spilled_log_bytes = 1 << 20;
    const auto mid_transaction = [&](int) {
        std::error_code error;
        if (!file_exists(log) || std::filesystem::file_size(log, error) < spilled_log_bytes)
            return false;
        sqlite3 *db = nullptr;
        bool writing = false;
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            writing = (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) & 0xff) ==
                      SQLITE_BUSY;
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        return writing;
    };
    const auto counts = [&] { return sqlite_counts(store); };
    write_file(dir.file("big.rod"), big_results_file(killed_run_tests, 1));
    ASSERT_EQ(
        run_tool({"--history=" + store, "-o" + dir.file("big.xrd"), dir.file("big.rod")}).status,
        0);
    const KilledRecording killed = record_killed(dir, store, 2, mid_transaction, counts);
    EXPECT_EQ(killed.outcome, -1) << "not killed while recording";
    EXPECT_EQ(killed.after_kill, whole_runs(1));
    EXPECT_EQ(killed.after_next, whole_runs(2));
}

// A run killed inside its transaction, after it wrote its run and test
// rows (PostgreSQL: while its load of the failed rows waits for a lock the
// test holds), leaves nothing of itself once the server has ended it.
TEST(HistoryKilled, RunKilledWhileRecordingLeavesNothingInPostgres)
{
    PgCluster cluster;
    if (!cluster.started())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.why_not();
    const std::string address = cluster.new_database("killed");
    ASSERT_FALSE(address.empty());
    const TempDir dir;
    write_file(dir.file("big.rod"), big_results_file(killed_run_tests, 1));
    ASSERT_EQ(
        run_tool({"--history=" + address, "-o" + dir.file("big.xrd"), dir.file("big.rod")}).status,
        0);
    PGconn *holder = PQconnectdb(address.c_str());
    PGconn *watcher = PQconnectdb(address.c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    ASSERT_EQ(PQstatus(watcher), CONNECTION_OK);
    const char waiting_sql[] =
        "SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY "
        "failures%' AND (wait_event_type = 'Lock' OR state = 'active')";
    PQclear(PQexec(holder, "BEGIN; LOCK TABLE failures IN EXCLUSIVE MODE"));
    const auto mid_transaction = [&](int) { return pg_value(watcher, waiting_sql) == "1"; };
    bool released = false;
    const auto counts = [&] {
        if (!released) {
            // The lock let go, the server finds the tool gone and rolls back.
            PQclear(PQexec(holder, "COMMIT"));
            released = true;
            for (int tries = 0; tries < 1000 && pg_value(watcher, waiting_sql) != "0"; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pg_value(watcher, store_counts_sql);
    };
    const KilledRecording killed = record_killed(dir, address, 2, mid_transaction, counts);
    PQfinish(holder);
    PQfinish(watcher);
    EXPECT_EQ(killed.outcome, -1) << "not killed while recording";
    EXPECT_EQ(killed.after_kill, whole_runs(1));
    EXPECT_EQ(killed.after_next, whole_runs(2));
}

// A test program that dies without its cluster's destructor leaves no
// server running and no directory behind.
TEST(HistoryStorm, ClusterOfAKilledTestProgramIsStopped)
{
    if (pg_server_bin_dir().empty())
        GTEST_SKIP() << "PostgreSQL tests skipped: no server installed";
    // Not inherited by the server, which would hold it open.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        PgCluster cluster;
        const std::string dir = cluster.started() ? cluster.directory() : "";
        if (write(ends[1], dir.data(), dir.size()) < 0)
            _exit(1);
        close(ends[1]);
        raise(SIGKILL);
    }
    close(ends[1]);
    std::string dir;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        dir.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(dir.empty()) << "the cluster did not start";
    constexpr auto patience = std::chrono::seconds(30);
    const auto start = std::chrono::steady_clock::now();
    while (file_exists(dir) && std::chrono::steady_clock::now() - start < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(file_exists(dir)) << dir << " outlived its test program";
}

} // namespace
