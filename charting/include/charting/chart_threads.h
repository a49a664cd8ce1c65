// The three worker threads of a chart panel (one of each per panel, created suspended):
//   TDatThread        loads the quote series of the list, the page on screen first, then the rest;
//                     below normal priority.
//   TIndicatorThread  analyses every security of the list with the list's model, marks current buy
//                     and sell signals and, in the "Chart + Indikatoren" mode, fills the indicator
//                     rows; lowest priority. It owns its model (created with the thread).
//   TDisplayThread    draws each frame of the page as soon as its row is loaded (through its owner's
//                     DrawReadyFrames), polling every 100 ms or when the loading thread reports a row.
//
// Every run ends with the thread suspending itself; a run starts when the owner resumes it. The
// owner (ChartPipeline) calls Start*/Stop*/Resume on the user-interface thread only, and changes the
// display list, the page or the date window only while the threads that use them are stopped.
//
// Flags and their memory orders (no locks around the data, see display_list.h for the rows):
//   stop request   set by the user-interface thread, polled by the run between securities (frames);
//                  relaxed: it carries no data, the run only has to see it eventually.
//   done           false from Start* (and again at the start of the run) until the end of the run;
//                  stored with release after the run's last write, read with acquire, so that a
//                  reader that sees done also sees the counts and rows of the run.
//   done event     signalled after done; Stop* waits on it (10 000 ms; display 1000 ms), then waits
//                  for Suspended() (acquire; see worker_thread.h), which orders the run's writes
//                  before whatever the stopping thread does next.
//   LoadedCount, BuyCount, SellCount   relaxed counters for the status display; final after done.
//   indicators ready  release/acquire like done: the price rows' Signals are complete when it is set.
//   display idle   release/acquire: set before the display thread suspends, cleared when it resumes.
// A wait that fails (not a time-out) shows "Sorry\nFehlercode <n>" (10001 stopping the loading
// thread, 10002 starting it, 20001 stopping the indicator thread, 30001 restarting it), OK, default
// caption, and the operation returns false. The boxes are shown on the calling (user-interface)
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "charting/chart_sources.h"
#include "charting/display_list.h"
#include "charting/worker_thread.h"
#include "platform/day_number.h"

namespace tessaro::charting {

enum class ShowMode { Charts = 0, ChartPlusIndicators = 1 };

// What a run reads from its owner at its start.
struct ChartRunParams {
    TDisplayList* list = nullptr;
    int firstRow = 0;  // the first row of the page shown
    DayNumber startDay = 0;
    DayNumber endDay = 0;
    int dayCount = 0;  // N
    ShowMode showMode = ShowMode::Charts;
    std::int32_t listId = 0;
    std::int32_t modelId = 0;
    ChartListRows rows;
};

class ChartThreadOwner {
  public:
    virtual ~ChartThreadOwner() = default;
    // At the start of every run, on the worker thread.
    [[nodiscard]] virtual ChartRunParams RunParams() const = 0;
    // A loading or indicator run started (the window's status timer should run); on the worker.
    virtual void RunStarted() = 0;
    // The loading thread published `row`; on the loading thread.
    virtual void RowLoaded(int row) = 0;
    // On the display thread: draws the frames whose rows are loaded; true when the page is complete.
    virtual bool DrawReadyFrames() = 0;
};

// The error numbers of the failed waits.
inline constexpr int kErrorStopLoading = 10001;
inline constexpr int kErrorStartLoading = 10002;
inline constexpr int kErrorStopComputing = 20001;
inline constexpr int kErrorRestartComputing = 30001;

// Shows "Sorry\nFehlercode <n>".
void showThreadError(int number);

// The header a row gets when the series could not be read at all (channel busy, no reply, a refusal):
// Status -3, which the frame shows as a general data error.
inline constexpr std::int32_t kSeriesReadFailed = -3;

class TDatThread final : public WorkerThread {
  public:
    TDatThread(ChartThreadOwner& owner, client::PriceServer& prices);
    ~TDatThread() override;

