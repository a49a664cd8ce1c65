/*
 * ManualResetEvent is a mutex-guarded flag that stays set until reset. WorkerThread starts its
 * thread on construction and runs Run once per Resume. When a run finishes and no new Resume has
 * arrived, it marks itself suspended. Terminate, which the destructor also calls, wakes the thread
 * and joins it.
 */
#include "charting/worker_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace tessaro::charting {

void ManualResetEvent::set() {
    {
        std::lock_guard lock(m_);
        set_ = true;
    }
    cv_.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard lock(m_);
    set_ = false;
}

bool ManualResetEvent::isSet() const {
    std::lock_guard lock(m_);
    return set_;
}

WaitResult ManualResetEvent::wait(int timeoutMs) {
    try {
        std::unique_lock lock(m_);
        // The predicate guards against spurious wakeups and returns at once if the flag is already
        // set. Any exception is reported as Failed.
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; })
                   ? WaitResult::Signalled
                   : WaitResult::TimedOut;
    } catch (...) {
        return WaitResult::Failed;
    }
}

WorkerThread::WorkerThread(int niceIncrement) : thread_([this, niceIncrement] { loop(niceIncrement); }) {}

WorkerThread::~WorkerThread() { Terminate(); }

void WorkerThread::Terminate() {
    // A thread that has already been joined is not joinable, so repeated calls return here.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(m_);
        // terminate_ is only checked while the thread waits, so a Run in progress finishes before
        // the join.
        terminate_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void WorkerThread::Resume() {
    {
        std::lock_guard lock(m_);
        resumeRequested_ = true;
        // Clearing the suspended flag under the lock means a following YieldUntilSuspended waits
        // for this run to finish.
        suspended_.store(false, std::memory_order_relaxed);
    }
    cv_.notify_all();
}

void WorkerThread::YieldUntilSuspended() const {
    while (!Suspended()) std::this_thread::yield();
}

void WorkerThread::loop(int niceIncrement) {
    // Lower priorities are open to every process; a thread that may not lower itself runs as it is.
    if (niceIncrement > 0) {
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        // errno is reset first because getpriority can legitimately return -1; the call targets
        // this thread alone through its Linux thread id.
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, tid);
        if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, current + niceIncrement);
    }
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return resumeRequested_ || terminate_; });
        if (terminate_) return;
        resumeRequested_ = false;
        lock.unlock();
        Run();
        lock.lock();
        // A Resume that arrives during Run leaves the thread unsuspended, and the loop runs again
        // without waiting.
        if (!resumeRequested_) suspended_.store(true, std::memory_order_release);
    }
}

}  // namespace tessaro::charting
