// The geometry of a chart panel, computed from its fonts and its size. Plain numbers, no widgets: the
// panel measures its fonts once (FontMeasures) and everything else follows from these functions.
//
// Conventions: divisions written "div" in the comments are integer divisions; every conversion of a
// fraction to a pixel truncates toward zero. Fractional positions (DayWidth, FirstDayX) stay doubles
// and are truncated where a pixel is drawn.
//
// The panel, top to bottom: a 4-pixel border, FrameCount frames of FrameHeight each, the date bar
// (DateBarHeight), the border. Left to right: border (4), the value-axis column up to AxisWidth, the
// plot from AxisWidth + 1 to DataLeft, the data window from DataLeft + 1 to Width - 4.
#pragma once

#include <vector>

namespace tessaro::charting {

// What the panel measures in its fonts (sizes in points as stored in the layout record).
struct FontMeasures {
    int titleFontSize = 0;     // TLFSize
    int axisFontSize = 0;      // WAFSize
    int dataFontSize = 0;      // DPFSize
    int dateFontSize = 0;      // DLFSize
    int axisFontHeight = 0;    // character height of the value-axis font in pixels
    int axisLabelWidth = 0;    // width of "00000,00" in the value-axis font
    int titleWknWidth = 0;     // width of "888 888" in the title font
    int dataPercentWidth = 0;  // width of "+ 00,00 %" in the data-window font
    int dateLabelWidth = 0;    // width of "000" in the date-bar font
    int dateDigitsWidth = 0;   // width of "00" in the date-bar font
};

struct PanelGeometry {
    int titleHeight = 0;  // TLFSize x 1.8
    int axisFontHeight = 0;
    int axisGap = 0;         // AxisFontHeight x 0.8
    int axisWidth = 0;       // "00000,00" + 8
    int gridMinStep = 0;     // WAFSize x 4
    int frameChrome = 0;     // TitleHeight + 2 x AxisGap + 8
    int plotTopOffset = 0;   // TitleHeight + AxisGap
    int labelShift = 0;      // AxisFontHeight x 0.6 + 1
    int titleTextX = 0;      // AxisWidth + 5
    int titleNameX = 0;      // "888 888" + TitleTextX + 5
    int dataWidth = 0;       // "+ 00,00 %" + 5
    int dataLineHeight = 0;  // DPFSize + DPFSize div 2
    int dataTopOffset = 0;   // TitleHeight + 2
    int dataFontSize = 0;    // DPFSize (the data window's last line limit)
    int dateBarHeight = 0;   // (DLFSize + 4) x 3.3
    int dateRowHeight = 0;   // DLFSize + 4
    int dayLabelWidth = 0;   // "000"
    int halfDigits = 0;      // "00" div 2
};

[[nodiscard]] PanelGeometry panelGeometry(const FontMeasures& m);

// (TitleHeight + AxisFontHeight x 3.5) x FrameCount + DateBarHeight + 8.
[[nodiscard]] int minimumPanelHeight(const PanelGeometry& g, int frameCount);

// Horizontal layout for a panel width and a date window of dayCount trading days. Only nine tenths of
// the free width carry days.
struct HorizontalLayout {
    double dayWidth = 1;       // ((Width - AxisWidth - DataWidth - 8) div 10 x 9 - 2 x HalfDigits) / DayCount
    double firstDayX = 0;      // centre of day index 0: AxisWidth + DayWidth x 0.5 + HalfDigits + 1
    double cursorHalfGap = 0;  // DayWidth / 3
    int bodyWidth = 0;         // DayWidth x 0.75
    int bodyLeft = 0;          // BodyWidth div 2
    int bodyRight = 0;         // (BodyWidth + 1) div 2
    int dataLeft = 0;          // Width - 4 - DataWidth

    // x of day index i (0-based).
    [[nodiscard]] int dayX(int i) const { return static_cast<int>(firstDayX + i * dayWidth); }
    // Day index under x in a plot (L = FirstDayX - DayWidth x 0.5, truncated first).
    [[nodiscard]] int dayIndexAt(int x) const;
};

[[nodiscard]] HorizontalLayout horizontalLayout(const PanelGeometry& g, int width, int dayCount);

struct VerticalLayout {
    int frameCount = 1;
    int frameHeight = 0;  // (Height - DateBarHeight - 8) div FrameCount
    int plotHeight = 0;   // FrameHeight - FrameChrome
    int tickCount = 1;    // PlotHeight div GridMinStep, at least 1
    double tickStep = 0;  // PlotHeight / TickCount
    int dateBarTop = 0;   // FrameCount x FrameHeight + 4
};

[[nodiscard]] VerticalLayout verticalLayout(const PanelGeometry& g, int height, int frameCount);

// The band of frame `position` (0 = top).
struct FrameBand {
    int top = 0;          // 4 + position x FrameHeight
    int titleBottom = 0;  // Top + TitleHeight
    int bodyTop = 0;      // TitleBottom + 1
    int frameBottom = 0;  // Top + FrameHeight - 8
    int plotTop = 0;      // Top + PlotTopOffset
    int plotBottom = 0;   // PlotTop + PlotHeight (= FrameBottom - AxisGap)
};

[[nodiscard]] FrameBand frameBand(const PanelGeometry& g, const VerticalLayout& v, int position);

// What the date bar shows for a day width.
struct DateBarPlan {
    bool dayTicks = false;        // a 5-pixel tick for every day (DayWidth > 3)
    bool everyDayLabels = false;  // "dd" on row 1 and "ddd" on row 2 for every day
    bool fifthDayLabels = false;  // from the first Monday every fifth day gets its "dd" on row 2
    bool fifthDayTicks = false;   // from the first Monday a 5-pixel tick every fifth day
    bool monthLabels = false;     // month labels on row 3
};

[[nodiscard]] DateBarPlan dateBarPlan(int dayLabelWidth, double dayWidth);

// Whether the first month's label is written: its days are at least DayLabelWidth x 1.2 wide.
[[nodiscard]] bool firstMonthLabelFits(int dayLabelWidth, double dayWidth, int secondMonthIndex);

// x of the vertical grid line of day index g: g x DayWidth + FirstDayX - DayWidth / 2.
[[nodiscard]] int gridLineX(const HorizontalLayout& h, int g);
// Grid lines are drawn only when the first two grid days lie at least 11 pixels apart (a single grid
// day is always drawn).
[[nodiscard]] bool gridVisible(const HorizontalLayout& h, const std::vector<int>& gridDays);

// The two cursor lines of day index i: x - CursorHalfGap and x + CursorHalfGap, x = i x DayWidth +
// FirstDayX.
struct CursorColumns {
    int left = 0;
    int right = 0;
};
[[nodiscard]] CursorColumns cursorColumns(const HorizontalLayout& h, int index);

// A range selected in the date bar from x `a` to x `b` (any order). Empty when the selection covers
// fewer than 2 days or all days; otherwise the first and last day index.
struct DayRange {
    bool valid = false;
    int first = 0;
    int last = 0;
};
[[nodiscard]] DayRange selectedRange(const HorizontalLayout& h, int dayCount, int a, int b);

}  // namespace tessaro::charting
