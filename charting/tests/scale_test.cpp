// The value scales and the number texts of the frames against the rules written out.
#include <gtest/gtest.h>

#include <cmath>

#include "charting/frame_scale.h"
#include "charting/number_format.h"

namespace tessaro::charting {
namespace {

// Fills the header as max, min, maxVolume, the constant 0 and then status.
protocol::SeriesHeader header(std::uint32_t max, std::uint32_t min, std::int32_t maxVolume = 0,
                              std::int32_t status = 0) {
    return {max, min, maxVolume, 0, status};
}

VerticalLayout vertical(int plotHeight, int tickCount) {
    VerticalLayout v;
    v.plotHeight = plotHeight;
    v.tickCount = tickCount;
    // For example, a height of 98 with 3 ticks gives a step of 32.67 pixels.
    v.tickStep = static_cast<double>(plotHeight) / tickCount;
    return v;
}

// The plot spans 304 to 402, which is the 98 pixels passed as the plot height. The frame's bottom
// at 410 lies below it, and volume bars are measured from there.
FrameBand band() {
    FrameBand b;
    b.plotTop = 304;
    b.plotBottom = 402;
    b.frameBottom = 410;
    return b;
}

TEST(FrameScale, BindingPriceRows) {
    struct {
        const char* name;
        protocol::SeriesHeader h;
        double max, min, range;
        int error;
    } rows[] = {
        {"ordinary", header(12000, 9000), 12000, 9000, 3000, 0},
        {"flat: 90 % to 110 %", header(10000, 10000), 11000, 9000, 2000, 0},
        {"all zero: 0 to 2", header(0, 0), 2, 0, 2, 0},
        {"no quote in the window", header(5000, 100, 0, -1), 100, 0, 100, 1},
        {"not in the price database", header(0, 0, 0, -2), 100, 0, 100, 2},
    };
    for (const auto& r : rows) {
        // 98 is the plot height used throughout; it also sizes the volume scale checked below.
        const FrameScale s = bindPriceScale(r.h, 98);
        EXPECT_DOUBLE_EQ(s.scaleMax, r.max) << r.name;
        EXPECT_DOUBLE_EQ(s.scaleMin, r.min) << r.name;
        EXPECT_DOUBLE_EQ(s.range, r.range) << r.name;
        EXPECT_EQ(s.errorNumber, r.error) << r.name;
    }
    // The largest volume (MaxVolumeCode - 1) reaches a quarter of the plot height.
    EXPECT_DOUBLE_EQ(bindPriceScale(header(100, 50, 201), 100).volumeScale, 100.0 / 200 * 0.25);
    // A MaxVolumeCode of 1 leaves a largest volume of 0, so the scale is 0.
    EXPECT_DOUBLE_EQ(bindPriceScale(header(100, 50, 1), 100).volumeScale, 0);
}

TEST(FrameScale, BindingIndicatorRows) {
    struct {
        std::int32_t max, min;
        double scaleMax, scaleMin;
    } rows[] = {
        {700, -300, 700, -300},
        {500, 500, 550, 0},     // flat: 0 to 110 %
        {-500, -500, 0, -550},  // flat below zero: 110 % up to 0, the line stays in the plot
        {0, 0, 2, 0},
    };
    for (const auto& r : rows) {
        const FrameScale s = bindIndicatorScale(r.max, r.min);
        EXPECT_DOUBLE_EQ(s.scaleMax, r.scaleMax) << r.max;
        EXPECT_DOUBLE_EQ(s.scaleMin, r.scaleMin) << r.max;
        EXPECT_DOUBLE_EQ(s.range, r.scaleMax - r.scaleMin) << r.max;
    }
}

TEST(FrameScale, LinearLayoutAndTicks) {
    FrameScale s = bindPriceScale(header(10000, 10000), 98);  // 9000 .. 11000
    layoutScale(s, vertical(98, 3));
    // 98 pixels over the range 11000 - 9000 = 2000 give 0.049 pixels per unit. Three ticks give
    // 666.67 units each.
    EXPECT_DOUBLE_EQ(s.pixelsPerUnit, 98.0 / 2000);
    EXPECT_DOUBLE_EQ(s.unitsPerTick, 2000.0 / 3);
    // The flat price sits in the middle of the plot.
    EXPECT_EQ(s.linearY(band(), 10000), 353);  // 402 - 1000 x 0.049
    EXPECT_EQ(s.linearY(band(), 11000), 304);
    EXPECT_EQ(s.linearY(band(), 9000), 402);

    const auto ticks = axisTicks(s, band(), vertical(98, 3), false);
    ASSERT_EQ(ticks.size(), 4u);
    // The tick positions are 304 + k × 32.67, truncated: 336.67 becomes 336, and 369.33 becomes
    // 369.
    const int ys[] = {304, 336, 369, 402};
    // The tick values are 11000 - k × 666.67, in hundredths, written with a decimal comma;
    // 10333.33 becomes "103,33".
    const char* labels[] = {"110,00", "103,33", "96,67", "90,00"};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(ticks[k].y, ys[k]);
        EXPECT_EQ(ticks[k].label, labels[k]);
    }

