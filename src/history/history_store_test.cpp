// The store's engines, each against its real engine: SQLite files in a
// temporary directory, PostgreSQL in a private throwaway cluster.

#include "history/history.h"
#include "history/history_sqlite.h"

#include "pg_cluster.h"
#include "tool_run.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

/// A run record of key with one test per verdict letter (P passed, F failed).
HistoryRunRecord make_run(const std::string &key, const std::string &time,
                          const std::string &verdicts, const std::string &compiler = "cc 9")
{
    // The fields that vary are the key, time, compiler and verdict letters. The recording time and
    // generation time are fixed, so two calls with the same arguments give equal records.
    HistoryRunRecord run;
    run.key = key;
    run.time = time;
    run.recorded = "2027-01-01T00:00:00Z";
    run.build = {"2026-12-01", compiler, key + ", vm, vp"};
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        HistoryTestRecord test;
        // The tab, backslash, quotes and newline are characters with a meaning of their own in
        // COPY's text format and in SQL: a name that is not escaped or bound properly would split
        // a row or come back changed.
        test.id = {"svc\ttab", "t" + std::to_string(i) + "\\ \"odd\"\n", 1};
        test.passed = verdicts[i] == 'P';
        test.abort_cause = test.passed ? "" : "cause\r\n";
        // Each test gets a digest of its own: 64 times 'a' for test 0, 64 times 'b' for test 1.
        test.value_digest = std::string(64, 'a' + static_cast<char>(i));
        (test.passed ? run.passed : run.failed) += 1;
        run.tests.push_back(test);
    }
    // The digest is what makes a run known to the store. Built from all four arguments, it is
    // equal for a repeated call and differs as soon as one of them does. It does not look at the
    // test identities, so a caller that changes those afterwards keeps the same digest.
    run.digest = key + "|" + time + "|" + verdicts + "|" + compiler;
    return run;
}

/// Runs sql on the store at address with the engine's own client library.
bool execute_sql(const std::string &address, const char *sql)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // any other address is taken as an SQLite file.
    if (address.rfind("postgresql://", 0) == 0) {
        PGconn *conn = PQconnectdb(address.c_str());
        PGresult *result = PQexec(conn, sql);
        // PQexec runs several statements in one string and gives the result of the last. Only a
        // command that returns no rows counts as success here, so a SELECT would be reported as
        // failed.
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        PQfinish(conn);
        return ok;
    }
    sqlite3 *db = nullptr;
    // sqlite3_open creates a missing file, which lets a test build an old store by hand before the
    // engine has ever opened it.
    const bool ok = sqlite3_open(address.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // The handle is closed after a failed open too, since SQLite hands one out even then.
    sqlite3_close(db);
    return ok;
}

// Runs each test once per engine, the parameter being the engine's name. Every test has a store of
// its own, a file in its own temporary directory or a new database, while the PostgreSQL cluster
// is shared by the whole suite. SetUp settles only the address; the schema comes with the first
// open_store, so a test may put an older store there first. The helpers call the engine through
// its function table and report errors as non-fatal failures.
class HistoryStoreTest : public ::testing::TestWithParam<const char *> {
  protected:
    // The cluster is a static member, so without this it would last until the process ends.
    static void TearDownTestSuite() { cluster_.reset(); }

    void SetUp() override
    {
        if (std::string(GetParam()) == "SQLite") {
            address_ = dir_.file("history.db");
            return;
        }
        // Made by the first PostgreSQL test, so that a run of the SQLite tests alone needs no
        // server. A cluster that failed to start is kept as well: the later tests then skip
        // without trying again.
        if (!cluster_)
            cluster_ = std::make_unique<PgCluster>();
        if (!cluster_->started())
            GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster_->why_not();
        // The test's name carries the parameter after a slash, as in
        // "SameRunRecordedTwiceCountsOnce/PostgreSQL". The slash becomes an underscore, and the
        // engine's tests each get a different database, so no test sees the runs or run numbers of
        // another.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("h_") + info->name();
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        address_ = cluster_->new_database(name);
        ASSERT_FALSE(address_.empty()) << "createdb failed";
    }

