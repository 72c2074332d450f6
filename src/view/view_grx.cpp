/*
 * Turns a tab-separated file of values per iteration into an HTML page with SVG charts.
 * view_grx_write reads the whole input into a header and rows, charts_of groups the columns by
 * variable, and write_chart draws one figure per variable before write_raw_table repeats the rows
 * as a table. Within a chart the values are parsed once into a grid indexed by series and
 * iteration; the range check, the axis, the bands, the lines and the diamonds work from that grid.
 * Texts quote the file's own cells, so rows must stay in step with the grid.
 */
#include "view/view.h"

#include "view/view_input.h"
#include "view/view_page.h"

#include "pages/page_chart.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace {

/// What a column of a graphic results file holds of its variable.
enum SeriesRole { initial_role, minimum_role, maximum_role, obtained_role, role_count };

/// The two readings of a variable's values: signed, and unsigned for
/// character values.
enum SeriesReading { signed_reading, unsigned_reading, reading_count };

/// Column prefixes of graphic results files and the series they name.
struct SeriesPrefix {
    // A column name has to be longer than this to match, and what follows is the variable's name.
    const char *prefix;
    const char *label;
    SeriesRole role;
    // Keeps unsigned columns apart from signed ones, so that an unsigned obtained value is checked
    // against unsigned bounds.
    SeriesReading reading;
};

// Longest prefixes first: "uchar_ini_" must not be read as "ini_"'s.
const SeriesPrefix series_prefixes[] = {
    {"uchar_ini_", "initial (unsigned)", initial_role, unsigned_reading},
    {"uchar_min_", "minimum (unsigned)", minimum_role, unsigned_reading},
    {"uchar_max_", "maximum (unsigned)", maximum_role, unsigned_reading},
    {"uchar_obt_", "obtained (unsigned)", obtained_role, unsigned_reading},
    {"ini_", "initial", initial_role, signed_reading},
    {"min_", "minimum", minimum_role, signed_reading},
    {"max_", "maximum", maximum_role, signed_reading},
    {"obt_", "obtained", obtained_role, signed_reading},
};

/// The name of the expected range of each reading, in legends and texts.
const char *const band_labels[reading_count] = {"expected range", "expected range (unsigned)"};

/// The look of an expected range: a translucent band with its edges
/// drawn, so that a range of one value still shows as a line.
constexpr char band_fill[] = "#2da44e";
constexpr double band_fill_opacity = 0.2;
constexpr double band_edge_opacity = 0.7;
/// Half the width of the band of one iteration with no neighbour in range.
constexpr double band_half_width = 4;

/// The look of an obtained value outside its expected range: a diamond
/// of a colour no series has, outlined, of a size that shows whatever
/// the distance to the band.
constexpr char outside_fill[] = "#ffb000";
constexpr char outside_edge[] = "#1f2328";
// Distance from the centre to a tip: a diamond is 12 units across, against 5 for a point's circle.
constexpr double outside_radius = 6;

/// Chart geometry, in SVG user units.
constexpr double chart_width = 640, chart_height = 260;
// These leave a plot of 640 - 60 - 16 = 564 by 260 - 12 - 36 = 212 units. The left margin holds
// the value labels, the bottom one the iteration numbers and the axis title.
constexpr double margin_left = 60, margin_right = 16, margin_top = 12, margin_bottom = 36;
constexpr int x_tick_most = 10;

/// One column of the file, as a series of one variable's chart.  A
/// column of no known prefix is charted as a series of its own.
struct Series {
    // Index into the header and into a row alike; a row may be shorter than the header, so check
    // before use.
    int column;
    QString label;
    // Empty for a column without a known prefix, which is drawn but takes no part in the range
    // check.
    std::optional<SeriesRole> role;
    SeriesReading reading;
};

/// A variable's chart: its name and series.
struct Chart {
    QString variable;
    // In file order, which also decides the look a series gets; other code refers to a series by
    // its index here.
    std::vector<Series> series;
};

