// The store's engines, each against its real engine: SQLite files in a
// temporary directory, PostgreSQL in a private throwaway cluster.

#include "history/history.h"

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
    HistoryRunRecord run;
    run.key = key;
    run.time = time;
    run.recorded = "2027-01-01T00:00:00Z";
    run.build = {"2026-12-01", compiler, key + ", vm, vp"};
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        HistoryTestRecord test;
        test.id = {"svc\ttab", "t" + std::to_string(i) + "\\ \"odd\"\n", 1};
        test.passed = verdicts[i] == 'P';
        test.abort_cause = test.passed ? "" : "cause\r\n";
        test.value_digest = std::string(64, 'a' + static_cast<char>(i));
        (test.passed ? run.passed : run.failed) += 1;
        run.tests.push_back(test);
    }
    run.digest = key + "|" + time + "|" + verdicts + "|" + compiler;
    return run;
}

/// Runs sql on the store at address with the engine's own client library.
bool execute_sql(const std::string &address, const char *sql)
{
    if (address.rfind("postgresql://", 0) == 0) {
        PGconn *conn = PQconnectdb(address.c_str());
        PGresult *result = PQexec(conn, sql);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        PQfinish(conn);
        return ok;
    }
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(address.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class HistoryStoreTest : public ::testing::TestWithParam<const char *> {
  protected:
    static void TearDownTestSuite() { cluster_.reset(); }

    void SetUp() override
    {
        if (std::string(GetParam()) == "SQLite") {
            address_ = dir_.file("history.db");
            return;
        }
        if (!cluster_)
            cluster_ = std::make_unique<PgCluster>();
        if (!cluster_->started())
            GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster_->why_not();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("h_") + info->name();
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        address_ = cluster_->new_database(name);
        ASSERT_FALSE(address_.empty()) << "createdb failed";
    }

    std::unique_ptr<HistoryStore> open_store(HistoryAccess access = HistoryAccess::record)
    {
        std::string error;
        auto store = history_open(address_, access, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }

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
    EXPECT_STREQ(store->engine->name, GetParam());
    record(store.get(), make_run("a", "t1", "PF"));
    record(store.get(), make_run("b", "t1", "P"));
    record(store.get(), make_run("a", "t2", "FF", "cc 10"));
    store.reset();

    store = open_store(HistoryAccess::read);
    ASSERT_TRUE(store);
    std::vector<std::string> keys;
    std::string error;
    ASSERT_TRUE(store->engine->keys(store->handle, &keys, &error)) << error;
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));

    const std::vector<HistoryRun> found = runs(store.get(), "a");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_LT(found[0].run, found[1].run);
    EXPECT_EQ(found[0].time, "t1");
    EXPECT_EQ(found[1].time, "t2");
    EXPECT_EQ(found[1].build.compiler, "cc 10");
    EXPECT_EQ(found[0].build.header_line, "a, vm, vp");
    EXPECT_EQ(std::make_tuple(found[0].passed, found[0].failed, found[0].total),
              std::make_tuple(1, 1, 2));

    const std::vector<HistoryVerdict> tests = verdicts(store.get(), "a");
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
    EXPECT_EQ(found[1].run, found[0].run + 1);
    EXPECT_EQ(verdicts(store.get(), "a").size(), 4u);
}

TEST_P(HistoryStoreTest, FailedRecordingLeavesNoHalfRun)
{
    auto store = open_store();
    ASSERT_TRUE(store);
    HistoryRunRecord broken = make_run("a", "t1", "PF");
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
    ASSERT_TRUE(store->engine->prune(store->handle, "a", 1, &removed, &error)) << error;
    EXPECT_EQ(removed, 2);
    const std::vector<HistoryRun> left = runs(store.get(), "a");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].time, "t3");
    const std::vector<HistoryVerdict> tests = verdicts(store.get(), "a");
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0].run, left[0].run);
    EXPECT_EQ(runs(store.get(), "b").size(), 1u);
}

