/*
 * Tests the scheduler in three layers: the text of the stamp and the wait rules as plain
 * functions, then SheduleLoop with a settings file in a temporary directory, a fixed clock and
 * hooks that record calls, and finally the built Shedule program started as child processes. The
 * loop tests chain several passes, because each pass's stamp decides the next pass's wait.
 */
#include "scheduler/shedule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "config/config.h"
#include "platform/process.h"
#include "platform/window_message.h"
#include "testing/ipc_namespace.h"
#include "testing/temp_dir.h"

namespace tessaro::scheduler {
namespace {

using testing::TempDir;

const DayNumber kMonday = dayFromDate(2001, 12, 17);

// The seconds default to 0, and the last field is always 0.
LocalTime at(DayNumber day, int h, int m, int s = 0) { return {day, h, m, s, 0}; }

TEST(SheduleRules, TimeStampNamesWeekdayDateAndTime) {
    EXPECT_EQ(timeStamp(at(kMonday, 20, 30, 5)), "Mo 17.12.2001  20:30:05");
    // The day before and five days after Monday check that the weekday index wraps correctly at
    // both ends of the week.
    EXPECT_EQ(timeStamp(at(kMonday - 1, 0, 0, 0)), "So 16.12.2001  00:00:00");
    EXPECT_EQ(timeStamp(at(kMonday + 5, 9, 7, 59)), "Sa 22.12.2001  09:07:59");
    // The fixed width of the stamp is what lets stampIsOfDay compare the date at fixed positions.
    EXPECT_EQ(timeStamp(at(kMonday, 1, 2, 3)).size(), 23u);
}

TEST(SheduleRules, WaitTimeFollowsTheStartTimeAndTodaysStamp) {
    const std::int32_t start = 73800000;  // 20:30
    const std::string today = timeStamp(at(kMonday, 20, 30, 0));
    const std::string yesterday = timeStamp(at(kMonday - 1, 20, 30, 0));
    struct Case {
        LocalTime now;
        std::string lastStarted;
        std::int64_t wait;
    } cases[] = {
        {at(kMonday, 20, 0), "", 30 * 60000},              // before the start time: until then
        {at(kMonday, 20, 0), today, 30 * 60000},           // the stamp does not matter before it
        {at(kMonday, 21, 0), "", kRetryMs},                // after it, not started today: in a minute
        {at(kMonday, 21, 0), yesterday, kRetryMs},         // a stamp of another day counts as none
        {at(kMonday, 21, 0), "Niemals", kRetryMs},         // the installation's default
        {at(kMonday, 21, 0), today, kDayMs - 30 * 60000},  // started today: tomorrow at 20:30
        {at(kMonday, 20, 30), today, kDayMs},              // exactly at the start time, started
        {at(kMonday, 20, 30), "", kRetryMs},
    };
    // The stamp and lastStarted are printed with each failure, so the failing case can be found.
    for (const Case& c : cases)
        EXPECT_EQ(waitTime(start, c.now, c.lastStarted), c.wait)
            << timeStamp(c.now) << " / " << c.lastStarted;

    // A hand-edited start time outside the day never gives a negative or longer wait.
    EXPECT_EQ(waitTime(-100000000, at(kMonday, 21, 0), today), kRetryMs);
    // At 01:00 this start time is more than a day away, so the wait is cut to kDayMs.
    EXPECT_EQ(waitTime(200000000, at(kMonday, 1, 0), ""), kDayMs);
}

class SheduleLoopTest : public ::testing::Test {
  protected:
    // The same values a fresh installation has, with "Niemals" meaning never started.
    void SetUp() override {
        ASSERT_EQ(settings.update([](SettingsData& d) {
            d.setInteger(config::kSheduleKey, "Active", 1);
            d.setInteger(config::kSheduleKey, "StartTimeM", 73800000);
            d.setString(config::kSheduleKey, "PrgName", "/opt/t/Bin/KursFetch");
            d.setString(config::kSheduleKey, "LastStarted", "Niemals");
            return true;
        }),
                  SettingsStatus::Ok);
    }

