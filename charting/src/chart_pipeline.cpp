/*
 * Coordinates three worker threads that fill and draw a paged chart list: a loading thread reads
 * price series into the rows, an indicator thread runs the model over the same rows, and a display
 * thread draws page frames as their rows become ready. Each command stops the display first and
 * the workers as needed, changes the shared list, rows, axis, mode or page, then restarts the
 * workers and the display. The threads take their settings through RunParams when a run starts, so
 * settings change only while the threads are stopped. An indicator thread that does not stop in
 * time is replaced, and the new one must load its model before it computes.
 */
#include "charting/chart_pipeline.h"

#include <algorithm>

namespace tessaro::charting {

// The indicator thread gets its own model from the factory; the factory is called again each time
// that thread is replaced.
ChartPipeline::ChartPipeline(client::PriceServer& prices, ModelFactory modelFactory, PipelineHost& host)
    : prices_(prices),
      modelFactory_(std::move(modelFactory)),
      host_(host),
      loading_(std::make_unique<TDatThread>(static_cast<ChartThreadOwner&>(*this), prices_)),
      indicators_(std::make_unique<TIndicatorThread>(static_cast<ChartThreadOwner&>(*this), modelFactory_())),
      display_(std::make_unique<TDisplayThread>(static_cast<ChartThreadOwner&>(*this))) {}

// The threads are stopped and destroyed before the list, since their runs read it through
// RunParams.
ChartPipeline::~ChartPipeline() {
    display_->StopDisplay();
    loading_->RequestStop();
    indicators_->RequestStop();
    display_.reset();
    loading_.reset();
    indicators_.reset();
    list_.reset();
}

// Maps a frame of the page to its list row, or -1 past the list end: with page start 8, 3 frames
// and 10 entries, frames 0 and 1 give rows 8 and 9, and frame 2 gives -1.
int ChartPipeline::RowOfFrame(int position) const {
    const int row = PageStart() + position;
    return list_ && row >= 0 && row < list_->EntryCount() ? row : -1;
}

// Negative starts become 0 and the frame count is held to 1..10.
void ChartPipeline::SetPage(int pageStart, int frameCount) {
    pageStart_.store(std::max(pageStart, 0), std::memory_order_relaxed);
    frameCount_.store(std::clamp(frameCount, 1, 10), std::memory_order_relaxed);
}

// Counts only the indicators flagged for the chart; 0 while no model is loaded.
int ChartPipeline::ShownIndicatorCount() {
    if (!indicators_->ModelLoaded()) return 0;
    analysis::TModell& m = indicators_->Model();
    int n = 0;
    for (int i = 0; i < m.IndicatorCount(); ++i) n += m.Indicator(i).ShowInChart ? 1 : 0;
    return n;
}

// With fromStart the page is drawn again from its first frame, and the host is told before the
// display resumes.
void ChartPipeline::ResumeDisplay(bool fromStart) {
    if (fromStart) {
        drawProgress_.store(0, std::memory_order_relaxed);
        host_.PageStarts();
    }
    display_->ResumeDisplay();
}

ChartRunParams ChartPipeline::RunParams() const {
    ChartRunParams p;
    p.list = list_.get();
    p.firstRow = PageStart();
    p.startDay = axis_.startDay;
    p.endDay = axis_.endDay;
    p.dayCount = axis_.dayCount;
    p.showMode = mode_;
    p.listId = listId_;
    p.modelId = modelId_;
    p.rows = rows_;
    return p;
}

// Called by the loading thread; it wakes the display thread only for rows on the current page.
void ChartPipeline::RowLoaded(int row) {
    const int first = PageStart();
    if (row >= first && row < first + FrameCount()) display_->Poke();
}

// Draws frames in order from the saved progress and stops at the first frame whose row is not
// loaded yet, so a later call resumes there. Frames past the list end (row -1) are drawn without
// waiting. Returns true once every frame is drawn and the host has been told.
bool ChartPipeline::DrawReadyFrames() {
    const int frames = FrameCount();
    int progress = drawProgress_.load(std::memory_order_relaxed);
    while (progress < frames) {
        const int row = RowOfFrame(progress);
        if (row >= 0 && !list_->IsLoaded(row)) {
            // Only a missing first frame counts as waiting for data.
            if (progress == 0) waitingForData_.store(true, std::memory_order_relaxed);
            return false;
        }
        host_.DrawFrame(progress, row);
        // Progress is saved after each frame, so an interrupted draw continues with the next
        // frame.
        drawProgress_.store(++progress, std::memory_order_release);
    }
    host_.PageDrawn();
    waitingForData_.store(false, std::memory_order_relaxed);
    return true;
}

void ChartPipeline::stopOrReplaceIndicators(int errorNumber) {
    if (indicators_->StopComputing(errorNumber)) return;
    // A thread that cannot be stopped in time is asked to stop and replaced; its destructor waits for
    // the end of its current security.
    indicators_ = std::make_unique<TIndicatorThread>(static_cast<ChartThreadOwner&>(*this), modelFactory_());
    // The replacement has no model yet: resumeIndicators and ShowIndicators load it while this
    // flag is set.
    indicatorThreadFresh_ = true;
}

void ChartPipeline::resumeIndicators() {
    // Only a replacement thread needs a load; a stopped thread keeps the model it had.
    if (indicatorThreadFresh_) indicators_->LoadModel(modelId_, listId_);
    indicatorThreadFresh_ = false;
    indicators_->ResumeComputing();
}

void ChartPipeline::OpenList(std::int32_t listId, std::int32_t modelId, ChartListRows rows, int pageStart,
                             int frameCount, DateAxis axis) {
    display_->StopDisplay();
    (void)loading_->StopLoading();
    // Indicators run only once a list exists, so there is nothing to stop before the first list.
    if (list_) stopOrReplaceIndicators();
    list_.reset();
    axis_ = std::move(axis);
    // A null row set becomes an empty one, which gives an empty list.
    rows_ = rows ? std::move(rows) : std::make_shared<const std::vector<ChartListRow>>();
    list_ = std::make_unique<TDisplayList>(static_cast<int>(rows_->size()));
    listId_ = listId;
    modelId_ = modelId;
    mode_ = ShowMode::Charts;
    SetPage(pageStart, frameCount);
    (void)loading_->StartLoading();
    // StartComputing loads the model itself, so a replaced thread needs no separate load.
    indicatorThreadFresh_ = false;
    (void)indicators_->StartComputing(modelId_, listId_);
    ResumeDisplay(true);
}

void ChartPipeline::NewDateWindow(DateAxis axis) {
    (void)loading_->StopLoading();
    stopOrReplaceIndicators();
    display_->StopDisplay();
    axis_ = std::move(axis);
    // Without a list the threads stay stopped and only the axis changes.
    if (!list_) return;
    // Every row depends on the date window, so all loaded data is dropped and read again.
    list_->ClearAll();
    (void)loading_->StartLoading();
    resumeIndicators();
    ResumeDisplay(true);
}

void ChartPipeline::Resort(ChartListRows rows) {
    display_->StopDisplay();
    (void)loading_->StopLoading();
    stopOrReplaceIndicators();
    if (!list_) return;
    rows_ = rows ? std::move(rows) : std::make_shared<const std::vector<ChartListRow>>();
    // Sorting moves the rows, so the view returns to the first row; the frame count is kept.
    pageStart_.store(0, std::memory_order_relaxed);
    list_->ClearAll();
    (void)loading_->StartLoading();
    resumeIndicators();
    ResumeDisplay(true);
}

// Returns true when the page is finished at once or there is no list, false when the display
// thread must finish it.
bool ChartPipeline::ShowPage(int row) {
    display_->StopDisplay();
    pageStart_.store(std::max(row, 0), std::memory_order_relaxed);
    if (!list_) return true;
    // A new loading run begins at the page, so the page's rows are read first.
    if (!list_->IsLoaded(PageStart())) (void)loading_->StartLoading();
    drawProgress_.store(0, std::memory_order_relaxed);
    // Draws in this call only when both workers are done; otherwise the display thread continues
    // from the frames already drawn, without telling the host of a new page.
    if (loading_->Done() && indicators_->Done() && DrawReadyFrames()) return true;
    ResumeDisplay(false);
    return false;
}

int ChartPipeline::ShowIndicators() {
    // Returns the number of indicator rows per security; when nothing changes that is the frame
    // count less the price row.
    if (!list_ || mode_ == ShowMode::ChartPlusIndicators) return FrameCount() - 1;
    display_->StopDisplay();
    (void)loading_->StopLoading();
    stopOrReplaceIndicators();
    // A replaced thread has a fresh model: load it to know its indicators.
    if (indicatorThreadFresh_) indicators_->LoadModel(modelId_, listId_);
    indicatorThreadFresh_ = false;
    const int n = ShownIndicatorCount();
    // Each security gets its price row plus n indicator rows.
    list_->ExpandRows(n);
    mode_ = ShowMode::ChartPlusIndicators;
    const int security = PageStart();
    // In chart mode the page start is a security index and becomes the first row of that
    // security's block: start 5 with n = 2 gives row 15 and 3 frames.
    SetPage(security * (n + 1), n + 1);
    // A new loading run finds the loaded rows and reads only what is missing.
    (void)loading_->StartLoading();
    indicators_->ResumeComputing();
    ResumeDisplay(true);
    return n;
}

void ChartPipeline::ShowChartsOnly(int pageStart, int frameCount) {
    display_->StopDisplay();
    // The loading thread walks the rows with the row count it read at its start: it must not run
    // while the rows are collapsed.
    const bool loadingRan = !loading_->Suspended();
    (void)loading_->StopLoading();
    stopOrReplaceIndicators();
    // Removes the indicator rows, leaving one row per security.
    if (list_) list_->CollapseRows();
    mode_ = ShowMode::Charts;
    SetPage(pageStart, frameCount);
    if (loadingRan) (void)loading_->StartLoading();
    ResumeDisplay(true);
}

void ChartPipeline::RestartIndicators() {
    display_->StopDisplay();
    stopOrReplaceIndicators();
    indicatorThreadFresh_ = false;
    // Cleared rows count as not computed, so the new run fills them again.
    if (list_) list_->ClearIndicatorRows();
    (void)indicators_->StartComputing(modelId_, listId_);
    ResumeDisplay(true);
}

void ChartPipeline::ModelReplaced(std::int32_t modelId) {
    modelId_ = modelId;
    // Without indicator rows only the buy and sell marks depend on the model.
    if (mode_ == ShowMode::Charts || !list_) {
        stopOrReplaceIndicators(kErrorRestartComputing);
        indicatorThreadFresh_ = false;
        if (list_) list_->ClearIndicatorRows();
        indicators_->LoadModel(modelId_, listId_);
        indicators_->ResumeComputing();
        return;
    }
    const bool loadingRan = !loading_->Suspended();
    (void)loading_->StopLoading();
    display_->StopDisplay();
    stopOrReplaceIndicators();
    indicatorThreadFresh_ = false;
    // Row back to security: page start 15 with 3 frames gives security 5; with a new n of 4 the
    // page becomes row 25 with 5 frames.
    const int security = PageStart() / std::max(FrameCount(), 1);
    list_->CollapseRows();
    // The new model decides the number of rows: load it before expanding.
    indicators_->LoadModel(modelId_, listId_);
    const int n = ShownIndicatorCount();
    list_->ExpandRows(n);
    SetPage(security * (n + 1), n + 1);
    indicators_->ResumeComputing();
    if (loadingRan) (void)loading_->StartLoading();
    ResumeDisplay(true);
}

// Only requests the stops and does not wait for the threads to end.
void ChartPipeline::AbortAll() {
    display_->StopDisplay();
    indicators_->RequestStop();
    loading_->RequestStop();
}

}  // namespace tessaro::charting
