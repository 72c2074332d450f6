/*
 * Puts a comparison into words, from a single change up to the whole listing. diff_change_text
 * picks a wording by the change's kind, diff_test_line joins the changes of one test behind its
 * place, name and group, and diff_write_lines prints those lines group by group and ends with the
 * counts. The position of each text in group_words is the numeric value of its DiffGroup, so the
 * two orders must be kept in step; the listing and the counts line follow that same order.
 */
#include "diff/diff_lines.h"

#include "messages/i18nutil.h"

#include <QStringList>

namespace {

/// What the line says of each group, its verdicts following for the
/// groups found on one side only.
const char *const group_words[DIFF_GROUP_COUNT] = {
    "newly failed", "removed", "added", "changed", "fixed", "still failing", "unchanged",
};

/// The word ahead of a value item's name, by DiffKind (empty: none).
QString kind_word(DiffKind kind)
{
    // Coverage items share the word of variables and parameters that of stubs, so a line does not
    // tell these kinds apart by the word alone.
    switch (kind) {
    case DiffKind::variable:
    case DiffKind::coverage: return QStringLiteral("variable");
    case DiffKind::stub:
    case DiffKind::parameter: return QStringLiteral("stub");
    case DiffKind::requirement: return QStringLiteral("requirement");
    default: return QString();
    }
}

QString shown(const std::optional<QString> &value)
{
    // An absent value is spelled out, which keeps it distinct from a value that is an empty text.
    return value ? *value : QStringLiteral("(none)");
}

/// "expected E" or "expected E (was E0)".
QString value_with_was(const QString &label, const std::optional<QString> &old_value,
                       const std::optional<QString> &new_value)
{
    QString text = QStringLiteral("%1 %2").arg(label, shown(new_value));
    if (old_value != new_value)
        text += QStringLiteral(" (was %1)").arg(shown(old_value));
    return text;
}

// Words a variable, coverage, stub or parameter change. An item present on one side only is shown
// with that side's values alone; otherwise both values are given, each with its old one if it
// differs.
QString values_text(const DiffChange &change)
{
    const QString head = QStringLiteral("%1 %2").arg(kind_word(change.kind), change.name);
    const QString obtained_label =
        change.kind == DiffKind::stub ? QStringLiteral("calls") : QStringLiteral("obtained");
    const QString expected_label = change.kind == DiffKind::stub ? QStringLiteral("expected calls")
                                                                 : QStringLiteral("expected");
    if (!change.old_present)
        return QStringLiteral("%1 added: %2 %3, %4 %5")
            .arg(head, expected_label, shown(change.new_expected), obtained_label,
                 shown(change.new_value));
    if (!change.new_present)
        return QStringLiteral("%1 removed (was %2 %3, %4 %5)")
            .arg(head, expected_label, shown(change.old_expected), obtained_label,
                 shown(change.old_value));
    // For a variable x with expected 1 in both runs and obtained going from 1 to 2, the parts are
    // "variable x", "expected 1" and "obtained 2 (was 1)". Passing them in one arg call fills the
    // places together, so a "%2" inside a name or value is not taken for a place.
    return QStringLiteral("%1 %2, %3")
        .arg(head, value_with_was(expected_label, change.old_expected, change.new_expected),
             value_with_was(obtained_label, change.old_value, change.new_value));
}

QString requirement_text(const DiffChange &change)
{
    const QString head = QStringLiteral("requirement %1").arg(change.name);
    const QString verified = QStringLiteral("verified");
    // The old verified state is tested first, so a requirement that goes from verified to absent
    // reads as no longer verified, not as no longer listed. The wording by presence is reached
    // only when neither side is verified.
    if (change.old_value == verified)
        return head + QStringLiteral(" no longer verified by a passing test");
    if (change.new_value == verified)
        return head + QStringLiteral(" now verified by a passing test");
    return head + (change.new_present ? QStringLiteral(" now listed by the test")
                                      : QStringLiteral(" no longer listed by the test"));
}

// Here what is the leading word: with "aborted", an abort in the new run only gives "aborted: R",
// one in the old run only gives "no longer aborted (was: R)", and one in both gives the new reason
// followed by the old.
QString abort_text(const QString &what, const DiffChange &change)
{
    if (!change.old_present)
        return QStringLiteral("%1: %2").arg(what, shown(change.new_value));
    if (!change.new_present)
        return QStringLiteral("no longer %1 (was: %2)").arg(what, shown(change.old_value));
    return QStringLiteral("%1: %2 (was: %3)")
        .arg(what, shown(change.new_value), shown(change.old_value));
}

QString verdict_word(const std::optional<bool> &passed)
{
    // The verdict is read without a check, so it must be set: group_text passes the new one for an
    // added test and the old one for a removed test, the side on which the test exists.
    return *passed ? QStringLiteral("passed") : QStringLiteral("failed");
}

QString group_text(const DiffTest &test)
{
    const QString words = QLatin1String(group_words[static_cast<std::size_t>(test.group)]);
    if (test.group == DiffGroup::added)
        return QStringLiteral("%1 (%2)").arg(words, verdict_word(test.new_passed));
    if (test.group == DiffGroup::removed)
        return QStringLiteral("%1 (was %2)").arg(words, verdict_word(test.old_passed));
    return words;
}

QString tests_text(int tests)
{
    return tests == 1 ? QStringLiteral("1 test") : QStringLiteral("%1 tests").arg(tests);
}

} // namespace