    // Stops the thread (failure: box 10002, false), LoadedCount = 0, resumes.
    bool StartLoading();
    // Done at once when suspended; else the stop request, the done event (10 000 ms; a failed wait:
    // box 10001, false), then waiting until suspended.
    bool StopLoading();
    // Sets the stop request without waiting (closing the window).
    void RequestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool Done() const { return done_.load(std::memory_order_acquire); }
    [[nodiscard]] int LoadedCount() const { return loadedCount_.load(std::memory_order_relaxed); }
    // Tests: the next wait of a stop fails.
    void FailNextWait() { failNextWait_.store(true); }

  private:
    void Run() override;
    bool stop(int errorNumber);

    ChartThreadOwner& owner_;
    client::PriceServer& prices_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> done_{true};
    std::atomic<int> loadedCount_{0};
    std::atomic<bool> failNextWait_{false};
    ManualResetEvent doneEvent_;
};

class TIndicatorThread final : public WorkerThread {
  public:
    TIndicatorThread(ChartThreadOwner& owner, std::unique_ptr<ChartModel> model);
    ~TIndicatorThread() override;

    // Loads the model (its result is ModelLoaded), clears the flags and the model's AbortRequested,
    // resumes. A thread still running is stopped first (failure: box 20001, false).
    bool StartComputing(std::int32_t modelId, std::int32_t listId);
    // Loads the model (ModelLoaded follows); only while the thread is suspended.
    void LoadModel(std::int32_t modelId, std::int32_t listId);
    // Resumes for a new run with the model as loaded.
    void ResumeComputing();
    // Done at once when suspended; else AbortRequested and the stop request, the done event
    // (10 000 ms; a failed wait: box errorNumber, false), then waiting until suspended.
    bool StopComputing(int errorNumber = kErrorStopComputing);
    // StopComputing with box 30001, then StartComputing.
    bool RestartComputing(std::int32_t modelId, std::int32_t listId);
    // AbortRequested and the stop request without waiting (closing the window).
    void RequestStop();

    [[nodiscard]] bool Done() const { return done_.load(std::memory_order_acquire); }
    [[nodiscard]] bool IndicatorsReady() const { return ready_.load(std::memory_order_acquire); }
    [[nodiscard]] bool ModelLoaded() const { return modelLoaded_; }
    [[nodiscard]] int BuyCount() const { return buyCount_.load(std::memory_order_relaxed); }
    [[nodiscard]] int SellCount() const { return sellCount_.load(std::memory_order_relaxed); }
    // The model; only while the thread is suspended.
    [[nodiscard]] analysis::TModell& Model() { return model_->model(); }
    void FailNextWait() { failNextWait_.store(true); }

  private:
    void Run() override;
    void runWithIndicators(const ChartRunParams& p);
    void runChartsOnly(const ChartRunParams& p);
    void mark(DisplayEntry& price, std::int16_t o);
    bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }

    ChartThreadOwner& owner_;
    std::unique_ptr<ChartModel> model_;
    bool modelLoaded_ = false;  // written while suspended
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> done_{true};
    std::atomic<bool> ready_{false};
    std::atomic<int> buyCount_{0};
    std::atomic<int> sellCount_{0};
    std::atomic<bool> failNextWait_{false};
    ManualResetEvent doneEvent_;
};

class TDisplayThread final : public WorkerThread {
  public:
    explicit TDisplayThread(ChartThreadOwner& owner);
    ~TDisplayThread() override;

    // Done when idle (after it has suspended itself); else the stop request, its event (1000 ms),
    // waiting until suspended, and the stop request cleared.
    void StopDisplay();
    // Starts a display run (the owner has set its drawing progress first).
    void ResumeDisplay();
    // Wakes the thread from its 100 ms poll (a row was loaded).
    void Poke();
    [[nodiscard]] bool Idle() const { return idle_.load(std::memory_order_acquire); }

  private:
    void Run() override;

    ChartThreadOwner& owner_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> idle_{true};
    ManualResetEvent event_;
    std::mutex pokeMutex_;
    std::condition_variable pokeCv_;
    bool poked_ = false;
};

}  // namespace tessaro::charting
