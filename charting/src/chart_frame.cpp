/*
 * Binds a chart frame to one row of a TDisplayList and paints that row into the frame's band of
 * the panel. The frame draws the title and value axis, the price chart (line, step, candle or bar)
 * or the indicator lines, and the data window for a chosen day. makeFrameContext computes the
 * shared geometry once per paint. BindRow holds shared references to the row's data and builds a
 * fresh FrameScale, so Layout must follow each bind before any Draw call. Layout supplies the
 * frame's band and the linear scale factors. Draw calls only read the bound state; only
 * UpdateTitleColour rereads the list to pick up the buy and sell flags.
 */
#include "charting/chart_frame.h"

#include <QPainter>
#include <QVector>
#include <algorithm>

#include "charting/data_window.h"
#include "paint_helpers.h"

namespace tessaro::charting {

using paint::fill;
using paint::hRun;
using paint::textOut;
using paint::vRun;

namespace {

// Width 0 is Qt's cosmetic one-pixel pen. The dotted style marks days without a quote (VolumeCode
// below 1).
QPen gapPen() {
    QPen pen(Qt::black);
    pen.setWidth(0);
    pen.setStyle(Qt::DotLine);
    return pen;
}

QPen solidPen(const QColor& c = Qt::black) {
    QPen pen(c);
    pen.setWidth(0);
    return pen;
}

// A walk of chart segments: solid ones gathered into polylines, gap ones drawn dotted one by one.
class SegmentWalk {
  public:
    // The destructor flushes, so the last solid run is drawn when the walk goes out of scope at
    // the end of a chart routine.
    explicit SegmentWalk(QPainter& p) : p_(p) {}
    ~SegmentWalk() { flush(); }
    void solid(QPoint from, QPoint to) {
        // A segment continues the current polyline only if it starts where the run ends. Otherwise
        // the run is drawn and a new one begins at `from`.
        if (run_.isEmpty() || run_.last() != from) {
            flush();
            run_.append(from);
        }
        run_.append(to);
    }
    void gap(QPoint from, QPoint to) {
        // The solid run is flushed first, so the pending solid segments and this dotted one are
        // painted in walk order.
        flush();
        p_.setPen(gapPen());
        p_.drawLine(from, to);
    }
    void flush() {
        // A lone point (a run of size 1) is discarded without drawing.
        if (run_.size() >= 2) {
            p_.setPen(solidPen());
            p_.drawPolyline(run_.constData(), static_cast<int>(run_.size()));
        }
        run_.clear();
    }

