// TChartPanel: the control that fills a chart window's client area. It shows FrameCount charts (frames)
// stacked above one shared date bar and owns the date window, the page, the day cursor, the fonts and
// pens of the list's layout, the display list and the three worker threads (through ChartPipeline).
//
// Picture: everything is painted into a QImage the panel owns (its picture); paintEvent only copies
// the picture to the screen. The display thread paints frames into the picture while the
// user-interface thread may paint the cursor or data windows: both hold the picture lock while they
// paint, so they never paint at the same time, and every full redraw of the user-interface thread
// stops the display thread first. Worker threads never touch a widget: the display thread asks for a
// screen update through a queued call, and the start of a loading or indicator run reaches the host
// (StatusTimerNeeded) the same way.
//
// Threads: every public operation runs on the user-interface thread. The host is called on the
// user-interface thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "charting/chart_frame.h"
#include "charting/chart_pipeline.h"
#include "charting/chart_resources.h"
#include "charting/chart_sources.h"
#include "charting/chart_style.h"
#include "platform/clock.h"

namespace tessaro::charting {

enum class PanelPopup { ChartMenu, PeriodMenu };

// What the panel asks of its window (the multi-chart window). Every call comes on the user-interface
// thread; the defaults do nothing.
class ChartPanelHost {
  public:
    virtual ~ChartPanelHost() = default;
    // Status panel 5 ("Lade Kursdaten ...", "Lese Kursdaten", "Berechne Indikatoren ...", or empty).
    virtual void SetStatusText(const QString&) {}
    // A loading or indicator run started: the window's status timer should run.
    virtual void StatusTimerNeeded() {}
    virtual void ShowPopup(PanelPopup, const QPoint& /*globalPos*/) {}
    // The window's current period in days (the period reset of a click left of the date bar).
    virtual int PeriodDays() const { return 30; }
    // A range selected in the date bar: the window shows "Anzeige:  <days> Tage".
    virtual void DateRangeSelected(int /*days*/) {}
    // A double click on a frame: the security information of this WKN.
    virtual void SecurityDoubleClicked(std::int32_t /*wkn*/) {}
    // Whether the window was deactivated since the last click into the panel (and forget it).
    virtual bool TakeDeactivated() { return false; }
    // The date window changed (an open model editor follows it).
    virtual void DateWindowChanged() {}
    // ModelChanged: store the model as the list's Modell and show its name.
    virtual void ListModelChanged(std::int32_t /*listId*/, std::int32_t /*modelId*/) {}
    // IndicatorsChanged in "Chart + Indikatoren": the new frame count and page start.
    virtual void FrameCountChanged(int /*frameCount*/, int /*pageStart*/) {}
    // GotoSecurity: the window limits the page start to its LastPageStart and updates its status bar.
    virtual int LimitPageStart(int pageStart) { return pageStart; }
    // SetFrameCount made the panel taller: the window moves up by that much (not above the screen).
    virtual void MoveWindowUp(int /*pixels*/) {}
};

// What the panel is built on, handed in by its window.
struct ChartPanelSources {
    client::PriceServer& prices;
    ModelFactory models;
    ListRowSource& rows;
    const Clock& clock;
    SharedChartPens pens;
    std::string indexName = "INAME";  // the order of the window's list table
};

class TChartPanel final : public QWidget, private PipelineHost {
    Q_OBJECT

  public:
    static constexpr int kMaxFrames = 10;

    TChartPanel(ChartPanelSources sources, ChartPanelHost& host, QWidget* parent = nullptr);
    ~TChartPanel() override;

    // The scale every new panel starts with (1 linear, 2 logarithmic); the first chart window of the
    // program sets it to 1.
    static int& SharedScaleDefault();