    // A loop whose sleep moves the clock forward and whose start records the program.
    SheduleLoop makeLoop(bool startSucceeds = true) {
        // The sleep moves the clock forward by ms, carrying whole days. Example: 21:00 plus
        // kRetryMs gives 21:01:00 on the same day.
        return SheduleLoop(settings, clock,
                           {[this](std::int64_t ms) {
                                sleeps.push_back(ms);
                                const std::int64_t t = millisecondsOfDay(clock.now()) + ms;
                                clock.set(clock.now().day + static_cast<DayNumber>(t / kDayMs),
                                          static_cast<int>(t % kDayMs / 3600000),
                                          static_cast<int>(t % 3600000 / 60000),
                                          static_cast<int>(t % 60000 / 1000));
                                // Sleeps are counted before the check, so with maxSleeps 0 even
                                // the first sleep reports the end.
                                return sleeps.size() <= maxSleeps;
                            },
                            [this, startSucceeds](const std::string& program) {
                                started.push_back(program);
                                return startSucceeds;
                            }});
    }
    // Empty when the value is missing, because the result of the read is ignored.
    std::string value(const char* name) {
        std::string out;
        (void)settings.readString(config::kSheduleKey, name, out);
        return out;
    }

    TempDir dir;
    Settings settings{dir.dir() + "registry.ini"};
    // Monday at 21:00, already past the 20:30 start time that SetUp stores.
    FixedClock clock{kMonday, 21, 0};
    std::vector<std::int64_t> sleeps;
    std::vector<std::string> started;
    std::size_t maxSleeps = 100;
};

// With "Niemals" as the stamp, the first pass retries after a minute, starts at 21:01 and stamps
// Monday.
TEST_F(SheduleLoopTest, StartedLateWithoutTodaysStampStartsInAMinuteThenWaitsForTomorrow) {
    SheduleLoop loop = makeLoop();
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{kRetryMs}));
    EXPECT_EQ(started, (std::vector<std::string>{"/opt/t/Bin/KursFetch"}));
    EXPECT_EQ(value("LastStarted"), "Mo 17.12.2001  21:01:00");
    EXPECT_EQ(value("Status"), "OK");

    // The next pass finds today's stamp: tomorrow at 20:30, and the day after again.
    ASSERT_TRUE(loop.pass());
    // 21:01 against 20:30 is 31 minutes late, so the wait is a day less 31 minutes, which ends on
    // Tuesday at 20:30.
    EXPECT_EQ(sleeps.back(), kDayMs - 31 * 60000);
    EXPECT_EQ(value("LastStarted"), "Di 18.12.2001  20:30:00");
    ASSERT_TRUE(loop.pass());
    // The clock now stands exactly at the start time and today's stamp exists, so the wait is a
    // whole day.
    EXPECT_EQ(sleeps.back(), kDayMs);
    EXPECT_EQ(started.size(), 3u);
}

TEST_F(SheduleLoopTest, StartedLateWithTodaysStampWaitsUntilTomorrow) {
    // Only the date of the stamp counts, so a start one second after 20:30 still counts as
    // today's.
    ASSERT_EQ(settings.writeString(config::kSheduleKey, "LastStarted", "Mo 17.12.2001  20:30:01"),
              SettingsStatus::Ok);
    SheduleLoop loop = makeLoop();
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{kDayMs - 30 * 60000}));
    EXPECT_EQ(value("LastStarted"), "Di 18.12.2001  20:30:00");
}

// A failed start still writes the stamp, so the next try waits for tomorrow.
TEST_F(SheduleLoopTest, AFailedStartLeavesErrorAndTheNextTryIsTomorrow) {
    SheduleLoop loop = makeLoop(false);
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(value("Status"), "ERROR");
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(sleeps.back(), kDayMs - 31 * 60000);
}