    // Gives null after a reported failure, so callers must check the store before using it.
    std::unique_ptr<HistoryStore> open_store(HistoryAccess access = HistoryAccess::record)
    {
        std::string error;
        auto store = history_open(address_, access, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // A run whose digest is already in the store counts as success too; only a real error fails
    // the test.
    void record(HistoryStore *store, const HistoryRunRecord &run)
    {
        std::string error;
        EXPECT_TRUE(store->engine->record(store->handle, run, &error)) << error;
    }

    std::vector<HistoryRun> runs(HistoryStore *store, const std::string &key)
    {
        std::vector<HistoryRun> found;
        std::string error;
        EXPECT_TRUE(store->engine->runs(store->handle, key, &found, &error)) << error;
        return found;
    }

    std::vector<HistoryVerdict> verdicts(HistoryStore *store, const std::string &key)
    {
        std::vector<HistoryVerdict> found;
        std::string error;
        EXPECT_TRUE(store->engine->verdicts(store->handle, key, &found, &error)) << error;
        return found;
    }

    static std::unique_ptr<PgCluster> cluster_;
    TempDir dir_;
    std::string address_;
};

std::unique_ptr<PgCluster> HistoryStoreTest::cluster_;

TEST_P(HistoryStoreTest, RecordsRunsAndGivesThemBackByKey)
{
    auto store = open_store();
    ASSERT_TRUE(store);
    // The engine is picked from the address alone; this makes sure that each parameter really
    // reaches the engine it names.
    EXPECT_STREQ(store->engine->name, GetParam());
    record(store.get(), make_run("a", "t1", "PF"));
    record(store.get(), make_run("b", "t1", "P"));
    record(store.get(), make_run("a", "t2", "FF", "cc 10"));
    // Closing the store and opening it again for reading shows that the runs were committed and do
    // not live in the first connection only.
    store.reset();

    store = open_store(HistoryAccess::read);
    ASSERT_TRUE(store);
    std::vector<std::string> keys;
    std::string error;
    ASSERT_TRUE(store->engine->keys(store->handle, &keys, &error)) << error;
    // Key "a" was recorded twice but is listed once, and the keys come sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));

    const std::vector<HistoryRun> found = runs(store.get(), "a");
    ASSERT_EQ(found.size(), 2u);
    // Only the order is checked: the run of "b" recorded in between takes a number as well, so the
    // two runs of "a" need not be neighbours.
    EXPECT_LT(found[0].run, found[1].run);
    EXPECT_EQ(found[0].time, "t1");
    EXPECT_EQ(found[1].time, "t2");
    EXPECT_EQ(found[1].build.compiler, "cc 10");
    EXPECT_EQ(found[0].build.header_line, "a, vm, vp");
    EXPECT_EQ(std::make_tuple(found[0].passed, found[0].failed, found[0].total),
              std::make_tuple(1, 1, 2));

    const std::vector<HistoryVerdict> tests = verdicts(store.get(), "a");
    // Two runs of two tests, ordered by run and then by test: entries 0 and 1 belong to the first
    // run, 2 and 3 to the second.
    ASSERT_EQ(tests.size(), 4u);
    EXPECT_EQ(tests[0].run, found[0].run);
    EXPECT_EQ(tests[0].id.service, "svc\ttab");
    EXPECT_EQ(tests[0].id.test, "t0\\ \"odd\"\n");
    EXPECT_TRUE(tests[0].passed);
    EXPECT_FALSE(tests[1].passed);
    EXPECT_EQ(tests[3].run, found[1].run);
    EXPECT_FALSE(tests[3].passed);
}

TEST_P(HistoryStoreTest, SameRunRecordedTwiceCountsOnce)
{
    auto store = open_store();
    ASSERT_TRUE(store);
    record(store.get(), make_run("a", "t1", "PF"));
    record(store.get(), make_run("a", "t1", "PF"));
    record(store.get(), make_run("a", "t2", "PP"));
    const std::vector<HistoryRun> found = runs(store.get(), "a");
    ASSERT_EQ(found.size(), 2u);
    // The refused repeat must not use up a run number. An insert that is turned down by the
    // conflict on the digest could leave a gap, which is why the engine looks for the digest
    // first.
    EXPECT_EQ(found[1].run, found[0].run + 1);
    EXPECT_EQ(verdicts(store.get(), "a").size(), 4u);
}

TEST_P(HistoryStoreTest, FailedRecordingLeavesNoHalfRun)
{
    auto store = open_store();
    ASSERT_TRUE(store);
    HistoryRunRecord broken = make_run("a", "t1", "PF");
    // Service, test and occurrence are the key of a result row within its run, so the clash comes
    // only after the run's row and its first test row have gone in. The rollback then has
    // something to undo.
    broken.tests[1].id = broken.tests[0].id; // the second test row is refused
    std::string error;
    EXPECT_FALSE(store->engine->record(store->handle, broken, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(runs(store.get(), "a").empty());
    EXPECT_TRUE(verdicts(store.get(), "a").empty());
    // The store still takes runs afterwards.
    record(store.get(), make_run("a", "t2", "P"));
    EXPECT_EQ(runs(store.get(), "a").size(), 1u);
}

TEST_P(HistoryStoreTest, PruneKeepsTheLatestRunsOfOneKey)
{
    auto store = open_store();
    ASSERT_TRUE(store);
    for (const char *time : {"t1", "t2", "t3"})
        record(store.get(), make_run("a", time, "PF"));
    record(store.get(), make_run("b", "t1", "P"));
    long long removed = -1;
    std::string error;
    // Keeps one run of "a": t1 and t2 go, t3 stays, and "b" is not counted or touched.
    ASSERT_TRUE(store->engine->prune(store->handle, "a", 1, &removed, &error)) << error;
    EXPECT_EQ(removed, 2);
    const std::vector<HistoryRun> left = runs(store.get(), "a");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].time, "t3");
    const std::vector<HistoryVerdict> tests = verdicts(store.get(), "a");
    // These are the P and the F of the run that was kept.
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0].run, left[0].run);
    EXPECT_EQ(runs(store.get(), "b").size(), 1u);
}