    // ---- date window ----
    [[nodiscard]] DayNumber Today() const { return today_; }
    [[nodiscard]] DayNumber StartDay() const { return startDay_; }
    [[nodiscard]] DayNumber EndDay() const { return endDay_; }
    [[nodiscard]] int PeriodDays() const { return periodDays_; }
    [[nodiscard]] int DayCount() const { return pipeline_->Axis().dayCount; }
    [[nodiscard]] const DateAxis& Axis() const { return pipeline_->Axis(); }
    void SetPeriodDays(int days) { periodDays_ = days; }
    void SetStartDay(DayNumber day) { startDay_ = day; }
    // EndDay = the creation day (less one before 19:50), back to a trading day; StartDay = EndDay - n
    // off the weekend; then SetDateRange.
    void SetLastDays(int n);
    // The window StartDay..EndDay: cursor on the first day, every series read anew.
    void SetDateRange();

    // ---- list and page ----
    // Opens a list: the layout's fonts and colours, the date window of PeriodDays up to EndDay, the
    // cursor on the last day (hidden), frameCount frames drawn empty, the rows of the list in the
    // panel's order, the threads started, "Charts" mode. securityCount is the window's count; the
    // panel shows the rows the list has.
    void OpenList(std::int32_t listId, int frameCount, int pageStart, int securityCount,
                  const ChartLayout& layout);
    void SetFrameCount(int n);
    void ShowPage(int row);
    void GotoSecurity(int security);
    void SetSortIndex(const std::string& indexName);
    [[nodiscard]] std::int32_t ListId() const { return pipeline_->ListId(); }
    [[nodiscard]] std::int32_t ModelId() const { return pipeline_->ModelId(); }
    [[nodiscard]] int PageStart() const { return pipeline_->PageStart(); }
    [[nodiscard]] int FrameCount() const { return pipeline_->FrameCount(); }
    [[nodiscard]] int SecurityCount() const { return pipeline_->SecurityCount(); }
    [[nodiscard]] bool WaitingForData() const { return pipeline_->WaitingForData(); }

