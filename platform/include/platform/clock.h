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
    int millisecond = 0;
};

// Milliseconds after midnight: hours x 3,600,000 + minutes x 60,000 + seconds x 1000 + milliseconds.
[[nodiscard]] inline int millisecondsOfDay(const LocalTime& t) {
    return t.hour * 3600000 + t.minute * 60000 + t.second * 1000 + t.millisecond;
}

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
    explicit FixedClock(DayNumber day, int hour = 12, int minute = 0, int second = 0, int millisecond = 0) {
        set(day, hour, minute, second, millisecond);
    }
    void set(DayNumber day, int hour = 12, int minute = 0, int second = 0, int millisecond = 0) {
        day_.store(day);
        ms_.store(((hour * 60 + minute) * 60 + second) * 1000 + millisecond);
    }
    [[nodiscard]] LocalTime now() const override {
        const int ms = ms_.load();
        return {day_.load(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    }

  private:
    std::atomic<DayNumber> day_{0};
    std::atomic<int> ms_{0};
};

// The last day whose prices are complete: today, less one before 19:50, moved back to a trading day.
[[nodiscard]] DayNumber lastCompleteDay(const LocalTime& now);

}  // namespace tessaro
