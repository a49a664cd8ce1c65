// The one source of "today" and "now" for the core. Production code takes the system's local time;
// tests hand in a FixedClock so that day rules can be checked on any date and at any time of day.
#pragma once

#include <atomic>

#include "platform/day_number.h"

namespace tessaro {

struct LocalTime {
    DayNumber day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual LocalTime now() const = 0;

    [[nodiscard]] DayNumber today() const { return now().day; }
    [[nodiscard]] int currentYear() const { return dateFromDay(today()).year; }
};

class SystemClock final : public Clock {
  public:
    [[nodiscard]] LocalTime now() const override;
    // The process-wide instance, for code that was not handed a clock.
    static const SystemClock& instance();
};

// A clock standing still at a given moment; set() may be called from another thread.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(DayNumber day, int hour = 12, int minute = 0) { set(day, hour, minute); }
    void set(DayNumber day, int hour = 12, int minute = 0) {
        day_.store(day);
        minutes_.store(hour * 60 + minute);
    }
    [[nodiscard]] LocalTime now() const override {
        const int m = minutes_.load();
        return {day_.load(), m / 60, m % 60, 0};
    }

  private:
    std::atomic<DayNumber> day_{0};
    std::atomic<int> minutes_{0};
};

// The last day whose prices are complete: today, less one before 19:50, moved back to a trading day.
[[nodiscard]] DayNumber lastCompleteDay(const LocalTime& now);

}  // namespace tessaro