    // ---- cursor ----
    void MoveCursor(int delta);
    [[nodiscard]] int CursorIndex() const { return cursorIndex_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool CursorHidden() const { return cursorHidden_; }

    // ---- how the charts look ----
    void SetChartType(int type);
    [[nodiscard]] int GetChartType() const { return static_cast<int>(ctx_.chartType); }
    void SetShowVolume(bool on);
    void SetMarkBuy(bool on);
    void SetMarkSell(bool on);
    void SetScale(int scale);
    [[nodiscard]] int Scale() const { return ctx_.logarithmic ? 2 : 1; }
    // For a printed page: every background white (the text areas, the panel around the frames and the
    // marked titles) and no cursor lines; off gives back the layout's colours. Redraws.
    void SetPrintLook(bool on);
    void SetShowMode(int mode) { showModeSetting_ = mode; }

    // ---- modes and models ----
    // "Chart + Indikatoren": returns the number of shown indicators.
    int ShowIndicators();
    void ShowChartsOnly(int pageStart, int frameCount);
    [[nodiscard]] ShowMode Mode() const { return pipeline_->Mode(); }
    bool NextBuy(bool checkOnly);
    bool PriorBuy(bool checkOnly);
    bool NextSell(bool checkOnly);
    bool PriorSell(bool checkOnly);
    void ModelChanged(std::int32_t modelId);
    void IndicatorsChanged();
    void RestartIndicators();
    void AbortAll();
    // The window's status timer, once the indicators are ready: the buy and sell marks of the first
    // frame in "Chart + Indikatoren".
    void ShowSignalMarks();

    // ---- state for the window's status bar ----
    [[nodiscard]] bool LoadingDone() const { return pipeline_->LoadingDone(); }
    [[nodiscard]] bool ComputingDone() const { return pipeline_->ComputingDone(); }
    [[nodiscard]] bool IndicatorsReady() const { return pipeline_->IndicatorsReady(); }
    [[nodiscard]] int LoadedCount() { return pipeline_->Loading().LoadedCount(); }
    [[nodiscard]] int BuyCount() { return pipeline_->Indicators().BuyCount(); }
    [[nodiscard]] int SellCount() { return pipeline_->Indicators().SellCount(); }
    [[nodiscard]] int DrawProgress() const { return pipeline_->DrawProgress(); }
    [[nodiscard]] ChartPipeline& Pipeline() { return *pipeline_; }

    // A copy of the picture as it stands.
    [[nodiscard]] QImage Picture() const;
    // The geometry and switches the frames are drawn with (a copy).
    [[nodiscard]] FrameContext Context() const;
    [[nodiscard]] const TChartFrame& Frame(int i) const { return *frames_[static_cast<std::size_t>(i)]; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // PipelineHost
    void RunStarted() override;
    void DrawFrame(int position, int row) override;
    void PageDrawn() override;
    void PageStarts() override;

    void buildResources(const ChartLayout& layout);
    void layoutAll();
    [[nodiscard]] FrameContext drawingContext() const;
    // Full redraw of the picture (the display thread is stopped).
    void renderAll();
    // The picture with every frame of the page empty, before the display thread draws them.
    void renderEmpty();
    void drawBorders(QPainter& p);
    void drawDateBar(QPainter& p);
    void drawDateReadout(QPainter& p);
    void drawGrid(QPainter& p);
    void drawFrame(QPainter& p, int position, int row);
    void drawDataWindows(QPainter& p);
    void placeCursor(QPainter& p);
    void removeCursor(QPainter& p);
    void saveColumns(int left, int right);
    void drawCursorLines(QPainter& p, int fromFrame, int toFrame);
    [[nodiscard]] int cursorTop(int frame) const;
    [[nodiscard]] int cursorBottom(int frame) const;
    // The range selection's lines: column 0 of selectionUnder_ keeps the pixels under the starting
    // line, column 1 those under the moving one.
    void drawSelectionLine(QPainter& p, int column, int x);
    void restoreSelectionColumn(QPainter& p, int column, int x);
    // Runs fn with the display thread stopped and the picture locked, then lets the display thread
    // go on with the page when it had not finished.
    template <class Fn>
    void redraw(Fn&& fn);
    void requestUpdate();
    bool findSignal(bool (TDisplayList::*find)(int, int&) const, bool checkOnly);
    void afterModelReplaced();
    // After a sequence that drew the page anew: the size constraint of the frame count, the screen.
    void newPageShown();
    void recolourTitles();

    ChartPanelSources sources_;
    ChartPanelHost& host_;
    std::unique_ptr<ChartPipeline> pipeline_;
    std::array<std::unique_ptr<TChartFrame>, kMaxFrames> frames_;

    DayNumber today_ = 0;
    int currentYear_ = 0;
    DayNumber startDay_ = 0;
    DayNumber endDay_ = 0;
    int periodDays_ = 30;
    int showModeSetting_ = 0;

    ChartResources res_;
    ChartResources screenRes_;  // the colours kept while the print look is on
    bool printLook_ = false;
    FrameContext ctx_;  // written on the user-interface thread under the picture lock
    bool listOpen_ = false;
    int lastLayoutHeight_ = 0;

    mutable std::mutex pictureMutex_;
    QImage picture_;

    // The display thread reads it while it draws a frame's data window; it is set on the
    // user-interface thread (a click moves the cursor while the page is still being drawn).
    std::atomic<int> cursorIndex_{0};
    bool cursorHidden_ = true;
    bool cursorDrawn_ = false;
    int savedLeft_ = -1, savedRight_ = -1;
    QImage saveUnder_;  // 2 x height: the columns under the two cursor lines

    bool selecting_ = false;
    int selectStart_ = 0;
    int selectX_ = -1;  // the moving line, -1 while it is not drawn
    bool selectionStoppedDisplay_ = false;
    QImage selectionUnder_;  // 2 x height
};

}  // namespace tessaro::charting