/// The failed_verdicts of key in store as (run, test and verdict letter), sorted.
std::vector<std::pair<long long, std::string>> failed_verdicts_of(HistoryStore *store,
                                                                  const std::string &key)
{
    std::vector<HistoryVerdict> found;
    std::string error;
    EXPECT_TRUE(store->engine->failed_verdicts(store->handle, key, &found, &error)) << error;
    std::vector<std::pair<long long, std::string>> got;
    for (const HistoryVerdict &verdict : found)
        got.emplace_back(verdict.run, verdict.id.test + (verdict.passed ? "P" : "F"));
    // Sorted so that the comparison does not depend on the order in which an engine gives the
    // failed verdicts.
    std::sort(got.begin(), got.end());
    return got;
}

/// The verdicts of key in store of the tests whose name starts with one
/// of names, in failed_verdicts_of's form.
std::vector<std::pair<long long, std::string>>
verdicts_of_tests(const std::vector<HistoryVerdict> &all, std::initializer_list<const char *> names)
{
    // The names are matched as prefixes because make_run adds odd characters after the number.
    // "t1" would match "t10" too, so this fits only runs of at most ten tests, and a test matching
    // two of the names would be listed twice.
    std::vector<std::pair<long long, std::string>> expected;
    for (const HistoryVerdict &verdict : all)
        for (const char *name : names)
            if (verdict.id.test.rfind(name, 0) == 0)
                expected.emplace_back(verdict.run, verdict.id.test + (verdict.passed ? "P" : "F"));
    std::sort(expected.begin(), expected.end());
    return expected;
}

// Every verdict of the tests that failed in a run of the key, none of a
// test that always passed there (though it failed under another key), and
// none of a run that does not hold the test (t2 is missing from run 4).
TEST_P(HistoryStoreTest, FailedVerdictsAreEveryRunOfTheTestsThatEverFailed)
{
    auto store = open_store();
    ASSERT_TRUE(store);
    for (const auto &[time, verdicts] :
         {std::pair{"1", "PPF"}, {"2", "PFP"}, {"3", "PPP"}, {"4", "PF"}, {"5", "PPF"}})
        record(store.get(), make_run("a", time, verdicts));
    // Here t0 fails, but under another key: a look at the failures that forgot the key would
    // wrongly bring t0 into the answer for "a".
    record(store.get(), make_run("b", "1", "FPP"));
    const auto expected = verdicts_of_tests(verdicts(store.get(), "a"), {"t1", "t2"});
    // t1 is in all five runs and t2 in four, which makes 9. The fixed count keeps the comparison
    // below from passing on two empty lists.
    EXPECT_EQ(expected.size(), 9u);
    EXPECT_EQ(failed_verdicts_of(store.get(), "a"), expected);
}

