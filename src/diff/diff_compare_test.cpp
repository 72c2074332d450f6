/*
 * Checks the comparison from end to end: short report bodies are written to a temporary directory,
 * read back as trees and compared, and the outcome is checked as printed lines, as counts or as
 * series. Most cases sit in tables whose what text names the failing one.
 */
#include "diff/diff_compare.h"

#include "diff/diff_lines.h"
#include "rod/rod.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Put before each body by tree_of, so the bodies of the cases can begin at their first service.
const char rod_head[] = "KORVA Valdora ROD: 1.1.0\nMO m\n";

using Tree = std::unique_ptr<RodNode, void (*)(RodNode *)>;

// The deleter frees the tree with rod_free when the pointer goes out of scope, so a failed
// assertion that leaves the test early does not leak it.
Tree tree_of(const TempDir &dir, const std::string &name, const std::string &body)
{
    const std::string path = dir.file(name);
    write_file(path, rod_head + body);
    return Tree(rod_read_file(path.c_str()), rod_free);
}

/// The lines of the comparison of two bodies, one per test in file order.
std::vector<std::string> lines_of_pair(const std::string &old_body, const std::string &new_body)
{
    // Declared before the trees and so destroyed after them.
    TempDir dir;
    const Tree old_tree = tree_of(dir, "old.rod", old_body);
    const Tree new_tree = tree_of(dir, "new.rod", new_body);
    DiffResult result;
    // These paths end up at the head of the expected lines: the bodies give no declaration or
    // script, so the place falls back to the path, new.rod for tests of the new run and old.rod
    // for a removed one.
    diff_compare_trees(old_tree.get(), new_tree.get(), QStringLiteral("r.rod"),
                       QStringLiteral("old.rod"), QStringLiteral("new.rod"), &result);
    std::vector<std::string> lines;
    for (const DiffTest &test : result.tests)
        lines.push_back(diff_test_line(test).toStdString());
    return lines;
}

TEST(DiffTestIds, ANameIsToldApartByItsOrderAcrossServicesOfOneName)
{
    TempDir dir;
    // A second NS of a name after FP7 makes a second service of that name:
    // its tests continue the count of the first one's.
    const Tree tree = tree_of(dir, "ids.rod",
                              "FX  1 f.ptu\nFP7 1 1\nNS s\nNT a\nNT b\nNT a\n"
                              "FP7 1 9\nNS s\nNT a\nNS other\nNT a\n");
    std::vector<std::string> labels;
    for (const DiffTestRef &ref : diff_test_ids(tree.get()))
        labels.push_back(ref.id.service.toStdString() + "/" +
                         diff_test_label(ref.id).toStdString());
    // The second service s goes on from two tests named a, hence a#3, while b and the test of the
    // service other have counts of their own and no suffix.
    EXPECT_EQ(labels, (std::vector<std::string>{"s/a", "s/b", "s/a#2", "s/a#3", "other/a"}));
}

struct PairCase {
    const char *what;
    const char *old_body;
    const char *new_body;
    std::vector<std::string> lines;
};

// Each case compares one test, and its whole line is checked, so an extra change fails a case just
// as a missing one does. For the variable met twice, the walk names its items v and v#2; the first
// pair is equal and dropped, the second goes from 1 to 5.
TEST(DiffCompare, GroupsAndChangesOfOneTest)
{
    const PairCase cases[] = {
        {"an expected value that moved, the test failing before and after",
         "NS s\nNT t\nNB e\nNV v\nVA 1\nV1 2\nRV INCORRECT\n",
         "NS s\nNT t\nNB e\nNV v\nVA 3\nV1 2\nRV INCORRECT\n",
         {"new.rod: s/t: still failing: variable v expected 3 (was 1), obtained 2"}},
        {"an absent value reads (none); a variable gone is told",
         "NS s\nNT t\nNB e\nNV v\nVA 1\nNV w\nVA 1\nV1 1\n",
         "NS s\nNT t\nNB e\nNV v\nVA 1\nV1 1\n",
         {"new.rod: s/t: changed: variable v expected 1, obtained 1 (was (none)); variable w "
          "removed (was expected 1, obtained 1)"}},
        {"a service abort that appears",
         "NS s\nNT t\nRT CORRECT\n",
         "NS s\nNT t\nAS no memory\n",
         {"new.rod: s/t: newly failed: service aborted: no memory"}},
        {"an abort cause that differs",
         "NS s\nNT t\nAT one\n",
         "NS s\nNT t\nAT two\n",
         {"new.rod: s/t: still failing: aborted: two (was: one)"}},
        {"a requirement listed by a failing test, then by none",
         "NS s\nNT t\nRQ R1, R2\nNB e\nNV v\nRQ R3\nVA 1\nV1 2\nRV INCORRECT\n",
         "NS s\nNT t\nRQ R1\nNB e\nNV v\nVA 1\nV1 2\nRV INCORRECT\n",
         {"new.rod: s/t: still failing: requirement R2 no longer listed by the test; requirement "
          "R3 no longer listed by the test"}},
        {"a requirement verified once the test passes",
         "NS s\nNT t\nRQ R1\nAT crash\n",
         "NS s\nNT t\nRQ R1\nRT CORRECT\n",
         {"new.rod: s/t: fixed: no longer aborted (was: crash); requirement R1 now verified by a "
          "passing test"}},
        {"a test only removed lists its requirements, not its values",
         "NS s\nNT t\nRQ R1\nNB e\nNV v\nVA 1\nV1 1\n",
         "NS s\n",
         {"old.rod: s/t: removed (was passed): requirement R1 no longer verified by a passing "
          "test"}},
        {"items of one name are told apart by their order",
         "NS s\nNT t\nNB e\nNV v\nVA 1\nV1 1\nNB f\nNV v\nVA 1\nV1 1\n",
         "NS s\nNT t\nNB e\nNV v\nVA 1\nV1 1\nNB f\nNV v\nVA 1\nV1 5\n",
         {"new.rod: s/t: changed: variable v#2 expected 1, obtained 5 (was 1)"}},
        {"the time a test took is not a change",
         "NS s\nNT t\nDT 10\nRT CORRECT\n",
         "NS s\nNT t\nDT 12\nRT CORRECT\n",
         {"new.rod: s/t: unchanged"}},
    };
    for (const PairCase &c : cases)
        EXPECT_EQ(lines_of_pair(c.old_body, c.new_body), c.lines) << c.what;
}

