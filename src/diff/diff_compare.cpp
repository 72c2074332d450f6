/*
 * Pairs the tests of two result trees by identity and records, for each test of either run, its
 * place, verdicts, changes and group in a DiffResult that grows from call to call. A test found in
 * both runs is first walked as raw pointers into the trees; texts are decoded only once the walks,
 * the causes or the verdicts turn out to differ. Those pointers and the test references are
 * borrowed, so both trees have to outlive the call, while the result keeps copies of its own.
 * Within a test the changes come in a fixed order: place, aborts, items, requirements.
 */
#include "diff/diff_compare.h"

#include "graphics/grx_values.h"
#include "rod/rod.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

// Indexed by the number of a DiffGroup, so the order here has to follow the enum: swapping two
// entries would report tests under each other's key.
const char *const group_keys[DIFF_GROUP_COUNT] = {
    "newly_failed", "removed", "added", "changed", "fixed", "still_failing", "unchanged",
};

/// How the reader names a coverage variable.
const char coverage_prefix[] = "Coverage ";

/// The standing of a requirement in a test that lists it.
const QString requirement_listed = QStringLiteral("listed");
const QString requirement_verified = QStringLiteral("verified");

// Keeps a missing text apart from an empty one: null gives an absent value, "" a present empty
// text, and the comparisons below count the two as different.
std::optional<QString> text_of(const char *local)
{
    if (!local)
        return std::nullopt;
    return QString::fromLocal8Bit(local);
}

QString name_of(const RodNode *node) { return text_of(rod_name(node)).value_or(QString()); }

// The counterpart of text_of on undecoded bytes: two nulls are the same, null and "" are not.
// Equal pointers settle it before any byte is read.
bool same_text(const char *a, const char *b)
{
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

/// One compared thing of a test as the tree holds it.  A parameter is
/// known by its stub's name and its call's number too.
struct RawItem {
    // The pointers belong to the tree; a RawItem copies no text and is valid only while the tree
    // lives.
    DiffKind kind;
    const char *name;
    const char *expected;
    const char *value;
    const char *stub = nullptr; ///< parameters only
    int call = 0;               ///< parameters only, from 1
    // Two items are equal when kind, call and all four texts agree. The stub and call of other
    // kinds keep their defaults on both sides and so never tell them apart.
    bool operator==(const RawItem &other) const
    {
        return kind == other.kind && call == other.call && same_text(name, other.name) &&
               same_text(expected, other.expected) && same_text(value, other.value) &&
               same_text(stub, other.stub);
    }
};

/// What of a test is compared, in the order the report shows it: items,
/// and the texts of the RQ notes of the test, its elements and variables.
/// Two tests whose walks are equal have no change of items or
/// requirements but through their verdicts, so most tests are compared
/// without a text being decoded.
struct RawTest {
    std::vector<RawItem> items;
    std::vector<const char *> requirement_notes;
};

// Notes of any letter but 'R' are skipped; the others are appended in tree order, unsplit.
void add_notes(const RodNode *first, RawTest *raw)
{
    for (const RodNode *note = first; note; note = rod_next(note))
        if (rod_text_letter(note) == 'R')
            raw->requirement_notes.push_back(rod_text(note));
}

void add_variables(const RodNode *first, RawTest *raw)
{
    for (const RodNode *variable = first; variable; variable = rod_next(variable)) {
        const char *name = rod_name(variable);
        // The size less one leaves out the terminating zero, so nine characters are compared, the
        // space included: "Coverage main" is coverage, "Coverage" alone a plain variable.
        const bool coverage =
            name && std::strncmp(name, coverage_prefix, sizeof coverage_prefix - 1) == 0;
        raw->items.push_back({coverage ? DiffKind::coverage : DiffKind::variable, name,
                              rod_expected_value(variable), rod_obtained_value(variable)});
        add_notes(rod_notes(variable), raw);
    }
}

// Adds the stub itself, then the parameters of its calls. The parameters carry the stub's name
// because the same parameter name may come back in another call or stub.
void add_stub(const RodNode *stub, RawTest *raw)
{
    raw->items.push_back(
        {DiffKind::stub, rod_name(stub), rod_expected_value(stub), rod_obtained_value(stub)});
    int call_number = 0;
    for (const RodNode *call = rod_calls(stub); call; call = rod_next(call)) {
        // Counted for calls without parameters too, so a number is the call's place in the stub:
        // if the first call has none, the second call's parameters still get 2.
        ++call_number;
        for (const RodNode *parameter = rod_variables(call); parameter;
             parameter = rod_next(parameter))
            raw->items.push_back({DiffKind::parameter, rod_name(parameter),
                                  rod_expected_value(parameter), rod_obtained_value(parameter),
                                  rod_name(stub), call_number});
    }
}

// Walks one test, which must not be null. The order of the walk matters: occurrence numbers
// ("v#2"), the points of a series and the order of requirements all follow it, with an element's
// environments coming before its own variables and stubs.
RawTest raw_of(const RodNode *test)
{
    RawTest raw;
    add_notes(rod_notes(test), &raw);
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        add_notes(rod_notes(element), &raw);
        for (const RodNode *environment = rod_environments(element); environment;
             environment = rod_next(environment))
            add_variables(rod_variables(environment), &raw);
        add_variables(rod_variables(element), &raw);
        for (const RodNode *stub = rod_stubs(element); stub; stub = rod_next(stub))
            add_stub(stub, &raw);
    }
    return raw;
}

