// The run history as a user meets it: tallyrep --history records runs,
// tallyrep-history answers from SQLite files and from a private
// PostgreSQL cluster alike.

#include "pg_cluster.h"
#include "tool_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

/// A results file of key "suite": build letter (its generation time),
/// execution time, and one verdict letter per test t1, t2, t3 of service s.
std::string results_file(char build, int day, const std::string &verdicts)
{
    std::string text = "KORVA Valdora ROD: 1.1.0\nMO suite\nVM vm\nVP vp\nVO cc 9\n";
    text += std::string("DP build ") + build + "\n";
    text += "DE 2027-01-0" + std::to_string(day) + " 10:00\nNS s\n";
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        text += "NT t" + std::to_string(i + 1) + "\nRT " +
                (verdicts[i] == 'P' ? "CORRECT" : "INCORRECT") + "\n";
    return text;
}

/// The runs: t1 flips within build A, t2 fails throughout, t3 starts
/// failing in the third run; the fourth run is of build B.
const struct {
    char build;
    const char *verdicts;
} sequence[] = {{'A', "PFP"}, {'A', "FFP"}, {'A', "PFF"}, {'B', "PFF"}};

ToolResult history(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {TALLYREP_HISTORY_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

/// Records the sequence into store, each results file in a run of its own,
/// the second one twice, and one run of another key; options go on each
/// command line.
void record_sequence(const TempDir &dir, const std::string &store,
                     const std::vector<std::string> &options = {})
{
    int day = 1;
    for (const auto &run : sequence) {
        write_file(dir.file("suite.rod"), results_file(run.build, day++, run.verdicts));
        const int times = day == 3 ? 2 : 1;
        for (int i = 0; i < times; ++i) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {"--history=" + store, "suite.rod"});
            const ToolResult r = run_tool(args, {}, dir.path());
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.err, "");
        }
    }
    write_file(dir.file("other.rod"), results_file('A', 9, "P"));
    ASSERT_EQ(run_tool({"--history=" + store, "other.rod"}, {}, dir.path()).status, 0);
}

QJsonArray json_array(const ToolResult &r)
{
    EXPECT_EQ(r.status, 0) << r.err;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    EXPECT_TRUE(document.isArray()) << r.out;
    return document.array();
}

/// The answers every command must give for the sequence.
void expect_sequence_answers(const std::string &store)
{
    const QJsonArray trend = json_array(history({"--json", "--key=suite", store, "trend"}));
    ASSERT_EQ(trend.size(), 4);
    const int passed[] = {2, 1, 1, 1};
    for (int i = 0; i < trend.size(); ++i) {
        const QJsonObject run = trend[i].toObject();
        EXPECT_EQ(run["passed"].toInt(), passed[i]) << i;
        EXPECT_EQ(run["failed"].toInt(), 3 - passed[i]) << i;
        EXPECT_EQ(run["total"].toInt(), 3) << i;
        EXPECT_EQ(run["time"].toString().toStdString(),
                  "2027-01-0" + std::to_string(i + 1) + " 10:00");
        if (i > 0) {
            EXPECT_GT(run["run"].toDouble(), trend[i - 1].toObject()["run"].toDouble());
        }
    }
    const auto run_number = [&trend](int index) { return trend[index].toObject()["run"].toInt(); };

    const QJsonArray failing = json_array(history({"--json", "--key=suite", store, "failing"}));
    ASSERT_EQ(failing.size(), 2);
    EXPECT_EQ(failing[0].toObject()["test"].toString(), "t2");
    EXPECT_EQ(failing[0].toObject()["since"].toInt(), run_number(0));
    EXPECT_EQ(failing[0].toObject()["streak"].toInt(), 4);
    EXPECT_EQ(failing[1].toObject()["test"].toString(), "t3");
    EXPECT_EQ(failing[1].toObject()["service"].toString(), "s");
    EXPECT_EQ(failing[1].toObject()["since"].toInt(), run_number(2));
    EXPECT_EQ(failing[1].toObject()["streak"].toInt(), 2);

    // t1: P F P within build A (2 flips); t3: P P F within A (1 flip); the
    // run of build B changes nothing.
    const QJsonArray flaky = json_array(history({"--json", "--key=suite", store, "flaky"}));
    ASSERT_EQ(flaky.size(), 2);
    EXPECT_EQ(flaky[0].toObject()["test"].toString(), "t1");
    EXPECT_EQ(flaky[0].toObject()["flips"].toInt(), 2);
    EXPECT_EQ(flaky[1].toObject()["test"].toString(), "t3");
    EXPECT_EQ(flaky[1].toObject()["flips"].toInt(), 1);

    const QJsonArray test = json_array(history({"--json", "--key=suite", store, "test", "s/t1"}));
    ASSERT_EQ(test.size(), 4);
    const char *const verdicts[] = {"passed", "failed", "passed", "passed"};
    for (int i = 0; i < test.size(); ++i) {
        EXPECT_EQ(test[i].toObject()["verdict"].toString().toStdString(), verdicts[i]) << i;
        EXPECT_EQ(test[i].toObject()["run"].toInt(), run_number(i));
    }

    const QJsonArray runs = json_array(history({"--json", "--key=suite", store, "runs"}));
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[3].toObject()["generation_time"].toString(), "build B");
    EXPECT_EQ(runs[3].toObject()["compiler"].toString(), "cc 9");
    EXPECT_EQ(runs[3].toObject()["header_line"].toString(), "suite, vm, vp");
}

