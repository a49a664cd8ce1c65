// Frames drawn offscreen into images and probed at the pixels the geometry computes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "charting/chart_frame.h"

namespace tessaro::charting {
namespace {

// Every frame context and the image are built from this pixel size, so the coordinates the
// geometry computes always fall inside the image being probed.
constexpr int kWidth = 900;
constexpr int kHeight = 420;

// One chart frame drawn offscreen. The display list has one entry, and the frame is bound to row 0
// of it. The context is assigned in the constructor body from `res`, which is declared and built
// before it.
struct Canvas {
    ChartResources res = ChartResources::make(defaultChartLayout(), SharedChartPens{});
    FrameContext c;
    TDisplayList list{1};
    TChartFrame frame{0};
    QImage image{kWidth, kHeight, QImage::Format_RGB32};

    // Filling with the button face colour means any pixel the frame never paints reads back as
    // `res.buttonFace` rather than as undefined memory.
    explicit Canvas(int days, int frames = 1) {
        c = makeFrameContext(res, kWidth, kHeight, frames, days);
        image.fill(res.buttonFace);
    }
    // A price row of `days` with every price `price` and volume code 11 unless changed by `edit`.
    void priceRow(std::vector<protocol::DayQuote> days, std::int32_t status = 0) {
        // The header's extremes are found over all four prices of every day, so a wick or a tick
        // at High or Low always lies inside the header range.
        auto s = std::make_shared<SeriesData>();
        // The extremes start at 0 and UINT32_MAX so that the first quote sets both. An empty
        // `days` leaves hi at 0 and lo at UINT32_MAX.
        std::uint32_t hi = 0, lo = UINT32_MAX;
        std::int32_t maxVolume = 0;
        for (const auto& q : days) {
            hi = std::max({hi, q.High, q.Open, q.Close, q.Low});
            lo = std::min({lo, q.High, q.Open, q.Close, q.Low});
            maxVolume = std::max(maxVolume, q.VolumeCode);
        }
        // The header is hi, lo, the largest volume code, 0 and the status. A nonzero status is how
        // the error test makes the frame show its text.
        s->header = {hi, lo, maxVolume, 0, status};
        s->days = std::move(days);
        list.Entry(0).WKN = 123456;
        list.Entry(0).Title = "Börse  Testwert";
        // The WKN and title are set on the entry before the series is published.
        list.Entry(0).Series.publish(s);
    }
    // Binding must come before Layout, and Layout before drawing. Scale() and Band(), read by the
    // tests afterwards, reflect that layout.
    void draw() {
        frame.BindRow(list, 0, c);
        frame.Layout(c);
        QPainter p(&image);
        frame.DrawBackground(p, c);
        frame.DrawContent(p, c);
    }
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    // This compares for exact equality with Qt::black, so antialiased or coloured pixels do not
    // count.
    bool black(int x, int y) const { return at(x, y) == QColor(Qt::black); }
    // Pixels in [x1, x2] x [y1, y2] that differ from `background`.
    int inked(int x1, int y1, int x2, int y2, QColor background) const {
        // Both bounds are inclusive. For example, inked(0, 0, 1, 1, bg) checks four pixels.
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += at(x, y) != background;
        return n;
    }
};

// The fields are High, Open, Close, Low and VolumeCode, as the bar and candle tests below use
// them. A flat day has all four prices equal.
std::vector<protocol::DayQuote> flat(int n, std::uint32_t price) {
    return std::vector<protocol::DayQuote>(static_cast<std::size_t>(n), {price, price, price, price, 11});
}

// With every price at 10000, the scale runs from 9000 to 11000 (10000 minus and plus ten percent).
// The price therefore lies halfway between plotTop and plotBottom.
TEST(ChartFrame, AFlatSeriesIsDrawnInTheMiddleOfNinetyToHundredTenPercent) {
    Canvas t(20);
    t.priceRow(flat(20, 10000));
    t.draw();
    EXPECT_DOUBLE_EQ(t.frame.Scale().scaleMax, 11000);
    EXPECT_DOUBLE_EQ(t.frame.Scale().scaleMin, 9000);
    const FrameBand& b = t.frame.Band();
    const int y = t.frame.Scale().linearY(b, 10000);
    // A tolerance of one pixel allows for integer rounding of the midpoint.
    EXPECT_NEAR(y, (b.plotTop + b.plotBottom) / 2, 1);
    // The line is solid across every pixel from the first day's centre to the last.
    for (int x = t.c.h.dayX(0); x <= t.c.h.dayX(19); ++x) EXPECT_TRUE(t.black(x, y)) << x;
    // Plot background three pixels above and below shows the line is thin and that nothing else is
    // drawn near it.
    EXPECT_EQ(t.at(t.c.h.dayX(5), y - 3), t.res.plotBackground);
    EXPECT_EQ(t.at(t.c.h.dayX(5), y + 3), t.res.plotBackground);
    // The axis carries its ticks at PlotTop and PlotBottom.
    EXPECT_EQ(t.at(t.c.g.axisWidth - 3, b.plotTop), t.res.axisPen);
    EXPECT_EQ(t.at(t.c.g.axisWidth - 3, b.plotBottom), t.res.axisPen);
}

TEST(ChartFrame, SeriesErrorsShowTheirTextInsteadOfAChart) {
    // "Kein Kurs" / "in diesem" / "Zeitraum": three lines; "WP nicht" ... " bank": four.
    for (const auto& [status, lines] : {std::pair{-1, 3}, std::pair{-2, 4}, std::pair{-3, 3}}) {
        Canvas t(20);
        t.priceRow(flat(20, 0), status);
        t.draw();
        // The frame reports the status negated, for example -2 becomes 2.
        EXPECT_EQ(t.frame.ErrorNumber(), -status);
        const FrameBand& b = t.frame.Band();
        // Five rows of 12 pixels are probed from bodyTop inside the axis column, 8 pixels in from
        // each side. Rows at or past `lines` must stay empty.
        for (int line = 0; line < 5; ++line) {
            const int y = b.bodyTop + line * 12;
            const int ink = t.inked(8, y + 2, t.c.g.axisWidth - 8, y + 9, t.res.axisBackground);
            if (line < lines)
                EXPECT_GT(ink, 0) << "status " << status << " line " << line;
            else
                EXPECT_EQ(ink, 0) << "status " << status << " line " << line;
        }
        // No chart, no ticks.
        EXPECT_EQ(t.inked(t.c.g.axisWidth + 1, b.bodyTop, t.c.h.dataLeft - 1, b.frameBottom - 1,
                          t.res.plotBackground),
                  0);
        // The tick that a drawn chart puts at plotTop is absent.
        EXPECT_NE(t.at(t.c.g.axisWidth - 3, b.plotTop), t.res.axisPen);
    }
}

TEST(ChartFrame, DaysWithoutAValidQuoteAreDrawnWithTheGapPen) {
    Canvas t(20);
    auto days = flat(20, 10000);
    days[8].VolumeCode = -1;  // not traded: the segments to day 8 and from it to day 9 are dotted
    days[0].VolumeCode = 0;   // no data on the first day: the first segment is dotted
    t.priceRow(days);
    t.draw();
    const int y = t.frame.Scale().linearY(t.frame.Band(), 10000);
    // Counts the non-black pixels on the price line strictly between two day centres. A dotted
    // segment has some, a solid one none.
    auto gaps = [&](int from, int to) {
        int n = 0;
        for (int x = t.c.h.dayX(from) + 1; x < t.c.h.dayX(to); ++x) n += !t.black(x, y);
        return n;
    };
    // Only the segments touching day 0 (code 0) and day 8 (code -1) are dotted. The runs 1 to 7
    // and 9 to 19 stay solid.
    EXPECT_GT(gaps(0, 1), 0);
    EXPECT_EQ(gaps(1, 7), 0);
    EXPECT_GT(gaps(7, 8), 0);
    EXPECT_GT(gaps(8, 9), 0);
    EXPECT_EQ(gaps(9, 19), 0);

    // Day 1 not traded (-1) starts with a solid segment.
    Canvas u(20);
    // In contrast to code 0 above, code -1 on the first day leaves the segment from day 0 to day 1
    // solid.
    auto traded = flat(20, 10000);
    traded[0].VolumeCode = -1;
    u.priceRow(traded);
    u.draw();
    int holes = 0;
    for (int x = u.c.h.dayX(0); x <= u.c.h.dayX(1); ++x) holes += !u.black(x, y);
    EXPECT_EQ(holes, 0);
}

TEST(ChartFrame, LogarithmicChartsEndAtTheFirstZeroPrice) {
    for (const ChartType type : {ChartType::Line, ChartType::Step, ChartType::Candle, ChartType::Bar}) {
        Canvas t(20);
        t.c.logarithmic = true;
        t.c.chartType = type;
        auto q = flat(20, 10000);
        // High and Close rise by 100 a day from 10000, so the log scale has a real range before
        // day 12.
        for (std::size_t i = 0; i < q.size(); ++i)
            q[i].Close = q[i].High = 10000 + 100 * static_cast<std::uint32_t>(i);
        // Day 12 has a zero Close and Open. Day 12 itself is not probed, only the days before and
        // after it.
        q[12].Close = 0;
        q[12].Open = 0;
        t.priceRow(q);
        t.draw();
        const FrameBand& b = t.frame.Band();
        const QColor bg = t.res.plotBackground;
        // Every chart type draws something between days 2 and 9 and nothing from day 13 up to the
        // data window.
        EXPECT_GT(t.inked(t.c.h.dayX(2), b.plotTop, t.c.h.dayX(9), b.plotBottom, bg), 0)
            << static_cast<int>(type);
        EXPECT_EQ(t.inked(t.c.h.dayX(13), b.bodyTop, t.c.h.dataLeft - 1, b.frameBottom - 1, bg), 0)
            << static_cast<int>(type);
    }
}

TEST(ChartFrame, BarTicksAreTwoToSixPixels) {
    for (const int days : {5, 200}) {
        Canvas t(days);
        t.c.chartType = ChartType::Bar;
        // The neighbours stay at 120,00, clear of the probed bar's open and close.
        auto q = flat(days, 12000);
        // The probed bar is in the middle of the window. Its High of 11000 lies below the
        // neighbours' 12000, so nothing else is drawn at these rows.
        const int i = days / 2, x = t.c.h.dayX(i);
        q[static_cast<std::size_t>(i)] = {11000, 10500, 9500, 9000, 11};
        t.priceRow(q);
        t.draw();
        const int tick = barTickLength(t.c.h.dayWidth);
        // At 5 days the day is wide and the tick is 6 pixels. At 200 days it is 2 pixels.
        EXPECT_EQ(tick, days == 5 ? 6 : 2) << t.c.h.dayWidth;
        const int yOpen = t.frame.Scale().linearY(t.frame.Band(), 10500);
        const int yClose = t.frame.Scale().linearY(t.frame.Band(), 9500);
        // The open tick ends exactly `tick` pixels left of the centre and the close tick exactly
        // `tick` pixels right. The next pixel out is not black.
        EXPECT_TRUE(t.black(x - tick, yOpen));
        EXPECT_FALSE(t.black(x - tick - 1, yOpen));
        EXPECT_TRUE(t.black(x + tick, yClose));
        EXPECT_FALSE(t.black(x + tick + 1, yClose));
        // The vertical stroke reaches both High and Low at the day's centre.
        EXPECT_TRUE(t.black(x, t.frame.Scale().linearY(t.frame.Band(), 11000)));
        EXPECT_TRUE(t.black(x, t.frame.Scale().linearY(t.frame.Band(), 9000)));
    }
}

TEST(ChartFrame, VolumeBarsAreOnePixelBelowTenPixelsADay) {
    for (const int days : {100, 20}) {
        Canvas t(days);
        t.c.showVolume = true;
        t.c.chartType = ChartType::Step;
        auto q = flat(days, 10000);
        // Code 401 is the largest volume in the series, so its bar is scaled to a quarter of the
        // plot height.
        q[3].VolumeCode = 401;  // the largest volume: a quarter of the plot
        t.priceRow(q);
        t.draw();
        // volumeBar gives the rectangle the frame should have painted for day 3, which the probes
        // then check pixel by pixel.
        const VolumeBar bar = volumeBar(t.c.h, t.frame.Band(), t.frame.Scale().volumeScale, 3, 401);
        const QColor gray = t.res.volume;
        EXPECT_NEAR(bar.bottom - bar.top, t.c.v.plotHeight / 4, 1);
        EXPECT_EQ(t.at(bar.x, bar.bottom), gray);
        // The bar's top row is probed one pixel inside its top, and one pixel above the top must
        // not be gray.
        EXPECT_EQ(t.at(bar.x, bar.top + 1), gray);
        EXPECT_NE(t.at(bar.x, bar.top - 1), gray);
        // Only the 20-day window reaches 10 pixels a day. There the bar is three pixels wide; at
        // 100 days it is a single column.
        const bool wide = t.c.h.dayWidth >= 10;
        EXPECT_EQ(wide, days == 20) << t.c.h.dayWidth;
        EXPECT_EQ(t.at(bar.x - 1, bar.bottom) == gray, wide);
        EXPECT_EQ(t.at(bar.x + 1, bar.bottom) == gray, wide);
    }
}

TEST(ChartFrame, CandleBodiesTakeTheUpAndDownColours) {
    Canvas t(10);
    t.c.chartType = ChartType::Candle;
    auto q = flat(10, 10000);
    // Open 10000 and Close 11500 make a rising candle. Day 6 swaps them to fall. The midpoint of
    // y(10000) and y(11500) lies inside both bodies.
    q[2] = {12000, 10000, 11500, 9000, 11};  // rising
    q[6] = {12000, 11500, 10000, 9000, 11};  // falling
    q[4].VolumeCode = 0;                     // no data: a dotted line from Low to High only
    t.priceRow(q);
    t.draw();
    const auto y = [&](int v) { return t.frame.Scale().linearY(t.frame.Band(), v); };
    const int mid = (y(10000) + y(11500)) / 2;
    EXPECT_EQ(t.at(t.c.h.dayX(2), mid), t.res.upTick);
    EXPECT_EQ(t.at(t.c.h.dayX(6), mid), t.res.downTick);
    // The body spans from dayX - bodyLeft to dayX + bodyRight inclusive. One pixel further right
    // is plot background.
    EXPECT_EQ(t.at(t.c.h.dayX(2) - t.c.h.bodyLeft, mid), t.res.upTick);
    EXPECT_EQ(t.at(t.c.h.dayX(2) + t.c.h.bodyRight, mid), t.res.upTick);
    EXPECT_EQ(t.at(t.c.h.dayX(2) + t.c.h.bodyRight + 1, mid), t.res.plotBackground);
    // Wicks up to High and down to Low.
    EXPECT_TRUE(t.black(t.c.h.dayX(2), y(12000)));
    EXPECT_TRUE(t.black(t.c.h.dayX(2), y(9000)));
    // The day without data has no body.
    EXPECT_NE(t.at(t.c.h.dayX(4) + 1, y(10000)), t.res.upTick);
}

TEST(ChartFrame, BuyAndSellMarksSitHalfADayToTheRight) {
    Canvas t(20);
    t.c.showMode = ShowMode::ChartPlusIndicators;
    t.c.indicatorsReady = true;
    t.priceRow(flat(20, 10000));
    // One signal per day plus one more. A value of 1 is a buy and -1 is a sell.
    auto signals = std::make_shared<SignalData>(21, 0);
    (*signals)[3] = 1;
    (*signals)[12] = -1;
    t.list.Entry(0).Signals.publish(signals);
    t.draw();
    const FrameBand& b = t.frame.Band();
    // A buy mark runs at markX from just below the title to just above the frame bottom, and not
    // at the day's centre.
    EXPECT_EQ(t.at(markX(t.c.h, 3), b.titleBottom + 1), t.res.buy);
    EXPECT_EQ(t.at(markX(t.c.h, 3), b.frameBottom - 1), t.res.buy);
    EXPECT_NE(t.at(t.c.h.dayX(3), b.titleBottom + 1), t.res.buy);
    EXPECT_EQ(t.at(markX(t.c.h, 12), b.plotTop), t.res.sell);
    // Not before the indicators are ready.
    Canvas u(20);
    // indicatorsReady is left false here, so the same published signals draw no mark.
    u.c.showMode = ShowMode::ChartPlusIndicators;
    u.priceRow(flat(20, 10000));
    u.list.Entry(0).Signals.publish(signals);
    u.draw();
    EXPECT_NE(u.at(markX(u.c.h, 3), b.titleBottom + 1), u.res.buy);
}

TEST(ChartFrame, IndicatorLevelsLinesAndSignalMarks) {
    Canvas t(20, 2);
    t.list.ExpandRows(1);
    // The first two values carry 500 and -500. Day k's value is at index k + 2: -500 for days 0 to
    // 9 and 500 from day 10.
    auto values = std::make_shared<ValueData>(22, 0);
    auto line = std::make_shared<ValueData>(22, 0);
    for (int k = 0; k < 20; ++k) {
        (*values)[static_cast<std::size_t>(k) + 2] = k < 10 ? -500 : 500;
        (*line)[static_cast<std::size_t>(k) + 2] = 0;
    }
    (*values)[0] = 500;
    (*values)[1] = -500;
    auto signals = std::make_shared<SignalData>(20, 0);
    (*signals)[10] = 1;
    (*signals)[15] = -1;
    DisplayEntry& e = t.list.Entry(1);
    e.Max = 500;
    e.Min = -500;
    e.Level1 = 250;
    e.Level2 = 2147483647;  // no level
    e.Level3 = -500;
    e.LineKind = 2;  // buy marks only
    e.HasSecondLine = true;
    e.Signals.publish(signals);
    e.Values2.publish(line);
    e.Values.publish(values);
    // Row 1 is bound directly, because draw() always binds row 0.
    t.frame.BindRow(t.list, 1, t.c);
    t.frame.Layout(t.c);
    {
        QPainter p(&t.image);
        t.frame.DrawBackground(p, t.c);
        t.frame.DrawContent(p, t.c);
    }
    ASSERT_TRUE(t.frame.IsIndicator());
    const FrameBand& b = t.frame.Band();
    const auto y = [&](int v) { return t.frame.Scale().linearY(b, v); };
    // The level at 250 is drawn (dashed: some of its pixels), the one at the integer limit is not.
    const QColor levelColour = t.res.levels.color();
    int levelInk = 0;
    // The level is dashed, so only some pixels along y(250) take its colour. More than 20 shows it
    // was drawn.
    for (int x = t.c.g.axisWidth + 1; x < t.c.h.dataLeft; ++x) levelInk += t.at(x, y(250)) == levelColour;
    EXPECT_GT(levelInk, 20);
    EXPECT_TRUE(t.black(t.c.h.dayX(3), y(-500)));
    EXPECT_TRUE(t.black(t.c.h.dayX(15), y(500)));
    // The second line, all zeros, takes its own colour at y(0).
    EXPECT_EQ(t.at(t.c.h.dayX(5), y(0)), t.res.secondLine);
    // A buy mark at day 10 below the plot; no sell mark at day 15 (LineKind 2).
    EXPECT_EQ(t.at(t.c.h.dayX(10), b.plotBottom + 4), t.res.buy);
    EXPECT_EQ(t.at(t.c.h.dayX(10) - 2, b.plotBottom + 2), t.res.buy);
    EXPECT_NE(t.at(t.c.h.dayX(10) - 2, b.plotBottom + 1), t.res.buy);
    EXPECT_NE(t.at(t.c.h.dayX(15), b.plotBottom + 4), t.res.sell);
}

TEST(ChartFrame, TitlesAndTheirColours) {
    Canvas t(20);
    t.priceRow(flat(20, 10000));
    t.list.Entry(0).BuyNow = true;
    // Both the entry's BuyNow and the context's markBuy are set here, and the title takes the
    // marked-buy colour.
    t.c.markBuy = true;
    t.draw();
    const FrameBand& b = t.frame.Band();
    EXPECT_EQ(t.frame.TitleColour(), t.res.markedBuyTitle);
    // Probed near the right edge, inside the title band.
    EXPECT_EQ(t.at(t.c.width - 6, b.top + 2), t.res.markedBuyTitle);
    EXPECT_GT(
        t.inked(t.c.g.titleNameX, b.top, t.c.g.titleNameX + 60, b.titleBottom - 1, t.res.markedBuyTitle), 0);
    // Marking switched off: the title goes back to its background.
    t.c.markBuy = false;
    {
        QPainter p(&t.image);
        // Only the title is repainted. The chart below keeps its pixels.
        t.frame.UpdateTitleColour(p, t.c, t.list);
    }
    EXPECT_EQ(t.at(t.c.width - 6, b.top + 2), t.res.titleBackground);
    // An unloaded row shows only its title "Daten werden gelesen ..." over empty plot and data window.
    Canvas u(20);
    // No series is published, so the frame stays unloaded and its plot is left empty.
    u.draw();
    EXPECT_FALSE(u.frame.Loaded());
    EXPECT_GT(
        u.inked(u.c.g.titleNameX, b.top, u.c.g.titleNameX + 60, b.titleBottom - 1, u.res.titleBackground), 0);
    EXPECT_EQ(
        u.inked(u.c.g.axisWidth + 1, b.bodyTop, u.c.h.dataLeft - 1, b.frameBottom - 1, u.res.plotBackground),
        0);
}

TEST(ChartFrame, DataWindowLinesStopAboveTheFrameBottom) {
    // Ten frames: too low for all seven price lines.
    Canvas t(20, 6);
    t.priceRow(flat(20, 10000));
    t.draw();
    {
        QPainter p(&t.image);
        t.frame.DrawDataWindow(p, t.c, 5);
    }
    const FrameBand& b = t.frame.Band();
    // A data line is written only if its top is at or above `limit`. `written` counts the lines
    // from `top` down to that limit, plus the first.
    const int limit = b.frameBottom - t.c.g.dataFontSize - 4;
    const int top = b.top + t.c.g.dataTopOffset;
    const int written = (limit - top) / t.c.g.dataLineHeight + 1;
    ASSERT_LT(written, 7);
    for (int line = 0; line < 7; ++line) {
        const int y = top + line * t.c.g.dataLineHeight;
        // Lines whose probe rows would reach the frame bottom are not checked.
        if (y + 3 >= b.frameBottom) break;
        const int ink = t.inked(t.c.h.dataLeft + 5, y + 2, t.c.width - 6, std::min(y + 8, b.frameBottom - 1),
                                t.res.dataBackground);
        // Exactly the first `written` lines have ink.
        EXPECT_EQ(ink > 0, line < written) << line;
    }
}

}  // namespace
}  // namespace tessaro::charting
