/*
 * Reads the wall clock as local time in day-number form, shares one clock instance, and finds the
 * last complete trading day for a given time.
 */
#include "platform/clock.h"

#include <ctime>

namespace tessaro {

LocalTime SystemClock::now() const {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t t = ts.tv_sec;
    std::tm tm{};
    localtime_r(&t, &tm);
    // A leap second reads as the last millisecond of the minute before.
    const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    const int ms = tm.tm_sec > 59 ? 999 : static_cast<int>(ts.tv_nsec / 1000000);
    return {dayFromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), tm.tm_hour, tm.tm_min, second, ms};
}

const SystemClock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

DayNumber lastCompleteDay(const LocalTime& now) {
    DayNumber day = now.day;
    // Before 19:50 the current day is not complete: 10:00 on a Monday steps back to Sunday, and
    // the loop then goes on to Friday.
    if (now.hour * 60 + now.minute < 19 * 60 + 50) --day;
    while (!isTradingDay(day)) --day;
    return day;
}

}  // namespace tessaro