/// Every command's output for the sequence, prune last.
std::vector<std::string> every_answer(const std::string &store)
{
    std::vector<std::string> answers;
    for (const std::vector<std::string> &command :
         std::vector<std::vector<std::string>>{{"runs"},
                                               {"trend"},
                                               {"failing"},
                                               {"flaky"},
                                               {"test", "s/t3"},
                                               {"prune", "--keep=2"},
                                               {"runs"}})
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {"--key=suite", store};
            if (json)
                args.insert(args.begin(), "--json");
            args.insert(args.end(), command.begin(), command.end());
            const ToolResult r = history(args);
            answers.push_back(std::to_string(r.status) + "\n" + r.out + r.err);
        }
    return answers;
}

TEST(History, SqliteStoreAnswersEveryCommand)
{
    TempDir dir;
    record_sequence(dir, dir.file("history.db"));
    expect_sequence_answers(dir.file("history.db"));
}

TEST(History, PostgresAndSqliteGiveTheSameAnswers)
{
    PgCluster cluster;
    if (!cluster.started())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.why_not();
    const std::string postgres = cluster.new_database("history");
    ASSERT_FALSE(postgres.empty());
    TempDir dir;
    const std::string sqlite = dir.file("history.db");
    record_sequence(dir, sqlite);
    record_sequence(dir, postgres);
    expect_sequence_answers(postgres);
    const std::vector<std::string> from_sqlite = every_answer(sqlite);
    const std::vector<std::string> from_postgres = every_answer(postgres);
    ASSERT_EQ(from_sqlite.size(), from_postgres.size());
    for (std::size_t i = 0; i < from_sqlite.size(); ++i)
        EXPECT_EQ(from_sqlite[i], from_postgres[i]) << "answer " << i;
    // The store given by the environment, for --history alone.
    write_file(dir.file("late.rod"), results_file('C', 8, "P"));
    ASSERT_EQ(
        run_tool({"--history", "late.rod"}, {{"TALLYREP_HISTORY", postgres}}, dir.path()).status,
        0);
    EXPECT_EQ(json_array(history({"--json", "--key=late", postgres, "runs"})).size(), 1);
}

/// The answers of failing and flaky, as text and JSON, for key "gaps".
std::vector<std::string> gap_answers(const std::string &store)
{
    std::vector<std::string> answers;
    for (const char *command : {"failing", "flaky"})
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {"--key=gaps", store, command};
            if (json)
                args.insert(args.begin(), "--json");
            const ToolResult r = history(args);
            answers.push_back(std::to_string(r.status) + "\n" + r.out + r.err);
        }
    return answers;
}

// A run without a test neither ends its failing streak nor counts as a
// flip: t2 fails in runs 1, 3 and 4 and is missing from run 2, so it has
// failed for 3 runs since run 1 and never flipped; both engines say so.
TEST(History, RunWithoutATestLeavesItsStreakAndFlipsAlone)
{
    PgCluster cluster;
    TempDir dir;
    std::vector<std::string> stores = {dir.file("history.db")};
    if (cluster.started())
        stores.push_back(cluster.new_database("gaps"));
    for (const std::string &store : stores) {
        ASSERT_FALSE(store.empty());
        int day = 1;
        for (const char *verdicts : {"PF", "P", "PF", "FF"}) {
            write_file(dir.file("gaps.rod"), results_file('A', day++, verdicts));
            ASSERT_EQ(run_tool({"--history=" + store, "gaps.rod"}, {}, dir.path()).status, 0);
        }
        const QJsonArray runs = json_array(history({"--json", store, "runs"}));
        ASSERT_EQ(runs.size(), 4);
        const QJsonArray failing = json_array(history({"--json", store, "failing"}));
        ASSERT_EQ(failing.size(), 2) << store;
        EXPECT_EQ(failing[0].toObject()["test"].toString(), "t1");
        EXPECT_EQ(failing[0].toObject()["streak"].toInt(), 1);
        EXPECT_EQ(failing[1].toObject()["test"].toString(), "t2");
        EXPECT_EQ(failing[1].toObject()["since"].toInt(), runs[0].toObject()["run"].toInt());
        EXPECT_EQ(failing[1].toObject()["streak"].toInt(), 3) << store;
        const QJsonArray flaky = json_array(history({"--json", store, "flaky"}));
        ASSERT_EQ(flaky.size(), 1) << store;
        EXPECT_EQ(flaky[0].toObject()["test"].toString(), "t1");
        EXPECT_EQ(flaky[0].toObject()["flips"].toInt(), 1);
    }
    if (stores.size() < 2)
        GTEST_SKIP() << "PostgreSQL part skipped: " << cluster.why_not();
    EXPECT_EQ(gap_answers(stores[0]), gap_answers(stores[1]));
}