/// Groups the columns by variable, in the order the variables first come.
std::vector<Chart> charts_of(const QStringList &header)
{
    std::vector<Chart> charts;
    for (int c = 0; c < header.size(); ++c) {
        const QString &name = header[c];
        QString variable = name;
        // The fallback for a name without a known prefix: the whole name serves as both variable
        // and label.
        Series series{c, name, std::nullopt, signed_reading};
        for (const SeriesPrefix &p : series_prefixes) {
            // A name that is nothing but a prefix, such as "ini_", fails the length test and is
            // charted under its full name, as its variable would otherwise have an empty one.
            if (name.startsWith(QLatin1String(p.prefix)) &&
                name.size() > static_cast<qsizetype>(std::strlen(p.prefix))) {
                // "uchar_min_c" becomes variable "c" with the series "minimum (unsigned)", and so
                // shares a chart with "min_c".
                variable = name.mid(static_cast<qsizetype>(std::strlen(p.prefix)));
                series = {c, QLatin1String(p.label), p.role, p.reading};
                break;
            }
        }
        // Searching the charts made so far keeps them in order of first appearance, and the
        // columns of one variable need not stand side by side.
        auto it = std::find_if(charts.begin(), charts.end(),
                               [&](const Chart &chart) { return chart.variable == variable; });
        if (it == charts.end()) {
            charts.push_back({variable, {}});
            // push_back may move the charts and invalidate the old iterator, so it is taken anew.
            it = std::prev(charts.end());
        }
        it->series.push_back(series);
    }
    return charts;
}

// Adds markup holding two numbers, without escaping, so format must be fixed markup that takes
// exactly two doubles.
void raw_format(ViewPage &page, const char *format, double a, double b)
{
    char text[160];
    // snprintf returns the length the full text needs, which then becomes the length of the view,
    // so a format with its numbers has to stay below 160 characters.
    const int n = std::snprintf(text, sizeof text, format, a, b);
    view_raw(page, std::string_view(text, static_cast<std::size_t>(n)));
}

/// Each series' value at each iteration, or nothing where it is no
/// finite number.
using ChartValues = std::vector<std::vector<std::optional<long double>>>;

/// The series of each role in one reading of a chart, which its expected
/// range comes from and is checked against: indexes into the chart's
/// series, -1 where the file has none.
struct ReadingSeries {
    // The slots start at -1, so that a role without a column is told apart from the series at
    // index 0.
    int of[role_count] = {-1, -1, -1, -1};
};

/// An expected range at one iteration: its bounds, lower first, and the
/// series they come from.
struct Range {
    long double low, high;
    // Kept beside the bounds because the texts quote the file's cells, and which column holds the
    // lower bound can change between iterations.
    int low_series, high_series;
};

/// An obtained value outside the expected range of its iteration.
struct OutsidePoint {
    int series;    ///< index into the chart's series
    int iteration; ///< from 0
    Range range;
};

/// The expected range of reading at iteration, when both bounds are
/// numbers there.
std::optional<Range> range_at(const ReadingSeries &reading, const ChartValues &values,
                              int iteration)
{
    // Tested before the indexes are used, since -1 cast to std::size_t would be a huge index.
    if (reading.of[minimum_role] < 0 || reading.of[maximum_role] < 0)
        return std::nullopt;
    const auto i = static_cast<std::size_t>(iteration);
    const std::optional<long double> &a =
        values[static_cast<std::size_t>(reading.of[minimum_role])][i];
    const std::optional<long double> &b =
        values[static_cast<std::size_t>(reading.of[maximum_role])][i];
    // One bound alone makes no range, so such an iteration is left out of both the check and the
    // band.
    if (!a || !b)
        return std::nullopt;
    // A minimum above its maximum is swapped, not refused: minimum 12 and maximum 10 give the
    // range 10 to 12, with low_series naming the maximum column.
    if (*b < *a)
        return Range{*b, *a, reading.of[maximum_role], reading.of[minimum_role]};
    return Range{*a, *b, reading.of[minimum_role], reading.of[maximum_role]};
}

/// The text of a chart's value as the file writes it.
QString value_text(const Chart &chart, const std::vector<QStringList> &rows, int series,
                   int iteration)
{
    // There is no bounds check here: ask just for cells whose value is in the grid, which
    // write_chart fills after finding the column in that row.
    return rows[static_cast<std::size_t>(iteration)]
               [chart.series[static_cast<std::size_t>(series)].column]
                   .trimmed();
}

