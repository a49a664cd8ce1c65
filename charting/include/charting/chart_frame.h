// TChartFrame: one horizontal band of the chart panel: a title bar, the value-axis column on the
// left, the plot in the middle and the data window on the right. A frame is bound to one row of the
// display list and draws a price chart (line, step, candle or bar, linear or logarithmic, with volume
// bars and buy/sell marks) or an indicator (one or two lines, reference levels, signal marks).
//
// The frame reads the panel's geometry, resources and switches through a FrameContext and paints
// with the QPainter it is given (the panel's picture). It keeps references to the row's arrays, so a
// row cleared meanwhile stays drawable until the frame is bound anew. A frame is used by one thread at
// a time (the panel's display thread or its user-interface thread, under the panel's picture lock).
//
// Pixel conventions: every fraction is truncated toward zero; a filled rectangle [l, r) x [t, b)
// leaves out its right and bottom edge, as do lines "from a to b" (the end point is not drawn) unless
// the drawing says "inclusive".
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <memory>

#include "charting/chart_resources.h"
#include "charting/chart_threads.h"
#include "charting/display_list.h"
#include "charting/frame_scale.h"
#include "charting/panel_geometry.h"

class QPainter;

namespace tessaro::charting {

enum class ChartType { Line = 1, Step = 2, Candle = 3, Bar = 4 };

// What a frame reads from its panel.
struct FrameContext {
    const ChartResources* res = nullptr;
    PanelGeometry g;
    HorizontalLayout h;
    VerticalLayout v;
    int width = 0;  // the panel's width; frames reach to width - 4
    int dayCount = 0;
    ChartType chartType = ChartType::Line;
    bool logarithmic = false;
    bool showVolume = false;
    bool markBuy = false;
    bool markSell = false;
    ShowMode showMode = ShowMode::Charts;
    bool indicatorsReady = false;
};

inline constexpr const char* kReadingTitle = "Daten werden gelesen ...";

// The geometry part of a context for a panel of width x height with frameCount frames over dayCount
// days (the resources measured, then the layouts computed).
[[nodiscard]] FrameContext makeFrameContext(const ChartResources& res, int width, int height, int frameCount,
                                            int dayCount);

class TChartFrame {
  public:
    explicit TChartFrame(int position) : position_(position) {}

    [[nodiscard]] int Position() const { return position_; }
    // Binds the frame to a display-list row (reading its published arrays); -1 unbinds it.
    void BindRow(const TDisplayList& list, int row, const FrameContext& c);
    void Unbind();
    // The band geometry for the frame's position and the linear scale factors.
    void Layout(const FrameContext& c);
    void ComputeLogScale(const FrameContext& c);

    void DrawEmpty(QPainter& p, const FrameContext& c) const;
    void DrawBackground(QPainter& p, const FrameContext& c) const;
    void DrawContent(QPainter& p, const FrameContext& c) const;
    // The numbers of day index k.
    void DrawDataWindow(QPainter& p, const FrameContext& c, int k) const;
    // TitleColour from MarkBuy/MarkSell and the row's current BuyNow/SellNow, and the title name drawn
    // again.
    void UpdateTitleColour(QPainter& p, const FrameContext& c, const TDisplayList& list);
    // The model's signals of the price row (shown as buy/sell marks in "Chart + Indikatoren").
    void SetSignals(std::shared_ptr<const SignalData> signals) { signals_ = std::move(signals); }

    [[nodiscard]] int Row() const { return row_; }
    [[nodiscard]] bool Loaded() const { return loaded_; }
    [[nodiscard]] bool IsIndicator() const { return isIndicator_; }
    [[nodiscard]] int ErrorNumber() const { return scale_.errorNumber; }
    [[nodiscard]] const FrameScale& Scale() const { return scale_; }
    [[nodiscard]] const FrameBand& Band() const { return band_; }
    [[nodiscard]] QColor TitleColour() const { return titleColour_; }
    [[nodiscard]] const QString& TitleText() const { return titleText_; }

  private:
    [[nodiscard]] int valueY(double v, bool logarithmic) const;
    // What DrawEmpty and DrawBackground share: the title bar up to the name, the axis column.
    void drawCommon(QPainter& p, const FrameContext& c) const;
    // The plot, its separator and the data window, filled.
    void drawBody(QPainter& p, const FrameContext& c) const;
    // The plot: AxisWidth + 1 to DataLeft, body top to FrameBottom.
    [[nodiscard]] QRect plotRect(const FrameContext& c) const;
    [[nodiscard]] QColor titleColourFor(const FrameContext& c) const;
    void drawTitleName(QPainter& p, const FrameContext& c) const;
    void drawTicks(QPainter& p, const FrameContext& c) const;
    void drawErrorText(QPainter& p, const FrameContext& c) const;
    void drawLineChart(QPainter& p, const FrameContext& c, bool logarithmic) const;
    void drawStepChart(QPainter& p, const FrameContext& c, bool logarithmic) const;
    // The days of a candle or bar chart: the logarithmic form ends at the first day with a zero price;
    // a day without a valid quote is a dotted line from Low to High; `draw` gets every other day.
    template <class Draw>
    void walkPriceDays(QPainter& p, const FrameContext& c, bool logarithmic, Draw&& draw) const;
    void drawCandles(QPainter& p, const FrameContext& c, bool logarithmic) const;
    void drawBars(QPainter& p, const FrameContext& c, bool logarithmic) const;
    void drawVolume(QPainter& p, const FrameContext& c) const;
    void drawMarks(QPainter& p, const FrameContext& c) const;
    void drawIndicator(QPainter& p, const FrameContext& c) const;
    [[nodiscard]] int dayCount(const FrameContext& c) const;

    int position_ = 0;
    int row_ = -1;
    bool loaded_ = false;
    bool isIndicator_ = false;
    QString wknText_;
    QString titleText_;
    bool buyNow_ = false;
    bool sellNow_ = false;
    QColor titleColour_;
    std::shared_ptr<const SeriesData> series_;
    std::shared_ptr<const ValueData> values_;
    std::shared_ptr<const ValueData> values2_;
    std::shared_ptr<const SignalData> signals_;
    std::int32_t max_ = 0, min_ = 0;
    std::int32_t level1_ = 0, level2_ = 0, level3_ = 0;
    std::int16_t lineKind_ = 0;
    bool hasSecondLine_ = false;
    FrameScale scale_;
    FrameBand band_;
};

}  // namespace tessaro::charting