    // From 1000,00 on the labels are whole units, falling by the whole part of a tick's step.
    FrameScale big = bindPriceScale(header(250070, 100000), 98);
    layoutScale(big, vertical(98, 3));
    const auto bigTicks = axisTicks(big, band(), vertical(98, 3), false);
    const char* whole[] = {"2500", "2000", "1500", "1000"};  // step 500.23 -> 500
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(bigTicks[k].label, whole[k]);

    // A range below 1 (never from integers, but the rule holds) becomes 100.
    FrameScale tiny;
    tiny.range = 0.5;
    layoutScale(tiny, vertical(100, 2));
    // Layout replaced the range of 0.5 with 100.
    EXPECT_DOUBLE_EQ(tiny.range, 100);
}

TEST(FrameScale, LogarithmicScaleAndTicks) {
    FrameScale s = bindPriceScale(header(11000, 9000), 98);
    computeLogScale(s, 98);
    layoutScale(s, vertical(98, 3));
    // Heights on this scale come from the logarithm of the value.
    EXPECT_DOUBLE_EQ(s.logMin, std::log(9000.0));
    EXPECT_DOUBLE_EQ(s.logRange, std::log(11000.0) - std::log(9000.0));
    EXPECT_EQ(s.logY(band(), 11000), 304);
    EXPECT_EQ(s.logY(band(), 9000), 402);
    const auto ticks = axisTicks(s, band(), vertical(98, 3), true);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].y, 304);
    EXPECT_EQ(ticks[0].label, "110,00");
    const double v1 = 11000 - 2000.0 / 3;
    // The tick values stay evenly spaced in value; only their heights follow the logarithm.
    EXPECT_EQ(ticks[1].y, static_cast<int>(402 - (std::log(v1) - std::log(9000.0)) * 98 / s.logRange));
    EXPECT_EQ(ticks[1].label, "103,33");
    EXPECT_EQ(ticks[3].y, 402);
    EXPECT_EQ(ticks[3].label, "90,00");
    // Whole-unit labels: the value truncated, then divided by 100.
    FrameScale big = bindPriceScale(header(350099, 150000), 98);
    computeLogScale(big, 98);
    layoutScale(big, vertical(98, 2));
    const auto bigTicks = axisTicks(big, band(), vertical(98, 2), true);
    ASSERT_EQ(bigTicks.size(), 3u);
    EXPECT_EQ(bigTicks[0].label, "3500");
    EXPECT_EQ(bigTicks[1].label, "2500");  // 250049.5 -> 2500
    EXPECT_EQ(bigTicks[2].label, "1500");
}

TEST(FrameScale, BarTicksVolumeBarsAndMarks) {
    struct {
        double dayWidth;
        int tick;
    } ticks[] = {{2, 2}, {3.9, 2}, {5, 2}, {6, 3}, {9.9, 4}, {12, 6}, {13, 6}, {40, 6}};
    for (const auto& r : ticks) EXPECT_EQ(barTickLength(r.dayWidth), r.tick) << r.dayWidth;

    HorizontalLayout h;
    h.firstDayX = 100.5;
    h.dayWidth = 9.9;
    // Day 2 of the window, a volume code of 41, and a scale of 0.5 pixels per unit.
    const VolumeBar narrow = volumeBar(h, band(), 0.5, 2, 41);
    EXPECT_EQ(narrow.x, 122);  // 100.5 + 2 + 19.8
    EXPECT_EQ(narrow.width, 1);
    // The bottom sits 2 pixels above the frame's bottom at 410.
    EXPECT_EQ(narrow.bottom, 408);
    EXPECT_EQ(narrow.top, 390);  // 410 - 40 x 0.5
    h.dayWidth = 10;
    // At a day width of 10 the bar is 3 pixels wide instead of 1.
    EXPECT_EQ(volumeBar(h, band(), 0.5, 2, 41).width, 3);
    // Marks sit half a day right of the day.
    EXPECT_EQ(markX(h, 0), 105);
    EXPECT_EQ(markX(h, 3), 135);
}

TEST(NumberFormat, FixedWithFiveSignificantDigits) {
    struct {
        double value;
        int digits;
        const char* text;
    } rows[] = {
        {123.456, 2, "123,46"}, {1234.567, 2, "1234,60"},  {12345.67, 2, "12346,00"}, {0.012345, 2, "0,01"},
        {0, 2, "0,00"},         {-0.001, 2, "0,00"},       {-12.346, 2, "-12,35"},    {12.5, 0, "13"},
        {150.56, 1, "150,6"},   {123456.7, 2, "1,2346E5"}, {99999.5, 2, "1E5"},
    };
    for (const auto& r : rows) EXPECT_EQ(formatFixed(r.value, 5, r.digits), r.text) << r.value;
    // The argument is in hundredths: 10250 is 102.50.
    EXPECT_EQ(formatHundredths(10250), "102,50");
}

}  // namespace
}  // namespace tessaro::charting
