/*
 * Turns font measures into fixed pixel sizes (PanelGeometry). From these it splits a panel's width
 * among days (HorizontalLayout) and its height among stacked frames (VerticalLayout, then
 * FrameBand per frame). The remaining functions plan date labels, grid lines, cursor columns and
 * mouse selections from those layouts. panelGeometry has to come first, and frameBand needs a
 * VerticalLayout.
 */
#include "charting/panel_geometry.h"

#include <algorithm>

namespace tessaro::charting {

PanelGeometry panelGeometry(const FontMeasures& m) {
    PanelGeometry g;
    g.titleHeight = static_cast<int>(m.titleFontSize * 1.8);
    g.axisFontHeight = m.axisFontHeight;
    g.axisGap = static_cast<int>(m.axisFontHeight * 0.8);
    g.axisWidth = m.axisLabelWidth + 8;
    g.gridMinStep = m.axisFontSize * 4;
    // The chrome is the title, an axis gap above and below the plot, and an 8-pixel margin.
    // verticalLayout subtracts it from the frame height to get the plot height.
    g.frameChrome = g.titleHeight + 2 * g.axisGap + 8;
    g.plotTopOffset = g.titleHeight + g.axisGap;
    g.labelShift = static_cast<int>(m.axisFontHeight * 0.6) + 1;
    g.titleTextX = g.axisWidth + 5;
    g.titleNameX = m.titleWknWidth + g.titleTextX + 5;
    g.dataWidth = m.dataPercentWidth + 5;
    g.dataLineHeight = m.dataFontSize + m.dataFontSize / 2;
    g.dataTopOffset = g.titleHeight + 2;
    g.dataFontSize = m.dataFontSize;
    g.dateBarHeight = static_cast<int>((m.dateFontSize + 4) * 3.3);
    g.dateRowHeight = m.dateFontSize + 4;
    g.dayLabelWidth = m.dateLabelWidth;
    g.halfDigits = m.dateDigitsWidth / 2;
    return g;
}

int minimumPanelHeight(const PanelGeometry& g, int frameCount) {
    // Each frame needs its title plus 3.5 axis-font lines, and the panel also needs the date bar
    // and a margin.
    return static_cast<int>((g.titleHeight + g.axisFontHeight * 3.5) * frameCount + g.dateBarHeight + 8);
}

int HorizontalLayout::dayIndexAt(int x) const {
    // Day 0 starts half a day left of firstDayX. For example, firstDayX 50 and dayWidth 10 give a
    // left edge of 45, so x 67 lands on day 2.
    const int left = static_cast<int>(firstDayX - dayWidth * 0.5);
    return static_cast<int>((x - left) / dayWidth);
}

HorizontalLayout horizontalLayout(const PanelGeometry& g, int width, int dayCount) {
    HorizontalLayout h;
    // After the axis, the data column and 8 pixels, nine tenths of the width carry the days, less
    // half a date width on each side. For example, width 1000, axis 60, data 80 and halfDigits 10
    // give 852 / 10 * 9 - 20 = 745.
    const int carrying = (width - g.axisWidth - g.dataWidth - 8) / 10 * 9 - 2 * g.halfDigits;
    // A panel too narrow to carry days still gets a positive width, so positions stay ordered.
    h.dayWidth = std::max(static_cast<double>(carrying) / std::max(dayCount, 1), 0.01);
    h.firstDayX = g.axisWidth + h.dayWidth * 0.5 + g.halfDigits + 1;
    h.cursorHalfGap = h.dayWidth / 3;
    // The candle body is three quarters of a day wide. An odd width puts the extra pixel on the
    // right: 7 splits into 3 and 4.
    h.bodyWidth = static_cast<int>(h.dayWidth * 0.75);
    h.bodyLeft = h.bodyWidth / 2;
    h.bodyRight = (h.bodyWidth + 1) / 2;
    h.dataLeft = width - 4 - g.dataWidth;
    return h;
}

VerticalLayout verticalLayout(const PanelGeometry& g, int height, int frameCount) {
    VerticalLayout v;
    v.frameCount = std::max(frameCount, 1);
    // Frames start 4 pixels down, and the integer division leaves any remainder unused.
    v.frameHeight = (height - g.dateBarHeight - 8) / v.frameCount;
    v.plotHeight = v.frameHeight - g.frameChrome;
    // There are as many ticks as fit at gridMinStep spacing. None fitting gives a single step
    // spanning the whole plot.
    v.tickCount = g.gridMinStep > 0 ? v.plotHeight / g.gridMinStep : 0;
    if (v.tickCount <= 0) {
        v.tickCount = 1;
        v.tickStep = v.plotHeight;
    } else {
        v.tickStep = static_cast<double>(v.plotHeight) / v.tickCount;
    }
    v.dateBarTop = v.frameCount * v.frameHeight + 4;
    return v;
}

FrameBand frameBand(const PanelGeometry& g, const VerticalLayout& v, int position) {
    FrameBand b;
    b.top = 4 + position * v.frameHeight;
    b.titleBottom = b.top + g.titleHeight;
    b.bodyTop = b.titleBottom + 1;
    // The frame's bottom leaves an 8-pixel gap to the next frame.
    b.frameBottom = b.top + v.frameHeight - 8;
    b.plotTop = b.top + g.plotTopOffset;
    b.plotBottom = b.plotTop + v.plotHeight;
    return b;
}

DateBarPlan dateBarPlan(int dayLabelWidth, double dayWidth) {
    DateBarPlan p;
    p.dayTicks = dayWidth > 3;
    // For example, with a label width of 30, a day width of 40 labels every day and a day width of
    // 10 labels every fifth day. A day width of 2 ticks every fifth day. A day width of 1 is very
    // long (36 > 22), so it shows neither fifth ticks nor month labels.
    const bool veryLong = dayLabelWidth * 1.2 > dayWidth * 22;
    if (dayLabelWidth < dayWidth)
        p.everyDayLabels = true;
    else if (dayLabelWidth / 5 < dayWidth)
        p.fifthDayLabels = true;
    else if (!veryLong)
        p.fifthDayTicks = true;
    p.monthLabels = !veryLong;
    return p;
}

bool firstMonthLabelFits(int dayLabelWidth, double dayWidth, int secondMonthIndex) {
    // The first month's label is only drawn when the days before the second month hold 1.2 label
    // widths.
    return secondMonthIndex * dayWidth >= dayLabelWidth * 1.2;
}

int gridLineX(const HorizontalLayout& h, int g) {
    return static_cast<int>(g * h.dayWidth + h.firstDayX - h.dayWidth / 2);
}

bool gridVisible(const HorizontalLayout& h, const std::vector<int>& gridDays) {
    // A single grid line is always visible and an empty list never is. Otherwise the lines must be
    // at least 11 pixels apart.
    if (gridDays.size() < 2) return !gridDays.empty();
    return (gridDays[1] - gridDays[0]) * h.dayWidth >= 11;
}

CursorColumns cursorColumns(const HorizontalLayout& h, int index) {
    const double x = index * h.dayWidth + h.firstDayX;
    // firstDayX is the centre of day 0, and the cursor columns sit a third of a day either side of
    // the day's centre.
    return {static_cast<int>(x - h.cursorHalfGap), static_cast<int>(x + h.cursorHalfGap)};
}

DayRange selectedRange(const HorizontalLayout& h, int dayCount, int a, int b) {
    DayRange r;
    // A plain click (a == b) or an empty series returns a default DayRange.
    if (a == b || dayCount <= 0) return r;
    const int left = std::min(a, b), right = std::max(a, b);
    // For example, firstDayX 50, dayWidth 10, left 72 and right 95 give a first day of 2 + 1 = 3
    // and a last day of 4.
    r.first = std::clamp(static_cast<int>((left - h.firstDayX) / h.dayWidth) + 1, 0, dayCount - 1);
    r.last = std::clamp(static_cast<int>((right - h.firstDayX) / h.dayWidth), 0, dayCount - 1);
    const int covered = r.last - r.first + 1;
    // A selection only counts if it spans at least two days but not all of them.
    r.valid = covered >= 2 && covered < dayCount;
    return r;
}

}  // namespace tessaro::charting