// A store of the second version (runs and results, an index of the failed
// rows) is brought forward: the failed verdicts of its runs and of runs
// recorded after are the same as every verdict says.
TEST_P(HistoryStoreTest, StoreOfVersionTwoIsBroughtForward)
{
    const bool sqlite = std::string(GetParam()) == "SQLite";
    // Written out by hand rather than taken from the engine's schema steps, so that it stays a
    // version 2 store whatever the steps become. Only the run number's column differs between the
    // engines.
    const std::string runs_table =
        std::string("CREATE TABLE runs (") +
        (sqlite ? "run INTEGER PRIMARY KEY AUTOINCREMENT,"
                : "run BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,") +
        " report_key TEXT NOT NULL, digest TEXT NOT NULL UNIQUE, run_time TEXT NOT NULL,"
        " recorded TEXT NOT NULL, generation_time TEXT NOT NULL, compiler TEXT NOT NULL,"
        " header_line TEXT NOT NULL, passed INTEGER NOT NULL, failed INTEGER NOT NULL,"
        " total INTEGER NOT NULL);"
        "CREATE INDEX runs_by_key ON runs (report_key, run);"
        "CREATE TABLE results (run BIGINT NOT NULL REFERENCES runs (run) ON DELETE CASCADE,"
        " service TEXT NOT NULL, test TEXT NOT NULL, occurrence INTEGER NOT NULL,"
        " verdict TEXT NOT NULL CHECK (verdict IN ('passed', 'failed')),"
        " abort_cause TEXT NOT NULL, value_digest TEXT NOT NULL,"
        " PRIMARY KEY (run, service, test, occurrence));"
        "CREATE INDEX results_failed ON results (run, service, test, occurrence)"
        " WHERE verdict = 'failed';"
        "CREATE TABLE history_schema (version INTEGER NOT NULL);"
        "INSERT INTO history_schema VALUES (2);";
    // Runs 1 to 3 of key a: t1 fails in run 2, t2 is missing from run 2.
    const char rows[] =
        "INSERT INTO runs (report_key, digest, run_time, recorded, generation_time, compiler,"
        " header_line, passed, failed, total) VALUES"
        " ('a', 'd1', '1', 'r', 'g', 'cc 9', 'a, vm, vp', 3, 0, 3),"
        " ('a', 'd2', '2', 'r', 'g', 'cc 9', 'a, vm, vp', 1, 1, 2),"
        " ('a', 'd3', '3', 'r', 'g', 'cc 9', 'a, vm, vp', 2, 1, 3);"
        "INSERT INTO results VALUES"
        " (1, 's', 't0', 1, 'passed', '', ''), (1, 's', 't1', 1, 'passed', '', ''),"
        " (1, 's', 't2', 1, 'passed', '', ''),"
        " (2, 's', 't0', 1, 'passed', '', ''), (2, 's', 't1', 1, 'failed', '', ''),"
        " (3, 's', 't0', 1, 'passed', '', ''), (3, 's', 't1', 1, 'passed', '', ''),"
        " (3, 's', 't2', 1, 'failed', '', '')";
    ASSERT_TRUE(execute_sql(address_, runs_table.c_str()));
    // The results name runs 1 to 3 outright, which relies on the new, empty table numbering its
    // first three runs from 1.
    ASSERT_TRUE(execute_sql(address_, rows));

    auto store = open_store();
    ASSERT_TRUE(store);
    // t1 failed in run 2 and t2 in run 3, so every verdict of both is due, the passes of run 1
    // included. Run 2 has no entry for t2, and t0, which never failed, is left out.
    const std::vector<std::pair<long long, std::string>> migrated = {
        {1, "t1P"}, {1, "t2P"}, {2, "t1F"}, {3, "t1P"}, {3, "t2F"}};
    EXPECT_EQ(failed_verdicts_of(store.get(), "a"), migrated);
    // Runs recorded now, of the tests of run 1 and of run 2 (whose digests
    // the migrated runs do not share).
    for (const auto &[time, verdicts] : {std::pair{"4", "PFP"}, {"5", "PP"}}) {
        // The tests take the names of the rows put in by hand; under make_run's own names they
        // would be other tests, and the old and new verdicts would not meet. The run's digest
        // stays as it was.
        HistoryRunRecord run = make_run("a", time, verdicts);
        for (std::size_t i = 0; i < run.tests.size(); ++i)
            run.tests[i].id = {"s", "t" + std::to_string(i), 1};
        record(store.get(), run);
    }
    const auto expected = verdicts_of_tests(verdicts(store.get(), "a"), {"t1", "t2"});
    // Two each from runs 1, 3 and 4, which hold both tests, and one each from runs 2 and 5, which
    // lack t2: 8.
    EXPECT_EQ(expected.size(), 8u);
    EXPECT_EQ(failed_verdicts_of(store.get(), "a"), expected);
    store.reset();
    // The statement has to fail: it can succeed only if the index is still there.
    EXPECT_FALSE(execute_sql(address_, "DROP INDEX results_failed")) << "left by the migration";
}

