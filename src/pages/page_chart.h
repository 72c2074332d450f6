#ifndef TALLYREP_PAGES_PAGE_CHART_H
#define TALLYREP_PAGES_PAGE_CHART_H

/*
 * page_chart: what the charts of every page share, so that a chart of
 * graphic results and a chart of two runs' values scale, label and draw
 * their series alike: the reading of a value text as a number, the value
 * axis with its ticks and their labels, and the looks of the series.
 */

#include <QString>
#include <optional>
#include <string>

/// A value axis.  Values are measured in a unit, the power of ten of their
/// magnitude, so that no difference of two of them overflows and a range
/// of close values far from zero keeps its digits; the ticks are k * step
/// for the integers k from first to last, each found from its index.
struct PageAxis {
    long double unit; ///< what values are measured in
    long double step; ///< between two ticks, in units
    long long first;  ///< index of the lowest tick
    long long last;   ///< index of the highest tick
    int step_digit;   ///< step * unit is step_digit * 10^step_power
    int step_power;   ///< (step_digit: 1, 2 or 5)
};

/// Tick labels with more significant digits than this are shown as
/// offsets from the lowest tick, written once above the axis; a label is
/// written out in full up to this many digits.
constexpr int PAGE_LABEL_DIGITS_MOST = 7;

/// The lowest tick above an axis of offsets is written out in full up to
/// this many digits (every 64-bit integer).
constexpr int PAGE_BASE_DIGITS_MOST = 20;

/// About this many steps between the lowest and the highest tick.
constexpr int PAGE_Y_TICK_COUNT = 5;

/// A value text as a number ("," taken for a decimal point when "." is
/// not), or nothing when it is no finite number.  Read as a long double
/// once the double reading has accepted it, so that 64-bit integers keep
/// every digit where the platform's long double has them.
std::optional<long double> page_number_of(const QString &text);

/// The axis of values from low to high (both finite, low <= high): about
/// PAGE_Y_TICK_COUNT steps of 1, 2 or 5 times a power of ten, a constant
/// drawn one unit either side of its value.
PageAxis page_axis_of(long double low, long double high);

/// The decimal digits of count steps of axis.
int page_steps_digits(const PageAxis &axis, long long count);

/// count steps of axis as a label: every digit it has, written out in
/// full when that takes no more than plain_most digits, else with an
/// exponent.
std::string page_steps_text(const PageAxis &axis, long long count, int plain_most);

/// The look of a series' line: a dash pattern and a colour, so that no two
/// series of a chart look alike even in grey.
struct PageSeriesLook {
    const char *dash;
    const char *colour;
};

/// The looks of the series of one chart, in the order they are met.
extern const PageSeriesLook page_series_looks[];
extern const std::size_t page_series_look_count;

#endif