/// One compared thing of a test, its name made unique within the test.
struct Item {
    DiffKind kind;
    QString name;
    std::optional<QString> expected, value;
};

// Decodes a walk and gives its items the names by which compare_items matches the two runs. Three
// variables v become v, v#2 and v#3; a stub named v counts apart, because the kind is part of the
// key.
std::vector<Item> items_of(const RawTest &raw)
{
    std::vector<Item> items;
    std::map<std::pair<int, QString>, int> seen;
    for (const RawItem &item : raw.items) {
        QString name = text_of(item.name).value_or(QString());
        // The stub and call go into the name before occurrences are counted, so p in calls 1 and 2
        // of f gives two separate names, "f call 1 parameter p" and "f call 2 parameter p",
        // neither with a suffix.
        if (item.kind == DiffKind::parameter)
            name = QStringLiteral("%1 call %2 parameter %3")
                       .arg(text_of(item.stub).value_or(QString()))
                       .arg(item.call)
                       .arg(name);
        // A new key starts from zero, so the first occurrence counts 1 and keeps its bare name.
        const int occurrence = ++seen[{static_cast<int>(item.kind), name}];
        if (occurrence > 1)
            name = QStringLiteral("%1#%2").arg(name).arg(occurrence);
        items.push_back({item.kind, name, text_of(item.expected), text_of(item.value)});
    }
    return items;
}

/// The requirements the RQ notes list, each once, in order.
QStringList requirements_of(const RawTest &raw)
{
    // Static, so that the pattern is compiled once. A run of separators splits once: "R1, R2;R3"
    // gives three requirements, and empty parts at either end are dropped.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList requirements;
    for (const char *note : raw.requirement_notes)
        for (const QString &id : QString::fromLocal8Bit(note).split(separators, Qt::SkipEmptyParts))
            if (!requirements.contains(id))
                requirements.append(id);
    return requirements;
}

// Absent unless there is both a file name and a line of 1 or more, so that half a place is never
// shown or compared.
std::optional<QString> place_of(const RodNode *test)
{
    const char *file = rod_decl_file(test);
    const int line = rod_decl_line(test);
    if (!file || file[0] == '\0' || line <= 0)
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(QString::fromLocal8Bit(file)).arg(line);
}

// Any status other than zero counts as passed.
bool passed(const RodNode *test) { return rod_status(test) != 0; }

/// Adds a text change when the texts differ.
void compare_text(DiffKind kind, const QString &name, const std::optional<QString> &old_text,
                  const std::optional<QString> &new_text, std::vector<DiffChange> *changes)
{
    // Two absent texts are equal and add nothing; an absent text against a present one, even an
    // empty one, is a change.
    if (old_text == new_text)
        return;
    DiffChange change;
    change.kind = kind;
    change.name = name;
    change.old_present = old_text.has_value();
    change.new_present = new_text.has_value();
    change.old_value = old_text;
    change.new_value = new_text;
    changes->push_back(change);
}