TEST_P(HistoryStoreTest, PastOfAKeyGivesEachTestsLatestVerdictsStreakAndFlips)
{
    // 25 runs of "k", each followed by one of "other" so that the two
    // keys' run numbers interleave: t0 always passes, t1 fails from the
    // 22nd run on, t2 fails in every other run of one build; t3 is gone
    // after the 3rd run.
    constexpr int run_count = 25;
    constexpr int strip = 20;
    auto store = open_store();
    ASSERT_TRUE(store);
    for (int i = 0; i < run_count; ++i) {
        // The letter's position is the test's number, so the string grows by t0, t1, t2 and, in
        // the first three runs, t3.
        std::string verdicts = "P";
        verdicts += i >= 21 ? 'F' : 'P';
        verdicts += i % 2 == 0 ? 'F' : 'P';
        if (i < 3)
            verdicts += 'F';
        record(store.get(), make_run("k", "t" + std::to_string(i), verdicts));
        // All four tests fail under the other key, so any mixing of the keys would change the
        // streaks and flips checked below.
        record(store.get(), make_run("other", "t" + std::to_string(i), "FFFF"));
    }
    HistoryKeyPast past;
    std::string error;
    // The key is given as a path, of which the last part counts, as the next check shows.
    ASSERT_TRUE(history_read_past(*store, "some/dir/k", strip, &past, &error)) << error;
    EXPECT_EQ(past.key, "k");
    // The strip limits the verdicts kept per test, not the runs: all 25 are listed.
    ASSERT_EQ(past.runs.size(), static_cast<std::size_t>(run_count));
    // Turns a position among the runs of "k" into its run number. The two differ because "other"
    // takes every second number: in SQLite position 21 is run 43.
    const auto run_at = [&](int i) { return past.runs[static_cast<std::size_t>(i)].run; };

    // Only the tests of the latest 20 runs, each with its verdicts there.
    ASSERT_EQ(past.tests.size(), 3u);
    // Taken from make_run so that the odd characters match; the letters serve only to give the run
    // a test at index 1.
    const std::string name = make_run("k", "", "PPP").tests[1].id.test;
    const HistoryTestPast *t1 = nullptr;
    for (const HistoryTestPast &test : past.tests) {
        ASSERT_EQ(test.recent.size(), static_cast<std::size_t>(strip)) << test.id.test;
        // The strip covers positions 5 to 24 of the 25 runs.
        EXPECT_EQ(test.recent.front().run, run_at(run_count - strip));
        EXPECT_EQ(test.recent.back().run, run_at(run_count - 1));
        if (test.id.test == name)
            t1 = &test;
    }
    ASSERT_TRUE(t1);
    std::string shown;
    for (const HistoryVerdict &verdict : t1->recent)
        shown += verdict.passed ? 'P' : 'F';
    EXPECT_EQ(shown, "PPPPPPPPPPPPPPPPFFFF");
    // Failing since position 21 makes a streak of 4 (21 to 24), and the one change from pass to
    // fail is the one flip.
    EXPECT_EQ(std::make_tuple(t1->since, t1->streak, t1->flips), std::make_tuple(run_at(21), 4, 1));
    const HistoryTestPast &t0 = past.tests[0], &t2 = past.tests[2];
    // A test that is not failing has zero for both its start and its streak.
    EXPECT_EQ(std::make_tuple(t0.since, t0.streak, t0.flips), std::make_tuple(0LL, 0, 0));
    // t2 changes its verdict at each run, so it flips 24 times. That is more than the 19 changes a
    // strip of 20 can show: flips are counted over all the runs, not over the strip.
    EXPECT_EQ(std::make_tuple(t2.since, t2.streak, t2.flips),
              std::make_tuple(run_at(24), 1, run_count - 1));

    // Failing now, the newest streak first.
    ASSERT_EQ(past.failing.size(), 2u);
    // t2's streak began at position 24 and t1's at 21, so t2 comes first although its streak is
    // shorter.
    EXPECT_EQ(past.failing[0].id.test, t2.id.test);
    EXPECT_EQ(past.failing[1].id.test, name);
}

