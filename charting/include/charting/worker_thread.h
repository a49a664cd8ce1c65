// The machinery under the three chart threads: a thread that runs one run each time it is resumed
// and suspends itself at the end of the run, and the manual-reset event a run signals at its end.
//
// Ordering: Resume() and the thread's pick-up of the resume meet under one mutex, so everything the
// resuming thread wrote before Resume() is visible to the run. At the end of a run the thread stores
// Suspended() = true with release under the same mutex; a thread that sees Suspended() (acquire) sees
// everything the run wrote. This is what lets the panel change the display list after stopping a
// thread without any lock around the data.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaro::charting {

enum class WaitResult { Signalled, TimedOut, Failed };

class ManualResetEvent {
  public:
    void set();
    void reset();
    [[nodiscard]] bool isSet() const;
    // Waits up to timeoutMs for the event.
    [[nodiscard]] WaitResult wait(int timeoutMs);

  private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

class WorkerThread {
  public:
    // niceIncrement: how much lower than the process this thread runs (0 = the same).
    explicit WorkerThread(int niceIncrement);
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts a run. A resume while a run is under way starts the next run right after it.
    void Resume();
    // True from the end of a run until the next Resume.
    [[nodiscard]] bool Suspended() const { return suspended_.load(std::memory_order_acquire); }
    // Yields until the thread has suspended itself.
    void YieldUntilSuspended() const;

  protected:
    // One run, on the worker thread.
    virtual void Run() = 0;
    // Ends the thread after its current run; every derived destructor calls it first, so that no run
    // outlives the derived object.
    void Terminate();

  private:
    void loop(int niceIncrement);

    std::mutex m_;
    std::condition_variable cv_;
    bool resumeRequested_ = false;
    bool terminate_ = false;
    std::atomic<bool> suspended_{true};
    std::thread thread_;
};

}  // namespace tessaro::charting
