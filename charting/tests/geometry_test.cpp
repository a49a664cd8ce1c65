// The panel's geometry and date axis against the rules written out with fixed font measures.
#include <gtest/gtest.h>

#include "charting/date_axis.h"
#include "charting/panel_geometry.h"

namespace tessaro::charting {
namespace {

FontMeasures fonts() {
    FontMeasures m;
    m.titleFontSize = 9;
    m.axisFontSize = 8;
    m.dataFontSize = 8;
    m.dateFontSize = 8;
    m.axisFontHeight = 11;
    m.axisLabelWidth = 48;
    m.titleWknWidth = 45;
    m.dataPercentWidth = 54;
    m.dateLabelWidth = 21;
    m.dateDigitsWidth = 14;
    return m;
}

TEST(PanelGeometry, FromTheFonts) {
    const PanelGeometry g = panelGeometry(fonts());
    struct {
        const char* name;
        int actual, expected;
    } rows[] = {
        {"TitleHeight 9 x 1.8", g.titleHeight, 16},
        {"AxisGap 11 x 0.8", g.axisGap, 8},
        {"AxisWidth", g.axisWidth, 56},
        {"GridMinStep", g.gridMinStep, 32},
        {"FrameChrome", g.frameChrome, 40},
        {"PlotTopOffset", g.plotTopOffset, 24},
        {"LabelShift 11 x 0.6 + 1", g.labelShift, 7},
        {"TitleTextX", g.titleTextX, 61},
        {"TitleNameX", g.titleNameX, 111},
        {"DataWidth", g.dataWidth, 59},
        {"DataLineHeight 8 + 4", g.dataLineHeight, 12},
        {"DataTopOffset", g.dataTopOffset, 18},
        {"DateBarHeight 12 x 3.3", g.dateBarHeight, 39},
        {"DateRowHeight", g.dateRowHeight, 12},
        {"HalfDigits", g.halfDigits, 7},
        {"minimum height, 4 frames: 54.5 x 4 + 47", minimumPanelHeight(g, 4), 265},
        {"minimum height, 1 frame: 54.5 + 47", minimumPanelHeight(g, 1), 101},
    };
    for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
}

TEST(PanelGeometry, HorizontalLayout) {
    const PanelGeometry g = panelGeometry(fonts());
    // (800 - 56 - 59 - 8) div 10 x 9 - 14 = 589 pixels carry 130 days.
    const HorizontalLayout h = horizontalLayout(g, 800, 130);
    EXPECT_DOUBLE_EQ(h.dayWidth, 589.0 / 130);
    EXPECT_DOUBLE_EQ(h.firstDayX, 56 + 589.0 / 260 + 7 + 1);
    EXPECT_DOUBLE_EQ(h.cursorHalfGap, 589.0 / 390);
    EXPECT_EQ(h.bodyWidth, 3);
    EXPECT_EQ(h.bodyLeft, 1);
    EXPECT_EQ(h.bodyRight, 2);
    EXPECT_EQ(h.dataLeft, 737);
    EXPECT_EQ(h.dayX(0), 66);
    EXPECT_EQ(h.dayX(129), static_cast<int>(h.firstDayX + 129 * 589.0 / 130));
    // The last day's centre lies left of the data window.
    EXPECT_LT(h.dayX(129), h.dataLeft);

    // Wide days: a body of 15 splits 7 left, 8 right.
    const HorizontalLayout wide = horizontalLayout(g, 800, 29);
    EXPECT_EQ(wide.bodyWidth, static_cast<int>(589.0 / 29 * 0.75));
    EXPECT_EQ(wide.bodyLeft, 7);
    EXPECT_EQ(wide.bodyRight, 8);
}

TEST(PanelGeometry, VerticalLayoutAndFrameBands) {
    const PanelGeometry g = panelGeometry(fonts());
    const VerticalLayout v = verticalLayout(g, 600, 4);
    EXPECT_EQ(v.frameHeight, 138);  // (600 - 39 - 8) div 4
    EXPECT_EQ(v.plotHeight, 98);
    EXPECT_EQ(v.tickCount, 3);  // 98 div 32
    EXPECT_DOUBLE_EQ(v.tickStep, 98.0 / 3);
    EXPECT_EQ(v.dateBarTop, 556);

    const FrameBand b = frameBand(g, v, 2);
    EXPECT_EQ(b.top, 280);
    EXPECT_EQ(b.titleBottom, 296);
    EXPECT_EQ(b.bodyTop, 297);
    EXPECT_EQ(b.frameBottom, 410);
    EXPECT_EQ(b.plotTop, 304);
    EXPECT_EQ(b.plotBottom, 402);
    EXPECT_EQ(b.plotBottom, b.frameBottom - g.axisGap);

    // Ten flat frames: a plot lower than one grid step has one tick interval over its whole height.
    const VerticalLayout flat = verticalLayout(g, 600, 10);
    EXPECT_EQ(flat.plotHeight, 15);
    EXPECT_EQ(flat.tickCount, 1);
    EXPECT_DOUBLE_EQ(flat.tickStep, 15);
}

TEST(PanelGeometry, DateBarByDayWidth) {
    struct {
        double dayWidth;
        bool dayTicks, everyDay, fifthLabels, fifthTicks, months;
    } rows[] = {
        {25, true, true, false, false, true},      // "000" is 21 pixels: every day labelled
        {10, true, false, true, false, true},      // 21 div 5 = 4 < 10: every fifth day
        {3.5, true, false, false, true, true},     // 4 >= 3.5: ticks every fifth day
        {3, false, false, false, true, true},      // no day ticks at 3 pixels or less
        {1.2, false, false, false, true, true},    // 25.2 > 26.4 is false: still weekly ticks
        {1.1, false, false, false, false, false},  // 25.2 > 24.2: a very long window shows neither
    };
    for (const auto& r : rows) {
        const DateBarPlan p = dateBarPlan(21, r.dayWidth);
        EXPECT_EQ(p.dayTicks, r.dayTicks) << r.dayWidth;
        EXPECT_EQ(p.everyDayLabels, r.everyDay) << r.dayWidth;
        EXPECT_EQ(p.fifthDayLabels, r.fifthLabels) << r.dayWidth;
        EXPECT_EQ(p.fifthDayTicks, r.fifthTicks) << r.dayWidth;
        EXPECT_EQ(p.monthLabels, r.months) << r.dayWidth;
    }
    // The first month's label needs DayLabelWidth x 1.2 = 25.2 pixels of its own days.
    EXPECT_FALSE(firstMonthLabelFits(21, 5, 5));
    EXPECT_TRUE(firstMonthLabelFits(21, 5, 6));
}

TEST(PanelGeometry, CursorGridAndRangeSelection) {
    HorizontalLayout h;
    h.dayWidth = 10;
    h.firstDayX = 100;
    h.cursorHalfGap = 10.0 / 3;
    // Clicks: L = 100 - 5 = 95.
    EXPECT_EQ(h.dayIndexAt(95), 0);
    EXPECT_EQ(h.dayIndexAt(104), 0);
    EXPECT_EQ(h.dayIndexAt(105), 1);
    const CursorColumns c = cursorColumns(h, 3);
    EXPECT_EQ(c.left, 126);  // 130 - 3.33
    EXPECT_EQ(c.right, 133);
    EXPECT_EQ(gridLineX(h, 4), 135);

    HorizontalLayout narrow = h;
    narrow.dayWidth = 2;
    EXPECT_FALSE(gridVisible(narrow, {3, 8}));  // 10 pixels apart
    narrow.dayWidth = 2.2;
    EXPECT_TRUE(gridVisible(narrow, {3, 8}));  // 11
    EXPECT_TRUE(gridVisible(narrow, {4}));
    EXPECT_FALSE(gridVisible(narrow, {}));

    struct {
        int a, b, dayCount;
        bool valid;
        int first, last;
    } rows[] = {
        {125, 162, 20, true, 3, 6},                                // the days wholly inside
        {162, 125, 20, true, 3, 6},                                // dragged to the left
        {125, 139, 20, false, 3, 3},                               // one day: nothing
        {85, 150, 5, false, 0, 4},                                 // all days: nothing
        {85, 135, 5, true, 0, 3},    {120, 120, 20, false, 0, 0},  // released where it started
    };
    for (const auto& r : rows) {
        const DayRange d = selectedRange(h, r.dayCount, r.a, r.b);
        EXPECT_EQ(d.valid, r.valid) << r.a << ".." << r.b;
        if (r.a != r.b) {
            EXPECT_EQ(d.first, r.first) << r.a << ".." << r.b;
            EXPECT_EQ(d.last, r.last) << r.a << ".." << r.b;
        }
    }
}

TEST(DateAxis, ShortWindowHasMondayGridAndTwoMonths) {
    // Wednesday 28 January to Tuesday 3 February 2026: the weekend is skipped.
    const DateAxis a = buildDateAxis(dayFromDate(2026, 1, 28), dayFromDate(2026, 2, 3), 2026);
    ASSERT_EQ(a.dayCount, 5);
    const char* dd[] = {"28", "29", "30", "02", "03"};
    const char* ddd[] = {"Mi", "Do", "Fr", "Mo", "Di"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.dayLabels[static_cast<std::size_t>(i)].dd, dd[i]);
        EXPECT_EQ(a.dayLabels[static_cast<std::size_t>(i)].ddd, ddd[i]);
    }
    EXPECT_EQ(a.dayLabels[3].day, dayFromDate(2026, 2, 2));
    ASSERT_EQ(a.monthCount, 2);
    EXPECT_EQ(a.monthLabels[0].text, "Jan");
    EXPECT_EQ(a.monthLabels[0].index, 0);
    EXPECT_EQ(a.monthLabels[1].text, "Feb");
    EXPECT_EQ(a.monthLabels[1].index, 3);
    EXPECT_EQ(a.monthLabels[2].index, kMonthListEnd);
    EXPECT_EQ(a.gridDays, std::vector<int>{3});
    EXPECT_EQ(a.yearsBack, 0);
    EXPECT_EQ(a.dayOffset, 11 * 20);  // 20 weekdays from 1 January (a Thursday) to 28 January
}

TEST(DateAxis, LongWindowHasMonthlyGrid) {
    // 2 January to 31 December 2025 seen in 2026.
    const DateAxis a = buildDateAxis(dayFromDate(2025, 1, 2), dayFromDate(2025, 12, 31), 2026);
    EXPECT_EQ(a.dayCount, 260);
    EXPECT_EQ(a.yearsBack, 1);
    EXPECT_EQ(a.dayOffset, 22);         // Wednesday 1 and Thursday 2 January
    ASSERT_EQ(a.gridDays.size(), 11u);  // the first day of February to December
    EXPECT_EQ(a.gridDays[0], 22);       // Monday 3 February (1 February was a Saturday)
    EXPECT_EQ(a.monthLabels[2].text, "Mär");
    // Exactly 86 calendar days (div 29 = 2) still has the weekly grid; 87 the monthly one.
    const DayNumber start = dayFromDate(2025, 1, 2);
    EXPECT_EQ(buildDateAxis(start, start + 86, 2026).gridDays.front(), 2);  // Monday 6 January
    EXPECT_EQ(buildDateAxis(start, start + 87, 2026).gridDays.front(), 22);
}

TEST(DateAxis, WeekendStartsMoveForward) {
    const DayNumber saturday = dayFromDate(2026, 1, 10), sunday = saturday + 1, monday = saturday + 2;
    EXPECT_EQ(moveStartOffWeekend(saturday), monday);
    EXPECT_EQ(moveStartOffWeekend(sunday), monday);
    EXPECT_EQ(moveStartOffWeekend(monday), monday);
    EXPECT_EQ(startForLastDays(dayFromDate(2026, 1, 17), 7), monday);  // 17 - 7 = Saturday 10
}

}  // namespace
}  // namespace tessaro::charting
