// The value scale of one chart frame: how a frame bound to a price or an indicator row maps values
// (hundredths) to pixels, linearly or logarithmically, and where the axis ticks and labels go. Plain
// numbers: the frame draws what these functions compute.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charting/panel_geometry.h"
#include "protocol/channel.h"

namespace tessaro::charting {

struct FrameScale {
    double scaleMax = 0;
    double scaleMin = 0;
    double range = 0;
    double pixelsPerUnit = 0;
    double unitsPerTick = 0;
    double logMin = 0;
    double logRange = 1;
    double pixelsPerLog = 0;
    double volumeScale = 0;  // pixels per piece of volume; the largest volume reaches a quarter of the plot
    int errorNumber = 0;     // -Status of a series the server could not deliver

    // Pixel rows, truncated toward zero. logY of a value <= 0 lies below every plot.
    [[nodiscard]] int linearY(const FrameBand& band, double v) const;
    [[nodiscard]] int logY(const FrameBand& band, double v) const;
};

// Binding a price row: a series error gives the fixed scale 0..100; a flat series is scaled from 90 %
// to 110 % of its price, an all-zero one from 0 to 2.
[[nodiscard]] FrameScale bindPriceScale(const protocol::SeriesHeader& header, int plotHeight);
// Binding an indicator row: a flat indicator is scaled from 0 to 110 % of its value (for a negative
// value from 110 % of it up to 0, so that the line stays inside the plot).
[[nodiscard]] FrameScale bindIndicatorScale(std::int32_t max, std::int32_t min);

// Layout: the linear factors for the plot height and tick count (a range below 1 becomes 100).
void layoutScale(FrameScale& s, const VerticalLayout& v);
// The logarithmic factors (natural logarithms of the hundredths).
void computeLogScale(FrameScale& s, int plotHeight);

struct AxisTick {
    int y = 0;
    std::string label;
};

// The ticks of the value axis, top to bottom: linear (every indicator frame too) at PlotTop + k x
// TickStep, k = 0..TickCount; logarithmic at the log y of equal value steps with the last one at
// PlotBottom. Labels from ScaleMax downwards, whole currency units from 1000,00 on.
[[nodiscard]] std::vector<AxisTick> axisTicks(const FrameScale& s, const FrameBand& band,
                                              const VerticalLayout& v, bool logarithmic);

// Bar chart tick length: DayWidth x 0.5, at least 2 and at most 6.
[[nodiscard]] int barTickLength(double dayWidth);

// Volume bar of day index i (0-based): x = FirstDayX + 2 + i x DayWidth, from FrameBottom - 2 up to
// FrameBottom - volume x VolumeScale; three pixels wide from a day width of 10 on, else one.
struct VolumeBar {
    int x = 0;
    int bottom = 0;  // FrameBottom - 2
    int top = 0;
    int width = 1;
};
[[nodiscard]] VolumeBar volumeBar(const HorizontalLayout& h, const FrameBand& band, double volumeScale, int i,
                                  std::int32_t volumeCode);

// x of the buy or sell mark of day index i: half a day right of the day.
[[nodiscard]] int markX(const HorizontalLayout& h, int i);

}  // namespace tessaro::charting