  private:
    QPainter& p_;
    QVector<QPoint> run_;
};

// Log charts stop at the first such day, because logY of a value of 0 or less lies below every
// plot.
bool anyPriceZero(const protocol::DayQuote& q) {
    return q.High == 0 || q.Open == 0 || q.Close == 0 || q.Low == 0;
}

QColor textColour(TextColour t, const ChartResources& r) {
    switch (t) {
        case TextColour::Black:
            return Qt::black;
        case TextColour::Red:
            return QColor(255, 0, 0);
        case TextColour::Gray:
            return QColor(128, 128, 128);
        case TextColour::Blue:
            return QColor(0, 0, 255);
        case TextColour::Font:
            break;
    }
    // Reached for TextColour::Font and for any value not listed above.
    return r.dataText;
}

}  // namespace

// The context keeps a pointer to `res`, so the resources must outlive every use of the context.
FrameContext makeFrameContext(const ChartResources& res, int width, int height, int frameCount,
                              int dayCount) {
    FrameContext c;
    c.res = &res;
    c.g = panelGeometry(res.measure());
    c.h = horizontalLayout(c.g, width, dayCount);
    c.v = verticalLayout(c.g, height, frameCount);
    c.width = width;
    c.dayCount = dayCount;
    return c;
}

// Returns the frame to the unloaded state and drops its shared references to the row's data. The
// scale returns to its defaults.
void TChartFrame::Unbind() {
    row_ = -1;
    loaded_ = false;
    isIndicator_ = false;
    wknText_.clear();
    titleText_.clear();
    buyNow_ = sellNow_ = false;
    series_.reset();
    values_.reset();
    values2_.reset();
    signals_.reset();
    scale_ = FrameScale{};
}

void TChartFrame::BindRow(const TDisplayList& list, int row, const FrameContext& c) {
    // Unbinding first means an out-of-range row or unpublished data leaves an empty, unloaded
    // frame with the plain title colour.
    Unbind();
    titleColour_ = c.res ? c.res->titleBackground : QColor(Qt::white);
    if (row < 0 || row >= list.EntryCount()) return;
    row_ = row;
    const DisplayEntry& e = list.Entry(row);
    isIndicator_ = !list.IsPriceRow(row);
    if (isIndicator_) {
        values_ = e.Values.share();
        loaded_ = values_ != nullptr;
    } else {
        series_ = e.Series.share();
        loaded_ = series_ != nullptr;
    }
    if (!loaded_) return;  // the row's other fields are the loading thread's until it is published

    titleText_ = QString::fromStdString(e.Title);
    signals_ = e.Signals.share();
    max_ = e.Max;
    min_ = e.Min;
    if (isIndicator_) {
        values2_ = e.Values2.share();
        lineKind_ = e.LineKind;
        hasSecondLine_ = e.HasSecondLine;
        level1_ = e.Level1;
        level2_ = e.Level2;
        level3_ = e.Level3;
        // Indicator scales stay linear; only price rows get a log scale.
        scale_ = bindIndicatorScale(e.Max, e.Min);
    } else {
        wknText_ = QString::number(e.WKN);
        // The flags are snapshots. UpdateTitleColour reloads them later without rebinding.
        buyNow_ = e.BuyNow.load(std::memory_order_relaxed);
        sellNow_ = e.SellNow.load(std::memory_order_relaxed);
        // This must come after buyNow_ and sellNow_ are set, because titleColourFor reads them.
        titleColour_ = titleColourFor(c);
        scale_ = bindPriceScale(series_->header, c.v.plotHeight);
        // A row whose series reported an error keeps its fixed 0..100 scale and gets no log
        // factors.
        if (scale_.errorNumber == 0 && c.logarithmic) computeLogScale(scale_, c.v.plotHeight);
    }
}

QColor TChartFrame::titleColourFor(const FrameContext& c) const {
    if (!isIndicator_ && loaded_ && c.res) {
        // When a row is both buy and sell marked, the buy colour takes precedence.
        if (c.markBuy && buyNow_) return c.res->markedBuyTitle;
        if (c.markSell && sellNow_) return c.res->markedSellTitle;
    }
    return c.res ? c.res->titleBackground : QColor(Qt::white);
}

// BindRow replaces scale_, so this has to run after every bind. It also reruns when the panel size
// or frame position changes.
void TChartFrame::Layout(const FrameContext& c) {
    band_ = frameBand(c.g, c.v, position_);
    layoutScale(scale_, c.v);
}

void TChartFrame::ComputeLogScale(const FrameContext& c) {
    if (!isIndicator_ && scale_.errorNumber == 0) computeLogScale(scale_, c.v.plotHeight);
}

// This is the area between the axis column and the data window, from the body top down to the
// frame bottom.
QRect TChartFrame::plotRect(const FrameContext& c) const {
    return QRect(c.g.axisWidth + 1, band_.bodyTop, c.h.dataLeft - c.g.axisWidth - 1,
                 band_.frameBottom - band_.bodyTop);
}

int TChartFrame::valueY(double v, bool logarithmic) const {
    return logarithmic ? scale_.logY(band_, v) : scale_.linearY(band_, v);
}

int TChartFrame::dayCount(const FrameContext& c) const {
    // Indicator values carry two leading entries (drawing reads v[k + 2]), so size − 2 days exist.
    // For example, 52 values in a 40-day window give 40 days; in a 60-day window they give 50.
    if (isIndicator_) return values_ ? std::min(static_cast<int>(values_->size()) - 2, c.dayCount) : 0;
    return series_ ? std::min(static_cast<int>(series_->days.size()), c.dayCount) : 0;
}

// ---- backgrounds -------------------------------------------------------------------------------------

void TChartFrame::drawCommon(QPainter& p, const FrameContext& c) const {
    const ChartResources& r = *c.res;
    const PanelGeometry& g = c.g;
    // Draws the black line under the title's number area, the title background up to titleNameX,
    // the axis column separator (black beside the title, axis pen below it) and the axis
    // background.
    hRun(p, 4, g.titleNameX - 1, band_.titleBottom, Qt::black);
    fill(p, 4, band_.top, g.titleNameX, band_.titleBottom, r.titleBackground);
    vRun(p, g.axisWidth, band_.top, band_.titleBottom - 1, Qt::black);
    vRun(p, g.axisWidth, band_.titleBottom, band_.frameBottom - 1, r.axisPen);
    fill(p, 4, band_.bodyTop, g.axisWidth, band_.frameBottom, r.axisBackground);
}

void TChartFrame::drawBody(QPainter& p, const FrameContext& c) const {
    const int right = c.width - 4;
    // Clears the plot, draws the separator at dataLeft, then clears the data window up to the
    // right border.
    fill(p, c.g.axisWidth + 1, band_.bodyTop, c.h.dataLeft, band_.frameBottom, c.res->plotBackground);
    vRun(p, c.h.dataLeft, band_.titleBottom, band_.frameBottom - 1, c.res->dataPen);
    fill(p, c.h.dataLeft + 1, band_.bodyTop, right, band_.frameBottom, c.res->dataBackground);
}

void TChartFrame::DrawEmpty(QPainter& p, const FrameContext& c) const {
    drawCommon(p, c);
    // The title name area and the rest of the title line too, so that nothing of an earlier page
    // shows through.
    const int right = c.width - 4;
    hRun(p, c.g.axisWidth, right - 1, band_.titleBottom, Qt::black);
    fill(p, c.g.titleNameX, band_.top, right, band_.titleBottom, c.res->titleBackground);
    drawBody(p, c);
}

void TChartFrame::DrawBackground(QPainter& p, const FrameContext& c) const {
    drawCommon(p, c);
    if (!loaded_) return;
    p.setFont(c.res->titleFont);
    p.setPen(c.res->titleText);
    p.save();
    // Clipping keeps the number text out of the title name area.
    p.setClipRect(QRect(4, band_.top, c.g.titleNameX - 4, c.g.titleHeight));
    textOut(p, c.g.titleTextX, band_.top + 1, wknText_);
    p.restore();
    // An errored price row shows its message in the axis column in place of tick labels.
    if (scale_.errorNumber != 0)
        drawErrorText(p, c);
    else
        drawTicks(p, c);
}

// The message is keyed by errorNumber: 1 and 2 have their own texts, and any other value gets the
// generic one.
void TChartFrame::drawErrorText(QPainter& p, const FrameContext& c) const {
    QFont f = c.res->axisFont;
    const int size = 8;
    f.setPixelSize(pixelsForPoints(size));
    p.setFont(f);
    p.setPen(c.res->axisText);
    const char* const noQuote[] = {"Kein Kurs", "in diesem", "Zeitraum"};
    const char* const noSeries[] = {"WP nicht", "in Kurs-", " daten-", " bank"};
    const char* const other[] = {" Fehler", "in Kurs-", " daten"};
    const std::vector<const char*> lines =
        scale_.errorNumber == 1   ? std::vector<const char*>(std::begin(noQuote), std::end(noQuote))
        : scale_.errorNumber == 2 ? std::vector<const char*>(std::begin(noSeries), std::end(noSeries))
                                  : std::vector<const char*>(std::begin(other), std::end(other));
    // Lines are 8 × 1.5 = 12 pixels apart, at bodyTop, +12, +24 and +36. A line that would start
    // within 8 pixels of frameBottom, and every line after it, is skipped.
    const double spacing = size * 1.5;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int y = band_.bodyTop + static_cast<int>(i * spacing);
        if (y >= band_.frameBottom - size) break;
        textOut(p, 8, y, QString::fromUtf8(lines[i]));
    }
}