TEST_P(HistoryStoreTest, StoreOfANewerSchemaIsRefused)
{
    // The store is closed again at the end of this statement; opening it was only to create the
    // schema.
    ASSERT_TRUE(open_store());
    ASSERT_TRUE(execute_sql(address_, "UPDATE history_schema SET version = 99"));
    std::string error;
    EXPECT_FALSE(history_open(address_, HistoryAccess::record, &error));
    EXPECT_NE(error.find("schema version 99 is newer"), std::string::npos) << error;
}

// The values serve as engine names, as the choice made in SetUp and as the suffix of the test
// names, so they must equal the engines' own names exactly.
INSTANTIATE_TEST_SUITE_P(Engines, HistoryStoreTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto &info) { return std::string(info.param); });

TEST(HistorySqliteStore, RunsWithAWriteAheadLogAndReadsOnlyExistingStores)
{
    TempDir dir;
    std::string error;
    // Opening for reading must fail on a missing store without leaving an empty file behind.
    EXPECT_FALSE(history_open(dir.file("missing.db"), HistoryAccess::read, &error));
    EXPECT_FALSE(file_exists(dir.file("missing.db")));
    // Recording may create the file but not the directories above it.
    EXPECT_FALSE(history_open(dir.file("no/such/dir.db"), HistoryAccess::record, &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(history_open(dir.file("h.db"), HistoryAccess::record, &error)) << error;
    // A separate plain connection can check this because the write-ahead mode is kept in the
    // database file, not in the connection that set it.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("h.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "SELECT version FROM history_schema", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), HISTORY_SCHEMA_VERSION);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// A store is refused on a file system that several hosts may mount at
// once, and taken on a local one, whatever the type's sign in f_type.
TEST(HistorySqliteStore, NetworkFileSystemsAreToldFromLocalOnes)
{
    const struct {
        // Where f_type is a signed 32-bit field, CIFS's 0xff534d42 arrives as a negative number
        // and widens to a long with its upper bits set. The lookup compares the low 32 bits only,
        // so both forms match.
        long type;
        const char *name;
        bool network;
    } cases[] = {
        {0x6969, "NFS", true},
        {0x517b, "SMB", true},
        {0xff534d42, "CIFS", true},
        {static_cast<int>(0xff534d42), "CIFS in a 32-bit f_type", true},
        {0xfe534d42, "SMB2", true},
        {0x01021997, "9P", true},
        {0x00c36400, "Ceph", true},
        {0x5346414f, "AFS", true},
        {0x0bd00bd0, "Lustre", true},
        {0xef53, "ext4", false},
        {0x58465342, "XFS", false},
        {0x9123683e, "Btrfs", false},
        {0x01021994, "tmpfs", false},
        {0x794c7630, "overlayfs", false},
        {0x65735546, "FUSE", false},
        {0, "unknown", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(history_network_file_system_type(c.type), c.network) << c.name;
    TempDir dir;
    EXPECT_FALSE(history_on_network_file_system(dir.path()));
    // statfs fails on a missing directory, and what cannot be told counts as local; opening the
    // store there then reports the real error.
    EXPECT_FALSE(history_on_network_file_system(dir.file("no/such/dir")));
}

TEST(HistoryPostgresStore, UnreachableServerIsAnError)
{
    std::string error;
    // A host that starts with a slash is the directory of a Unix socket, so the attempt fails on
    // this machine without needing a network.
    EXPECT_FALSE(history_open("postgresql:///postgres?host=/nonexistent&connect_timeout=5",
                              HistoryAccess::record, &error));
    // The message has to name the host, so that the user can see which address did not answer.
    EXPECT_NE(error.find("/nonexistent"), std::string::npos) << error;
}

} // namespace
