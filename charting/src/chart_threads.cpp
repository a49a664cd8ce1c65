/*
 * Runs the three chart worker threads. The loading thread reads each security's price series into
 * the first row of its block; the indicator thread analyses each security with the model and fills
 * the buy and sell marks and indicator rows; the display thread keeps asking the owner to draw
 * ready frames until the page is done or it is stopped. Loading and indicator runs end by setting
 * a done flag and a manual-reset event, and stopping sets a flag, waits on that event and then
 * waits for suspension. Rows publish their series or values last, and a published pointer marks
 * the row as complete.
 */
#include "charting/chart_threads.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/message_box.h"

namespace tessaro::charting {

namespace {

// Longest wait, in milliseconds, for a worker run to end after a stop request.
constexpr int kStopWaitMs = 10000;
constexpr int kDisplayStopWaitMs = 1000;
// The display thread checks for ready frames at least this often, even without a poke.
constexpr int kDisplayPollMs = 100;

// Below normal for the loading thread, the lowest for the indicator thread; the display thread runs
// as the program does (raising a priority needs privileges).
constexpr int kLoadingNice = 3;
constexpr int kIndicatorNice = 10;

// A set failNext is cleared and makes only this one wait fail, without waiting.
WaitResult waitFor(ManualResetEvent& event, std::atomic<bool>& failNext, int timeoutMs) {
    if (failNext.exchange(false)) return WaitResult::Failed;
    return event.wait(timeoutMs);
}

}  // namespace

// Shows the error number in a message box and ignores the answer.
void showThreadError(int number) { (void)messageBox("", "Sorry\nFehlercode " + std::to_string(number)); }

// ---- loading ----------------------------------------------------------------------------------------

TDatThread::TDatThread(ChartThreadOwner& owner, client::PriceServer& prices)
    : WorkerThread(kLoadingNice), owner_(owner), prices_(prices) {}

TDatThread::~TDatThread() {
    RequestStop();
    Terminate();
}

// A suspended thread returns true at once. Otherwise the stop is flagged and the run gets up to 10
// s to end, then the caller waits for suspension; on a timeout errorNumber is shown only when
// nonzero and false is returned, leaving the thread running.
bool TDatThread::stop(int errorNumber) {
    if (Suspended()) return true;
    stopRequested_.store(true, std::memory_order_relaxed);
    if (waitFor(doneEvent_, failNextWait_, kStopWaitMs) == WaitResult::Failed) {
        if (errorNumber) showThreadError(errorNumber);
        return false;
    }
    YieldUntilSuspended();
    return true;
}

bool TDatThread::StopLoading() { return stop(kErrorStopLoading); }

bool TDatThread::StartLoading() {
    // stop(0) shows nothing itself, so a failure is reported once, with the start error number.
    if (!stop(0)) {
        showThreadError(kErrorStartLoading);
        return false;
    }
    // The flags and the event are reset before Resume, so Done() and waiters see the new run as
    // unfinished.
    loadedCount_.store(0, std::memory_order_relaxed);
    stopRequested_.store(false, std::memory_order_relaxed);
    done_.store(false, std::memory_order_relaxed);
    doneEvent_.reset();
    Resume();
    return true;
}

void TDatThread::Run() {
    stopRequested_.store(false, std::memory_order_relaxed);
    done_.store(false, std::memory_order_relaxed);
    owner_.RunStarted();
    const ChartRunParams p = owner_.RunParams();
    // A list with no rows per security is skipped to avoid dividing by zero; the run still ends as
    // done.
    if (p.list && p.list->RowsPerSecurity() > 0) {
        TDisplayList& list = *p.list;
        const int rps = list.RowsPerSecurity();
        const int securities = list.EntryCount() / rps;
        const int days = std::max(p.dayCount, 0);
        // The first security is the page's, held inside the list: with 3 rows per security and
        // first row 7 it is security 2.
        const int first = securities > 0 ? std::clamp(p.firstRow / rps, 0, securities - 1) : 0;
        // One pass over every security, from the page on and then the part before it; rows loaded
        // before are skipped, so a list loaded completely ends the run without a read.
        for (int i = 0; i < securities && !stopRequested_.load(std::memory_order_relaxed); ++i) {
            // Wraps around: with 10 securities and first 7 the order is 7, 8, 9, 0, ..., 6.
            const int s = (first + i) % securities;
            const int row = s * rps;
            DisplayEntry& entry = list.Entry(row);
            // A published series means the row was loaded in an earlier run.
            if (entry.Series.get()) continue;
            ChartListRow source;
            // A security without a source row keeps a default-built source.
            if (p.rows && static_cast<std::size_t>(s) < p.rows->size())
                source = (*p.rows)[static_cast<std::size_t>(s)];
            entry.WKN = source.wkn;
            entry.Title = rowTitle(source);

            auto series = std::make_shared<SeriesData>();
            // A window longer than the protocol allows, or a place outside 16 bits, is not
            // requested and counts as a too-large reply.
            const bool fits = days <= static_cast<int>(protocol::kMaxSeriesDays) && source.platz >= 0 &&
                              source.platz <= 0xFFFF;
            const std::uint32_t status =
                fits ? prices_.readSeries(
                           static_cast<std::uint32_t>(source.wkn), static_cast<std::uint16_t>(source.platz),
                           client::SeriesWindow{p.startDay, static_cast<std::uint16_t>(days)}, *series)
                     : protocol::kStatusReplyTooLarge;
            // Any failure leaves an empty header marked as failed, so the row still ends up loaded
            // and carries the failure status.
            if (status != 0) {
                series->header = {};
                series->header.Status = kSeriesReadFailed;
                series->days.clear();
            }
            // Every series gets exactly one entry per day of the window, padded with default
            // quotes.
            series->days.resize(static_cast<std::size_t>(days), protocol::DayQuote{});
            entry.Max = static_cast<std::int32_t>(series->header.Max);
            entry.Min = static_cast<std::int32_t>(series->header.Min);
            entry.Series.publish(std::move(series));  // last: the row is now loaded
            loadedCount_.fetch_add(1, std::memory_order_relaxed);
            owner_.RowLoaded(row);
        }
    }
    // Done is stored with release before the event is set, so a waiter that returns sees every row
    // of the run.
    done_.store(true, std::memory_order_release);
    doneEvent_.set();
}

// ---- indicators -------------------------------------------------------------------------------------

TIndicatorThread::TIndicatorThread(ChartThreadOwner& owner, std::unique_ptr<ChartModel> model)
    : WorkerThread(kIndicatorNice), owner_(owner), model_(std::move(model)) {}

TIndicatorThread::~TIndicatorThread() {
    RequestStop();
    Terminate();
}

// The model's abort flag lets an analysis in progress end early, not only the loop between
// securities.
void TIndicatorThread::RequestStop() {
    model_->model().AbortRequested.store(true);
    stopRequested_.store(true, std::memory_order_relaxed);
}

// Unlike loading, a timeout here always shows errorNumber.
bool TIndicatorThread::StopComputing(int errorNumber) {
    if (Suspended()) return true;
    RequestStop();
    if (waitFor(doneEvent_, failNextWait_, kStopWaitMs) == WaitResult::Failed) {
        showThreadError(errorNumber);
        return false;
    }
    YieldUntilSuspended();
    return true;
}

void TIndicatorThread::LoadModel(std::int32_t modelId, std::int32_t listId) {
    // A failed load leaves modelLoaded_ false, and the next run then only clears the marks.
    modelLoaded_ = model_->model().LoadModel(modelId, listId);
}

bool TIndicatorThread::StartComputing(std::int32_t modelId, std::int32_t listId) {
    if (!StopComputing()) return false;
    LoadModel(modelId, listId);
    ResumeComputing();
    return true;
}

// Clears every stop and abort flag and the done state before Resume, so the run starts unfinished
// and unaborted.
void TIndicatorThread::ResumeComputing() {
    stopRequested_.store(false, std::memory_order_relaxed);
    model_->model().AbortRequested.store(false);
    done_.store(false, std::memory_order_relaxed);
    doneEvent_.reset();
    Resume();
}

bool TIndicatorThread::RestartComputing(std::int32_t modelId, std::int32_t listId) {
    if (!StopComputing(kErrorRestartComputing)) return false;
    LoadModel(modelId, listId);
    ResumeComputing();
    return true;
}

void TIndicatorThread::mark(DisplayEntry& price, std::int16_t o) {
    // 1 is a buy, 0 nothing, and any other value a sell, e.g. -1.
    const bool buy = o == 1, sell = o != 0 && o != 1;
    if (buy) buyCount_.fetch_add(1, std::memory_order_relaxed);
    if (sell) sellCount_.fetch_add(1, std::memory_order_relaxed);
    price.BuyNow.store(buy, std::memory_order_relaxed);
    price.SellNow.store(sell, std::memory_order_relaxed);
}

void TIndicatorThread::Run() {
    const ChartRunParams p = owner_.RunParams();
    buyCount_.store(0, std::memory_order_relaxed);
    sellCount_.store(0, std::memory_order_relaxed);
    done_.store(false, std::memory_order_relaxed);
    ready_.store(false, std::memory_order_relaxed);
    if (modelLoaded_ && p.list) {
        owner_.RunStarted();
        if (p.showMode == ShowMode::ChartPlusIndicators)
            runWithIndicators(p);
        else
            runChartsOnly(p);
    } else if (p.list) {
        // A model that did not load marks nothing.
        for (int row = 0; row < p.list->EntryCount(); ++row) mark(p.list->Entry(row), 0);
    }
    // Both flags are set even after a stop, once the run leaves its loop.
    ready_.store(true, std::memory_order_release);
    done_.store(true, std::memory_order_release);
    doneEvent_.set();
}

namespace {

// Signal of the last day in the range, or 0 when there are no signals or fewer than DayCount of
// them.
std::int16_t lastDaySignal(const analysis::TModell& m) {
    if (m.DayCount <= 0 || !m.ModelSignals || m.ModelSignals->size() < static_cast<std::size_t>(m.DayCount))
        return 0;
    return (*m.ModelSignals)[static_cast<std::size_t>(m.DayCount - 1)];
}

}  // namespace

void TIndicatorThread::runWithIndicators(const ChartRunParams& p) {
    analysis::TModell& m = model_->model();
    TDisplayList& list = *p.list;
    const int rps = list.RowsPerSecurity();
    const int securities = list.EntryCount() / rps;
    // The whole date window is analysed, since the indicator rows show every day.
    m.SetRange(p.startDay, p.endDay, false);
    // Stops at the shorter of the list's securities and the source rows.
    for (int s = 0; s < securities && p.rows && static_cast<std::size_t>(s) < p.rows->size(); ++s) {
        if (stopRequested()) break;
        const ChartListRow& r = (*p.rows)[static_cast<std::size_t>(s)];
        (void)m.Analyse(r.wkn, r.platz, r.wkngm);
        // An analysis cut short by a stop is incomplete: nothing of it reaches the rows.
        if (stopRequested()) break;
        DisplayEntry& price = list.Entry(s * rps);
        mark(price, lastDaySignal(m));
        // The price row keeps the first signal series it got.
        if (!price.Signals.get() && m.ModelSignals) price.Signals.publish(m.ModelSignals);

        // Row 0 of each block is the price chart; indicators fill rows 1 to rps - 1.
        int line = 1;
        for (int i = 0; i < m.IndicatorCount() && line < rps; ++i) {
            const analysis::TIndicator& ind = m.Indicator(i);
            if (!ind.ShowInChart) continue;
            // The line advances for every shown indicator, skipped ones included, so each
            // indicator keeps its own row.
            DisplayEntry& e = list.Entry(s * rps + line++);
            // Rows computed earlier are kept; values need at least the two header entries.
            if (e.Values.get() || !ind.PublishedValues || ind.PublishedValues->size() < 2) continue;
            e.WKN = 0;
            e.Title = ind.Caption + "  " + ind.ParamText + "  " + ind.ExtraText;
            e.BuyNow.store(false, std::memory_order_relaxed);
            e.SellNow.store(false, std::memory_order_relaxed);
            // 2 for a buy rule plus 1 for a sell rule, giving 0 to 3.
            e.LineKind = static_cast<std::int16_t>((ind.HasBuyRule() ? 2 : 0) + (ind.HasSellRule() ? 1 : 0));
            e.HasSecondLine = ind.SignalOn;
            e.Level1 = ind.Level1;
            e.Level2 = ind.Level2;
            e.Level3 = ind.Level3;
            const std::vector<std::int32_t>& v = *ind.PublishedValues;
            // The first two values hold the maximum and minimum; the series itself starts at index
            // 2.
            e.Max = v[0];
            e.Min = v[1];
            // With a signal line the range widens to cover that line's own maximum and minimum.
            if (ind.SignalOn && ind.PublishedLine && ind.PublishedLine->size() >= 2) {
                e.Max = std::max(e.Max, (*ind.PublishedLine)[0]);
                e.Min = std::min(e.Min, (*ind.PublishedLine)[1]);
            }
            if (ind.PublishedSignals) e.Signals.publish(ind.PublishedSignals);
            if (ind.PublishedLine) e.Values2.publish(ind.PublishedLine);
            e.Values.publish(ind.PublishedValues);  // last: the row is now loaded
        }
    }
}

void TIndicatorThread::runChartsOnly(const ChartRunParams& p) {
    analysis::TModell& m = model_->model();
    TDisplayList& list = *p.list;
    const int rps = list.RowsPerSecurity();
    const int securities = list.EntryCount() / rps;
    // Only the last days up to endDay are needed for the current signal.
    m.SetRange(p.endDay - 4, p.endDay, true);
    for (int s = 0; s < securities && p.rows && static_cast<std::size_t>(s) < p.rows->size(); ++s) {
        if (stopRequested()) break;
        const ChartListRow& r = (*p.rows)[static_cast<std::size_t>(s)];
        (void)m.Analyse(r.wkn, r.platz, r.wkngm);
        if (stopRequested()) break;
        mark(list.Entry(s * rps), lastDaySignal(m));
        // The signal series is dropped once its last day is read, since this mode publishes none.
        m.ModelSignals.reset();
    }
}

// ---- display ----------------------------------------------------------------------------------------

TDisplayThread::TDisplayThread(ChartThreadOwner& owner) : WorkerThread(0), owner_(owner) {}

TDisplayThread::~TDisplayThread() {
    StopDisplay();
    Terminate();
}

// A running thread is flagged, poked out of its wait and given up to 1 s to report; the caller
// then waits for suspension and clears the flag so the next run starts unstopped.
void TDisplayThread::StopDisplay() {
    if (!Idle()) {
        event_.reset();
        stopRequested_.store(true, std::memory_order_relaxed);
        Poke();
        (void)event_.wait(kDisplayStopWaitMs);
    }
    YieldUntilSuspended();
    stopRequested_.store(false, std::memory_order_relaxed);
}

void TDisplayThread::ResumeDisplay() {
    // Marked busy before Resume, so a StopDisplay right after still waits for this run.
    idle_.store(false, std::memory_order_release);
    Resume();
}

// poked_ is set under the mutex so a poke between the predicate check and the wait is not lost.
void TDisplayThread::Poke() {
    {
        std::lock_guard lock(pokeMutex_);
        poked_ = true;
    }
    pokeCv_.notify_one();
}

void TDisplayThread::Run() {
    idle_.store(false, std::memory_order_release);
    for (;;) {
        // Ends when stopped or when the owner reports the whole page drawn; idle is set before the
        // event, so a woken StopDisplay sees it.
        if (stopRequested_.load(std::memory_order_relaxed) || owner_.DrawReadyFrames()) {
            idle_.store(true, std::memory_order_release);
            std::this_thread::yield();
            event_.set();
            return;
        }
        std::unique_lock lock(pokeMutex_);
        // Wakes on a poke, a stop or after 100 ms, so rows that became ready without a poke, such
        // as indicator rows, are still drawn.
        pokeCv_.wait_for(lock, std::chrono::milliseconds(kDisplayPollMs),
                         [this] { return poked_ || stopRequested_.load(std::memory_order_relaxed); });
        // The flag is consumed, so the next wait needs a new poke or the timeout.
        poked_ = false;
    }
}

}  // namespace tessaro::charting
