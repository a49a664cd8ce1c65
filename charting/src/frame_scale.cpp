/*
 * Maps values in hundredths to pixel rows within one chart frame. The bind functions build a
 * FrameScale from a price header or from an indicator's extremes. layoutScale and computeLogScale
 * then derive the pixels-per-unit factors, and linearY, logY and axisTicks use those factors.
 * computeLogScale has to run before layoutScale, because layoutScale divides by logRange. The
 * remaining helpers place volume bars, day marks and tick lengths from the horizontal layout.
 */
#include "charting/frame_scale.h"

#include <algorithm>
#include <cmath>

#include "charting/number_format.h"

namespace tessaro::charting {

int FrameScale::linearY(const FrameBand& band, double v) const {
    // Screen y grows downward, so larger values move up from plotBottom. For example, scaleMin
    // 1000, pixelsPerUnit 0.5 and v 1200 give plotBottom - 100.
    return static_cast<int>(band.plotBottom - (v - scaleMin) * pixelsPerUnit);
}

int FrameScale::logY(const FrameBand& band, double v) const {
    // A logarithm is undefined at or below zero, so such values are pushed a million pixels below
    // the plot.
    if (v <= 0) return band.plotBottom + 1000000;
    return static_cast<int>(band.plotBottom - (std::log(v) - logMin) * pixelsPerLog);
}

namespace {

void finishRange(FrameScale& s) {
    s.range = s.scaleMax - s.scaleMin;
    // A zero range would make pixelsPerUnit infinite in layoutScale, so the scale falls back to
    // 0..2.
    if (s.range == 0) {
        s.scaleMax = 2;
        s.scaleMin = 0;
        s.range = 2;
    }
}

}  // namespace

FrameScale bindPriceScale(const protocol::SeriesHeader& header, int plotHeight) {
    FrameScale s;
    // A negative status carries the error number; a 0..100 scale still lets the frame lay out.
    if (header.Status < 0) {
        s.errorNumber = -header.Status;
        s.scaleMax = 100;
        s.scaleMin = 0;
        s.range = 100;
        return s;
    }
    s.scaleMax = header.Max;
    s.scaleMin = header.Min;
    if (header.MaxVolumeCode > 1)
        s.volumeScale = static_cast<double>(plotHeight) / (header.MaxVolumeCode - 1) * 0.25;
    // A flat series is widened by 10% on each side, so 1000 becomes 900..1100. A flat 0 stays flat
    // and is caught by finishRange.
    if (s.scaleMax == s.scaleMin) {
        const double d = s.scaleMax * 0.1;
        s.scaleMax += d;
        s.scaleMin -= d;
    }
    finishRange(s);
    return s;
}

FrameScale bindIndicatorScale(std::int32_t max, std::int32_t min) {
    FrameScale s;
    s.scaleMax = max;
    s.scaleMin = min;
    // A flat indicator is scaled from 0 to 110% of its value, on whichever side of zero the value
    // lies.
    if (max == min) {
        if (max >= 0) {
            s.scaleMax = max * 1.1;
            s.scaleMin = 0;
        } else {
            s.scaleMax = 0;
            s.scaleMin = min * 1.1;
        }
    }
    finishRange(s);
    return s;
}

void layoutScale(FrameScale& s, const VerticalLayout& v) {
    if (s.range < 1) s.range = 100;
    s.pixelsPerUnit = v.plotHeight / s.range;
    s.unitsPerTick = s.range / v.tickCount;
    // This uses whatever logRange holds at the time, so computeLogScale must already have set it.
    s.pixelsPerLog = v.plotHeight / s.logRange;
}

void computeLogScale(FrameScale& s, int plotHeight) {
    // A bound at or below zero takes 0 as its logarithm.
    s.logMin = s.scaleMin > 0 ? std::log(s.scaleMin) : 0;
    s.logRange = s.scaleMax > 0 ? std::log(s.scaleMax) - s.logMin : 0;
    // A scale whose logarithms do not rise (prices below one hundredth) keeps a usable factor.
    if (!(s.logRange > 0)) s.logRange = 1;
    s.pixelsPerLog = plotHeight / s.logRange;
}

std::vector<AxisTick> axisTicks(const FrameScale& s, const FrameBand& band, const VerticalLayout& v,
                                bool logarithmic) {
    std::vector<AxisTick> ticks;
    // Scales reaching 100000 hundredths are labelled as whole units without decimals.
    const bool whole = s.scaleMax >= 100000;
    if (!logarithmic) {
        // The linear axis gets tickCount + 1 labels, evenly spaced in y, counting down from
        // scaleMax by unitsPerTick.
        const auto step = static_cast<std::int64_t>(s.unitsPerTick * 0.01);
        auto wholeValue = static_cast<std::int64_t>(s.scaleMax * 0.01);
        double value = s.scaleMax;
        for (int k = 0; k <= v.tickCount; ++k) {
            const int y = static_cast<int>(band.plotTop + k * v.tickStep);
            ticks.push_back({y, whole ? std::to_string(wholeValue) : formatHundredths(value)});
            wholeValue -= step;
            value -= s.unitsPerTick;
        }
        return ticks;
    }
    auto label = [whole](double value) {
        return whole ? std::to_string(static_cast<std::int64_t>(value) / 100) : formatHundredths(value);
    };
    double value = s.scaleMax;
    ticks.push_back({band.plotTop, label(value)});
    // The top and bottom labels are pinned to the band edges. The inner labels step down linearly
    // in value, but logY places them.
    for (int j = 1; j < v.tickCount; ++j) {
        value -= s.unitsPerTick;
        ticks.push_back({s.logY(band, value), label(value)});
    }
    value -= s.unitsPerTick;
    ticks.push_back({band.plotBottom, label(value)});
    return ticks;
}

// For example, a day width of 3 gives 1, which is raised to 2, and a width of 20 gives 10, which
// is capped at 6.
int barTickLength(double dayWidth) { return std::clamp(static_cast<int>(dayWidth * 0.5), 2, 6); }

VolumeBar volumeBar(const HorizontalLayout& h, const FrameBand& band, double volumeScale, int i,
                    std::int32_t volumeCode) {
    VolumeBar b;
    b.x = static_cast<int>(h.firstDayX + 2 + i * h.dayWidth);
    b.bottom = band.frameBottom - 2;
    // A volume code of 1 gives a bar of zero height.
    b.top = static_cast<int>(band.frameBottom - (static_cast<double>(volumeCode) - 1) * volumeScale);
    b.width = h.dayWidth >= 10 ? 3 : 1;
    return b;
}

int markX(const HorizontalLayout& h, int i) {
    return static_cast<int>(h.firstDayX + h.dayWidth * 0.5 + i * h.dayWidth);
}

}  // namespace tessaro::charting
