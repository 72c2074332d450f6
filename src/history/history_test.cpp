#include "history/history.h"

#include "rod_test_util.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

/// A results file with a repeated test name, a repeated service, values,
/// a stub call and an aborted test.
const char two_services[] =
    "MO suite\n"
    "VM vm1\n"
    "VP vp1\n"
    "VO cc 9\n"
    "DP 2026-12-02 08:00\n"
    "DE 2026-12-03 09:00\n"
    "NS s1\n"
    "NT t1\n"
    "NB e1\n"
    "NV x\n"
    "VA 1\n"
    "V1 1\n"
    "RV CORRECT\n"
    "RT CORRECT\n"
    "NT t1\n"
    "AT boom\n"
    "RT INCORRECT\n"
    "NT t2\n"
    "RT CORRECT\n"
    "NS s1\n"
    "NT t1\n"
    "RT CORRECT\n"
    "NS s2\n"
    "NT t1\n"
    "RT CORRECT\n";

/// The bytes of one text of a digest, as the module's header says.
QByteArray digest_text(const char *text)
{
    if (!text)
        return QByteArray(1, '\0');
    const auto length = static_cast<std::uint32_t>(std::strlen(text));
    QByteArray bytes(1, '\1');
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((length >> shift) & 0xff));
    return bytes + text;
}

std::string sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

const RodNode *first_test(const RodNode *root) { return rod_tests(rod_services(root)); }

TEST(HistoryRecord, TestIdsCountSameNamedTestsAcrossSameNamedServices)
{
    const rodtest::Read read = rodtest::read_records(two_services);
    ASSERT_TRUE(read.tree);
    const std::vector<HistoryTestId> ids = history_test_ids(read.tree.get());
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"s1", "t1", 1}, {"s1", "t1", 2}, {"s1", "t2", 1}, {"s1", "t1", 3}, {"s2", "t1", 1}};
    ASSERT_EQ(ids.size(), expected.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(std::make_tuple(ids[i].service, ids[i].test, ids[i].occurrence), expected[i])
            << "test " << i;
}

TEST(HistoryRecord, RunRecordCarriesHeaderVerdictsCausesAndCounts)
{
    const rodtest::Read read = rodtest::read_records(two_services);
    ASSERT_TRUE(read.tree);
    const HistoryRunRecord run = history_run_record(read.tree.get(), "suite", "2027-01-01T00:00Z");
    EXPECT_EQ(run.key, "suite");
    EXPECT_EQ(run.time, "2026-12-03 09:00");
    EXPECT_EQ(run.build.generation_time, "2026-12-02 08:00");
    EXPECT_EQ(run.build.compiler, "cc 9");
    EXPECT_EQ(run.build.header_line, "suite, vm1, vp1");
    EXPECT_EQ(run.passed, 4);
    EXPECT_EQ(run.failed, 1);
    ASSERT_EQ(run.tests.size(), 5u);
    EXPECT_TRUE(run.tests[0].passed);
    EXPECT_FALSE(run.tests[1].passed);
    EXPECT_EQ(run.tests[1].abort_cause, "boom");
    EXPECT_EQ(run.tests[0].abort_cause, "");
    // The digest ignores the recording time, so that a results file
    // recorded twice is one run.
    EXPECT_EQ(history_run_record(read.tree.get(), "suite", "2030-05-05T00:00Z").digest, run.digest);
    EXPECT_NE(history_run_record(read.tree.get(), "other", "2027-01-01T00:00Z").digest, run.digest);
}

TEST(HistoryRecord, RunWithoutExecutionTimeIsTimedByItsRecording)
{
    const rodtest::Read read = rodtest::read_records("MO m\nNS s\nNT t\nRT CORRECT\n");
    ASSERT_TRUE(read.tree);
    const HistoryRunRecord first = history_run_record(read.tree.get(), "m", "2027-01-01T00:00Z");
    EXPECT_EQ(first.time, "2027-01-01T00:00Z");
    EXPECT_EQ(history_run_record(read.tree.get(), "m", "2027-02-01T00:00Z").digest, first.digest);
}

TEST(HistoryRecord, ValueDigestFollowsTheDocumentedBytes)
{
    const rodtest::Read read = rodtest::read_records(two_services);
    ASSERT_TRUE(read.tree);
    const QByteArray bytes =
        "B" + digest_text("e1") + "V" + digest_text("x") + digest_text("1") + digest_text("1");
    EXPECT_EQ(history_value_digest(first_test(read.tree.get())), sha256(bytes));
}

