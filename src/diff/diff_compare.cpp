#include "diff/diff_compare.h"

#include "rod/rod.h"

#include <QRegularExpression>
#include <QStringList>
#include <map>
#include <unordered_map>

namespace {

const char *const group_keys[DIFF_GROUP_COUNT] = {
    "newly_failed", "removed", "added", "changed", "fixed", "still_failing", "unchanged",
};

/// How the reader names a coverage variable.
const QString coverage_prefix = QStringLiteral("Coverage ");

/// The standing of a requirement in a test that lists it.
const QString requirement_listed = QStringLiteral("listed");
const QString requirement_verified = QStringLiteral("verified");

std::optional<QString> text_of(const char *local)
{
    if (!local)
        return std::nullopt;
    return QString::fromLocal8Bit(local);
}

QString name_of(const RodNode *node) { return text_of(rod_name(node)).value_or(QString()); }

/// One compared thing of a test, its name made unique within the test.
struct Item {
    DiffKind kind;
    QString name;
    std::optional<QString> expected, value;
};

/// The items of one test in the order the report shows them.
class ItemList {
  public:
    void add(DiffKind kind, const QString &name, const char *expected, const char *value)
    {
        const int occurrence = ++seen_[{static_cast<int>(kind), name}];
        const QString unique =
            occurrence > 1 ? QStringLiteral("%1#%2").arg(name).arg(occurrence) : name;
        items.push_back({kind, unique, text_of(expected), text_of(value)});
    }
    void add_variables(const RodNode *first)
    {
        for (const RodNode *variable = first; variable; variable = rod_next(variable)) {
            const QString name = name_of(variable);
            add(name.startsWith(coverage_prefix) ? DiffKind::coverage : DiffKind::variable, name,
                rod_expected_value(variable), rod_obtained_value(variable));
        }
    }
    void add_stub(const RodNode *stub)
    {
        const QString name = name_of(stub);
        add(DiffKind::stub, name, rod_expected_value(stub), rod_obtained_value(stub));
        int call_number = 0;
        for (const RodNode *call = rod_calls(stub); call; call = rod_next(call)) {
            ++call_number;
            for (const RodNode *parameter = rod_variables(call); parameter;
                 parameter = rod_next(parameter))
                add(DiffKind::parameter,
                    QStringLiteral("%1 call %2 parameter %3")
                        .arg(name)
                        .arg(call_number)
                        .arg(name_of(parameter)),
                    rod_expected_value(parameter), rod_obtained_value(parameter));
        }
    }
    std::vector<Item> items;

  private:
    std::map<std::pair<int, QString>, int> seen_;
};

std::vector<Item> items_of(const RodNode *test)
{
    ItemList list;
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        for (const RodNode *environment = rod_environments(element); environment;
             environment = rod_next(environment))
            list.add_variables(rod_variables(environment));
        list.add_variables(rod_variables(element));
        for (const RodNode *stub = rod_stubs(element); stub; stub = rod_next(stub))
            list.add_stub(stub);
    }
    return list.items;
}

/// Adds the requirements that the RQ notes from first on list.
void add_requirements(const RodNode *first, QStringList *requirements)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const RodNode *note = first; note; note = rod_next(note))
        if (rod_text_letter(note) == 'R')
            for (const QString &id :
                 QString::fromLocal8Bit(rod_text(note)).split(separators, Qt::SkipEmptyParts))
                if (!requirements->contains(id))
                    requirements->append(id);
}

/// The requirements a test lists, on itself, its elements and its variables.
QStringList requirements_of(const RodNode *test)
{
    QStringList requirements;
    add_requirements(rod_notes(test), &requirements);
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        add_requirements(rod_notes(element), &requirements);
        for (const RodNode *environment = rod_environments(element); environment;
             environment = rod_next(environment))
            for (const RodNode *v = rod_variables(environment); v; v = rod_next(v))
                add_requirements(rod_notes(v), &requirements);
        for (const RodNode *v = rod_variables(element); v; v = rod_next(v))
            add_requirements(rod_notes(v), &requirements);
    }
    return requirements;
}

std::optional<QString> place_of(const RodNode *test)
{
    const char *file = rod_decl_file(test);
    const int line = rod_decl_line(test);
    if (!file || file[0] == '\0' || line <= 0)
        return std::nullopt;
    return QStringLiteral("%1:%2").arg(QString::fromLocal8Bit(file)).arg(line);
}

bool passed(const RodNode *test) { return rod_status(test) != 0; }

/// Adds a text change when the texts differ.
void compare_text(DiffKind kind, const QString &name, const std::optional<QString> &old_text,
                  const std::optional<QString> &new_text, std::vector<DiffChange> *changes)
{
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
    std::map<std::pair<int, QString>, const Item *> new_by_name;
    for (const Item &item : new_items)
        new_by_name[{static_cast<int>(item.kind), item.name}] = &item;
    std::map<std::pair<int, QString>, bool> matched;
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
    for (const Item &item : new_items)
        if (!matched.count({static_cast<int>(item.kind), item.name}))
            add(nullptr, &item);
}