/// "obtained, iteration 3: 12.5, outside the expected range 10 to 12".
void write_outside_text(ViewPage &page, const Chart &chart, const std::vector<QStringList> &rows,
                        const OutsidePoint &point)
{
    view_text(page, chart.series[static_cast<std::size_t>(point.series)].label);
    view_raw(page, ", iteration ");
    // Iterations count from 0 in the code and from 1 on the page.
    view_number(page, point.iteration + 1);
    view_raw(page, ": ");
    view_text(page, value_text(chart, rows, point.series, point.iteration));
    view_raw(page, ", outside the expected range ");
    view_text(page, value_text(chart, rows, point.range.low_series, point.iteration));
    view_raw(page, " to ");
    view_text(page, value_text(chart, rows, point.range.high_series, point.iteration));
}

/// Writes the figure of chart (number chart_number of its page): the
/// plot, its legend and the list of obtained values outside their range.
void write_chart(ViewPage &page, const Chart &chart, const std::vector<QStringList> &rows,
                 int chart_number)
{
    const int iterations = static_cast<int>(rows.size());
    ChartValues values(chart.series.size(), std::vector<std::optional<long double>>(
                                                static_cast<std::size_t>(iterations)));
    ReadingSeries readings[reading_count];
    // Reversed infinities, so that the first number read replaces both.
    long double low = INFINITY, high = -INFINITY;
    for (std::size_t k = 0; k < chart.series.size(); ++k) {
        const Series &s = chart.series[k];
        for (int i = 0; i < iterations; ++i) {
            const QStringList &row = rows[static_cast<std::size_t>(i)];
            // A short row, or the empty list a blank line gives, leaves gaps in the grid instead
            // of being read past its end.
            if (s.column < row.size()) {
                if (auto v = page_number_of(row[s.column])) {
                    values[k][static_cast<std::size_t>(i)] = v;
                    // Bounds and obtained values alike widen the scale, so the bands fit the plot
                    // as well as the lines.
                    low = std::min(low, *v);
                    high = std::max(high, *v);
                }
            }
        }
        ReadingSeries &reading = readings[s.reading];
        // Should two columns of a chart share role and reading, the later one takes the slot; both
        // are still drawn.
        if (s.role)
            reading.of[*s.role] = static_cast<int>(k);
    }
    // Every obtained value checked against the range of its iteration.
    std::vector<OutsidePoint> outside;
    // Turns true at the first iteration with both a full range and an obtained value. It tells
    // "nothing outside" from "nothing compared" when the closing sentence is chosen.
    bool checked = false;
    for (const ReadingSeries &reading : readings) {
        if (reading.of[obtained_role] < 0)
            continue;
        for (int i = 0; i < iterations; ++i) {
            const std::optional<Range> range = range_at(reading, values, i);
            const std::optional<long double> &v =
                values[static_cast<std::size_t>(reading.of[obtained_role])]
                      [static_cast<std::size_t>(i)];
            if (!range || !v)
                continue;
            checked = true;
            // The bounds themselves count as inside: in the range 10 to 12, a 12 passes and 12.5
            // becomes an outside point.
            if (*v < range->low || *v > range->high)
                outside.push_back({reading.of[obtained_role], i, *range});
        }
    }
    // Holds when no number was read, as low is then still +infinity and high -infinity; 0 to 1
    // gives the axis something to span.
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    const PageAxis axis = page_axis_of(low, high);
    // Ticks are whole multiples of the step, from first to last. These bounds are in multiples of
    // axis.unit, which is why y_of divides a value by the unit before subtracting it.
    const long double axis_low = axis.first * axis.step, axis_high = axis.last * axis.step;
    const long long intervals = axis.last - axis.first;
    const double plot_w = chart_width - margin_left - margin_right;
    const double plot_h = chart_height - margin_top - margin_bottom;
    // Takes iterations from 1. Of 5, iteration 1 lands at 60, 3 at 60 + 564 * 2 / 4 = 342 and 5 at
    // 624. A single one goes to the middle, which also avoids dividing by zero.
    auto x_of = [&](int iteration) {
        return iterations <= 1 ? margin_left + plot_w / 2
                               : margin_left + plot_w * (iteration - 1) / (iterations - 1);
    };
    // SVG's y grows downwards, hence the distance from the upper bound: on an axis from 0 to 10
    // with unit 1, the value 5 gives 12 + 212 * 0.5 = 118.
    auto y_of = [&](long double v) {
        return margin_top +
               plot_h * static_cast<double>((axis_high - v / axis.unit) / (axis_high - axis_low));
    };
    // When the texts at either end of the axis would need too many digits, the ticks show their
    // distance from the first one, whose value is written once above the axis.
    const bool offsets = std::max(page_steps_digits(axis, axis.first),
                                  page_steps_digits(axis, axis.last)) > PAGE_LABEL_DIGITS_MOST;

    view_raw(page, "<figure class=\"chart\"><figcaption><h2>");
    view_text(page, chart.variable);
    // The viewBox repeats chart_width and chart_height as text, so they must change together.
    view_raw(page, "</h2></figcaption>\n<svg viewBox=\"0 0 640 260\" role=\"img\" aria-label=\"");
    view_text(page, chart.variable);
    view_raw(page, " over ");
    view_number(page, iterations);
    view_raw(page, " iterations");
    if (!outside.empty()) {
        view_raw(page, ", ");
        view_number(page, static_cast<long long>(outside.size()));
        view_raw(page, outside.size() == 1 ? " obtained value outside the expected range"
                                           : " obtained values outside the expected range");
    }
    view_raw(page, "\">\n");
    // Axes, grid and ticks.
    raw_format(page, "<path d=\"M%.1f %.1f", margin_left, margin_top);
    raw_format(page, "V%.1fH%.1f\" fill=\"none\" stroke=\"#57606a\"/>\n", margin_top + plot_h,
               chart_width - margin_right);
    if (offsets) {
        raw_format(page, "<text class=\"axis-base\" x=\"%.1f\" y=\"%.1f\">", margin_left,
                   margin_top - 2);
        const std::string base = page_steps_text(axis, axis.first, PAGE_BASE_DIGITS_MOST);
        // The plus sign marks the base as something to add to the ticks; a negative base brings
        // its own sign.
        view_raw(page, base.front() == '-' ? base : "+" + base);
        view_raw(page, "</text>\n");
    }
    for (long long i = 0; i <= intervals; ++i) {
        // Tick 0 is at the bottom: with 5 intervals, i = 0 gives 12 + 212 = 224 and i = 5 gives
        // 12.
        const double y = margin_top + plot_h * static_cast<double>(intervals - i) / intervals;
        raw_format(page, "<path d=\"M%.1f %.1f", margin_left, y);
        raw_format(page, "H%.1f\" stroke=\"#d0d7de\" stroke-width=\"%.1f\"/>",
                   chart_width - margin_right, 0.5);
        raw_format(page, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">", margin_left - 6,
                   y + 4);
        view_raw(page, page_steps_text(axis, offsets ? i : axis.first + i, PAGE_LABEL_DIGITS_MOST));
        view_raw(page, "</text>\n");
    }
    // The iterations divided by ten, rounded up: 25 give (25 + 9) / 10 = 3, so the labels are 1,
    // 4, 7 and on to 25, nine in all.
    const int x_step = std::max(1, (iterations + x_tick_most - 1) / x_tick_most);
    for (int i = 1; i <= iterations; i += x_step) {
        raw_format(page, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">", x_of(i),
                   margin_top + plot_h + 16);
        view_number(page, i);
        view_raw(page, "</text>");
    }
    raw_format(page, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">Iteration</text>\n",
               margin_left + plot_w / 2, chart_height - 4);
    // Expected ranges, under the lines: a band over each run of
    // iterations where both bounds are numbers, along the upper bounds and
    // back along the lower ones; an iteration alone gets a narrow bar.
    bool banded[reading_count] = {};
    for (int r = 0; r < reading_count; ++r) {
        std::string d;
        char part[64];
        // A gap moves i by one, a run moves it just past its end. Ranges at iterations 1, 2 and 4
        // thus give one band over two iterations and one narrow bar.
        for (int i = 0; i < iterations;) {
            if (!range_at(readings[r], values, i)) {
                ++i;
                continue;
            }
            int end = i;
            // end is the last iteration of the run, inclusive; its limit is tested first because
            // range_at reads the grid unchecked.
            while (end + 1 < iterations && range_at(readings[r], values, end + 1))
                ++end;
            const double widen = end == i ? band_half_width : 0;
            for (int j = i; j <= end; ++j) {
                const Range range = *range_at(readings[r], values, j);
                const double y = y_of(range.high);
                std::snprintf(part, sizeof part, "%c%.2f %.2f", j == i ? 'M' : 'L',
                              x_of(j + 1) - widen, y);
                d += part;
                if (widen > 0) {
                    std::snprintf(part, sizeof part, "L%.2f %.2f", x_of(j + 1) + widen, y);
                    d += part;
                }
            }
            // Runs from right to left, against the upper edge, so that the outline does not cross
            // itself.
            for (int j = end; j >= i; --j) {
                const Range range = *range_at(readings[r], values, j);
                const double y = y_of(range.low);
                if (widen > 0) {
                    std::snprintf(part, sizeof part, "L%.2f %.2f", x_of(j + 1) + widen, y);
                    d += part;
                }
                std::snprintf(part, sizeof part, "L%.2f %.2f", x_of(j + 1) - widen, y);
                d += part;
            }
            // Returns to the starting corner so that the left edge is stroked too: a fill closes
            // by itself, a stroke does not. The next run starts with its own M in the same path.
            const Range first = *range_at(readings[r], values, i);
            std::snprintf(part, sizeof part, "L%.2f %.2f", x_of(i + 1) - widen, y_of(first.high));
            d += part;
            i = end + 1;
        }
        if (d.empty())
            continue;
        banded[r] = true;
        view_raw(page, "<path class=\"band\" data-band=\"");
        view_raw(page, band_labels[r]);
        view_raw(page, "\" fill=\"");
        view_raw(page, band_fill);
        raw_format(page, "\" fill-opacity=\"%.2f\" stroke-opacity=\"%.2f\" stroke=\"",
                   band_fill_opacity, band_edge_opacity);
        view_raw(page, band_fill);
        view_raw(page, "\" stroke-width=\"1\" d=\"");
        view_raw(page, d);
        view_raw(page, "\"/>\n");
    }
    // Series: a line through the values (broken where a value is not a
    // number) and a point at each value.
    for (std::size_t k = 0; k < chart.series.size(); ++k) {
        const Series &s = chart.series[k];
        // Looks repeat once the list is used up. The legend picks them by the same formula and
        // must go on doing so to match.
        const PageSeriesLook &look = page_series_looks[k % page_series_look_count];
        std::string d;
        // False before the first value and after a gap, which makes the next value start with M.
        // Values 5, none, 7, 8 give M, M, L, and the 5 shows by its circle alone.
        bool pen_down = false;
        char part[64];
        for (int i = 0; i < iterations; ++i) {
            const std::optional<long double> &v = values[k][static_cast<std::size_t>(i)];
            if (!v) {
                pen_down = false;
                continue;
            }
            std::snprintf(part, sizeof part, "%c%.2f %.2f", pen_down ? 'L' : 'M', x_of(i + 1),
                          y_of(*v));
            d += part;
            pen_down = true;
        }
        view_raw(page, "<g class=\"series\" data-series=\"");
        view_text(page, s.label);
        view_raw(page, "\"><path fill=\"none\" stroke-width=\"1.8\" stroke=\"");
        view_raw(page, look.colour);
        view_raw(page, "\" stroke-dasharray=\"");
        view_raw(page, look.dash);
        view_raw(page, "\" d=\"");
        view_raw(page, d);
        view_raw(page, "\"/>");
        for (int i = 0; i < iterations; ++i) {
            const std::optional<long double> &v = values[k][static_cast<std::size_t>(i)];
            if (!v)
                continue;
            raw_format(page, "<circle class=\"point\" cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\" fill=\"",
                       x_of(i + 1), y_of(*v));
            view_raw(page, look.colour);
            view_raw(page, "\"><title>");
            view_text(page, s.label);
            view_raw(page, ", iteration ");
            view_number(page, i + 1);
            view_raw(page, ": ");
            view_text(page, value_text(chart, rows, static_cast<int>(k), i));
            view_raw(page, "</title></circle>");
        }
        view_raw(page, "</g>\n");
    }
    // Obtained values outside their range, over everything else.
    for (const OutsidePoint &point : outside) {
        const double x = x_of(point.iteration + 1);
        // The value is present, as a point joins the list only after its value was found.
        const double y = y_of(*values[static_cast<std::size_t>(point.series)]
                                     [static_cast<std::size_t>(point.iteration)]);
        raw_format(page, "<path class=\"outside\" data-x=\"%.2f\" data-y=\"%.2f\" d=\"", x, y);
        raw_format(page, "M%.2f %.2f", x, y - outside_radius);
        raw_format(page, "L%.2f %.2f", x + outside_radius, y);
        raw_format(page, "L%.2f %.2f", x, y + outside_radius);
        raw_format(page, "L%.2f %.2f", x - outside_radius, y);
        // The fifth corner repeats the first, so that the outline closes: top, right, bottom,
        // left, top.
        raw_format(page, "L%.2f %.2f\" fill=\"", x, y - outside_radius);
        view_raw(page, outside_fill);
        view_raw(page, "\" stroke=\"");
        view_raw(page, outside_edge);
        view_raw(page, "\" stroke-width=\"1.5\"><title>");
        write_outside_text(page, chart, rows, point);
        view_raw(page, "</title></path>\n");
    }
    view_raw(page, "</svg>\n<ul class=\"legend\">");
    for (std::size_t k = 0; k < chart.series.size(); ++k) {
        const PageSeriesLook &look = page_series_looks[k % page_series_look_count];
        view_raw(page,
                 "<li><svg viewBox=\"0 0 36 10\" aria-hidden=\"true\"><path d=\"M0 5H36\" "
                 "stroke-width=\"2\" stroke=\"");
        view_raw(page, look.colour);
        view_raw(page, "\" stroke-dasharray=\"");
        view_raw(page, look.dash);
        view_raw(page, "\"/></svg> ");
        view_text(page, chart.series[k].label);
        view_raw(page, "</li>");
    }
    for (int r = 0; r < reading_count; ++r) {
        if (!banded[r])
            continue;
        view_raw(page,
                 "<li><svg viewBox=\"0 0 36 10\" aria-hidden=\"true\"><path d=\"M0 1H36V9H0Z\" "
                 "fill=\"");
        view_raw(page, band_fill);
        raw_format(page, "\" fill-opacity=\"%.2f\" stroke-opacity=\"%.2f\" stroke=\"",
                   band_fill_opacity, band_edge_opacity);
        view_raw(page, band_fill);
        view_raw(page, "\"/></svg> ");
        view_raw(page, band_labels[r]);
        view_raw(page, "</li>");
    }
    if (!outside.empty()) {
        view_raw(page,
                 "<li><svg viewBox=\"0 0 36 10\" aria-hidden=\"true\"><path "
                 "d=\"M18 0L23 5L18 10L13 5Z\" fill=\"");
        view_raw(page, outside_fill);
        view_raw(page, "\" stroke=\"");
        view_raw(page, outside_edge);
        view_raw(page, "\"/></svg> outside the expected range</li>");
    }
    view_raw(page, "</ul>\n");
    // The values outside, as text for every reader.
    if (!outside.empty()) {
        // The chart's number keeps the id unique among the page's charts; the list below names it
        // in aria-labelledby.
        view_raw(page, "<p id=\"outside-");
        view_number(page, chart_number);
        view_raw(
            page,
            "\">Outside the expected range:</p>\n<ul class=\"outside\" aria-labelledby=\"outside-");
        view_number(page, chart_number);
        view_raw(page, "\">");
        for (const OutsidePoint &point : outside) {
            view_raw(page, "<li>");
            write_outside_text(page, chart, rows, point);
            view_raw(page, "</li>");
        }
        view_raw(page, "</ul>\n");
    } else if (checked) {
        view_raw(page,
                 "<p class=\"inside\">Every obtained value is inside the expected range.</p>\n");
    }
    view_raw(page, "</figure>\n");
}