TEST(History, PagesShowThePastAlikeFromPostgresAndSqlite)
{
    PgCluster cluster;
    if (!cluster.started())
        GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.why_not();
    const std::string postgres = cluster.new_database("pages");
    ASSERT_FALSE(postgres.empty());
    // Both sequences in one directory, so that the reports name the same
    // files; the pages of the first are kept aside.
    TempDir dir;
    record_sequence(dir, dir.file("history.db"), {"--html"});
    const std::string pages[] = {"suite.html", "suite.trend.html"};
    std::vector<std::string> from_sqlite;
    for (const std::string &page : pages)
        from_sqlite.push_back(read_file(dir.file(page)));
    // t1 flips twice within build A, t2 fails in every run, t3 since the
    // third; the trend page lists the newest failure first.
    EXPECT_NE(from_sqlite[0].find("Failing since run 3 (2 runs)"), std::string::npos);
    EXPECT_NE(from_sqlite[0].find("Failing since run 1 (4 runs)"), std::string::npos);
    EXPECT_NE(from_sqlite[0].find("Flaky: 2 flips"), std::string::npos);
    const std::size_t t3 = from_sqlite[1].find("<td>t3</td><td><a href=\"#run-3\">");
    EXPECT_NE(t3, std::string::npos);
    EXPECT_LT(t3, from_sqlite[1].find("<td>t2</td><td><a href=\"#run-1\">"));
    for (const std::string &page : pages)
        std::remove(dir.file(page).c_str());
    record_sequence(dir, postgres, {"--html"});
    for (std::size_t i = 0; i < std::size(pages); ++i)
        EXPECT_EQ(read_file(dir.file(pages[i])), from_sqlite[i]) << pages[i];
}

TEST(History, SeveralKeysNeedKey)
{
    TempDir dir;
    record_sequence(dir, dir.file("h.db"));
    const ToolResult r = history({dir.file("h.db"), "runs"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tallyrep-history: the store holds several report keys; give --key=KEY "
              "(other, suite)\n");
    EXPECT_EQ(history({dir.file("missing.db"), "runs"}).status, 1);
    EXPECT_FALSE(file_exists(dir.file("missing.db")));
}

TEST(History, StoreThatCannotBeWrittenCostsNoReport)
{
    TempDir dir;
    write_file(dir.file("a.rod"), results_file('A', 1, "PP"));
    write_file(dir.file("b.rod"), results_file('A', 2, "PP"));
    const std::string plain_report = [&dir] {
        EXPECT_EQ(run_tool({"a.rod"}, {}, dir.path()).status, 0);
        return read_file(dir.file("a.xrd"));
    }();
    for (const std::string &store :
         {dir.file("no/such/dir/h.db"),
          std::string("postgresql://ci:secret@/history?host=") + dir.path() + "&connect_timeout=5"})
        for (const bool gate : {false, true}) {
            std::vector<std::string> args = {"--history=" + store, "a.rod", "b.rod"};
            if (gate)
                args.push_back("--fail-if-failed");
            std::remove(dir.file("a.xrd").c_str());
            const ToolResult r = run_tool(args, {}, dir.path());
            EXPECT_EQ(r.status, gate ? 2 : 0) << store;
            // One line for both results files, naming the store, its
            // password left out.
            EXPECT_EQ(r.err.rfind("tallyrep: history store '", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(store.substr(0, 10)), std::string::npos) << r.err;
            EXPECT_EQ(read_file(dir.file("a.xrd")), plain_report);
            EXPECT_TRUE(file_exists(dir.file("b.xrd")));
        }
    // A store that works leaves the report as it is without one.
    std::remove(dir.file("a.xrd").c_str());
    const ToolResult recorded = run_tool({"--history=h.db", "a.rod"}, {}, dir.path());
    EXPECT_EQ(recorded.status, 0);
    EXPECT_EQ(recorded.out + recorded.err, run_tool({"a.rod"}, {}, dir.path()).out);
    EXPECT_EQ(read_file(dir.file("a.xrd")), plain_report);
    // --history alone with no TALLYREP_HISTORY says so.
    const ToolResult unnamed = run_tool({"--history", "--fail-if-failed", "a.rod"},
                                        {{"TALLYREP_HISTORY", std::nullopt}}, dir.path());
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(unnamed.err,
              "tallyrep: no history store: give --history=STORE or set "
              "TALLYREP_HISTORY\n");
}

} // namespace
