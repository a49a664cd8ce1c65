// ChartPipeline: the plain part of a chart panel. It owns the display list and the three worker
// threads, keeps what the threads read (the date window, the page, the show mode, the list and model
// IDs, the list's rows) and runs the panel's sequences of stopping, changing and restarting them.
// The panel (charting/chart_panel.h) adds the fonts, the drawing and the mouse; it implements
// PipelineHost.
//
// Threads: every operation here runs on the user-interface thread, except DrawReadyFrames (the
// display thread, or the user-interface thread while the display thread is stopped) and the
// ChartThreadOwner callbacks (the worker threads). The date window, the list, the rows and the mode
// change only inside the sequences, after the threads that use them have been stopped; the page and
// the frame count are atomics because the loading thread's wake-up reads them while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "charting/chart_sources.h"
#include "charting/chart_threads.h"
#include "charting/date_axis.h"
#include "charting/display_list.h"

namespace tessaro::charting {

class PipelineHost {
  public:
    virtual ~PipelineHost() = default;
    // A loading or indicator run started; on that worker thread.
    virtual void RunStarted() = 0;
    // Draws frame `position` bound to display-list row `row` (-1: past the end of the list); on the
    // thread that runs DrawReadyFrames.
    virtual void DrawFrame(int position, int row) = 0;
    // Every frame of the page is drawn (the vertical grid goes on top); same thread.
    virtual void PageDrawn() = 0;
    // A sequence is about to let the display thread draw the page from its first frame: the
    // page's frames as they stand now (the list, the page, the frame count and the date window are
    // set). On the user-interface thread, with the display thread stopped.
    virtual void PageStarts() = 0;
};

class ChartPipeline final : private ChartThreadOwner {
  public:
    ChartPipeline(client::PriceServer& prices, ModelFactory modelFactory, PipelineHost& host);
    // Stops the display thread, asks the others to stop, ends all three, then frees the list.
    ~ChartPipeline() override;
    ChartPipeline(const ChartPipeline&) = delete;
    ChartPipeline& operator=(const ChartPipeline&) = delete;

    // ---- state (user-interface thread) -------------------------------------------------------------
    [[nodiscard]] bool ListOpen() const { return list_ != nullptr; }
    [[nodiscard]] const TDisplayList* List() const { return list_.get(); }
    [[nodiscard]] TDisplayList* List() { return list_.get(); }
    [[nodiscard]] const ChartListRows& Rows() const { return rows_; }
    [[nodiscard]] int SecurityCount() const { return list_ ? list_->SecurityCount() : 0; }
    [[nodiscard]] ShowMode Mode() const { return mode_; }
    [[nodiscard]] std::int32_t ListId() const { return listId_; }
    [[nodiscard]] std::int32_t ModelId() const { return modelId_; }
    [[nodiscard]] const DateAxis& Axis() const { return axis_; }
    [[nodiscard]] int PageStart() const { return pageStart_.load(std::memory_order_relaxed); }
    [[nodiscard]] int FrameCount() const { return frameCount_.load(std::memory_order_relaxed); }
    [[nodiscard]] int DrawProgress() const { return drawProgress_.load(std::memory_order_acquire); }
    [[nodiscard]] bool WaitingForData() const { return waitingForData_.load(std::memory_order_relaxed); }
    // The row of frame `position` on the current page, or -1 past the end of the list.
    [[nodiscard]] int RowOfFrame(int position) const;

    // Sets the page and the frame count; the display thread must be stopped.
    void SetPage(int pageStart, int frameCount);

    // ---- threads ------------------------------------------------------------------------------------
    [[nodiscard]] TDatThread& Loading() { return *loading_; }
    [[nodiscard]] TIndicatorThread& Indicators() { return *indicators_; }
    [[nodiscard]] TDisplayThread& Display() { return *display_; }
    [[nodiscard]] bool LoadingDone() const { return loading_->Done(); }
    [[nodiscard]] bool ComputingDone() const { return indicators_->Done(); }
    [[nodiscard]] bool IndicatorsReady() const { return indicators_->IndicatorsReady(); }
    // The model of the indicator thread; only while that thread is stopped.
    [[nodiscard]] analysis::TModell& Model() { return indicators_->Model(); }
    // Number of the model's indicators shown in the chart (0 when it did not load).
    [[nodiscard]] int ShownIndicatorCount();

    bool StartLoading() { return loading_->StartLoading(); }
    bool StopLoading() { return loading_->StopLoading(); }
    bool StartComputing() { return indicators_->StartComputing(modelId_, listId_); }
    bool StopComputing() { return indicators_->StopComputing(); }
    bool RestartComputing() { return indicators_->RestartComputing(modelId_, listId_); }
    void StopDisplay() { display_->StopDisplay(); }
    // Resumes the display thread; fromStart sets the drawing progress to 0 first and lets the host
    // draw the page's frames empty (PageStarts).
    void ResumeDisplay(bool fromStart);

    // ---- sequences ----------------------------------------------------------------------------------
    // A list: the threads stop, a new display list for the rows' securities, "Charts" mode, loading and
    // computing start, the display resumes.
    void OpenList(std::int32_t listId, std::int32_t modelId, ChartListRows rows, int pageStart,
                  int frameCount, DateAxis axis);
    // A new date window: every series is read anew.
    void NewDateWindow(DateAxis axis);
    // A new order of the list's rows (page 0); every series is read anew.
    void Resort(ChartListRows rows);
    // The page starting at `row`. Restarts loading from it when it is not loaded. When both threads
    // are done the frames are drawn here at once (true); otherwise the display thread draws them as
    // they arrive (false).
    bool ShowPage(int row);
    // Switch to "Chart + Indikatoren": returns the number of shown indicators n; the page becomes the
    // security's n + 1 rows.
    int ShowIndicators();
    // Back to "Charts" with the page and frame count given.
    void ShowChartsOnly(int pageStart, int frameCount);
    // The model's parameters changed: the indicator rows are computed anew.
    void RestartIndicators();
    // Another model (or indicators added, removed, shown, hidden): in "Chart + Indikatoren" mode the
    // rows take the new number of shown indicators; the frame count and the page follow.
    void ModelReplaced(std::int32_t modelId);
    // Before the window closes: the display stops, the others are asked to stop without waiting.
    void AbortAll();

    // Draws the frames of the page whose rows are loaded, from DrawProgress on (see PipelineHost). True
    // when every frame of the page is drawn.
    bool DrawReadyFrames() override;

  private:
    ChartRunParams RunParams() const override;
    void RunStarted() override { host_.RunStarted(); }
    void RowLoaded(int row) override;
    // Stops the indicator thread; one that does not stop is replaced by a new thread with a new model.
    void stopOrReplaceIndicators(int errorNumber = kErrorStopComputing);
    void resumeIndicators();

    client::PriceServer& prices_;
    ModelFactory modelFactory_;
    PipelineHost& host_;
    std::unique_ptr<TDisplayList> list_;
    ChartListRows rows_;
    DateAxis axis_;
    ShowMode mode_ = ShowMode::Charts;
    std::int32_t listId_ = 0;
    std::int32_t modelId_ = 0;
    bool indicatorThreadFresh_ = false;  // replaced: its model must be loaded before it runs
    std::atomic<int> pageStart_{0};
    std::atomic<int> frameCount_{1};
    std::atomic<int> drawProgress_{0};
    std::atomic<bool> waitingForData_{false};
    std::unique_ptr<TDatThread> loading_;
    std::unique_ptr<TIndicatorThread> indicators_;
    std::unique_ptr<TDisplayThread> display_;
};

}  // namespace tessaro::charting