// Every verdict of the tests that failed in a run of the key, none of a
// test that always passed there (though it failed under another key).
TEST_P(HistoryStoreTest, FailedVerdictsAreEveryRunOfTheTestsThatEverFailed)
{
    auto store = open_store();
    ASSERT_TRUE(store);
    for (const auto &[time, verdicts] : {std::pair{"1", "PPF"}, {"2", "PFP"}, {"3", "PPP"}})
        record(store.get(), make_run("a", time, verdicts));
    record(store.get(), make_run("b", "1", "FPP"));
    std::vector<HistoryVerdict> found;
    std::string error;
    ASSERT_TRUE(store->engine->failed_verdicts(store->handle, "a", &found, &error)) << error;
    const std::vector<HistoryVerdict> all = verdicts(store.get(), "a");
    std::vector<std::pair<long long, std::string>> expected, got;
    for (const HistoryVerdict &verdict : all)
        if (verdict.id.test.rfind("t0", 0) != 0)
            expected.emplace_back(verdict.run, verdict.id.test + (verdict.passed ? "P" : "F"));
    for (const HistoryVerdict &verdict : found)
        got.emplace_back(verdict.run, verdict.id.test + (verdict.passed ? "P" : "F"));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(got, expected);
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
        std::string verdicts = "P";
        verdicts += i >= 21 ? 'F' : 'P';
        verdicts += i % 2 == 0 ? 'F' : 'P';
        if (i < 3)
            verdicts += 'F';
        record(store.get(), make_run("k", "t" + std::to_string(i), verdicts));
        record(store.get(), make_run("other", "t" + std::to_string(i), "FFFF"));
    }
    HistoryKeyPast past;
    std::string error;
    ASSERT_TRUE(history_read_past(*store, "some/dir/k", strip, &past, &error)) << error;
    EXPECT_EQ(past.key, "k");
    ASSERT_EQ(past.runs.size(), static_cast<std::size_t>(run_count));
    const auto run_at = [&](int i) { return past.runs[static_cast<std::size_t>(i)].run; };

    // Only the tests of the latest 20 runs, each with its verdicts there.
    ASSERT_EQ(past.tests.size(), 3u);
    const std::string name = make_run("k", "", "PPP").tests[1].id.test;
    const HistoryTestPast *t1 = nullptr;
    for (const HistoryTestPast &test : past.tests) {
        ASSERT_EQ(test.recent.size(), static_cast<std::size_t>(strip)) << test.id.test;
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
    EXPECT_EQ(std::make_tuple(t1->since, t1->streak, t1->flips), std::make_tuple(run_at(21), 4, 1));
    const HistoryTestPast &t0 = past.tests[0], &t2 = past.tests[2];
    EXPECT_EQ(std::make_tuple(t0.since, t0.streak, t0.flips), std::make_tuple(0LL, 0, 0));
    EXPECT_EQ(std::make_tuple(t2.since, t2.streak, t2.flips),
              std::make_tuple(run_at(24), 1, run_count - 1));

    // Failing now, the newest streak first.
    ASSERT_EQ(past.failing.size(), 2u);
    EXPECT_EQ(past.failing[0].id.test, t2.id.test);
    EXPECT_EQ(past.failing[1].id.test, name);
}

TEST_P(HistoryStoreTest, StoreOfANewerSchemaIsRefused)
{
    ASSERT_TRUE(open_store());
    ASSERT_TRUE(execute_sql(address_, "UPDATE history_schema SET version = 99"));
    std::string error;
    EXPECT_FALSE(history_open(address_, HistoryAccess::record, &error));
    EXPECT_NE(error.find("schema version 99 is newer"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Engines, HistoryStoreTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto &info) { return std::string(info.param); });

TEST(HistorySqliteStore, RunsWithAWriteAheadLogAndReadsOnlyExistingStores)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(history_open(dir.file("missing.db"), HistoryAccess::read, &error));
    EXPECT_FALSE(file_exists(dir.file("missing.db")));
    EXPECT_FALSE(history_open(dir.file("no/such/dir.db"), HistoryAccess::record, &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(history_open(dir.file("h.db"), HistoryAccess::record, &error)) << error;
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

TEST(HistoryPostgresStore, UnreachableServerIsAnError)
{
    std::string error;
    EXPECT_FALSE(history_open("postgresql:///postgres?host=/nonexistent&connect_timeout=5",
                              HistoryAccess::record, &error));
    EXPECT_NE(error.find("/nonexistent"), std::string::npos) << error;
}

} // namespace
