/*
 * Builds the text lines of the data window for one day k, for a price row or for an indicator row.
 * Each line carries its text, y offset, colour, boldness and font size; y advances by the line
 * height per line, and a line left out still advances it so later lines keep their places. An
 * empty list means there is nothing to show for that day.
 */
#include "charting/data_window.h"

#include <cmath>
#include <cstdlib>

#include "charting/number_format.h"

namespace tessaro::charting {

namespace {

// The Greek capital delta that the original symbol typeface showed for the letter D.
constexpr const char* kDelta = "\xCE\x94";

}  // namespace

// A nonzero errorNumber or a volume code below 1 gives only a two-line notice: code 0 for missing
// data, -1 for no trading, and any other code no lines at all.
std::vector<DataWindowLine> priceDataWindow(const std::vector<protocol::DayQuote>& days, int errorNumber,
                                            int k, int lineHeight) {
    std::vector<DataWindowLine> lines;
    if (k < 0) return lines;
    const bool have = static_cast<std::size_t>(k) < days.size();
    if (!have && errorNumber == 0) return lines;  // no such day
    // Without the day the code is 0, so an error still shows the missing-data notice.
    const std::int32_t code = have ? days[static_cast<std::size_t>(k)].VolumeCode : 0;
    int y = 0;
    auto add = [&](std::string text, TextColour colour = TextColour::Font, bool bold = false) {
        lines.push_back({std::move(text), y, colour, bold, 0});
        y += lineHeight;
    };
    if (errorNumber != 0 || code < 1) {
        if (code == 0) {
            add(" Fehlende");
            add("  Daten");
        } else if (code == -1) {
            add("  Kein");
            add(" Handel");
        }
        return lines;
    }
    const protocol::DayQuote& q = days[static_cast<std::size_t>(k)];
    // Any zero price gives an error notice instead of numbers.
    if (q.High == 0 || q.Open == 0 || q.Close == 0 || q.Low == 0) {
        add(" Fehler");
        add(" in Daten");
        return lines;
    }
    add(formatHundredths(q.High));
    add(formatHundredths(q.Open));
    add(formatHundredths(q.Close), TextColour::Font, true);
    add(formatHundredths(q.Low));
    const std::uint32_t previous = k > 0 ? days[static_cast<std::size_t>(k - 1)].Close : 0;
    if (previous != 0) {
        // Change against the previous close: 11000 after 10000 gives p = 10.
        const double p = (static_cast<double>(q.Close) / previous - 1) * 100;
        if (p >= 0)
            add("+ " + formatFixed(p, 5, 2) + " %", TextColour::Black);
        else
            add("-  " + formatFixed(-p, 5, 2) + " %", TextColour::Red);
    } else {
        y += lineHeight;  // the change line stays empty
    }
    // Spread of the day: high 10500 and low 10000 give 5.
    add("S = " + formatFixed((static_cast<double>(q.High) / q.Low - 1) * 100, 5, 2), TextColour::Gray);
    // The volume code is shown one lower, so code 1 shows V 0.
    add("V " + std::to_string(static_cast<std::int64_t>(code) - 1), TextColour::Black);
    return lines;
}

namespace {

// Decimals of a percentage: none from 100 on (and for 0), one from 10 on, else two.
int percentDigits(double a) { return (a >= 100 || a == 0) ? 0 : a >= 10 ? 1 : 2; }

}  // namespace

// values starts with two header entries, so day k is at k + 2 and day k - 1 at k + 1.
std::vector<DataWindowLine> indicatorDataWindow(const std::vector<std::int32_t>& values,
                                                const std::vector<std::int32_t>* values2, bool hasSecondLine,
                                                int k, int lineHeight) {
    std::vector<DataWindowLine> lines;
    const auto at = [](const std::vector<std::int32_t>& a, int i) -> const std::int32_t* {
        return i >= 0 && static_cast<std::size_t>(i) < a.size() ? &a[static_cast<std::size_t>(i)] : nullptr;
    };
    const std::int32_t* pv = at(values, k + 2);
    if (k < 0 || !pv) return lines;
    const std::int32_t v = *pv;
    int y = 0;
    auto add = [&](std::string text, TextColour colour, bool bold = false, int size = 0) {
        lines.push_back({std::move(text), y, colour, bold, size});
    };

    // Positive values print directly; zero and negative ones print as "- " with the absolute
    // value.
    add(v > 0 ? formatHundredths(v) : "- " + formatHundredths(-static_cast<double>(v)), TextColour::Font,
        true);
    y += lineHeight;
    if (k > 0) {
        const std::int32_t previous = values[static_cast<std::size_t>(k + 1)];
        // Change in hundredths: 1250 after 1000 gives d = 2.5 and p = 25, which shows with one
        // decimal.
        const double d = (static_cast<double>(v) - previous) * 0.01;
        const TextColour colour = d >= 0 ? TextColour::Black : TextColour::Red;
        const int digits = d == 0 ? 0 : 2;
        add(d >= 0 ? "+ " + formatFixed(d, 5, digits) : "-  " + formatFixed(-d, 5, digits), colour);
        y += lineHeight;
        // The percentage needs a positive previous value; its line keeps its place either way.
        if (previous > 0) {
            const double p = (static_cast<double>(v) / previous - 1) * 100;
            const double a = std::fabs(p);
            add((p >= 0 ? "+ " : "-  ") + formatFixed(a, 5, percentDigits(a)) + " %", colour);
        }
        y += lineHeight;
    } else {
        // Day 0 has no previous value, so both change lines stay empty.
        y += 2 * lineHeight;
    }

    // The line block, in blue from here on.
    y += static_cast<int>(lineHeight * 0.3);  // 1.3 line heights below the third line
    add(hasSecondLine ? "Signal" : "Min / Max", TextColour::Blue, false, 8);
    const std::int32_t* ps = values2 ? at(*values2, k + 2) : nullptr;
    if (!ps) return lines;
    y += static_cast<int>(lineHeight * 0.8);
    const std::int32_t s = *ps;
    add(formatHundredths(s), TextColour::Blue, false, 8);
    y += lineHeight;
    // The difference to the signal line is taken in 64 bits, since two int32 values can differ
    // beyond the int32 range.
    const std::int64_t m = static_cast<std::int64_t>(v) - s;
    const std::int64_t am = std::llabs(m);
    // Larger gaps get fewer decimals: |m| 12345 gives 0, 1500 gives 1, 500 gives 2.
    const int mDigits = am > 9999 ? 0 : am > 999 ? 1 : 2;
    add(std::string(kDelta) + (m >= 0 ? " +" : " ") + formatFixed(m * 0.01, 5, mDigits), TextColour::Blue,
        false, 8);
    y += lineHeight;
    // The ratio needs both values nonzero; its sign follows m.
    if (s != 0 && v != 0) {
        const double q = (static_cast<double>(v) / s - 1) * 100;
        const double aq = std::fabs(q);
        const int qDigits = aq > 99 ? 0 : aq > 9 ? 1 : 2;
        add(std::string(kDelta) + (m >= 0 ? " +" : " -") + formatFixed(aq, 5, qDigits) + " %",
            TextColour::Blue, false, 8);
    }
    return lines;
}

}  // namespace tessaro::charting
