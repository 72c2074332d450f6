#include "diff/diff_html.h"

#include "diff/diff_lines.h"
#include "pages/page_assets.h"
#include "pages/page_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

/// Rules of this page beyond the shared style sheet: a cell that differs.
const char page_rules[] =
    "td.changed{background:#fff8c5;font-weight:600}\n"
    ".changed-mark{margin-left:.4em;font-size:.85em;text-transform:uppercase;"
    "color:#7d4e00}\n"
    "table.diff-tests>tbody>tr>td{vertical-align:top}\n";

/// The page being put together, UTF-8.
struct Html {
    std::string out;

    void raw(std::string_view markup) { out.append(markup.data(), markup.size()); }
    void text(const QString &text) { page_append_escaped(out, text); }
    void number(int value) { out += std::to_string(value); }
};

/// The word ahead of a change's name in its row, by kind.
struct KindWords {
    DiffKind kind;
    const char *item;     ///< ahead of the name
    const char *expected; ///< the expected value's row (value kinds) or the text's
    const char *obtained; ///< the obtained value's row, null for text kinds
};

const KindWords kind_words[] = {
    {DiffKind::place, "place", "declared at", nullptr},
    {DiffKind::abort, "abort", "cause", nullptr},
    {DiffKind::service_abort, "service abort", "cause", nullptr},
    {DiffKind::variable, "variable", "expected", "obtained"},
    {DiffKind::coverage, "variable", "expected", "obtained"},
    {DiffKind::stub, "stub", "expected calls", "calls"},
    {DiffKind::parameter, "stub", "expected", "obtained"},
    {DiffKind::requirement, "requirement", "standing", nullptr},
};

const KindWords &words_of(DiffKind kind)
{
    for (const KindWords &words : kind_words)
        if (words.kind == kind)
            return words;
    return kind_words[0];
}

void value_cell(Html &html, const std::optional<QString> &value, bool changed, bool marked)
{
    html.raw(changed ? "<td class=\"changed\">" : "<td>");
    if (value)
        html.text(*value);
    else
        html.raw("<span class=\"none\">none</span>");
    if (marked)
        html.raw(" <span class=\"changed-mark\">changed</span>");
    html.raw("</td>");
}

/// One row: the item, which of its values, old and new; the new side of a
/// value that differs carries the word.
void change_row(Html &html, const QString &item, const char *which,
                const std::optional<QString> &old_value, const std::optional<QString> &new_value)
{
    const bool changed = old_value != new_value;
    html.raw("<tr><th scope=\"row\">");
    html.text(item);
    html.raw("</th><td>");
    html.raw(which);
    html.raw("</td>");
    value_cell(html, old_value, changed, false);
    value_cell(html, new_value, changed, changed);
    html.raw("</tr>\n");
}

void changes_table(Html &html, const DiffTest &test, const QString &label)
{
    if (test.changes.empty()) {
        html.raw("<span class=\"none\">no changes</span>");
        return;
    }
    html.raw("<table class=\"mismatch\"><caption>Changes of ");
    html.text(label);
    html.raw(
        "</caption>\n<thead><tr><th scope=\"col\">Item</th><th scope=\"col\">Value</th>"
        "<th scope=\"col\">Old</th><th scope=\"col\">New</th></tr></thead>\n<tbody>\n");
    for (const DiffChange &change : test.changes) {
        const KindWords &words = words_of(change.kind);
        const QString item =
            change.name.isEmpty()
                ? QLatin1String(words.item)
                : QStringLiteral("%1 %2").arg(QLatin1String(words.item), change.name);
        if (words.obtained) {
            change_row(html, item, words.expected, change.old_expected, change.new_expected);
            change_row(html, item, words.obtained, change.old_value, change.new_value);
        } else {
            change_row(html, item, words.expected, change.old_value, change.new_value);
        }
    }
    html.raw("</tbody></table>");
}

void verdict_mark(Html &html, const std::optional<bool> &passed)
{
    if (!passed)
        html.raw("<span class=\"mark na\">absent</span>");
    else
        html.raw(*passed ? "<span class=\"mark ok\">Passed</span>"
                         : "<span class=\"mark ko\">Failed</span>");
}

void test_row(Html &html, const DiffTest &test)
{
    const QString label = QStringLiteral("%1/%2").arg(test.service, diff_test_label(test.id));
    html.raw("<tr><td class=\"srcpos\">");
    html.text(test.place);
    html.raw("</td><th scope=\"row\">");
    html.text(label);
    html.raw("</th><td>");
    verdict_mark(html, test.old_passed);
    html.raw(" \xE2\x86\x92 "); // U+2192, old to new
    verdict_mark(html, test.new_passed);
    html.raw("</td><td>");
    changes_table(html, test, label);
    html.raw("</td></tr>\n");
}

void group_section(Html &html, const DiffResult &result, DiffGroup group)
{
    const std::size_t index = static_cast<std::size_t>(group);
    if (group == DiffGroup::unchanged || result.counts[index] == 0)
        return;
    const std::string key = diff_group_key(group);
    QString title = QLatin1String(diff_group_word(group));
    title[0] = title[0].toUpper();
    html.raw("<section class=\"group\">\n<h2 id=\"g-");
    html.raw(key);
    html.raw("\">");
    html.text(title);
    html.raw(" (");
    html.number(result.counts[index]);
    html.raw(")</h2>\n<table class=\"diff-tests\" aria-labelledby=\"g-");
    html.raw(key);
    html.raw(
        "\">\n<thead><tr><th scope=\"col\">Place</th><th scope=\"col\">Test</th>"
        "<th scope=\"col\">Verdict, old \xE2\x86\x92 new</th><th scope=\"col\">Changes</th>"
        "</tr></thead>\n<tbody>\n");
    for (const DiffTest &test : result.tests)
        if (test.group == group)
            test_row(html, test);
    html.raw("</tbody></table>\n</section>\n");
}

void counts_table(Html &html, const DiffCounts &counts)
{
    html.raw(
        "<section class=\"summary\">\n<table class=\"counts\"><caption>Tests per group"
        "</caption>\n<thead><tr><th scope=\"col\">Group</th><th scope=\"col\">Tests</th>"
        "</tr></thead>\n<tbody>\n");
    for (std::size_t group = 0; group < DIFF_GROUP_COUNT; ++group) {
        html.raw("<tr><th scope=\"row\">");
        html.raw(diff_group_word(static_cast<DiffGroup>(group)));
        html.raw("</th><td>");
        html.number(counts[group]);
        html.raw("</td></tr>\n");
    }
    html.raw("</tbody></table>\n</section>\n");
}

} // namespace

QByteArray diff_html_page(const DiffResult &result, const QString &old_arg, const QString &new_arg)
{
    const QString title = QStringLiteral("Changes from %1 to %2").arg(old_arg, new_arg);
    Html html;
    html.raw(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; img-src data:\">\n"
        "<meta name=\"generator\" content=\"tallyrep-diff\">\n<title>");
    html.text(title);
    html.raw("</title>\n<style>\n");
    html.raw(page_style_sheet);
    page_append_icon_rules(html.out);
    html.raw(page_rules);
    html.raw("</style>\n</head>\n<body class=\"diff\">\n<main>\n<h1>");
    html.text(title);
    html.raw("</h1>\n");
    counts_table(html, result.counts);
    for (std::size_t group = 0; group < DIFF_GROUP_COUNT; ++group)
        group_section(html, result, static_cast<DiffGroup>(group));
    html.raw("</main>\n</body>\n</html>\n");
    return QByteArray::fromStdString(html.out);
}