// Shows the cells as read, numbers or not. Rows keep their own length, so one from a blank line
// has just its iteration number.
void write_raw_table(ViewPage &page, const QStringList &header,
                     const std::vector<QStringList> &rows)
{
    view_raw(page,
             "<h2>Values</h2>\n<table class=\"raw\"><thead><tr><th scope=\"col\">Iteration</th>");
    for (const QString &name : header) {
        view_raw(page, "<th scope=\"col\">");
        view_text(page, name);
        view_raw(page, "</th>");
    }
    view_raw(page, "</tr></thead>\n<tbody>\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        view_raw(page, "<tr><td>");
        view_number(page, static_cast<long long>(i + 1));
        view_raw(page, "</td>");
        for (const QString &value : rows[i]) {
            view_raw(page, "<td>");
            view_text(page, value);
            view_raw(page, "</td>");
        }
        view_raw(page, "</tr>\n");
    }
    view_raw(page, "</tbody></table>\n");
}

/// The report page of a graphic results file: base_N.grx belongs to
/// base.xrd, whose page is base.html.
QString report_page_of(const QString &grx_name)
{
    // The greedy group takes everything before the last number: "a_b_12.grx" gives "a_b.html". A
    // name without a number loses just its last suffix, so "a.b.grx" gives "a.b.html".
    static const QRegularExpression numbered(QStringLiteral("^(.*)_\\d+\\.grx$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = numbered.match(grx_name);
    return (match.hasMatch() ? match.captured(1) : QFileInfo(grx_name).completeBaseName()) +
           QLatin1String(".html");
}

} // namespace

QString view_grx_heading(const QString &file_name, const QString &series)
{
    // Both texts go to one arg call, which fills the marks in a single pass, so a "%2" inside
    // series stays as it is.
    return series.isEmpty() ? file_name : QStringLiteral("%1 \u2014 %2").arg(series, file_name);
}

// The input is read to its end before the page is opened, so a file that cannot be read leaves
// page_path untouched. error must not be null, as failures are written through it.
bool view_grx_write(const ViewSource &input, const std::string &page_path, ViewCommit commit,
                    QString *error, const QString &series)
{
    const QString shown = view_shown_name(input.name);
    QFile file;
    QString why;
    if (!view_open_input(input, &file, &why)) {
        *error = QStringLiteral("%1: %2").arg(shown, why);
        return false;
    }
    QStringList header;
    std::vector<QStringList> rows;
    bool first = true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // Strips both characters, so that a file with Windows line ends does not leave a "\r" in
        // its last column.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // Splitting an empty text gives one empty field, which is why a blank line gets an empty
        // list instead. It still takes a row, so later iterations keep their numbers.
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (first)
            header = line.isEmpty() ? QStringList() : fields;
        else
            rows.push_back(line.isEmpty() ? QStringList() : fields);
        first = false;
    }
    // readLine cannot report a failure itself, so the file is asked once the loop is over.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(shown, file.errorString());
        return false;
    }
    ViewPage page;
    page.source = input.name;
    if (!view_page_open(page, page_path, error))
        return false;
    const QString name = QFileInfo(shown).fileName();
    const QString heading = view_grx_heading(name, series);
    view_page_start(page, heading, "grx");
    view_raw(page, "<header class=\"bar\"><h1>");
    view_text(page, heading);
    view_raw(page, "</h1><a href=\"");
    view_url(page, report_page_of(name));
    view_raw(page, "\">Back to the report</a></header>\n<main>\n");
    const std::vector<Chart> charts = charts_of(header);
    // A file without columns still gets its page, with this note and the table.
    if (charts.empty())
        view_raw(page, "<p class=\"none\">This file holds no values.</p>\n");
    for (std::size_t c = 0; c < charts.size(); ++c) {
        const Chart &chart = charts[c];
        write_chart(page, chart, rows, static_cast<int>(c + 1));
        view_flush_block(page);
    }
    write_raw_table(page, header, rows);
    view_raw(page, "</main>\n");
    view_page_end(page, false);
    return view_page_commit(page, commit, error);
}