void TChartFrame::drawTicks(QPainter& p, const FrameContext& c) const {
    const PanelGeometry& g = c.g;
    // Indicator frames always use linear ticks, even in a logarithmic chart.
    const bool logarithmic = c.logarithmic && !isIndicator_;
    p.setFont(c.res->axisFont);
    p.setPen(c.res->axisText);
    p.save();
    p.setClipRect(QRect(4, band_.bodyTop, g.axisWidth - 4, band_.frameBottom - band_.bodyTop));
    for (const AxisTick& t : axisTicks(scale_, band_, c.v, logarithmic)) {
        hRun(p, g.axisWidth - 6, g.axisWidth - 1, t.y, c.res->axisPen);
        // The label box ends 8 pixels left of the axis line and is raised by labelShift, so the
        // text sits beside its tick. The 400-pixel height only has to exceed one text line.
        p.drawText(QRect(0, t.y - g.labelShift, g.axisWidth - 8, 400), Qt::AlignRight | Qt::AlignTop,
                   QString::fromStdString(t.label));
    }
    p.restore();
}

// ---- content -----------------------------------------------------------------------------------------

void TChartFrame::drawTitleName(QPainter& p, const FrameContext& c) const {
    const int right = c.width - 4;
    // The title name area uses titleColour_, which carries the buy and sell marking. An unloaded
    // frame shows the reading title.
    fill(p, c.g.titleNameX, band_.top, right, band_.titleBottom, titleColour_);
    p.save();
    p.setClipRect(QRect(c.g.titleNameX, band_.top, std::max(right - c.g.titleNameX, 0), c.g.titleHeight));
    p.setFont(c.res->titleFont);
    p.setPen(c.res->titleText);
    textOut(p, c.g.titleNameX, band_.top + 1, loaded_ ? titleText_ : QString::fromUtf8(kReadingTitle));
    p.restore();
}

