/*
 * Builds one HTML page from the comparison of two runs: a table of counts, then a section for each
 * group that has tests, except the unchanged one. A test becomes a row with its two verdicts, a
 * table of its changes and an SVG chart per series. Everything is appended to the one string
 * inside Html, so the order of calls is the order of the markup. Charts first turn the points'
 * texts into numbers, kept apart by a run index of 0 for old and 1 for new, and then draw from
 * those.
 */
#include "diff/diff_html.h"

#include "diff/diff_lines.h"
#include "graphics/grx_values.h"
#include "pages/page_assets.h"
#include "pages/page_chart.h"
#include "pages/page_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // Appends without escaping, so it is meant for markup and the program's own words; names and
    // values from the compared runs go through text().
    void raw(std::string_view markup) { out.append(markup.data(), markup.size()); }
    void text(const QString &text) { page_append_escaped(out, text); }
    void number(long long value) { out += std::to_string(value); }
    /// Appends format with its numbers (coordinates).
    template <typename... Numbers> void format(const char *format, Numbers... numbers)
    {
        // The text of one call has to stay under 128 characters: n is the full length snprintf
        // worked out, not the length that fitted, and that many characters are appended.
        char text[128];
        const int n = std::snprintf(text, sizeof text, format, numbers...);
        out.append(text, static_cast<std::size_t>(n));
    }
};

/// Chart geometry, in SVG user units.
constexpr double chart_width = 640, chart_height = 220;
// These leave a plot area 564 wide and 170 high, from x 60 to 624 and from y 14 to 184.
constexpr double margin_left = 60, margin_right = 16, margin_top = 14, margin_bottom = 36;
constexpr int x_tick_most = 10;
constexpr double mark_radius = 3;
/// Half the width of the bar of an expected range at one occurrence.
constexpr double range_half_width = 6;

/// The runs a chart draws: the old one, then the new.
constexpr int run_count = 2;

/// The runs of a chart: the name of each in legends and marks, the
/// look of its line and how its expected ranges are drawn.
struct RunLook {
    const char *name;
    const PageSeriesLook &line;
    const char *range_fill; ///< "none": the range's outline alone
    const char *range_dash;
};

// Indexed by run, like the arrays in series_chart, so the old run has to stay first.
const RunLook run_looks[run_count] = {
    {"old", page_series_looks[0], "none", "3 2"},
    {"new", page_series_looks[1], "#2da44e", "none"},
};

constexpr char range_edge[] = "#2da44e";
constexpr double range_fill_opacity = 0.2;

/// One occurrence of a series as numbers: its obtained value and its
/// expected range (a single value is a range of one).
struct ChartPoint {
    std::optional<long double> value;
    // Both set or both empty, with low not above high, so testing low alone tells whether there is
    // a range.
    std::optional<long double> low, high;
};

std::optional<long double> number_of(const std::string &local)
{
    if (!grx_is_numeric(local.c_str()))
        return std::nullopt;
    return page_number_of(QString::fromLocal8Bit(grx_numeric_text(local.c_str(), false).c_str()));
}

// Turns the texts of one point into numbers. An expectation that grx_range_bounds does not split
// is read as a single number, so an expected 5 gives low 5 and high 5. The obtained value is
// converted on its own and stays usable when the expectation is not numeric.
ChartPoint chart_point(const DiffPoint &point)
{
    ChartPoint numbers;
    if (point.value)
        numbers.value = number_of(point.value->toLocal8Bit().toStdString());
    if (point.expected) {
        const std::string expected = point.expected->toLocal8Bit().toStdString();
        std::string lower, upper;
        if (grx_range_bounds(expected.c_str(), &lower, &upper)) {
            numbers.low = number_of(lower);
            numbers.high = number_of(upper);
        } else {
            numbers.low = numbers.high = number_of(expected);
        }
        // A range with one unreadable bound is dropped whole, since its bar needs both ends.
        // Bounds in descending order are swapped, so 9 and 0 become 0 to 9.
        if (!numbers.low || !numbers.high)
            numbers.low = numbers.high = std::nullopt;
        else if (*numbers.high < *numbers.low)
            std::swap(numbers.low, numbers.high);
    }
    return numbers;
}

/// "old, occurrence 2: 5" and, when known, "expected 0<=..<=9".
void point_title(Html &html, const char *run, std::size_t occurrence, const DiffPoint &point)
{
    html.raw(run);
    html.raw(", occurrence ");
    html.number(static_cast<long long>(occurrence + 1));
    html.raw(": ");
    if (point.value)
        html.text(*point.value);
    else
        html.raw("none");
    if (point.expected) {
        html.raw(", expected ");
        html.text(*point.expected);
    }
}

