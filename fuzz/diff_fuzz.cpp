// Fuzz target: any bytes, cut at the first NUL byte into an old and a new
// results file (without one, both runs are the whole input), are compared
// as tallyrep-diff compares them.  The comparison must put every test of
// either run in exactly one group, the one its verdicts give, pairing the
// tests by service name, test name and occurrence, so that the counts add
// up to the old run's tests plus the new run's minus the pairs.  A run
// compared with itself has nothing newly failed, fixed, added, removed or
// changed, and no test of it has a change; comparing the other way round
// swaps newly failed with fixed and added with removed and keeps the other
// counts.  The trees are compared on the fuzzing thread, one pair as a
// pair of results files is, so that a finding's stack is that input's.
// The JSON document must parse and hold the counts; the JUnit
// document must be well-formed, hold the new run's tests and fail the
// newly failed ones (and the changed ones when changes fail); the lines
// must be UTF-8 and end with the counts line.

#include "fuzz_support.h"

#include "diff/diff_compare.h"
#include "diff/diff_json.h"
#include "diff/diff_junit.h"
#include "diff/diff_lines.h"
#include "rod/rod.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

/// What cuts an input into the old and the new results file.
constexpr std::uint8_t separator = 0;

/// Tests of one run by service name and test name, as the bytes give them.
using NameCounts = std::map<std::pair<std::string, std::string>, long long>;

std::string text_or_empty(const char *text) { return text ? text : std::string(); }

struct TreeFree {
    void operator()(RodNode *root) const { rod_free(root); }
};
/// A result tree, freed with the input.
using Tree = std::unique_ptr<RodNode, TreeFree>;

/// Every test of root by its names.
NameCounts names_of(const RodNode *root)
{
    NameCounts names;
    for (const RodNode *service = rod_services(root); service; service = rod_next(service))
        for (const RodNode *test = rod_tests(service); test; test = rod_next(test))
            ++names[{text_or_empty(rod_name(service)), text_or_empty(rod_name(test))}];
    return names;
}

long long tests_of(const NameCounts &names)
{
    long long tests = 0;
    for (const auto &entry : names)
        tests += entry.second;
    return tests;
}

/// Compares old_tree with new_tree as a pair of results files does.
DiffResult compare(const RodNode *old_tree, const RodNode *new_tree)
{
    DiffResult result;
    diff_compare_trees(old_tree, new_tree, QStringLiteral("run.rod"), QStringLiteral("old.rod"),
                       QStringLiteral("new.rod"), &result);
    return result;
}

/// Tests of both runs that are the same test: for each pair of names, the
/// fewer of its occurrences in either run.
long long pairs_of(const NameCounts &old_names, const NameCounts &new_names)
{
    long long pairs = 0;
    for (const auto &[names, count] : old_names) {
        const auto found = new_names.find(names);
        if (found != new_names.end())
            pairs += std::min(count, found->second);
    }
    return pairs;
}

int count_of(const DiffResult &result, DiffGroup group)
{
    return result.counts[static_cast<std::size_t>(group)];
}

std::string shown(const DiffCounts &counts) { return diff_counts_line(counts).toStdString(); }

/// The group verdicts alone give: changes tell changed from unchanged.
DiffGroup expected_group(const DiffTest &test)
{
    if (!test.old_passed)
        return DiffGroup::added;
    if (!test.new_passed)
        return DiffGroup::removed;
    if (*test.old_passed != *test.new_passed)
        return *test.old_passed ? DiffGroup::newly_failed : DiffGroup::fixed;
    if (!*test.old_passed)
        return DiffGroup::still_failing;
    return test.changes.empty() ? DiffGroup::unchanged : DiffGroup::changed;
}