/// A requirement's standing in a test (absent when not listed).
std::optional<QString> standing(const QStringList &requirements, bool test_passed,
                                const QString &id)
{
    if (!requirements.contains(id))
        return std::nullopt;
    return test_passed ? requirement_verified : requirement_listed;
}

void compare_requirements(const RodNode *old_test, const RodNode *new_test,
                          std::vector<DiffChange> *changes)
{
    const QStringList old_list = old_test ? requirements_of(old_test) : QStringList();
    const QStringList new_list = new_test ? requirements_of(new_test) : QStringList();
    QStringList all = old_list;
    for (const QString &id : new_list)
        if (!all.contains(id))
            all << id;
    for (const QString &id : all)
        compare_text(DiffKind::requirement, id, standing(old_list, passed(old_test), id),
                     standing(new_list, passed(new_test), id), changes);
}

std::vector<DiffChange> changes_of(const RodNode *old_test, const RodNode *new_test)
{
    std::vector<DiffChange> changes;
    if (old_test && new_test)
        compare_text(DiffKind::place, QStringLiteral("declaration"), place_of(old_test),
                     place_of(new_test), &changes);
    compare_text(DiffKind::abort, QStringLiteral("test"), text_of(rod_test_abort_cause(old_test)),
                 text_of(rod_test_abort_cause(new_test)), &changes);
    compare_text(DiffKind::service_abort, QStringLiteral("service"),
                 text_of(rod_service_abort_cause(old_test)),
                 text_of(rod_service_abort_cause(new_test)), &changes);
    if (old_test && new_test)
        compare_items(items_of(old_test), items_of(new_test), &changes);
    compare_requirements(old_test, new_test, &changes);
    return changes;
}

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

/// The place a line names for test: its declaration, else the test
/// script or the results file.
QString line_place(const RodNode *tree, const RodNode *test, const QString &path)
{
    if (const std::optional<QString> place = place_of(test))
        return *place;
    return text_of(rod_test_script(tree)).value_or(path);
}

void add_test(const RodNode *old_tree, const DiffTestRef *old_ref, const RodNode *new_tree,
              const DiffTestRef *new_ref, const QString &file, const QString &old_path,
              const QString &new_path, DiffResult *result)
{
    const DiffTestRef &ref = new_ref ? *new_ref : *old_ref;
    DiffTest test;
    test.file = file;
    test.place = new_ref ? line_place(new_tree, new_ref->test, new_path)
                         : line_place(old_tree, old_ref->test, old_path);
    if (place_of(ref.test)) {
        test.decl_file = QString::fromLocal8Bit(rod_decl_file(ref.test));
        test.decl_line = rod_decl_line(ref.test);
    }
    test.service = name_of(ref.service);
    test.id = ref.id;
    if (old_ref)
        test.old_passed = passed(old_ref->test);
    if (new_ref)
        test.new_passed = passed(new_ref->test);
    test.changes = changes_of(old_ref ? old_ref->test : nullptr, new_ref ? new_ref->test : nullptr);
    test.group = group_of(test.old_passed, test.new_passed, !test.changes.empty());
    ++result->counts[static_cast<std::size_t>(test.group)];
    if (test.new_passed == false)
        result->any_new_failure = true;
    result->tests.push_back(std::move(test));
}

} // namespace

const char *diff_group_key(DiffGroup group) { return group_keys[static_cast<std::size_t>(group)]; }

bool diff_kind_has_values(DiffKind kind)
{
    return kind == DiffKind::variable || kind == DiffKind::coverage || kind == DiffKind::stub ||
           kind == DiffKind::parameter;
}

bool diff_expected_changed(const DiffChange &change)
{
    return diff_kind_has_values(change.kind) && change.old_expected != change.new_expected;
}

bool diff_value_changed(const DiffChange &change) { return change.old_value != change.new_value; }

void diff_compare_trees(const RodNode *old_tree, const RodNode *new_tree, const QString &file,
                        const QString &old_path, const QString &new_path, DiffResult *result)
{
    const std::vector<DiffTestRef> old_refs = diff_test_ids(old_tree);
    const std::vector<DiffTestRef> new_refs = diff_test_ids(new_tree);
    const std::size_t first = result->tests.size();
    std::unordered_map<DiffTestId, const DiffTestRef *, IdHash> old_by_id;
    for (const DiffTestRef &ref : old_refs)
        old_by_id[ref.id] = &ref;
    std::unordered_map<DiffTestId, bool, IdHash> matched;
    for (const DiffTestRef &ref : new_refs) {
        const auto found = old_by_id.find(ref.id);
        const DiffTestRef *old_ref = found == old_by_id.end() ? nullptr : found->second;
        if (old_ref)
            matched[ref.id] = true;
        add_test(old_tree, old_ref, new_tree, &ref, file, old_path, new_path, result);
    }
    for (const DiffTestRef &ref : old_refs)
        if (!matched.count(ref.id))
            add_test(old_tree, &ref, new_tree, nullptr, file, old_path, new_path, result);
    result->reports.push_back({file, old_tree ? old_path : QString(),
                               new_tree ? new_path : QString(),
                               static_cast<int>(result->tests.size() - first)});
}