/// Adds a change for every item whose values differ, in the old run's
/// order, then the new run's items that the old one lacks.
void compare_items(const std::vector<Item> &old_items, const std::vector<Item> &new_items,
                   std::vector<DiffChange> *changes)
{
    // Points into new_items, which stays unchanged while the map is used. The kind in the key
    // keeps a stub and a variable of one name from being matched with each other.
    std::map<std::pair<int, QString>, const Item *> new_by_name;
    for (const Item &item : new_items)
        new_by_name[{static_cast<int>(item.kind), item.name}] = &item;
    std::map<std::pair<int, QString>, bool> matched;
    // Takes the two sides of one item, at least one of them not null. A missing side leaves its
    // present flag false and its values absent.
    const auto add = [changes](const Item *old_item, const Item *new_item) {
        const Item &some = old_item ? *old_item : *new_item;
        DiffChange change;
        change.kind = some.kind;
        change.name = some.name;
        change.old_present = old_item != nullptr;
        change.new_present = new_item != nullptr;
        if (old_item) {
            change.old_expected = old_item->expected;
            change.old_value = old_item->value;
        }
        if (new_item) {
            change.new_expected = new_item->expected;
            change.new_value = new_item->value;
        }
        // An item of one side is a change even when its values are absent. A matched pair is kept
        // only when a value differs, so equal pairs are built here and dropped.
        if (!old_item || !new_item || diff_expected_changed(change) || diff_value_changed(change))
            changes->push_back(change);
    };
    for (const Item &item : old_items) {
        const auto found = new_by_name.find({static_cast<int>(item.kind), item.name});
        if (found == new_by_name.end()) {
            add(&item, nullptr);
        } else {
            matched[found->first] = true;
            add(&item, found->second);
        }
    }
    // What no old item matched is new; these follow the old run's items, in the new run's order.
    for (const Item &item : new_items)
        if (!matched.count({static_cast<int>(item.kind), item.name}))
            add(nullptr, &item);
}

/// The variables' occurrences of a walk, by name, names in the order
/// first met.
struct Occurrences {
    std::vector<std::string> names;
    std::map<std::string, std::vector<const RawItem *>> of;
};

// Groups the plain variables by name without the "#2" suffix, since the occurrences of one name
// make up a series. Coverage, stubs and parameters are left out. The lists point into raw.items,
// so raw must stay unchanged while they are used.
void add_occurrences(const RawTest &raw, Occurrences *occurrences)
{
    for (const RawItem &item : raw.items) {
        if (item.kind != DiffKind::variable)
            continue;
        const std::string name = item.name ? item.name : "";
        std::vector<const RawItem *> &list = occurrences->of[name];
        // The list is empty only when the name is first met, which puts each name into names once
        // and keeps the order that the sorted map loses.
        if (list.empty())
            occurrences->names.push_back(name);
        list.push_back(&item);
    }
}

std::vector<DiffPoint> points_of(const std::vector<const RawItem *> &items)
{
    std::vector<DiffPoint> points;
    for (const RawItem *item : items)
        points.push_back({text_of(item->expected), text_of(item->value)});
    return points;
}

// The form of std::equal with both ends also compares the lengths, so a series that gained or lost
// a value differs even when the shared part is the same.
bool same_occurrences(const std::vector<const RawItem *> &a, const std::vector<const RawItem *> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const RawItem *x, const RawItem *y) { return *x == *y; });
}

// Looks at obtained values only; a numeric expected value does not make a series.
bool any_numeric(const std::vector<const RawItem *> &items)
{
    return std::any_of(items.begin(), items.end(),
                       [](const RawItem *item) { return grx_is_numeric(item->value); });
}

/// The series of two walks whose occurrences differ and that hold a
/// numeric obtained value, in the order their names are first met.
std::vector<DiffSeries> series_of(const RawTest &old_raw, const RawTest &new_raw)
{
    Occurrences old_seen, new_seen;
    add_occurrences(old_raw, &old_seen);
    add_occurrences(new_raw, &new_seen);
    std::vector<std::string> names = old_seen.names;
    for (const std::string &name : new_seen.names)
        if (!old_seen.of.count(name))
            names.push_back(name);
    // Stands for a name that one run lacks. The references below may bind to it, so it is declared
    // outside the loop.
    const std::vector<const RawItem *> none;
    std::vector<DiffSeries> series;
    for (const std::string &name : names) {
        const auto old_found = old_seen.of.find(name);
        const auto new_found = new_seen.of.find(name);
        const auto &old_items = old_found == old_seen.of.end() ? none : old_found->second;
        const auto &new_items = new_found == new_seen.of.end() ? none : new_found->second;
        // A name is skipped when neither run holds it twice, when nothing differs, or when no
        // obtained value is a number. One occurrence against two is enough: x with 1, then with 1
        // and 2, is kept.
        if ((old_items.size() < 2 && new_items.size() < 2) ||
            same_occurrences(old_items, new_items) ||
            !(any_numeric(old_items) || any_numeric(new_items)))
            continue;
        series.push_back(
            {QString::fromLocal8Bit(name.c_str()), points_of(old_items), points_of(new_items)});
    }
    return series;
}