void TChartFrame::UpdateTitleColour(QPainter& p, const FrameContext& c, const TDisplayList& list) {
    if (loaded_ && !isIndicator_ && row_ >= 0 && row_ < list.EntryCount()) {
        // Relaxed loads are enough here: only these two flags are read, and only the title is
        // repainted.
        buyNow_ = list.Entry(row_).BuyNow.load(std::memory_order_relaxed);
        sellNow_ = list.Entry(row_).SellNow.load(std::memory_order_relaxed);
    }
    titleColour_ = titleColourFor(c);
    drawTitleName(p, c);
}

void TChartFrame::DrawContent(QPainter& p, const FrameContext& c) const {
    const int right = c.width - 4;
    // The title separator, title and body are always repainted, so an unloaded or errored row
    // still clears its plot.
    hRun(p, c.g.axisWidth, right - 1, band_.titleBottom, Qt::black);
    drawTitleName(p, c);
    drawBody(p, c);
    if (!loaded_) return;
    if (isIndicator_) {
        drawIndicator(p, c);
        return;
    }
    if (scale_.errorNumber != 0) return;
    p.save();
    p.setClipRect(plotRect(c));
    switch (c.chartType) {
        case ChartType::Line:
            drawLineChart(p, c, c.logarithmic);
            break;
        case ChartType::Step:
            drawStepChart(p, c, c.logarithmic);
            break;
        case ChartType::Candle:
            drawCandles(p, c, c.logarithmic);
            break;
        case ChartType::Bar:
            drawBars(p, c, c.logarithmic);
            break;
    }
    if (c.showVolume) drawVolume(p, c);
    // Marks need the indicator thread's signals: they appear only in ChartPlusIndicators mode once
    // indicators are ready.
    if (c.showMode == ShowMode::ChartPlusIndicators && c.indicatorsReady && signals_) drawMarks(p, c);
    p.restore();
}