const char *diff_group_word(DiffGroup group)
{
    return group_words[static_cast<std::size_t>(group)];
}

QString diff_change_text(const DiffChange &change)
{
    switch (change.kind) {
    case DiffKind::place: return QStringLiteral("moved from %1").arg(shown(change.old_value));
    case DiffKind::abort: return abort_text(QStringLiteral("aborted"), change);
    case DiffKind::service_abort: return abort_text(QStringLiteral("service aborted"), change);
    case DiffKind::requirement: return requirement_text(change);
    // The kinds left are the value items: variable, coverage, stub and parameter.
    default: return values_text(change);
    }
}

QString diff_test_line(const DiffTest &test)
{
    QString line =
        QStringLiteral("%1: %2/%3: %4")
            .arg(diff_test_place(test), test.service, diff_test_label(test.id), group_text(test));
    QStringList changes;
    for (const DiffChange &change : test.changes)
        changes << diff_change_text(change);
    // A test without changes ends after its group, with no trailing colon.
    if (!changes.isEmpty())
        line += QStringLiteral(": ") + changes.join(QStringLiteral("; "));
    return line;
}

QString diff_counts_line(const DiffCounts &counts)
{
    QStringList parts;
    // All groups are counted here, those with zero and the unchanged ones included.
    for (std::size_t group = 0; group < DIFF_GROUP_COUNT; ++group)
        parts << QStringLiteral("%1 %2").arg(counts[group]).arg(QLatin1String(group_words[group]));
    return parts.join(QStringLiteral(", "));
}

void diff_write_lines(const DiffResult &result, bool quiet, std::FILE *out)
{
    if (!quiet)
        for (std::size_t group = 0; group < DIFF_GROUP_COUNT; ++group) {
            const DiffGroup shown_group = static_cast<DiffGroup>(group);
            for (const DiffReport &report : result.reports) {
                // True when exactly one path is empty; a report with both paths is a normal pair
                // and gets no line of its own.
                const bool one_side = report.old_path.isEmpty() != report.new_path.isEmpty();
                // Meaningful only together with one_side: for a normal pair it would say removed.
                const DiffGroup side =
                    report.old_path.isEmpty() ? DiffGroup::added : DiffGroup::removed;
                if (one_side && side == shown_group)
                    print_text(
                        QStringLiteral("%1: report %2 (%3)\n")
                            .arg(side == DiffGroup::added ? report.new_path : report.old_path,
                                 QLatin1String(group_words[group]), tests_text(report.tests)),
                        out);
            }
            // The skip stands after the report loop and leaves out only the test lines; unchanged
            // tests show up in the closing counts.
            if (shown_group == DiffGroup::unchanged)
                continue;
            for (const DiffTest &test : result.tests)
                if (test.group == shown_group)
                    print_text(diff_test_line(test) + QLatin1Char('\n'), out);
        }
    print_text(diff_counts_line(result.counts) + QLatin1Char('\n'), out);
}