// Of the old tests a and b fail and c passes; in the new run a and c pass and d fails. Two of the
// six match, which leaves four tests, one in each of four groups.
TEST(DiffCompare, CountsEveryTestInOneGroupAndKnowsFailuresOfTheNewRun)
{
    TempDir dir;
    const Tree old_tree = tree_of(dir, "old.rod", "NS s\nNT a\nAT x\nNT b\nAT y\nNT c\n");
    const Tree new_tree = tree_of(dir, "new.rod", "NS s\nNT a\nNT c\nNT d\nAT z\n");
    DiffResult result;
    diff_compare_trees(old_tree.get(), new_tree.get(), QStringLiteral("r.rod"),
                       QStringLiteral("old.rod"), QStringLiteral("new.rod"), &result);
    // Starts at zero for all groups, so the comparison also shows that no other group was counted.
    DiffCounts expected{};
    expected[static_cast<std::size_t>(DiffGroup::fixed)] = 1;     // a
    expected[static_cast<std::size_t>(DiffGroup::unchanged)] = 1; // c
    expected[static_cast<std::size_t>(DiffGroup::added)] = 1;     // d, failing
    expected[static_cast<std::size_t>(DiffGroup::removed)] = 1;   // b, failing: never fixed
    EXPECT_EQ(result.counts, expected);
    // Only d can set this: the failure of b belongs to the old run, and a removed test has no new
    // verdict.
    EXPECT_TRUE(result.any_new_failure);
    EXPECT_EQ(diff_counts_line(result.counts).toStdString(),
              "0 newly failed, 1 removed, 1 added, 0 changed, 1 fixed, 0 still failing, "
              "1 unchanged");
}

} // namespace

/// The body of one passing test of one service, an element per variable
/// given as name=obtained (expected 0<=..<=9).
std::string series_body(const std::vector<std::pair<std::string, std::string>> &variables)
{
    // Each variable gets an element of its own, which lets one name come back any number of times.
    // The expected value and the verdict are the same throughout, so two bodies differ only in
    // names and obtained values.
    std::string body = "NS s\nNT t\n";
    for (const auto &[name, value] : variables)
        body += "NB e\nNV " + name + "\nVA 0<=..<=9\nV1 " + value + "\nRV CORRECT\nVI 0\n";
    return body + "RT CORRECT\n";
}

// Covers the conditions for keeping a series: a name met twice in at least one run, occurrences
// that differ, and a number among the obtained values.
TEST(DiffSeries, AVariableMetMoreThanOnceWhoseValuesDifferIsKeptWhole)
{
    using Values = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char *what;
        Values old_values, new_values;
        /// "name: old values | new values" per series.
        std::vector<std::string> series;
    };
    // In the first case y changes from 4 to 5 but is met once, so only x is kept, with its equal
    // values 1 and 3 around the changed one. In the last, OK and KO differ but neither is a
    // number.
    const Case cases[] = {
        {"a changed series, beside a changed variable met once",
         {{"x", "1"}, {"y", "4"}, {"x", "2"}, {"x", "3"}},
         {{"x", "1"}, {"y", "5"}, {"x", "7"}, {"x", "3"}},
         {"x: 1 2 3 | 1 7 3"}},
        {"a series of the same values, a variable met once changed",
         {{"x", "1"}, {"x", "2"}, {"y", "4"}},
         {{"x", "1"}, {"x", "2"}, {"y", "5"}},
         {}},
        {"a series that grows in the new run",
         {{"x", "1"}},
         {{"x", "1"}, {"x", "2"}},
         {"x: 1 | 1 2"}},
        {"a series of no number", {{"s", "OK"}, {"s", "OK"}}, {{"s", "OK"}, {"s", "KO"}}, {}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        const Tree old_tree = tree_of(dir, "old.rod", series_body(c.old_values));
        const Tree new_tree = tree_of(dir, "new.rod", series_body(c.new_values));
        DiffResult result;
        diff_compare_trees(old_tree.get(), new_tree.get(), QStringLiteral("r.rod"),
                           QStringLiteral("old.rod"), QStringLiteral("new.rod"), &result);
        // An assertion that stops the test, because tests[0] is read below and must exist.
        ASSERT_EQ(result.tests.size(), 1u) << c.what;
        std::vector<std::string> found;
        for (const DiffSeries &series : result.tests[0].series) {
            std::string text = series.name.toStdString() + ":";
            // Goes over pointers, not copies, so that the address tells which run is being written
            // and where the bar belongs.
            for (const auto *points : {&series.old_points, &series.new_points}) {
                if (points == &series.new_points)
                    text += " |";
                for (const DiffPoint &point : *points) {
                    text += " " + point.value.value_or(QStringLiteral("none")).toStdString();
                    // The expected text has to come along with each point of both runs, though it
                    // is the same everywhere and not part of the compared string.
                    EXPECT_EQ(point.expected, QStringLiteral("0<=..<=9")) << c.what;
                }
            }
            found.push_back(text);
        }
        EXPECT_EQ(found, c.series) << c.what;
    }
}