// Without the key, StartTimeM stays 0, so the wait is negative and no stamp exists; this gives
// kRetryMs, and because PrgName is empty the status is ERROR.
TEST_F(SheduleLoopTest, WithoutItsKeyEveryValueIsZeroAndNothingCanBeStarted) {
    ASSERT_EQ(settings.deleteKey(config::kSheduleKey), SettingsStatus::Ok);
    SheduleLoop loop = makeLoop();
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(loop.values().StartTimeM, 0);
    EXPECT_TRUE(started.empty());  // no program name: no start
    EXPECT_EQ(value("Status"), "ERROR");
}

// The sleep hook ends the loop, so pass returns false before it starts anything or writes a stamp.
TEST_F(SheduleLoopTest, AnEndedSleepStartsNothing) {
    maxSleeps = 0;
    SheduleLoop loop = makeLoop();
    EXPECT_FALSE(loop.pass());
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(value("LastStarted"), "Niemals");
}

// The built program: one instance per namespace, the quit message ends it, and at its start time it
// starts the import with "/Auto".
TEST(ShedulePlan, OneInstanceStartsTheImportAndEndsOnTheQuitMessage) {
    const LocalTime now = SystemClock::instance().now();
    // The start time is set 1.5 s ahead, so near midnight it would pass the end of the day.
    if (millisecondsOfDay(now) > kDayMs - 20000) GTEST_SKIP() << "too close to midnight";
    // The separate namespace keeps these instances from meeting any other instance's window class.
    testing::ScopedIpcNamespace ns("shd");
    TempDir dir;
    const std::string registry = dir.dir() + "registry.ini";
    const std::string marker = dir.dir() + "started.txt";
    const std::string program = dir.dir() + "fake-import";
    {
        // The fake import writes its arguments to the marker file, which shows that it ran and how
        // it was called.
        std::ofstream script(program);
        script << "#!/bin/sh\necho \"$@\" > " << marker << "\n";
    }
    ::chmod(program.c_str(), 0755);
    Settings settings(registry);
    ASSERT_EQ(settings.update([&](SettingsData& d) {
        d.setInteger(config::kSheduleKey, "StartTimeM", millisecondsOfDay(now) + 1500);
        d.setString(config::kSheduleKey, "PrgName", program);
        return true;
    }),
              SettingsStatus::Ok);

    const std::string bin = std::getenv("TESSARO_BIN") ? std::getenv("TESSARO_BIN") : "";
    const std::string shedule = bin + "/Shedule";
    // The child reads this settings file through the environment, not the default one.
    const std::vector<std::string> env = {"TESSARO_REGISTRY=" + registry};
    auto first = ChildProcess::start(shedule, {}, env);
    ASSERT_NE(first, nullptr);
    // The first instance gets up to 5 s to create its window before the second one starts.
    for (int i = 0; i < 250 && !findWindow(kWindowClass); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(findWindow(kWindowClass));

    auto second = ChildProcess::start(shedule, {}, env);
    ASSERT_NE(second, nullptr);
    // The second instance finds the window class already owned and ends at once with the shared
    // exit code.
    EXPECT_EQ(second->wait(5000), std::optional<int>(kExitCode));

    std::string args;
    // The marker appears once the start time has passed and the script has run, within about 5 s.
    for (int i = 0; i < 250 && args.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(marker);
        std::getline(in, args);
    }
    EXPECT_EQ(args, "/Auto");
    std::string status;
    // Status is written after the start, so it is polled separately.
    for (int i = 0; i < 100 && status.empty(); ++i) {
        (void)settings.readString(config::kSheduleKey, "Status", status);
        if (status.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, "OK");

    EXPECT_EQ(postMessage(kWindowClass, kWmQuit, 1, 0), 0);
    // The quit message ends the first instance with the same exit code.
    EXPECT_EQ(first->wait(5000), std::optional<int>(kExitCode));
}

}  // namespace
}  // namespace tessaro::scheduler
