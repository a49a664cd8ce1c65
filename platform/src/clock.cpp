#include "platform/clock.h"

#include <ctime>

namespace tessaro {

LocalTime SystemClock::now() const {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {dayFromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), tm.tm_hour, tm.tm_min, tm.tm_sec};
}

const SystemClock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

DayNumber lastCompleteDay(const LocalTime& now) {
    DayNumber day = now.day;
    if (now.hour * 60 + now.minute < 19 * 60 + 50) --day;
    while (!isTradingDay(day)) --day;
    return day;
}

}  // namespace tessaro