TEST(HistoryRecord, ValueDigestTellsValuesApart)
{
    // Each results file differs from the first in one value of one kind;
    // all digests must differ.
    const char *const files[] = {
        "NS s\nNT t\nNB e\nNV x\nVA 1\nV1 1\nMN f\nVA 1\nV1 1\nMC f#1\nMP p\nVA 2\nV1 2\n",
        "NS s\nNT t\nNB e\nNV x\nVA 1\nV1 2\nMN f\nVA 1\nV1 1\nMC f#1\nMP p\nVA 2\nV1 2\n",
        "NS s\nNT t\nNB e\nNV x\nVA 1\nMN f\nVA 1\nV1 1\nMC f#1\nMP p\nVA 2\nV1 2\n",
        "NS s\nNT t\nNB e\nNV x\nVA 1\nV1 1\nMN f\nVA 1\nV1 2\nMC f#1\nMP p\nVA 2\nV1 2\n",
        "NS s\nNT t\nNB e\nNV x\nVA 1\nV1 1\nMN f\nVA 1\nV1 1\nMC f#1\nMP p\nVA 2\nV1 3\n",
        "NS s\nNT t\nNB e\nNV y\nVA 1\nV1 1\nMN f\nVA 1\nV1 1\nMC f#1\nMP p\nVA 2\nV1 2\n",
    };
    std::vector<std::string> digests;
    for (const char *file : files) {
        const rodtest::Read read = rodtest::read_records(std::string("MO m\n") + file);
        ASSERT_TRUE(read.tree) << file;
        const std::string digest = history_value_digest(first_test(read.tree.get()));
        for (const std::string &earlier : digests)
            EXPECT_NE(digest, earlier) << file;
        digests.push_back(digest);
    }
}

/// Runs of one key and their verdicts, built from a table: one string per
/// run, one letter per test (P passed, F failed, - absent), one build
/// letter per run.
struct Runs {
    std::vector<HistoryRun> runs;
    std::vector<HistoryVerdict> verdicts;
};

Runs make_runs(const std::vector<std::pair<char, std::string>> &table)
{
    Runs made;
    long long number = 10;
    for (const auto &row : table) {
        HistoryRun run;
        run.run = number;
        run.build.generation_time = std::string(1, row.first);
        made.runs.push_back(run);
        for (std::size_t test = 0; test < row.second.size(); ++test)
            if (row.second[test] != '-')
                made.verdicts.push_back(
                    {number, {"s", "t" + std::to_string(test), 1}, row.second[test] == 'P'});
        number += 3; // run numbers grow, not always by one
    }
    return made;
}

TEST(HistoryQueries, FailingGivesTheCurrentStreak)
{
    //                       t0 t1 t2 t3
    const Runs runs = make_runs({{'a', "FPFF"}, {'a', "PFFP"}, {'b', "FFF-"}, {'b', "FFF-"}});
    const std::vector<HistoryFailing> failing = history_failing(runs.runs, runs.verdicts);
    // t0: failed, passed, then failing since the third run (16) for 2 runs;
    // t1 since 13 for 3; t2 always failed: since 10 for 4; t3 absent now.
    const std::vector<std::tuple<std::string, long long, int>> expected = {
        {"t0", 16, 2}, {"t1", 13, 3}, {"t2", 10, 4}};
    ASSERT_EQ(failing.size(), expected.size());
    for (std::size_t i = 0; i < failing.size(); ++i)
        EXPECT_EQ(std::make_tuple(failing[i].id.test, failing[i].since, failing[i].streak),
                  expected[i]);
}

TEST(HistoryQueries, FlipsCountWithinABuildAndChangesAcrossBuilds)
{
    //                     t0: flips twice in build a, once in b
    //                     t1: changes only when the build changes
    //                     t2: never changes
    const Runs runs =
        make_runs({{'a', "PPP"}, {'a', "FPP"}, {'b', "FFP"}, {'a', "PPP"}, {'b', "PFP"}});
    const std::vector<HistoryFlaky> flaky = history_flaky(runs.runs, runs.verdicts);
    ASSERT_EQ(flaky.size(), 1u);
    EXPECT_EQ(flaky[0].id.test, "t0");
    // t0: build a P F P (2 flips), build b F P (1 flip); across builds
    // F->F (a->b), F->P (b->a), P->P (a->b): 1 change.  t1: P P F P F, no
    // flip within a build, 3 changes, so not flaky.
    EXPECT_EQ(flaky[0].flips, 3);
    EXPECT_EQ(flaky[0].changes, 1);
}

TEST(HistoryQueries, TestVerdictsPickOneOccurrence)
{
    Runs runs = make_runs({{'a', "PF"}, {'a', "FP"}});
    runs.verdicts.push_back({10, {"s", "t0", 2}, false});
    const std::vector<HistoryVerdict> first = history_test_verdicts(runs.verdicts, {"s", "t0", 1});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].run, 10);
    EXPECT_TRUE(first[0].passed);
    EXPECT_EQ(first[1].run, 13);
    EXPECT_FALSE(first[1].passed);
    EXPECT_EQ(history_test_verdicts(runs.verdicts, {"s", "t0", 2}).size(), 1u);
}

TEST(HistoryStoreAddress, PasswordIsNotShown)
{
    EXPECT_EQ(history_shown_address("postgresql://ci:secret@db.example/history"),
              "postgresql://ci@db.example/history");
    EXPECT_EQ(history_shown_address("/var/lib/ci/history.db"), "/var/lib/ci/history.db");
}

} // namespace
