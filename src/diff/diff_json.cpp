/*
 * Turns a finished comparison into one indented JSON document, built from the inside out. Each
 * change becomes objects through two tables looked up by its DiffKind, the changes are gathered
 * into their test's object, and the tests follow group by group beside the counts and the report
 * paths. An unset optional becomes JSON null, so an absent value stays distinct from an empty
 * text.
 */
#include "diff/diff_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

/// The JSON kinds of a value item's expected and obtained change.
struct ValueKinds {
    DiffKind kind;
    const char *expected;
    const char *obtained;
};

// add_changes searches this table and text_kinds one after the other, so a kind belongs in exactly
// one of them: in neither its changes would vanish from the document, in both they would be
// written twice.
const ValueKinds value_kinds[] = {
    {DiffKind::variable, "expected", "obtained"},
    {DiffKind::coverage, "coverage_expected", "coverage_obtained"},
    {DiffKind::stub, "expected_calls", "calls"},
    {DiffKind::parameter, "parameter_expected", "parameter_obtained"},
};

/// The JSON kind of the other changes.
struct TextKind {
    DiffKind kind;
    const char *name;
};

const TextKind text_kinds[] = {
    {DiffKind::place, "place"},
    {DiffKind::abort, "abort"},
    {DiffKind::service_abort, "service_abort"},
    {DiffKind::requirement, "requirement"},
};

QJsonValue value_of(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue path_or_null(const QString &path)
{
    return path.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(path);
}

// Three states: an unset verdict gives null, not "failed".
QJsonValue verdict(const std::optional<bool> &passed)
{
    if (!passed)
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(*passed ? QStringLiteral("passed") : QStringLiteral("failed"));
}

QJsonObject change_object(const char *kind, const QString &name, const QJsonValue &old_value,
                          const QJsonValue &new_value)
{
    return QJsonObject{{QStringLiteral("kind"), QLatin1String(kind)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("old"), old_value},
                       {QStringLiteral("new"), new_value}};
}

// One value item can give two objects, one for its expectation and one for its behaviour. For an
// item present in both runs, where only diff_value_changed holds, a variable gives the "obtained"
// object alone.
void add_changes(const DiffChange &change, QJsonArray *changes)
{
    for (const ValueKinds &kinds : value_kinds) {
        if (kinds.kind != change.kind)
            continue;
        // An item found in one run only gets both objects, whatever the two value tests say, so
        // its coming or going is told even where a value is null on both sides.
        if (diff_expected_changed(change) || change.old_present != change.new_present) {
            QJsonObject object =
                change_object(kinds.expected, change.name, value_of(change.old_expected),
                              value_of(change.new_expected));
            object.insert(QStringLiteral("side"), QStringLiteral("expectation"));
            changes->append(object);
        }
        if (diff_value_changed(change) || change.old_present != change.new_present) {
            QJsonObject object =
                change_object(kinds.obtained, change.name, value_of(change.old_value),
                              value_of(change.new_value));
            object.insert(QStringLiteral("side"), QStringLiteral("behaviour"));
            changes->append(object);
        }
    }
    for (const TextKind &kind : text_kinds)
        if (kind.kind == change.kind)
            changes->append(change_object(kind.name, change.name, value_of(change.old_value),
                                          value_of(change.new_value)));
}

QJsonObject test_object(const DiffTest &test)
{
    QJsonArray changes;
    for (const DiffChange &change : test.changes)
        add_changes(change, &changes);
    return QJsonObject{{QStringLiteral("file"), test.file},
                       {QStringLiteral("service"), test.service},
                       {QStringLiteral("test"), diff_test_label(test.id)},
                       {QStringLiteral("occurrence"), test.id.occurrence},
                       {QStringLiteral("place"), diff_test_place(test)},
                       {QStringLiteral("group"), QLatin1String(diff_group_key(test.group))},
                       {QStringLiteral("old"), verdict(test.old_passed)},
                       {QStringLiteral("new"), verdict(test.new_passed)},
                       {QStringLiteral("changes"), changes}};
}

} // namespace

QByteArray diff_json_document(const DiffResult &result, const QString &old_arg,
                              const QString &new_arg)
{
    QJsonObject counts;
    // Groups with a count of zero are written as well, so a reader finds the key of each group.
    for (std::size_t group = 0; group < DIFF_GROUP_COUNT; ++group)
        counts.insert(QLatin1String(diff_group_key(static_cast<DiffGroup>(group))),
                      result.counts[group]);
    QJsonArray reports;
    for (const DiffReport &report : result.reports)
        reports.append(QJsonObject{{QStringLiteral("file"), report.file},
                                   {QStringLiteral("old"), path_or_null(report.old_path)},
                                   {QStringLiteral("new"), path_or_null(report.new_path)}});
    QJsonArray tests;
    // One pass over the tests per group orders them by the value of DiffGroup, while tests of the
    // same group keep their order from result.tests. Unchanged tests appear only in the counts.
    for (std::size_t group = 0; group < DIFF_GROUP_COUNT; ++group)
        for (const DiffTest &test : result.tests)
            if (test.group == static_cast<DiffGroup>(group) && test.group != DiffGroup::unchanged)
                tests.append(test_object(test));
    // The order of the pairs here does not reach the output, since QJsonObject keeps its keys
    // sorted; the order of the arrays does.
    const QJsonObject document{{QStringLiteral("old"), old_arg},
                               {QStringLiteral("new"), new_arg},
                               {QStringLiteral("counts"), counts},
                               {QStringLiteral("reports"), reports},
                               {QStringLiteral("tests"), tests}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
