// The import scheduler Shedule: once a day, at the configured time, it starts the web import with
// "/Auto" and records when it did so and whether the start succeeded.
//
// Settings, key "Software\Tessaro-Trial\Shedule" (the key the import window writes):
//   StartTimeM   integer  start time, milliseconds after midnight (local time)
//   PrgName      string   full path of the program to start
//   Active       integer  read on every pass, not acted upon (the import window starts and ends
//                         the scheduler instead)
//   LastStarted  string   written after each start: "Mo 17.12.2001  20:30:05"
//   Status       string   written after each start: "OK" or "ERROR"
// A value that cannot be read leaves the one read before in place (zero and empty at first).
//
// One pass of the scheduling loop: wait = StartTimeM - now. When that is not positive, the start
// is today's if LastStarted does not carry today's date (wait 60,000 ms: start in one minute),
// else tomorrow's (wait + 86,400,000 ms). Sleep for the wait, start PrgName with "/Auto" (a detached
// program of its own), write LastStarted and Status. The next pass then finds today's stamp and
// waits until the same time tomorrow.
//
// The clock, the sleep and the program start come in through SheduleLoop's constructor, so that the
// day rules are tested without waiting. The loop runs on one thread; the sleep hook is where it
// learns that it should end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/settings.h"

namespace tessaro::scheduler {

inline constexpr const char* kWindowClass = "ShdClass";
// The scheduler's exit code, whether it ended on the quit message or found itself running already.
inline constexpr int kExitCode = 6;
inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kRetryMs = 60'000;

struct SheduleValues {
    std::int32_t Active = 0;
    std::int32_t StartTimeM = 0;
    std::string PrgName;
    std::string LastStarted;
};

// "Mo 17.12.2001  20:30:05": the weekday (from "SoMoDiMiDoFrSa", Sunday first), the date, two
// blanks, the time; 23 characters.
[[nodiscard]] std::string timeStamp(const LocalTime& t);
// True when the stamp names the same date as the moment (characters 4 to 13).
[[nodiscard]] bool stampIsOfDay(const std::string& stamp, const LocalTime& t);
// The wait before the next start (see above), in milliseconds, 0 .. kDayMs.
[[nodiscard]] std::int64_t waitTime(std::int32_t startTimeM, const LocalTime& now,
                                    const std::string& lastStarted);

class SheduleLoop {
  public:
    struct Hooks {
        // Sleeps for ms milliseconds; false when the scheduler is to end instead.
        std::function<bool(std::int64_t ms)> sleep;
        // Starts the program with "/Auto"; true when it was started.
        std::function<bool(const std::string& program)> start;
    };
    SheduleLoop(Settings& settings, const Clock& clock, Hooks hooks);

    // One pass; false when the sleep was ended to end the scheduler (nothing is started then).
    bool pass();
    // Passes until one returns false.
    void run();

    [[nodiscard]] const SheduleValues& values() const { return values_; }

  private:
    void readValues();

    Settings& settings_;
    const Clock& clock_;
    Hooks hooks_;
    SheduleValues values_;
};

// Starts a program with the command line "/Auto", detached.
[[nodiscard]] bool startImport(const std::string& program);

}  // namespace tessaro::scheduler