/// A requirement's standing in a test (absent when not listed).
std::optional<QString> standing(const QStringList &requirements, bool test_passed,
                                const QString &id)
{
    // The verdict counts only for a listed requirement, so a side without the test, whose list is
    // empty, comes out absent whatever is passed as its verdict.
    if (!requirements.contains(id))
        return std::nullopt;
    return test_passed ? requirement_verified : requirement_listed;
}

// Goes through the old list, then what only the new one lists. With equal lists a changed verdict
// still changes each standing: R1 goes from "listed" to "verified" when its test starts to pass.
void compare_requirements(const RodNode *old_test, const RodNode *new_test, const RawTest &old_raw,
                          const RawTest &new_raw, std::vector<DiffChange> *changes)
{
    const QStringList old_list = requirements_of(old_raw);
    const QStringList new_list = requirements_of(new_raw);
    QStringList all = old_list;
    for (const QString &id : new_list)
        if (!all.contains(id))
            all << id;
    for (const QString &id : all)
        compare_text(DiffKind::requirement, id, standing(old_list, passed(old_test), id),
                     standing(new_list, passed(new_test), id), changes);
}

/// Whether the abort causes and the places of two tests are the same.
bool same_head(const RodNode *old_test, const RodNode *new_test)
{
    // A quick check on raw texts and lines. A test of one run has no second place to compare, so
    // the place is left out for it.
    return same_text(rod_test_abort_cause(old_test), rod_test_abort_cause(new_test)) &&
           same_text(rod_service_abort_cause(old_test), rod_service_abort_cause(new_test)) &&
           (!old_test || !new_test ||
            (rod_decl_line(old_test) == rod_decl_line(new_test) &&
             same_text(rod_decl_file(old_test), rod_decl_file(new_test))));
}

/// The changes of a test found in either run or both; fills *series for
/// a test found in both.
std::vector<DiffChange> changes_of(const RodNode *old_test, const RodNode *new_test,
                                   std::vector<DiffSeries> *series)
{
    // Either test may be null, but not both.
    std::vector<DiffChange> changes;
    // A difference found here need not give a change for each text: compare_text drops the equal
    // ones, and two lines that differ without a file name both give an absent place.
    if (!same_head(old_test, new_test)) {
        if (old_test && new_test)
            compare_text(DiffKind::place, QStringLiteral("declaration"), place_of(old_test),
                         place_of(new_test), &changes);
        compare_text(DiffKind::abort, QStringLiteral("test"),
                     text_of(rod_test_abort_cause(old_test)),
                     text_of(rod_test_abort_cause(new_test)), &changes);
        compare_text(DiffKind::service_abort, QStringLiteral("service"),
                     text_of(rod_service_abort_cause(old_test)),
                     text_of(rod_service_abort_cause(new_test)), &changes);
    }
    const RawTest old_raw = old_test ? raw_of(old_test) : RawTest();
    const RawTest new_raw = new_test ? raw_of(new_test) : RawTest();
    // Items are compared for a test of both runs only. Walks that hold the same items in another
    // order, such as v, w and w, v, also get here but add no change, since items are matched by
    // name.
    if (old_test && new_test && old_raw.items != new_raw.items) {
        compare_items(items_of(old_raw), items_of(new_raw), &changes);
        *series = series_of(old_raw, new_raw);
    }
    // The sizes are compared first because this form of std::equal reads as many new notes as
    // there are old ones and would run past a shorter list.
    const bool same_requirements =
        old_raw.requirement_notes.size() == new_raw.requirement_notes.size() &&
        std::equal(old_raw.requirement_notes.begin(), old_raw.requirement_notes.end(),
                   new_raw.requirement_notes.begin(), same_text);
    // A changed verdict alone is reason enough, as it changes the standing of each listed
    // requirement. Notes that differ only in separators, "R1,R2" and "R1 R2", also get here and
    // add nothing.
    if (!same_requirements || passed(old_test) != passed(new_test))
        compare_requirements(old_test, new_test, old_raw, new_raw, &changes);
    return changes;
}