/// Aborts unless every test of result is in the group its verdicts give,
/// the counts are those groups' sizes, and the tests of each run and the
/// pairs are the ones the files hold.
void require_groups(const DiffResult &result, long long old_tests, long long new_tests,
                    long long pairs, const std::string &what)
{
    DiffCounts tally{};
    long long in_old = 0, in_new = 0, both = 0;
    bool any_new_failure = false;
    for (const DiffTest &test : result.tests) {
        if (!test.old_passed && !test.new_passed)
            fuzz_fail("test in neither run", what + ": " + diff_test_line(test).toStdString());
        if (test.group != expected_group(test))
            fuzz_fail("test in a group its verdicts do not give",
                      what + ": " + diff_test_line(test).toStdString());
        ++tally[static_cast<std::size_t>(test.group)];
        in_old += test.old_passed.has_value();
        in_new += test.new_passed.has_value();
        both += test.old_passed && test.new_passed;
        any_new_failure = any_new_failure || test.new_passed == false;
    }
    if (tally != result.counts)
        fuzz_fail("counts differ from the groups of the tests",
                  what + ": " + shown(result.counts) + " (tests " + shown(tally) + ")");
    if (in_old != old_tests || in_new != new_tests || both != pairs)
        fuzz_fail("tests differ from the runs'",
                  what + ": " + std::to_string(in_old) + " old, " + std::to_string(in_new) +
                      " new, " + std::to_string(both) + " paired (files " +
                      std::to_string(old_tests) + ", " + std::to_string(new_tests) + ", " +
                      std::to_string(pairs) + ")");
    if (static_cast<long long>(result.tests.size()) != old_tests + new_tests - pairs)
        fuzz_fail("tests are not old plus new minus the pairs",
                  what + ": " + std::to_string(result.tests.size()));
    if (any_new_failure != result.any_new_failure)
        fuzz_fail("new failure flag differs from the tests", what);
}

void require_self(const DiffResult &result)
{
    for (const DiffGroup group : {DiffGroup::newly_failed, DiffGroup::fixed, DiffGroup::added,
                                  DiffGroup::removed, DiffGroup::changed})
        if (count_of(result, group) != 0)
            fuzz_fail("a run differs from itself", shown(result.counts));
    for (const DiffTest &test : result.tests)
        if (!test.changes.empty())
            fuzz_fail("a test differs from itself", diff_test_line(test).toStdString());
}

void require_swapped(const DiffResult &forward, const DiffResult &backward)
{
    DiffCounts expected = forward.counts;
    const auto swap = [&expected](DiffGroup a, DiffGroup b) {
        std::swap(expected[static_cast<std::size_t>(a)], expected[static_cast<std::size_t>(b)]);
    };
    swap(DiffGroup::newly_failed, DiffGroup::fixed);
    swap(DiffGroup::added, DiffGroup::removed);
    if (backward.counts != expected)
        fuzz_fail("swapping the runs does not swap the counts",
                  shown(forward.counts) + " then " + shown(backward.counts));
}

void require_json(const DiffResult &result)
{
    const std::string path = "JSON document";
    const QByteArray bytes =
        diff_json_document(result, QStringLiteral("old"), QStringLiteral("new"));
    fuzz_require_utf8(path, bytes.toStdString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fuzz_fail("JSON document does not parse", path + ": " + error.errorString().toStdString());
    const QJsonObject counts = document.object().value(QLatin1String("counts")).toObject();
    if (counts.size() != static_cast<int>(DIFF_GROUP_COUNT))
        fuzz_fail("JSON counts are not one per group", path + ": " + std::to_string(counts.size()));
    for (std::size_t group = 0; group < DIFF_GROUP_COUNT; ++group) {
        const char *key = diff_group_key(static_cast<DiffGroup>(group));
        const QJsonValue value = counts.value(QLatin1String(key));
        if (!value.isDouble() || value.toInt(-1) != result.counts[group])
            fuzz_fail("JSON counts differ from the counts", path + ": " + key);
    }
    const int listed =
        static_cast<int>(result.tests.size()) - count_of(result, DiffGroup::unchanged);
    if (document.object().value(QLatin1String("tests")).toArray().size() != listed)
        fuzz_fail("JSON tests are not the tests that are not unchanged", path);
}

/// What a JUnit document says at its root, and the elements it holds.
struct Junit {
    int roots = 0;
    long long tests = 0;    ///< the root's attribute
    long long failures = 0; ///< the root's attribute
    long long testcases = 0;
    long long failure_elements = 0;
};

Junit read_junit(const std::string &what, const QByteArray &bytes)
{
    Junit junit;
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement())
            --depth;
        if (!reader.isStartElement())
            continue;
        const QStringView name = reader.name();
        if (depth == 0) {
            ++junit.roots;
            junit.tests = reader.attributes().value(QLatin1String("tests")).toLongLong();
            junit.failures = reader.attributes().value(QLatin1String("failures")).toLongLong();
        } else if (depth == 2 && name == QLatin1String("testcase")) {
            ++junit.testcases;
        } else if (depth == 3 && name == QLatin1String("failure")) {
            ++junit.failure_elements;
        }
        ++depth;
    }
    if (reader.hasError())
        fuzz_fail("JUnit document not well-formed",
                  what + ": " + reader.errorString().toStdString() + " at line " +
                      std::to_string(reader.lineNumber()));
    return junit;
}

