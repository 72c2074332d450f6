#ifndef TALLYREP_DIFF_DIFF_COMPARE_H
#define TALLYREP_DIFF_DIFF_COMPARE_H

/*
 * diff_compare: what changed between two runs, test by test, down to the
 * values.
 *
 * Every test of either run falls in exactly one group, from its verdict in
 * each (the result tree's own, as the report gives it) and from whether
 * anything it holds differs.  For a test found in both runs, the changes
 * are every variable, stub and stub parameter whose expected or obtained
 * value differs (a changed expected value is the test's expectation
 * moving, a changed obtained value the code's behaviour), every
 * requirement whose standing differs (listed by the test, or verified:
 * listed by a passing test), an abort cause that appears, goes or differs,
 * and the place of the declaration when the test moved.  A variable met
 * more than once in a test (in its elements and their environments) is a
 * series of values; for a test found in both runs, each series whose
 * values differ and that holds a number is kept whole, both runs' values,
 * so that a page can draw them.  A test found in
 * one run only lists its requirements and abort cause: its values are not
 * changes of values.  The time a test took is not compared: it differs in
 * every run.
 *
 * Items inside a test are known like tests are: by kind and name, with an
 * occurrence for a name seen more than once ("x#2").  Texts are decoded
 * from the local 8-bit encoding as the report decodes them.
 */

#include "diff/diff_identity.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

struct RodNode;

/// The groups, in the order lines are written.
enum class DiffGroup {
    newly_failed,  ///< passed in the old run, failed in the new
    removed,       ///< in the old run only
    added,         ///< in the new run only
    changed,       ///< the same verdict, something differs
    fixed,         ///< failed in the old run, passed in the new
    still_failing, ///< failed in both
    unchanged,     ///< passed in both, nothing differs
};

/// Number of groups.
constexpr std::size_t DIFF_GROUP_COUNT = 7;

/// The name of group as JSON keys and --fail-on write it ("newly_failed").
const char *diff_group_key(DiffGroup group);

/// What a change is about.
enum class DiffKind {
    place,         ///< where the test is declared ("file:line")
    abort,         ///< the test's abort cause
    service_abort, ///< the cause of its service's abort, recorded on it
    variable,      ///< a compared variable
    coverage,      ///< a coverage variable ("Coverage ...")
    stub,          ///< a stub's call count
    parameter,     ///< a parameter of one call of a stub
    requirement,   ///< a requirement: "listed" or "verified", or absent
};

/// One thing of a test that differs between the runs.  For the value
/// kinds (variable, coverage, stub, parameter) value is the obtained value
/// and expected the expected one; for the others value is the text and
/// expected stays absent.  A side that lacks the item has present false.
struct DiffChange {
    DiffKind kind = DiffKind::variable;
    QString name;
    bool old_present = false;
    bool new_present = false;
    std::optional<QString> old_expected, new_expected;
    std::optional<QString> old_value, new_value;
};

/// Whether the value kinds' expected values differ (the expectation moved).
bool diff_expected_changed(const DiffChange &change);

/// Whether the obtained values (or texts) differ (the behaviour moved).
bool diff_value_changed(const DiffChange &change);

/// Whether kind carries an expected and an obtained value.
bool diff_kind_has_values(DiffKind kind);

/// One occurrence of a variable of a series: its expected and obtained
/// texts.
struct DiffPoint {
    std::optional<QString> expected, value;
};

/// A variable met more than once in a test, whose values differ between
/// the runs: every occurrence in each run, in the order the test holds
/// them.
struct DiffSeries {
    QString name;
    std::vector<DiffPoint> old_points, new_points;
};

/// One test of either run and what became of it.
struct DiffTest {
    QString file; ///< the results file's base name
    /// The file of the place a line names (diff_test_place): the
    /// declaration's (the new run's, else the old's), else the test script
    /// or the results file; shared with the other tests of its pair.
    QString place_file;
    int place_line = 0; ///< the declaration's line; 0: none
    QString decl_file; ///< the declaration's file (new run's, else old's); empty: none
    int decl_line = 0; ///< its line, 1 or more when decl_file is set
    QString service;   ///< service name
    DiffTestId id;     ///< identity
    DiffGroup group = DiffGroup::unchanged;
    std::optional<bool> old_passed, new_passed; ///< absent: not in that run
    std::vector<DiffChange> changes;
    std::vector<DiffSeries> series; ///< only for a test in both runs
};

/// The place a line names for test: "file:line" of its declaration, else
/// the test script or the results file.
QString diff_test_place(const DiffTest &test);

/// Number of tests per group, indexed by DiffGroup.
using DiffCounts = std::array<int, DIFF_GROUP_COUNT>;

/// One pair of results files compared; a path is empty for a results
/// file found on one side only (a whole report added or removed).
struct DiffReport {
    QString file;
    QString old_path;
    QString new_path;
    int tests = 0; ///< tests of the side or sides read
};

/// A comparison of runs, any number of results file pairs.
struct DiffResult {
    std::vector<DiffReport> reports; ///< every pair, in order
    std::vector<DiffTest> tests;     ///< every test, file after file
    DiffCounts counts{};
    /// Whether a test that fails in the new run exists (for --fail-on=any-failure).
    bool any_new_failure = false;
};

/// Adds to result every test of the pair: old_tree or new_tree may be null
/// for a results file found on one side only.  file is the base name of
/// the pair; old_path and new_path the files read (one may be empty).
void diff_compare_trees(const RodNode *old_tree, const RodNode *new_tree, const QString &file,
                        const QString &old_path, const QString &new_path, DiffResult *result);

#endif