void TChartFrame::drawLineChart(QPainter& p, const FrameContext& c, bool logarithmic) const {
    const auto& d = series_->days;
    const int n = dayCount(c);
    // In log mode a zero first close leaves the chart empty, and a later zero close ends it at the
    // day before.
    if (n == 0 || (logarithmic && d[0].Close == 0)) return;
    auto at = [&](int i) {
        return QPoint(c.h.dayX(i), valueY(d[static_cast<std::size_t>(i)].Close, logarithmic));
    };
    auto ends = [&](int i) { return logarithmic && d[static_cast<std::size_t>(i)].Close == 0; };
    SegmentWalk walk(p);
    QPoint pos = at(0);
    int i = 1;
    // In linear mode, a first day without a quote is joined dotted to day 1, and the walk
    // continues from day 1.
    if (!logarithmic && d[0].VolumeCode == 0 && n > 1) {
        walk.gap(pos, at(1));
        pos = at(1);
        i = 2;
    }
    while (i < n && !ends(i)) {
        // Both segments touching a day without a quote are dotted. For codes 5, 0, 7, 8: day 0 to
        // 1 and 1 to 2 are dotted, and 2 to 3 is solid.
        if (d[static_cast<std::size_t>(i)].VolumeCode < 1) {
            walk.gap(pos, at(i));
            if (i + 1 < n && !ends(i + 1)) {
                walk.gap(at(i), at(i + 1));
                pos = at(i + 1);
                i += 2;
            } else {
                pos = at(i);
                ++i;
            }
        } else {
            walk.solid(pos, at(i));
            pos = at(i);
            ++i;
        }
    }
}

void TChartFrame::drawStepChart(QPainter& p, const FrameContext& c, bool logarithmic) const {
    const auto& d = series_->days;
    const int n = dayCount(c);
    // Slot edges lie half a day left of each day's centre. With firstDayX 60 and dayWidth 10, day
    // 0 spans x 55 to 65.
    auto left = [&](int i) {
        return static_cast<int>(c.h.firstDayX - c.h.dayWidth * 0.5 + i * c.h.dayWidth);
    };
    SegmentWalk walk(p);
    for (int i = 0; i < n; ++i) {
        const auto& q = d[static_cast<std::size_t>(i)];
        if (logarithmic && q.Close == 0) break;
        const int y = valueY(q.Close, logarithmic);
        const QPoint from(left(i), y), to(left(i + 1), y);
        if (q.VolumeCode < 1)
            walk.gap(from, to);
        else
            walk.solid(from, to);
        if (i + 1 < n) {
            const auto& next = d[static_cast<std::size_t>(i + 1)];
            if (logarithmic && next.Close == 0) break;
            // The riser at the next slot's edge is always solid. It extends a solid tread's
            // polyline, or starts a new run after a dotted one.
            walk.solid(to, QPoint(to.x(), valueY(next.Close, logarithmic)));
        }
    }
}

template <class Draw>
void TChartFrame::walkPriceDays(QPainter& p, const FrameContext& c, bool logarithmic, Draw&& draw) const {
    const auto& d = series_->days;
    const int n = dayCount(c);
    for (int i = 0; i < n; ++i) {
        const auto& q = d[static_cast<std::size_t>(i)];
        if (logarithmic && anyPriceZero(q)) break;
        const int x = c.h.dayX(i);
        const int yHigh = valueY(q.High, logarithmic), yLow = valueY(q.Low, logarithmic);
        if (q.VolumeCode < 1) {
            p.setPen(gapPen());
            p.drawLine(x, yLow, x, yHigh);
            continue;
        }
        draw(x, q, yHigh, yLow);
    }
}

