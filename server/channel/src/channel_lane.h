// One channel (read or write) as its thread and the watchdog share it. The thread says when it waits
// for a command and when it is busy with one; the watchdog acts on a waiting channel only after it
// has made the word its own, so a command that arrives meanwhile waits for the watchdog.
//
// The word: a cycle count (one per command taken and per take-back) times four, plus the state in
// the low two bits. The cycle lets the watchdog tell "waiting since its last look" from "waited, ran
// a command, waits again", and the thread learn that its channel was taken back while it waited.
// Only the channel thread calls enterWait(), leaveWait() and end().
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace tessaro::channel_detail {

class Lane {
  public:
    static constexpr std::uint64_t kWaiting = 0, kBusy = 1, kHeld = 2, kEnded = 3;

    [[nodiscard]] static std::uint64_t stateOf(std::uint64_t word) { return word & 3; }

    // Channel thread, before it waits for a command.
    void enterWait() { word_.store(cycle_ << 2 | kWaiting, std::memory_order_release); }
    // Channel thread, with a command in hand: marks the channel busy (after the watchdog is done with
    // it). True when the channel was taken back while the thread waited: the command may then be a
    // late one of the holder that lost it.
    [[nodiscard]] bool leaveWait() {
        bool takenBack = false;
        for (;;) {
            std::uint64_t expected = cycle_ << 2 | kWaiting;
            if (word_.compare_exchange_strong(expected, cycle_ << 2 | kBusy, std::memory_order_acq_rel)) {
                ++cycle_;
                return takenBack;
            }
            if (stateOf(expected) == kHeld) {
                std::this_thread::yield();  // the watchdog is at it: a few microseconds
                continue;
            }
            cycle_ = expected >> 2;  // a take-back began a new cycle
            takenBack = true;
        }
    }
    // Channel thread, when it takes no command any more.
    void end() { word_.store(kEnded, std::memory_order_release); }

    // Watchdog.
    [[nodiscard]] std::uint64_t look() const { return word_.load(std::memory_order_acquire); }
    // Makes a waiting channel the watchdog's own; false when the thread moved on since `seen`.
    [[nodiscard]] bool hold(std::uint64_t seen) {
        return stateOf(seen) == kWaiting &&
               word_.compare_exchange_strong(seen, seen | kHeld, std::memory_order_acq_rel);
    }
    // Gives it back; tookBack starts a new cycle.
    void letGo(std::uint64_t seen, bool tookBack) {
        word_.store(tookBack ? seen + 4 : seen, std::memory_order_release);
    }

  private:
    std::atomic<std::uint64_t> word_{kEnded};
    std::uint64_t cycle_ = 0;
};

}  // namespace tessaro::channel_detail