/// The chart of a series: both runs' obtained values over the
/// occurrences, each run's expected ranges under them, a legend naming
/// the runs.
void series_chart(Html &html, const DiffSeries &series)
{
    // Works in two passes: the first converts the points and finds the extremes of both runs,
    // ranges included, so that one scale serves all; the second draws. SVG paints in document
    // order, so what is written later lies on top.
    const std::vector<DiffPoint> *points[run_count] = {&series.old_points, &series.new_points};
    std::vector<ChartPoint> numbers[run_count];
    long double low = INFINITY, high = -INFINITY;
    bool ranged[run_count] = {};
    for (int run = 0; run < run_count; ++run)
        for (const DiffPoint &point : *points[run]) {
            const ChartPoint n = chart_point(point);
            for (const std::optional<long double> &v : {n.value, n.low, n.high})
                if (v) {
                    low = std::min(low, *v);
                    high = std::max(high, *v);
                }
            ranged[run] = ranged[run] || n.low.has_value();
            // Points without numbers are added too, so that index i stands for the same occurrence
            // in numbers[run] and in *points[run].
            numbers[run].push_back(n);
        }
    // With no number in either run, low is still infinity and high minus infinity; the axis then
    // runs from 0 to 1 and the chart has no marks.
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    // The longer run sets the horizontal scale, so an occurrence has the same x in both runs and
    // the shorter run ends early.
    const std::size_t occurrences = std::max(numbers[0].size(), numbers[1].size());
    const PageAxis axis = page_axis_of(low, high);
    const long double axis_low = axis.first * axis.step, axis_high = axis.last * axis.step;
    const long long intervals = axis.last - axis.first;
    const double plot_w = chart_width - margin_left - margin_right;
    const double plot_h = chart_height - margin_top - margin_bottom;
    // Spreads the occurrences over the whole plot width: three of them fall at 60, 342 and 624. A
    // single one goes to the middle, 342, because the general formula would divide by zero.
    const auto x_of = [&](std::size_t occurrence) {
        return occurrences <= 1 ? margin_left + plot_w / 2
                                : margin_left + plot_w * static_cast<double>(occurrence) /
                                                    static_cast<double>(occurrences - 1);
    };
    // axis_low and axis_high count in multiples of axis.unit, so v is divided by the unit first.
    // SVG's y grows downwards: a value at axis_high lands at 14 and one at axis_low at 184.
    const auto y_of = [&](long double v) {
        return margin_top +
               plot_h * static_cast<double>((axis_high - v / axis.unit) / (axis_high - axis_low));
    };
    // When the label of either end needs more digits than a label may have, the labels count from
    // the bottom line instead, and the base they start from is printed once above the axis.
    const bool offsets = std::max(page_steps_digits(axis, axis.first),
                                  page_steps_digits(axis, axis.last)) > PAGE_LABEL_DIGITS_MOST;

    html.raw("<figure class=\"chart\"><figcaption>Values of ");
    html.text(series.name);
    // The viewBox repeats chart_width and chart_height as literals, so they have to change
    // together.
    html.raw(", old and new</figcaption>\n<svg viewBox=\"0 0 640 220\" role=\"img\" aria-label=\"");
    html.text(series.name);
    html.raw(": old and new values over ");
    html.number(static_cast<long long>(occurrences));
    html.raw(" occurrences\">\n");
    html.format("<path d=\"M%.1f %.1f", margin_left, margin_top);
    html.format("V%.1fH%.1f\" fill=\"none\" stroke=\"#57606a\"/>\n", margin_top + plot_h,
                chart_width - margin_right);
    if (offsets) {
        html.format("<text class=\"axis-base\" x=\"%.1f\" y=\"%.1f\">", margin_left,
                    margin_top - 2);
        const std::string base = page_steps_text(axis, axis.first, PAGE_BASE_DIGITS_MOST);
        html.raw(base.front() == '-' ? base : "+" + base);
        html.raw("</text>\n");
    }
    for (long long i = 0; i <= intervals; ++i) {
        const double y = margin_top + plot_h * static_cast<double>(intervals - i) / intervals;
        html.format("<path d=\"M%.1f %.1f", margin_left, y);
        html.format("H%.1f\" stroke=\"#d0d7de\" stroke-width=\"%.1f\"/>",
                    chart_width - margin_right, 0.5);
        html.format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", margin_left - 6, y + 4);
        html.raw(page_steps_text(axis, offsets ? i : axis.first + i, PAGE_LABEL_DIGITS_MOST));
        html.raw("</text>\n");
    }
    // Rounded up so that no more than x_tick_most labels appear: 25 occurrences give (25 + 9) / 10
    // = 3, hence nine labels, 1, 4, 7 and so on up to 25. Up to ten occurrences are all labelled.
    const std::size_t x_step =
        std::max<std::size_t>(1, (occurrences + x_tick_most - 1) / x_tick_most);
    for (std::size_t i = 0; i < occurrences; i += x_step) {
        html.format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", x_of(i),
                    margin_top + plot_h + 16);
        html.number(static_cast<long long>(i + 1));
        html.raw("</text>");
    }
    html.format(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">Occurrence in the test</text>\n",
        margin_left + plot_w / 2, chart_height - 4);
    // Expected ranges first, under the values: a bar per occurrence.
    for (int run = 0; run < run_count; ++run) {
        const RunLook &look = run_looks[run];
        for (std::size_t i = 0; i < numbers[run].size(); ++i) {
            const ChartPoint &n = numbers[run][i];
            if (!n.low)
                continue;
            html.raw("<rect class=\"range\" data-run=\"");
            html.raw(look.name);
            // A rect starts at its upper edge, so y comes from high and the height reaches down to
            // low. A single expected value has a height of 0, which SVG does not paint, hence the
            // minimum of 1.
            html.format("\" x=\"%.2f\" y=\"%.2f\"", x_of(i) - range_half_width, y_of(*n.high));
            html.format(" width=\"%.2f\" height=\"%.2f\"", 2 * range_half_width,
                        std::max(1.0, y_of(*n.low) - y_of(*n.high)));
            html.raw(" fill=\"");
            html.raw(look.range_fill);
            html.format("\" fill-opacity=\"%.2f\" stroke-dasharray=\"", range_fill_opacity);
            html.raw(look.range_dash);
            html.raw("\" stroke=\"");
            html.raw(range_edge);
            html.raw("\"><title>");
            html.raw("expected range (");
            html.raw(look.name);
            html.raw("), occurrence ");
            html.number(static_cast<long long>(i + 1));
            html.raw(": ");
            // n.low is set only when the point has an expected text, so expected can be
            // dereferenced here.
            html.text(*(*points[run])[i].expected);
            html.raw("</title></rect>\n");
        }
    }
    // Each run's values: a line (broken where a value is no number) and a
    // mark at each value, a circle for the old run, a square for the new.
    for (int run = 0; run < run_count; ++run) {
        const RunLook &look = run_looks[run];
        std::string d;
        bool pen_down = false;
        char part[64];
        for (std::size_t i = 0; i < numbers[run].size(); ++i) {
            const std::optional<long double> &v = numbers[run][i].value;
            // The next number after a gap starts with M: the values 5, none, 7, 8 give M, M, L. A
            // number with gaps on both sides gets a mark but no line.
            if (!v) {
                pen_down = false;
                continue;
            }
            std::snprintf(part, sizeof part, "%c%.2f %.2f", pen_down ? 'L' : 'M', x_of(i),
                          y_of(*v));
            d += part;
            pen_down = true;
        }
        html.raw("<g class=\"series\" data-series=\"");
        html.raw(look.name);
        html.raw("\"><path fill=\"none\" stroke-width=\"1.8\" stroke=\"");
        html.raw(look.line.colour);
        html.raw("\" stroke-dasharray=\"");
        html.raw(look.line.dash);
        html.raw("\" d=\"");
        html.raw(d);
        html.raw("\"/>");
        for (std::size_t i = 0; i < numbers[run].size(); ++i) {
            const std::optional<long double> &v = numbers[run][i].value;
            if (!v)
                continue;
            // A circle is placed by its centre but a rect by its corner, hence the shift by
            // mark_radius. The closing tag further down repeats the run == 0 test and has to match
            // the element opened here.
            if (run == 0)
                html.format("<circle class=\"point\" cx=\"%.2f\" cy=\"%.2f\"", x_of(i), y_of(*v));
            else
                html.format("<rect class=\"point\" x=\"%.2f\" y=\"%.2f\"", x_of(i) - mark_radius,
                            y_of(*v) - mark_radius);
            if (run == 0)
                html.format(" r=\"%.1f\"", mark_radius);
            else
                html.format(" width=\"%.1f\" height=\"%.1f\"", 2 * mark_radius, 2 * mark_radius);
            html.raw(" fill=\"");
            html.raw(look.line.colour);
            html.raw("\"><title>");
            point_title(html, look.name, i, (*points[run])[i]);
            html.raw(run == 0 ? "</title></circle>" : "</title></rect>");
        }
        html.raw("</g>\n");
    }
    html.raw("</svg>\n<ul class=\"legend\">");
    for (int run = 0; run < run_count; ++run) {
        const RunLook &look = run_looks[run];
        html.raw(
            "<li><svg viewBox=\"0 0 36 10\" aria-hidden=\"true\"><path d=\"M0 5H36\" "
            "stroke-width=\"2\" stroke=\"");
        html.raw(look.line.colour);
        html.raw("\" stroke-dasharray=\"");
        html.raw(look.line.dash);
        html.raw("\"/></svg> ");
        html.raw(look.name);
        html.raw("</li>");
    }
    for (int run = 0; run < run_count; ++run) {
        // A run without a drawn range gets no range entry in the legend, while the line entries
        // above are written for both runs even when one has no values.
        if (!ranged[run])
            continue;
        const RunLook &look = run_looks[run];
        html.raw(
            "<li><svg viewBox=\"0 0 36 10\" aria-hidden=\"true\"><path d=\"M0 1H36V9H0Z\" fill=\"");
        html.raw(look.range_fill);
        html.format("\" fill-opacity=\"%.2f\" stroke-dasharray=\"", range_fill_opacity);
        html.raw(look.range_dash);
        html.raw("\" stroke=\"");
        html.raw(range_edge);
        html.raw("\"/></svg> expected range (");
        html.raw(look.name);
        html.raw(")</li>");
    }
    html.raw("</ul>\n</figure>\n");
}