void TChartFrame::drawCandles(QPainter& p, const FrameContext& c, bool logarithmic) const {
    const QColor black(Qt::black);
    walkPriceDays(p, c, logarithmic, [&](int x, const protocol::DayQuote& q, int yHigh, int yLow) {
        const int yOpen = valueY(q.Open, logarithmic), yClose = valueY(q.Close, logarithmic);
        const int top = std::min(yOpen, yClose), bottom = std::max(yOpen, yClose);
        // y grows downward, so the lower wick is drawn only when the low lies below the body.
        if (yLow > bottom) vRun(p, x, bottom + 1, yLow, black);
        // The body spans x − bodyLeft to x + bodyRight. With bodyWidth 7, bodyLeft is 3 and
        // bodyRight is 4, giving 8 pixels from x − 3. It is filled with the down colour when the
        // day closed below its open.
        p.fillRect(x - c.h.bodyLeft, top, c.h.bodyLeft + c.h.bodyRight + 1, bottom - top + 1,
                   q.Open > q.Close ? c.res->downTick : c.res->upTick);
        // The upper wick is drawn only when the high lies above the body.
        if (yHigh < top) vRun(p, x, yHigh, top - 1, black);
    });
}

void TChartFrame::drawBars(QPainter& p, const FrameContext& c, bool logarithmic) const {
    const int tick = barTickLength(c.h.dayWidth);
    const QColor black(Qt::black);
    walkPriceDays(p, c, logarithmic, [&](int x, const protocol::DayQuote& q, int yHigh, int yLow) {
        // Vertical High-to-Low line, the open tick to the left, the close tick to the right, each
        // `tick` pixels long.
        vRun(p, x, yHigh, yLow, black);
        hRun(p, x - tick, x - 1, valueY(q.Open, logarithmic), black);
        hRun(p, x + 1, x + tick, valueY(q.Close, logarithmic), black);
    });
}

void TChartFrame::drawVolume(QPainter& p, const FrameContext& c) const {
    const auto& d = series_->days;
    const int n = dayCount(c);
    for (int i = 0; i < n; ++i) {
        const std::int32_t code = d[static_cast<std::size_t>(i)].VolumeCode;
        if (code < 1) continue;  // a day without a quote has no volume
        const VolumeBar b = volumeBar(c.h, band_, scale_.volumeScale, i, code);
        if (b.top >= b.bottom) continue;  // no volume
        // A three-pixel bar is centred on the day's x; a one-pixel bar starts at it.
        const int x0 = b.width == 3 ? b.x - 1 : b.x;
        // Filled rows run from top + 1 down to bottom, inclusive.
        p.fillRect(x0, b.top + 1, b.width, b.bottom - b.top, c.res->volume);
    }
}

void TChartFrame::drawMarks(QPainter& p, const FrameContext& c) const {
    const int n = std::min(dayCount(c), static_cast<int>(signals_->size()));
    for (int i = 0; i < n; ++i) {
        const std::int16_t s = (*signals_)[static_cast<std::size_t>(i)];
        // Only signals 1 (buy) and −1 (sell) are marked. Each mark is a line over the full body
        // height.
        if (s != 1 && s != -1) continue;
        vRun(p, markX(c.h, i), band_.titleBottom + 1, band_.frameBottom - 1,
             s == 1 ? c.res->buy : c.res->sell);
    }
}