// The order of the checks decides: presence first, then a changed verdict, and any_change only for
// a test that passed twice. A failing test of the new run only is added, not newly failed, and one
// that failed twice is still failing even if nothing else moved.
DiffGroup group_of(const std::optional<bool> &old_passed, const std::optional<bool> &new_passed,
                   bool any_change)
{
    if (!old_passed)
        return DiffGroup::added;
    if (!new_passed)
        return DiffGroup::removed;
    if (*old_passed && !*new_passed)
        return DiffGroup::newly_failed;
    if (!*old_passed && *new_passed)
        return DiffGroup::fixed;
    if (!*old_passed)
        return DiffGroup::still_failing;
    return any_change ? DiffGroup::changed : DiffGroup::unchanged;
}

struct IdHash {
    std::size_t operator()(const DiffTestId &id) const { return diff_test_id_hash(id); }
};

/// The texts the tests of one pair share, decoded or copied once each so
/// that the tests kept hold one copy of them between them.
struct SharedTexts {
    // Compared by address, to tell when the next test belongs to another service and the two
    // copies below must be made again.
    const RodNode *service = nullptr; ///< the service the next two are of
    QString service_name;
    QByteArray service_bytes;
    // Keyed by the address of the text, not its characters, so it must not outlive the trees;
    // diff_compare_trees makes a fresh one for each pair.
    std::unordered_map<const char *, QString> files; ///< by the tree's text

    /// The tree's text file, decoded once.
    const QString &file(const char *text)
    {
        QString &decoded = files[text];
        // A null QString marks an entry just made by the lookup, which is then decoded in place.
        if (decoded.isNull())
            decoded = QString::fromLocal8Bit(text);
        return decoded;
    }
};

/// Sets the place a line names for test of tree (read from path): its
/// declaration, else the test script or the results file.
void set_line_place(const RodNode *tree, const RodNode *test, const QString &path,
                    SharedTexts *shared, DiffTest *kept)
{
    // Only a declaration sets place_line; for the script or the results file it stays 0, which
    // makes diff_test_place write the file alone.
    const char *script = rod_test_script(tree);
    if (const char *file = rod_decl_place(test, script)) {
        kept->place_file = shared->file(file);
        kept->place_line = rod_decl_line(test);
    } else if (script) {
        kept->place_file = shared->file(script);
    } else {
        kept->place_file = path;
    }
}

/// The identity of ref, its names out of the tree.
DiffTestId kept_id(const DiffTestRef &ref, SharedTexts *shared)
{
    // Tests of one service that follow one another share one decoded name and one byte array; only
    // a change of service makes new copies.
    if (ref.service != shared->service) {
        shared->service = ref.service;
        shared->service_name = name_of(ref.service);
        shared->service_bytes = QByteArray(ref.id.service.constData(), ref.id.service.size());
    }
    // Building the array from pointer and length copies the bytes, so the identity stays valid
    // once the tree is freed.
    return {shared->service_bytes, QByteArray(ref.id.test.constData(), ref.id.test.size()),
            ref.id.occurrence};
}

