// The date window of a chart panel: which trading days it shows, their labels, the month labels and
// the days that carry vertical grid lines, and the two window values of the series read.
//
// The chart side walks trading days with nextTradingDay (d + 1, or d + 3 past a weekend); a window
// starts on a trading day (a weekend start is moved forward first) and ends on one.
#pragma once

#include <string>
#include <vector>

#include "platform/day_number.h"

namespace tessaro::charting {

struct DayLabel {
    std::string dd;   // day of month, "dd"
    std::string ddd;  // weekday, "ddd"
    DayNumber day = 0;
};

struct MonthLabel {
    std::string text;  // "mmm"
    int index = 0;     // day index of the month's first day in the window
};

// The index of the entry after the last month label.
inline constexpr int kMonthListEnd = 10000;

struct DateAxis {
    DayNumber startDay = 0;
    DayNumber endDay = 0;
    int dayCount = 0;                     // trading days from startDay to endDay inclusive (N)
    std::vector<DayLabel> dayLabels;      // dayCount entries
    std::vector<MonthLabel> monthLabels;  // monthCount entries, then {"", kMonthListEnd}
    int monthCount = 0;
    std::vector<int> gridDays;  // day indexes with a vertical grid line
    int yearsBack = 0;          // currentYear - year of startDay
    int dayOffset = 0;          // 11 x Monday-to-Friday days of startDay's year up to it
};

// Builds the axis for startDay..endDay (startDay a trading day). Windows shorter than 87 calendar
// days (days div 29 < 3) get a grid line on every Monday but the first day; longer ones on the first
// day of every month after the first.
[[nodiscard]] DateAxis buildDateAxis(DayNumber startDay, DayNumber endDay, int currentYear);

// A start day on a weekend moves forward to Monday (Saturday + 2, Sunday + 1).
[[nodiscard]] DayNumber moveStartOffWeekend(DayNumber day);

// The window of the last n calendar days up to `end`: end - n, moved off the weekend.
[[nodiscard]] DayNumber startForLastDays(DayNumber end, int n);

}  // namespace tessaro::charting
