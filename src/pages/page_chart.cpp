/*
 * Reads value texts as numbers and lays out an axis whose ticks are whole multiples of a round
 * step. The axis holds that step twice: scaled to the unit, for finding the first and last tick,
 * and as a digit with a power of ten, from which labels are computed so that rounding in the
 * scaled step never reaches their text.
 */
#include "pages/page_chart.h"

#include <QByteArray>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <locale.h>

namespace {

/// Below this width, in units, a range is drawn as a constant: its values
/// agree to about all the digits a long double holds.
constexpr long double flat_width = 128 * LDBL_EPSILON;

/// 10^power, exact for every power a tick step or a label needs.
long double power_of_ten(int power) { return powl(10.0L, static_cast<long double>(power)); }

/// count steps of the axis (count * step_digit * 10^step_power) as a
/// value.
long double steps_value(const PageAxis &axis, long double count)
{
    // Dividing by 10^3 rounds once; multiplying by 10^-3, which is itself inexact in binary, would
    // round twice.
    const long double digits = count * axis.step_digit;
    return axis.step_power >= 0 ? digits * power_of_ten(axis.step_power)
                                : digits / power_of_ten(-axis.step_power);
}

/// The decimal digits of the integer n.
int digit_count(long double n)
{
    int count = 1;
    for (n = fabsl(n); n >= 10; n /= 10)
        ++count;
    return count;
}

} // namespace

const PageSeriesLook page_series_looks[] = {
    {"none", "#0969da"}, {"7 3", "#cf222e"},     {"2 3", "#1a7f37"}, {"9 3 2 3", "#8250df"},
    {"12 4", "#9a6700"}, {"4 2 1 2", "#bf3989"}, {"1 2", "#57606a"}, {"10 2 2 2 2 2", "#1b7c83"},
};
const std::size_t page_series_look_count = std::size(page_series_looks);

std::optional<long double> page_number_of(const QString &text)
{
    // Made once and kept; with it strtold_l expects "." whatever locale the process has set.
    static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    QString decimal = text.trimmed();
    bool ok = false;
    double value = decimal.toDouble(&ok);
    if (!ok) {
        decimal.replace(QLatin1Char(','), QLatin1Char('.'));
        value = decimal.toDouble(&ok);
    }
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const QByteArray digits = decimal.toLatin1();
    return strtold_l(digits.constData(), nullptr, c_numbers);
}

PageAxis page_axis_of(long double low, long double high)
{
    const long double magnitude = std::max(fabsl(low), fabsl(high));
    const int unit_power = magnitude > 0 ? static_cast<int>(floorl(log10l(magnitude))) : 0;
    PageAxis axis{};
    axis.unit = power_of_ten(unit_power);
    long double from = low / axis.unit, to = high / axis.unit;
    // Widening a constant also keeps raw above zero, which log10l needs.
    if (to - from < flat_width) {
        const long double middle = from / 2 + to / 2;
        from = middle - 1;
        to = middle + 1;
    }
    // For 0 to 1234 the unit is 1000 and raw is 0.2468; factor 5 at power -1 is the first to reach
    // it, so ticks 0 to 3 stand for 0, 500, 1000 and 1500.
    const long double raw = (to - from) / PAGE_Y_TICK_COUNT;
    int power = static_cast<int>(floorl(log10l(raw)));
    int digit = 1;
    for (int factor : {1, 2, 5, 10}) {
        digit = factor;
        if (factor * power_of_ten(power) >= raw)
            break;
    }
    // Ten steps of one power are one of the next, which keeps step_digit to 1, 2 or 5.
    if (digit == 10) {
        digit = 1;
        ++power;
    }
    axis.step = digit * power_of_ten(power);
    axis.first = static_cast<long long>(floorl(from / axis.step));
    axis.last = static_cast<long long>(ceill(to / axis.step));
    axis.step_digit = digit;
    axis.step_power = power + unit_power;
    return axis;
}

int page_steps_digits(const PageAxis &axis, long long count)
{
    return digit_count(static_cast<long double>(count) * axis.step_digit);
}

std::string page_steps_text(const PageAxis &axis, long long count, int plain_most)
{
    const int digits = page_steps_digits(axis, count);
    // The %Lg format turns to an exponent when the precision is below the digits before the point:
    // 500 has one digit and takes three in full, so precision 3 gives 500 and precision 1 gives
    // 5e+02.
    const int plain = digits + std::max(axis.step_power, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%.*Lg", plain <= plain_most ? plain : digits,
                  steps_value(axis, static_cast<long double>(count)));
    return text;
}