void TChartFrame::drawIndicator(QPainter& p, const FrameContext& c) const {
    p.save();
    p.setClipRect(plotRect(c));
    for (std::int32_t level : {level1_, level2_, level3_}) {
        // Levels outside the current scale would fall outside the plot and are not drawn.
        if (level < scale_.scaleMin || level > scale_.scaleMax) continue;
        p.setPen(c.res->levels);
        const int y = scale_.linearY(band_, level);
        p.drawLine(c.g.axisWidth + 1, y, c.h.dataLeft - 1, y);
    }
    const int n = dayCount(c);
    auto polyline = [&](const ValueData& v, const QColor& colour) {
        QVector<QPoint> points;
        points.reserve(n);
        // Day k plots value k + 2, skipping the two leading entries. A series shorter than the
        // window ends early.
        for (int k = 0; k < n && static_cast<std::size_t>(k) + 2 < v.size(); ++k)
            points.append(QPoint(c.h.dayX(k), scale_.linearY(band_, v[static_cast<std::size_t>(k) + 2])));
        p.setPen(solidPen(colour));
        if (points.size() >= 2) p.drawPolyline(points.constData(), static_cast<int>(points.size()));
    };
    polyline(*values_, Qt::black);
    // The second line is drawn only when the row says it has one and its data is present.
    if (hasSecondLine_ && values2_) polyline(*values2_, c.res->secondLine);
    p.restore();

    if (!signals_) return;
    // Bit 1 of lineKind_ enables sell marks and bit 2 enables buy marks.
    const bool sells = (lineKind_ & 1) != 0, buys = (lineKind_ & 2) != 0;
    const int y = band_.plotBottom;
    for (int j = 0; j < std::min(n, static_cast<int>(signals_->size())); ++j) {
        const std::int16_t s = (*signals_)[static_cast<std::size_t>(j)];
        if (!((s == 1 && buys) || (s == -1 && sells))) continue;
        const QColor colour = s == 1 ? c.res->buy : c.res->sell;
        const int x = c.h.dayX(j);
        // The five runs form a diamond centred at (x, plotBottom + 2): columns one, three, five,
        // three and one pixels tall.
        vRun(p, x - 2, y + 2, y + 2, colour);
        vRun(p, x + 2, y + 2, y + 2, colour);
        vRun(p, x - 1, y + 1, y + 3, colour);
        vRun(p, x + 1, y + 1, y + 3, colour);
        vRun(p, x, y, y + 4, colour);
    }
}

// ---- data window -------------------------------------------------------------------------------------

void TChartFrame::DrawDataWindow(QPainter& p, const FrameContext& c, int k) const {
    const ChartResources& r = *c.res;
    fill(p, c.h.dataLeft + 1, band_.bodyTop, c.width - 4, band_.frameBottom, r.dataBackground);
    if (!loaded_) return;
    const std::vector<DataWindowLine> lines =
        isIndicator_ ? indicatorDataWindow(*values_, values2_.get(), hasSecondLine_, k, c.g.dataLineHeight)
                     : priceDataWindow(series_->days, scale_.errorNumber, k, c.g.dataLineHeight);
    const int x = c.h.dataLeft + 5;
    const int top = band_.top + c.g.dataTopOffset;
    // Lines starting below this limit are not drawn: one data-font line plus 4 pixels must fit
    // above frameBottom.
    const int limit = band_.frameBottom - c.g.dataFontSize - 4;
    p.save();
    p.setClipRect(QRect(c.h.dataLeft + 1, band_.bodyTop, c.width - 4 - c.h.dataLeft - 1,
                        band_.frameBottom - band_.bodyTop));
    for (const DataWindowLine& line : lines) {
        const int y = top + line.y;
        if (y > limit) break;
        QFont f = r.dataFont;
        f.setBold(line.bold);
        // A pointSize of 0 keeps the data font's own size; only the boldness changes.
        if (line.pointSize) f.setPixelSize(pixelsForPoints(line.pointSize));
        p.setFont(f);
        p.setPen(textColour(line.colour, r));
        textOut(p, x, y, QString::fromStdString(line.text));
    }
    p.restore();
}

}  // namespace tessaro::charting