/// The word ahead of a change's name in its row, by kind.
struct KindWords {
    DiffKind kind;
    const char *item;     ///< ahead of the name
    const char *expected; ///< the expected value's row (value kinds) or the text's
    const char *obtained; ///< the obtained value's row, null for text kinds
};

// A null obtained decides the layout in changes_table: one row made from the old and new value,
// instead of a pair for expected and obtained.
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

// changed colours the cell and marked adds the word. An absent value is written as none in a span
// of its own class, which sets it apart from a value whose text is "none".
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
    // The optionals themselves are compared, so a value present on one side only counts as
    // changed, while two absent ones do not.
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
        // A change without a name is shown by its kind's word alone. Giving both parts to one arg
        // call fills the places in a single pass, so a %1 or %2 inside a name stays as it is.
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

// An empty optional stands for a test that the run does not have, which is shown apart from a
// failure.
void verdict_mark(Html &html, const std::optional<bool> &passed)
{
    if (!passed)
        html.raw("<span class=\"mark na\">absent</span>");
    else
        html.raw(*passed ? "<span class=\"mark ok\">Passed</span>"
                         : "<span class=\"mark ko\">Failed</span>");
}

// Fills the four columns that group_section heads, so a cell added here needs a heading there. The
// charts share the last cell with the table of changes.
void test_row(Html &html, const DiffTest &test)
{
    const QString label = QStringLiteral("%1/%2").arg(test.service, diff_test_label(test.id));
    html.raw("<tr><td class=\"srcpos\">");
    html.text(diff_test_place(test));
    html.raw("</td><th scope=\"row\">");
    html.text(label);
    html.raw("</th><td>");
    verdict_mark(html, test.old_passed);
    html.raw(" \xE2\x86\x92 "); // U+2192, old to new
    verdict_mark(html, test.new_passed);
    html.raw("</td><td>");
    changes_table(html, test, label);
    for (const DiffSeries &series : test.series)
        series_chart(html, series);
    html.raw("</td></tr>\n");
}

// Goes through all tests for each group it shows, keeping their order in result.tests. The
// heading's number comes from result.counts and the rows from test.group, so the two have to
// agree; a count of 0 leaves the section out.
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

// Lists the unchanged group and the empty ones too, so groups without a section are still
// accounted for. The index is cast to DiffGroup, which relies on the enumerators running from 0 to
// DIFF_GROUP_COUNT - 1.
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
    // The policy admits only inline styles and data: images, so a script, a linked style sheet or
    // a remote picture added to this page would not load.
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
    // Follows the shared style sheet so that these rules win over shared ones of equal
    // specificity.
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