void require_junit(const DiffResult &result, long long new_tests, bool changes_fail)
{
    const std::string path = changes_fail ? "JUnit document, changes failing" : "JUnit document";
    const QByteArray bytes = diff_junit_document(result, changes_fail);
    fuzz_require_utf8(path, bytes.toStdString());
    const Junit junit = read_junit(path, bytes);
    const long long failures = count_of(result, DiffGroup::newly_failed) +
                               (changes_fail ? count_of(result, DiffGroup::changed) : 0);
    if (junit.roots != 1)
        fuzz_fail("JUnit document without exactly one root",
                  path + ": " + std::to_string(junit.roots));
    if (junit.tests != new_tests || junit.testcases != new_tests)
        fuzz_fail("JUnit tests are not the new run's",
                  path + ": " + std::to_string(junit.tests) + " tests, " +
                      std::to_string(junit.testcases) + " testcases, new run " +
                      std::to_string(new_tests));
    if (junit.failures != failures || junit.failure_elements != failures)
        fuzz_fail("JUnit failures are not the regressions",
                  path + ": " + std::to_string(junit.failures) + " failures, " +
                      std::to_string(junit.failure_elements) + " failure elements, expected " +
                      std::to_string(failures));
}

void require_lines(const DiffResult &result, const std::string &path)
{
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        fuzz_fail("lines file not opened", path);
    diff_write_lines(result, false, out);
    std::fclose(out);
    std::string bytes;
    if (!fuzz_read_file(path, &bytes))
        fuzz_fail("lines file not readable", path);
    fuzz_require_utf8(path, bytes);
    const std::string last = diff_counts_line(result.counts).toStdString() + "\n";
    if (bytes.size() < last.size() || bytes.compare(bytes.size() - last.size(), last.size(), last))
        fuzz_fail("lines do not end with the counts line", path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz_isolate();
    fuzz_clear_dir();
    const std::string old_path = fuzz_dir() + "/old.rod";
    const std::string new_path = fuzz_dir() + "/new.rod";
    const std::uint8_t *cut = std::find(data, data + size, separator);
    if (cut == data + size) {
        fuzz_write_file(old_path, data, size);
        fuzz_write_file(new_path, data, size);
    } else {
        fuzz_write_file(old_path, data, static_cast<std::size_t>(cut - data));
        fuzz_write_file(new_path, cut + 1, static_cast<std::size_t>(data + size - cut - 1));
    }

    // The old run twice: a run against itself is two trees read from one file.
    const Tree old_tree(rod_read_file(old_path.c_str()));
    const Tree new_tree(rod_read_file(new_path.c_str()));
    const Tree old_again(rod_read_file(old_path.c_str()));
    if (!old_tree || !new_tree || !old_again)
        return 0;
    const NameCounts old_names = names_of(old_tree.get());
    const NameCounts new_names = names_of(new_tree.get());
    const long long old_tests = tests_of(old_names);
    const long long new_tests = tests_of(new_names);
    const long long pairs = pairs_of(old_names, new_names);

    const DiffResult forward = compare(old_tree.get(), new_tree.get());
    require_groups(forward, old_tests, new_tests, pairs, "old against new");
    const DiffResult backward = compare(new_tree.get(), old_tree.get());
    require_groups(backward, new_tests, old_tests, pairs, "new against old");
    require_swapped(forward, backward);
    const DiffResult self = compare(old_tree.get(), old_again.get());
    require_groups(self, old_tests, old_tests, old_tests, "old against itself");
    require_self(self);

    require_json(forward);
    for (const bool changes_fail : {false, true})
        require_junit(forward, new_tests, changes_fail);
    require_lines(forward, fuzz_dir() + "/diff.lines");
    return 0;
}
