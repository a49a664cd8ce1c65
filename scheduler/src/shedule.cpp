/*
 * Works out when the daily import is due and runs the loop that waits for it. waitTime turns the
 * start time, the clock and the LastStarted stamp into one sleep. SheduleLoop::pass reads the
 * settings, sleeps through its hook, starts the program and stores a new stamp, which later passes
 * use to tell whether today already had its start.
 */
#include "scheduler/shedule.h"

#include <cstdio>

#include "config/config.h"
#include "platform/process.h"

namespace tessaro::scheduler {

std::string timeStamp(const LocalTime& t) {
    static const char* days = "SoMoDiMiDoFrSa";
    // weekdayCode: 0 Saturday, 1 Sunday, 2..6 Monday..Friday; the stamp counts from Sunday.
    const int weekday = (weekdayCode(t.day) + 6) % 7;
    const CivilDate d = dateFromDay(t.day);
    char text[40];
    std::snprintf(text, sizeof text, "%c%c %02d.%02d.%04d  %02d:%02d:%02d", days[2 * weekday],
                  days[2 * weekday + 1], d.day, d.month, d.year, t.hour, t.minute, t.second);
    return text;
}

bool stampIsOfDay(const std::string& stamp, const LocalTime& t) {
    const std::string today = timeStamp(t);
    // Characters 3 to 12 hold the date, so the weekday and the time are ignored; a shorter stamp
    // such as "Niemals", or an empty one, never matches.
    return stamp.size() >= 13 && stamp.compare(3, 10, today, 3, 10) == 0;
}

std::int64_t waitTime(std::int32_t startTimeM, const LocalTime& now, const std::string& lastStarted) {
    std::int64_t wait = std::int64_t{startTimeM} - millisecondsOfDay(now);
    // At or past the start time, today's stamp pushes the wait to the same time tomorrow (21:00
    // against 20:30 gives a day less 30 minutes); without it the start is retried after kRetryMs.
    if (wait <= 0) wait = stampIsOfDay(lastStarted, now) ? wait + kDayMs : kRetryMs;
    // A start time outside the day (a hand-edited value) must not make the wait negative or longer
    // than a day.
    if (wait <= 0) wait = kRetryMs;
    return wait > kDayMs ? kDayMs : wait;
}

SheduleLoop::SheduleLoop(Settings& settings, const Clock& clock, Hooks hooks)
    : settings_(settings), clock_(clock), hooks_(std::move(hooks)) {}

void SheduleLoop::readValues() {
    const std::string_view key = config::kSheduleKey;
    std::int32_t n = 0;
    // A value is replaced only when its read succeeds, so a missing value keeps its earlier one.
    if (settings_.readInteger(key, "Active", n) == SettingsStatus::Ok) values_.Active = n;
    if (settings_.readInteger(key, "StartTimeM", n) == SettingsStatus::Ok) values_.StartTimeM = n;
    std::string text;
    if (settings_.readString(key, "PrgName", text) == SettingsStatus::Ok) values_.PrgName = text;
    if (settings_.readString(key, "LastStarted", text) == SettingsStatus::Ok) values_.LastStarted = text;
}

bool SheduleLoop::pass() {
    readValues();
    const std::int64_t wait = waitTime(values_.StartTimeM, clock_.now(), values_.LastStarted);
    if (!hooks_.sleep(wait)) return false;
    // PrgName as it is now, not as it was before the sleep.
    readValues();
    const bool started = !values_.PrgName.empty() && hooks_.start(values_.PrgName);
    const std::string stamp = timeStamp(clock_.now());
    (void)settings_.update([&](SettingsData& data) {
        data.setString(config::kSheduleKey, "LastStarted", stamp);
        data.setString(config::kSheduleKey, "Status", started ? "OK" : "ERROR");
        return true;
    });
    // The in-memory stamp lets the next wait see this start even when the update or the next read
    // fails.
    values_.LastStarted = stamp;
    return true;
}

void SheduleLoop::run() {
    while (pass()) {
    }
}

bool startImport(const std::string& program) { return startDetached(program, {"/Auto"}); }

}  // namespace tessaro::scheduler
