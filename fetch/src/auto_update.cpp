/*
 * Reads and writes the automatic-import settings under the schedule key (the on/off flag, and the
 * start time both as milliseconds and as hh:mm:ss text) and starts or stops the separate scheduler
 * program. switchAutoUpdate writes the flag and the autostart entry, then starts or stops the
 * scheduler. applyStartTime writes the new time, asks a running scheduler to quit and waits for it
 * to go, then starts a new one only if the flag read back is on. The scheduler is taken from the
 * root's Bin directory when it is executable there, and otherwise from this program's own
 * directory.
 */
#include "fetch/auto_update.h"

#include <unistd.h>

#include <cstdio>

#include "config/config.h"
#include "platform/process.h"
#include "platform/window_message.h"

namespace tessaro::fetch {

// No range check: 20, 30, 0, 0 gives 73800000, and values past a day are kept as they are
// (startTimeText wraps them).
std::int32_t startTimeMs(int hours, int minutes, int seconds, int milliseconds) {
    return hours * 3600000 + minutes * 60000 + seconds * 1000 + milliseconds;
}

// A negative value is clamped to 0 and a day or more wraps modulo 86400000. For example, 73800000
// gives "20:30:00" and 86405000 gives "00:00:05".
std::string startTimeText(std::int32_t ms) {
    if (ms < 0) ms = 0;
    ms %= 86400000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    return text;
}

// Each field keeps its AutoUpdateSettings default when its entry cannot be read, and any nonzero
// Active counts as on. The three entries are read independently, so StartTimeM and StartTime are
// not checked against each other.
AutoUpdateSettings readAutoUpdate(const Settings& settings) {
    AutoUpdateSettings out;
    std::int32_t active = 0;
    if (settings.readInteger(config::kSheduleKey, "Active", active) == SettingsStatus::Ok)
        out.active = active != 0;
    std::int32_t ms = 0;
    if (settings.readInteger(config::kSheduleKey, "StartTimeM", ms) == SettingsStatus::Ok)
        out.startTimeM = ms;
    std::string text;
    if (settings.readString(config::kSheduleKey, "StartTime", text) == SettingsStatus::Ok)
        out.startTime = text;
    return out;
}

SettingsStatus writeActive(Settings& settings, bool on) {
    return settings.writeInteger(config::kSheduleKey, "Active", on ? 1 : 0);
}

// Both steps run in one settings update. The key is created for on and off alike, and programDir
// is joined to the program name with no separator added.
SettingsStatus writeAutostart(Settings& settings, bool on, const std::string& programDir) {
    return settings.update([&](SettingsData& data) {
        data.createKey(kRunServicesKey);
        if (on)
            data.setString(kRunServicesKey, kAutostartValue, programDir + kSchedulerProgram);
        else
            data.removeValue(kRunServicesKey, kAutostartValue);
        return true;
    });
}

// Both entries come from the same number inside one update.
SettingsStatus writeStartTime(Settings& settings, std::int32_t milliseconds) {
    return settings.update([&](SettingsData& data) {
        data.setInteger(config::kSheduleKey, "StartTimeM", milliseconds);
        data.setString(config::kSheduleKey, "StartTime", startTimeText(milliseconds));
        return true;
    });
}

// A rootDir of "/opt/t" is checked as "/opt/t/Bin/" plus the program name. An empty rootDir skips
// the check and always uses the program's own directory.
std::string schedulerProgram(const std::string& rootDir) {
    std::string dir = rootDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string installed = dir + "Bin/" + kSchedulerProgram;
    if (!rootDir.empty() && ::access(installed.c_str(), X_OK) == 0) return installed;
    return programDirectory() + kSchedulerProgram;
}

bool startScheduler(const std::string& rootDir) { return startDetached(schedulerProgram(rootDir), {}); }

// Counts as stopped only when postMessage returns 0, and applyStartTime waits only in that case.
bool stopScheduler() { return postMessage(kSchedulerClass, kWmQuit, 1, 0) == 0; }

namespace {

// The quit message is posted, not sent: a scheduler started right after it would find the old one
// still holding its class and end at once. Waits (at most 3 s) until the old one is gone.
void awaitSchedulerEnd() {
    // 150 rounds of 20 ms make the 3 s bound; the loop ends early once no window of the class is
    // found.
    for (int i = 0; i < 150 && findWindow(kSchedulerClass); ++i) ::usleep(20000);
}

}  // namespace

// A failed Active write wins over the autostart result, which is returned only when Active was
// written. The scheduler is started or stopped whatever the writes returned.
SettingsStatus switchAutoUpdate(Settings& settings, bool on, const std::string& rootDir,
                                const std::string& programDir) {
    SettingsStatus st = writeActive(settings, on);
    const SettingsStatus autostart = writeAutostart(settings, on, programDir);
    if (st == SettingsStatus::Ok) st = autostart;
    if (on)
        (void)startScheduler(rootDir);
    else
        stopScheduler();
    return st;
}

// Returns only the start-time write's status. Whether a new scheduler starts depends on Active as
// read back from the settings, not on any parameter.
SettingsStatus applyStartTime(Settings& settings, std::int32_t milliseconds, const std::string& rootDir) {
    const SettingsStatus st = writeStartTime(settings, milliseconds);
    if (stopScheduler()) awaitSchedulerEnd();
    if (readAutoUpdate(settings).active) (void)startScheduler(rootDir);
    return st;
}

}  // namespace tessaro::fetch
