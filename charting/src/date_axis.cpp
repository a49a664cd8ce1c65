/*
 * Builds the labelled date axis of a chart window, with one slot per trading day from start to
 * end, plus month labels and grid positions.
 */
#include "charting/date_axis.h"

namespace tessaro::charting {

DayNumber moveStartOffWeekend(DayNumber day) { return tradingDayOnOrAfter(day); }

// Goes n days back from end and moves that start forward to a trading day.
DayNumber startForLastDays(DayNumber end, int n) { return moveStartOffWeekend(end - n); }

DateAxis buildDateAxis(DayNumber startDay, DayNumber endDay, int currentYear) {
    DateAxis a;
    a.startDay = startDay;
    a.endDay = endDay;
    const int days = endDay - startDay;
    const int months = days / 29;
    // Estimates the slots as days less two per whole week plus one: 30 days gives 23.
    if (days >= 0) a.dayLabels.reserve(static_cast<std::size_t>(days - (days / 7) * 2 + 1));

    int previousMonth = 0;
    for (DayNumber d = startDay; d <= endDay; d = nextTradingDay(d)) {
        const int i = static_cast<int>(a.dayLabels.size());
        a.dayLabels.push_back({formatDay(d, "dd"), formatDay(d, "ddd"), d});
        const int month = dateFromDay(d).month;
        if (i == 0 || month != previousMonth) a.monthLabels.push_back({formatDay(d, "mmm"), i});
        previousMonth = month;
        // Under three months (days / 29 below 3) the grid marks each day with weekday code 2 after
        // the first; longer windows mark month starts instead.
        if (months < 3 && i > 0 && weekdayCode(d) == 2) a.gridDays.push_back(i);
    }
    if (months >= 3)
        for (std::size_t m = 1; m < a.monthLabels.size(); ++m) a.gridDays.push_back(a.monthLabels[m].index);

    a.dayCount = static_cast<int>(a.dayLabels.size());
    a.monthCount = static_cast<int>(a.monthLabels.size());
    // A closing entry marks the end of the month list and is not counted in monthCount.
    a.monthLabels.push_back({"", kMonthListEnd});
    a.yearsBack = currentYear - dateFromDay(startDay).year;
    a.dayOffset = slotOffset(startDay);
    return a;
}

}  // namespace tessaro::charting
