// The switch of the daily import and the texts of a run's displays.
#include "fetch/auto_update.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/config.h"
#include "fetch/progress_text.h"
#include "platform/window_message.h"
#include "testing/ipc_namespace.h"
#include "testing/temp_dir.h"

namespace tessaro::fetch {
namespace {

// Polls up to 250 times at 20 ms, about five seconds, until the scheduler window's presence
// matches running.
bool waitFor(bool running) {
    for (int i = 0; i < 250; ++i) {
        if (findWindow(kSchedulerClass) == running) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(StartTime, IsWrittenAsMillisecondsAndAsText) {
    testing::TempDir dir;
    Settings settings(dir.dir() + "registry.ini");
    // (20 × 60 + 30) × 60000 gives 73,800,000 ms.
    EXPECT_EQ(startTimeMs(20, 30), 73800000);
    EXPECT_EQ(startTimeMs(23, 59, 59, 999), 86399999);
    ASSERT_EQ(writeStartTime(settings, startTimeMs(20, 30)), SettingsStatus::Ok);
    const AutoUpdateSettings read = readAutoUpdate(settings);
    EXPECT_EQ(read.startTimeM, 73800000);
    EXPECT_EQ(read.startTime, "20:30:00");
    // Writing the start time alone leaves automatic update switched off.
    EXPECT_FALSE(read.active);
    EXPECT_EQ(startTimeText(startTimeMs(7, 5, 9)), "07:05:09");
}

TEST(AutoUpdate, SwitchingOnStartsTheSchedulerAndOffEndsIt) {
    testing::ScopedIpcNamespace ns("auto");
    // Whatever happens below, no scheduler of this test outlives it.
    struct EndScheduler {
        // The result is ignored because the scheduler may not be running.
        ~EndScheduler() { (void)postMessage(kSchedulerClass, kWmQuit, 1, 0); }
    } endScheduler;
    testing::TempDir dir;
    const std::string registry = dir.dir() + "registry.ini";
    ::setenv("TESSARO_REGISTRY", registry.c_str(), 1);
    Settings settings(registry);
    // The installation's scheduler, in its Bin folder.
    const std::string root = dir.dir();
    std::filesystem::create_directories(root + "Bin");
    // TESSARO_BIN must name the directory of the built scheduler.
    const char* bin = std::getenv("TESSARO_BIN");
    ASSERT_NE(bin, nullptr);
    std::filesystem::create_symlink(std::string(bin) + "/Shedule", root + "Bin/Shedule");
    EXPECT_EQ(schedulerProgram(root), root + "Bin/Shedule");

    // The last argument is the folder the autostart entry points to, independent of root.
    ASSERT_EQ(switchAutoUpdate(settings, true, root, "/opt/t/Bin/"), SettingsStatus::Ok);
    std::int32_t active = 0;
    ASSERT_EQ(settings.readInteger(config::kSheduleKey, "Active", active), SettingsStatus::Ok);
    EXPECT_EQ(active, 1);
    std::string autostart;
    ASSERT_EQ(settings.readString(kRunServicesKey, kAutostartValue, autostart), SettingsStatus::Ok);
    EXPECT_EQ(autostart, "/opt/t/Bin/Shedule");
    EXPECT_TRUE(waitFor(true));

    // A new start time: the scheduler is ended and started again, so that it reads it.
    ASSERT_EQ(applyStartTime(settings, startTimeMs(6, 0), root), SettingsStatus::Ok);
    EXPECT_TRUE(waitFor(true));
    EXPECT_EQ(readAutoUpdate(settings).startTimeM, startTimeMs(6, 0));

    ASSERT_EQ(switchAutoUpdate(settings, false, root, "/opt/t/Bin/"), SettingsStatus::Ok);
    // Switching off removes the autostart value instead of emptying it.
    EXPECT_EQ(settings.readString(kRunServicesKey, kAutostartValue, autostart), SettingsStatus::NoValue);
    EXPECT_FALSE(readAutoUpdate(settings).active);
    EXPECT_TRUE(waitFor(false));
    ::unsetenv("TESSARO_REGISTRY");
}

TEST(ProgressText, FollowsThePhase) {
    // One snapshot serves every phase; only its phase changes.
    ImportSnapshot s;
    s.downloadDone = 3;
    s.downloadTotal = 20;
    s.filesDone = 1;
    s.filesTotal = 3;
    s.packageDay = dayFromDate(2025, 3, 19);
    s.subscriptionName = "Frankfurt";
    // Phases 0 to 4 are none, contacting, downloading, importing and finished.
    struct Case {
        int phase;
        std::string line;
        std::string title;
    } cases[] = {
        {0, "", "vorher"},
        {1, "Kontaktiere Host ...", "Verbinde ..."},
        {2, "Datei Download ...  3 - 20  [###.................] 15 %", "Download 3-20"},
        {3, "19.03.2025  Frankfurt  Importiere Kurse ...  1 - 3  [######..............] 33 %",
         "Import Frankfurt"},
        {4, "", "Import Fertig"},
    };
    for (const Case& c : cases) {
        s.phase = c.phase;
        EXPECT_EQ(progressLine(s), c.line);
        EXPECT_EQ(autoModeTitle(s, "vorher"), c.title);
    }
    s.phase = 2;
    s.downloadTotal = 0;
    // A total of 0 gives 0 rather than a division by zero.
    EXPECT_EQ(progressPercent(s), 0);

    // 3 is a completed run and 7 an aborted one.
    EXPECT_EQ(endMessage(3), "Fertig");
    EXPECT_EQ(endMessage(7), "");
    for (int result : {0, 5, 6})
        EXPECT_EQ(endMessage(result), "Es sind Fehler aufgetreten.\nNäheres in den Log-Files.");
}

}  // namespace
}  // namespace tessaro::fetch
