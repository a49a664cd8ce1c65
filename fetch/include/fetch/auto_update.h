// The daily automatic import as the import window switches it: the scheduler's values in the key
// "Software\Tessaro-Trial\Shedule" (Active, StartTime, StartTimeM), the autostart value
// "TessaroAutoImport" under "Software\Microsoft\Windows\CurrentVersion\RunServices", and starting
// and ending the scheduler program Shedule (found by its window class "ShdClass").
//
// Plain functions for the window's handlers (cbAutoUpdateClick, the start time picker); each writes
// the settings file in one locked change. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace tessaro::fetch {

inline constexpr std::string_view kRunServicesKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
inline constexpr std::string_view kAutostartValue = "TessaroAutoImport";
inline constexpr const char* kSchedulerClass = "ShdClass";
inline constexpr const char* kSchedulerProgram = "Shedule";

// Milliseconds after midnight: hours x 3,600,000 + minutes x 60,000 + seconds x 1000 + ms.
[[nodiscard]] std::int32_t startTimeMs(int hours, int minutes, int seconds = 0, int milliseconds = 0);
// The time as text in the German time format, "20:30:00".
[[nodiscard]] std::string startTimeText(std::int32_t milliseconds);

// What the window reads at start: Active (non-zero = on) and StartTime; a missing key or value
// leaves the defaults (off, 20:30).
struct AutoUpdateSettings {
    bool active = false;
    std::int32_t startTimeM = 73800000;
    std::string startTime = "20:30:00";
};
[[nodiscard]] AutoUpdateSettings readAutoUpdate(const Settings& settings);

// Writes "Active" 1 or 0.
[[nodiscard]] SettingsStatus writeActive(Settings& settings, bool on);
// Writes "TessaroAutoImport" = programDir + "Shedule" (on; the RunServices key is created when
// missing) or deletes it (off; a value that is not there is no failure).
[[nodiscard]] SettingsStatus writeAutostart(Settings& settings, bool on, const std::string& programDir);
// Writes "StartTimeM" and "StartTime".
[[nodiscard]] SettingsStatus writeStartTime(Settings& settings, std::int32_t milliseconds);

// The scheduler program: RootDir + "Bin/Shedule", else the one beside the running program.
[[nodiscard]] std::string schedulerProgram(const std::string& rootDir);
// Starts the scheduler detached; false when it could not be started.
[[nodiscard]] bool startScheduler(const std::string& rootDir);
// Posts the quit message (wParam 1, lParam 0) to the window class "ShdClass"; false when no
// scheduler runs.
bool stopScheduler();

// cbAutoUpdateClick: "Active", the autostart value, then start (on) or stop (off) the scheduler.
// The settings status of the first write that failed, else Ok.
[[nodiscard]] SettingsStatus switchAutoUpdate(Settings& settings, bool on, const std::string& rootDir,
                                              const std::string& programDir);
// Saving a changed start time: the two values, then the scheduler stopped and, when the automatic
// import is on, started again so that it reads the new time.
[[nodiscard]] SettingsStatus applyStartTime(Settings& settings, std::int32_t milliseconds,
                                            const std::string& rootDir);

}  // namespace tessaro::fetch