// Builds the result of one test. At least one reference is set; when both are, the names and
// places come from the new run.
void add_test(const RodNode *old_tree, const DiffTestRef *old_ref, const RodNode *new_tree,
              const DiffTestRef *new_ref, const QString &file, const QString &old_path,
              const QString &new_path, SharedTexts *shared, DiffResult *result)
{
    const DiffTestRef &ref = new_ref ? *new_ref : *old_ref;
    DiffTest test;
    test.file = file;
    if (new_ref)
        set_line_place(new_tree, new_ref->test, new_path, shared, &test);
    else
        set_line_place(old_tree, old_ref->test, old_path, shared, &test);
    // Sets file and line together or not at all, which keeps decl_line at 1 or more whenever
    // decl_file is set.
    if (place_of(ref.test)) {
        test.decl_file = shared->file(rod_decl_file(ref.test));
        test.decl_line = rod_decl_line(ref.test);
    }
    // Has to come before the service name is read below: kept_id is what moves shared on to this
    // test's service, and without it the test would get the previous one's name.
    test.id = kept_id(ref, shared);
    test.service = shared->service_name;
    if (old_ref)
        test.old_passed = passed(old_ref->test);
    if (new_ref)
        test.new_passed = passed(new_ref->test);
    test.changes = changes_of(old_ref ? old_ref->test : nullptr, new_ref ? new_ref->test : nullptr,
                              &test.series);
    // Needs both verdicts and the finished changes, so it comes after them.
    test.group = group_of(test.old_passed, test.new_passed, !test.changes.empty());
    ++result->counts[static_cast<std::size_t>(test.group)];
    // An absent verdict is not equal to false, so a removed test never sets the flag, while an
    // added test that fails does.
    if (test.new_passed == false)
        result->any_new_failure = true;
    result->tests.push_back(std::move(test));
}

} // namespace

const char *diff_group_key(DiffGroup group) { return group_keys[static_cast<std::size_t>(group)]; }

QString diff_test_place(const DiffTest &test)
{
    return test.place_line > 0 ? QStringLiteral("%1:%2").arg(test.place_file).arg(test.place_line)
                               : test.place_file;
}

bool diff_kind_has_values(DiffKind kind)
{
    return kind == DiffKind::variable || kind == DiffKind::coverage || kind == DiffKind::stub ||
           kind == DiffKind::parameter;
}

// The other kinds have no expected value, so this is false for them and only diff_value_changed
// can tell them apart.
bool diff_expected_changed(const DiffChange &change)
{
    return diff_kind_has_values(change.kind) && change.old_expected != change.new_expected;
}

bool diff_value_changed(const DiffChange &change) { return change.old_value != change.new_value; }

// Appends the new run's tests in their order, then the old ones without a match, and last the
// report of the pair. Earlier pairs in result are left as they are.
void diff_compare_trees(const RodNode *old_tree, const RodNode *new_tree, const QString &file,
                        const QString &old_path, const QString &new_path, DiffResult *result)
{
    const std::vector<DiffTestRef> old_refs = diff_test_ids(old_tree);
    const std::vector<DiffTestRef> new_refs = diff_test_ids(new_tree);
    const std::size_t first = result->tests.size();
    // Each new test's match first, so that the tests kept are counted and
    // room for them made once, and the map gone before they are.
    std::vector<const DiffTestRef *> old_of_new(new_refs.size());
    std::vector<bool> matched(old_refs.size());
    // Starts as if nothing matched and loses one per match, as a matched pair makes one test:
    // three old and three new tests with two matches leave 4.
    std::size_t kept = new_refs.size() + old_refs.size();
    {
        std::unordered_map<DiffTestId, std::size_t, IdHash> old_by_id;
        old_by_id.reserve(old_refs.size());
        for (std::size_t index = 0; index < old_refs.size(); ++index)
            old_by_id[old_refs[index].id] = index;
        for (std::size_t index = 0; index < new_refs.size(); ++index) {
            const auto found = old_by_id.find(new_refs[index].id);
            if (found != old_by_id.end()) {
                old_of_new[index] = &old_refs[found->second];
                matched[found->second] = true;
                --kept;
            }
        }
    }
    // Growing by at least half keeps a run of many small pairs from moving all tests at each pair.
    // With capacity 100, 98 tests held and 4 to come, room is made for 150 rather than 102.
    if (first + kept > result->tests.capacity())
        result->tests.reserve(std::max(first + kept, result->tests.capacity() * 3 / 2));
    SharedTexts shared;
    for (std::size_t index = 0; index < new_refs.size(); ++index)
        add_test(old_tree, old_of_new[index], new_tree, &new_refs[index], file, old_path, new_path,
                 &shared, result);
    for (std::size_t index = 0; index < old_refs.size(); ++index)
        if (!matched[index])
            add_test(old_tree, &old_refs[index], new_tree, nullptr, file, old_path, new_path,
                     &shared, result);
    // The tests added by this call are those past first. A side without a tree gets an empty path,
    // whatever path was passed.
    result->reports.push_back({file, old_tree ? old_path : QString(),
                               new_tree ? new_path : QString(),
                               static_cast<int>(result->tests.size() - first)});
}
