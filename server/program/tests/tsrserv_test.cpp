// The real TSRServ on a temporary installation, with clients in other processes speaking the handshake.
// Every test has its own TESSARO_IPC and TESSARO_REGISTRY. Only what a process shows is tested here
// (clients in other processes, exit codes, signals, kill -9, the new year); the commands themselves
// are the channel tests' part.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "server/day_files.h"
#include "server/store_builder.h"
#include "server/store_format.h"
#include "testing/ipc_namespace.h"
#include "testing/raw_client.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;
using namespace std::chrono_literals;

std::uint32_t u(DayNumber d) { return static_cast<std::uint32_t>(d); }

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TSRServTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* bin = std::getenv("TESSARO_BIN");
        ASSERT_NE(bin, nullptr) << "TESSARO_BIN names the folder of TSRServ";
        server_ = fs::path(bin) / "TSRServ";
        ASSERT_TRUE(fs::exists(server_)) << server_;

        ASSERT_FALSE(root_.empty());
        registry_ = (root_ / "registry.ini").string();
        ::setenv("TESSARO_REGISTRY", registry_.c_str(), 1);
        // Headless unless a test asks for the window.
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(display);

        Settings settings(registry_);
        ASSERT_EQ(config::writeInstallationDefaults(settings, root_.string()), SettingsStatus::Ok);
        kursDir_ = root_ / "Daten" / "KursDat";
        fs::create_directories(kursDir_);
        year_ = SystemClock::instance().currentYear();
        day_ = tradingDayOnOrAfter(dayFromDate(year_, 1, 5));
    }

    void TearDown() override {
        if (process_) {
            process_->kill(SIGTERM);
            (void)process_->wait(5000);
            process_.reset();
        }
        ::unsetenv("TESSARO_REGISTRY");
        ::unsetenv("QT_QPA_PLATFORM");
    }

    void makeStore(const fs::path& dir, int year) {
        fs::create_directories(dir);
        const BuildResult made = createStore(dir, year);
        ASSERT_TRUE(made.ok()) << made.message;
    }

    // Starts TSRServ (standard error into a file) without waiting for it.
    void launch(const std::vector<std::string>& args = {}) {
        std::string cmd = "exec '" + server_.string() + "'";
        for (const auto& a : args) cmd += " '" + a + "'";
        cmd += " 2>'" + (root_ / "stderr.txt").string() + "'";
        process_ = ChildProcess::start("/bin/sh", {"-c", cmd});
        ASSERT_NE(process_, nullptr);
    }

    // Starts TSRServ and connects a raw client once a live region is there.
    std::unique_ptr<RawClient> startServer(const std::vector<std::string>& args = {}) {
        launch(args);
        for (int i = 0; i < 500; ++i) {
            if (auto c = RawClient::open(); c && c->serverAlive()) {
                // The region is there before the store is open: the first command waits for RIDL.
                return c;
            }
            if (process_->wait(0)) break;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "TSRServ did not come up: " << readText(root_ / "stderr.txt");
        return nullptr;
    }

    [[nodiscard]] bool ended(int ms) { return process_->wait(ms).has_value(); }

    std::string stderrText() { return readText(root_ / "stderr.txt"); }

    int writeQuote(RawClient& c, std::uint32_t key, std::uint32_t platz, DayNumber day, std::uint32_t base) {
        return c.write(
            {protocol::kWriteQuote, key, platz, u(day), base + 30, base + 10, base + 20, base, 1000});
    }

    fs::path server_;
    testing::ScopedIpcNamespace ns_{"tessaro-tsrserv-test"};
    testing::TempDir tmp_{"tsrserv-test"};
    const fs::path& root_ = tmp_.path();
    std::string registry_;
    fs::path kursDir_;
    int year_ = 0;
    DayNumber day_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Runs `body` in a forked process; its return value is the exit code.
template <typename F>
pid_t inChild(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

int exitCodeOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(TSRServTest, ClientProcessesReadAtOnceAndEachGetsItsOwnReplies) {
    makeStore(kursDir_, year_);
    auto c = startServer();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->write({protocol::kWriteBegin}), 0);
    ASSERT_EQ(writeQuote(*c, 111, 3, day_, 1000), 0);
    ASSERT_EQ(writeQuote(*c, 222, 3, day_, 2000), 0);
    ASSERT_EQ(c->write({protocol::kWriteCommit}, -1), 0);
    ASSERT_EQ(c->writeStatus(), 0u);

    // Each child counts the replies that are not its own (or missing) as its exit code.
    auto reader = [this](std::uint32_t key, std::uint32_t low) {
        return [this, key, low] {
            auto own = RawClient::open();
            if (!own) return 99;
            int bad = 0;
            for (int i = 0; i < 400; ++i) {
                if (own->read({protocol::kReadDayQuote, key, 3, u(day_)}) != 0 || own->readStatus() != 0 ||
                    own->reply(protocol::cmd::ReadDayQuote::Key) != key ||
                    own->reply(protocol::cmd::ReadDayQuote::Quote).Low != low) {
                    ++bad;
                }
            }
            return std::min(bad, 98);
        };
    };
    const pid_t a = inChild(reader(111, 1000));
    const pid_t b = inChild(reader(222, 2000));
    EXPECT_EQ(exitCodeOf(a), 0);
    EXPECT_EQ(exitCodeOf(b), 0);
}

TEST_F(TSRServTest, LastDisconnectEndsTheServerOnlyWithTheOption) {
    makeStore(kursDir_, year_);
    {
        auto c = startServer({"--no-term-if-no-client"});
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->read({protocol::kReadConnect}), 0);
        ASSERT_EQ(c->read({protocol::kReadDisconnect}), 0);
        EXPECT_FALSE(ended(300)) << "option off: the server stays";
        EXPECT_EQ(c->read({protocol::kReadPing}), 0);
        ASSERT_EQ(c->shutdown(), 0);
        EXPECT_TRUE(ended(5000)) << "a client's shut-down ends it";
        EXPECT_EQ(process_->wait(0), 0);
    }
    auto c = startServer();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->read({protocol::kReadConnect}), 0);
    ASSERT_EQ(c->read({protocol::kReadConnect2}), 0);
    ASSERT_EQ(c->read({protocol::kReadDisconnect}), 0);
    EXPECT_FALSE(ended(200)) << "one client is left";
    EXPECT_EQ(c->read({protocol::kReadDisconnect}), 0) << "the last disconnect is answered";
    EXPECT_TRUE(ended(5000));
    EXPECT_EQ(process_->wait(0), 0);
    EXPECT_EQ(SharedRegion::open(protocol::kRegionName, protocol::kRegionSize), nullptr)
        << "the region is released at the end";
    EXPECT_EQ(NamedEvent::open(protocol::kEvReadCommand), nullptr);
}

// With a display the program runs its window (offscreen here: no tray, so the window shows) and
// serves and ends as without one.
TEST_F(TSRServTest, WithItsWindowTheServerServesAndEndsAsWithout) {
    makeStore(kursDir_, year_);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const char* end : {"shut-down", "last disconnect", "signal"}) {
        auto c = startServer();
        ASSERT_NE(c, nullptr) << end;
        ASSERT_EQ(c->read({protocol::kReadConnect}), 0) << end;
        ASSERT_EQ(c->read({protocol::kReadLastUpdateDay}), 0) << end;
        if (std::string(end) == "shut-down") {
            ASSERT_EQ(c->shutdown(), 0);
        } else if (std::string(end) == "last disconnect") {
            ASSERT_EQ(c->read({protocol::kReadDisconnect}), 0);
        } else {
            process_->kill(SIGTERM);
        }
        EXPECT_TRUE(ended(5000)) << end << ": " << stderrText();
        EXPECT_EQ(process_->wait(0), 0) << end;
    }
}

// A server killed with -9 leaves its region behind; a client sees nobody behind it, and a new server
// takes the stale objects over.
TEST_F(TSRServTest, StaleRegionAfterKillIsTakenOver) {
    makeStore(kursDir_, year_);
    auto c = startServer();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->read({protocol::kReadConnect}), 0);
    ASSERT_TRUE(process_->kill(SIGKILL));
    ASSERT_TRUE(ended(5000));
    // The kernel may let go of a killed process's lock a moment after it was reaped (tens of
    // milliseconds were seen with its six threads): from then on nobody is behind it.
    for (int i = 0; i < 100 && c->serverAlive(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(c->serverAlive());
    auto stale = RawClient::open();
    ASSERT_NE(stale, nullptr) << "the objects are still there";
    EXPECT_FALSE(stale->serverAlive());
    EXPECT_EQ(stale->clients(), 1);

    auto fresh = startServer();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->serverAlive());
    EXPECT_EQ(fresh->clients(), 0) << "a new region";
    EXPECT_EQ(fresh->read({protocol::kReadConnect}), 0);
    EXPECT_EQ(fresh->clients(), 1);
    EXPECT_NE(c->read({protocol::kReadPing}, 200, 200), testing::kAnswered)
        << "nobody serves the old objects";
}

TEST_F(TSRServTest, StartFailuresEndTheProgramWithTheirMessage) {
    // No store in the price directory: the engine's open failure.
    launch();
    ASSERT_TRUE(ended(5000));
    EXPECT_EQ(process_->wait(0), 2);
    EXPECT_NE(stderrText().find("Fehler bei Initialisierung\ndes Servers\n\nFehler Nr:  350000   "),
              std::string::npos)
        << stderrText();
    EXPECT_EQ(SharedRegion::open(protocol::kRegionName, protocol::kRegionSize), nullptr);

    // An empty directory value.
    Settings settings(registry_);
    ASSERT_EQ(settings.writeString(config::kTessaroKey, "MailImpDir", ""), SettingsStatus::Ok);
    launch();
    ASSERT_TRUE(ended(5000));
    EXPECT_EQ(process_->wait(0), 1);
    EXPECT_NE(stderrText().find("Fehlender Registry-Eintrag"), std::string::npos) << stderrText();
}

TEST_F(TSRServTest, ASecondServerEndsQuietly) {
    makeStore(kursDir_, year_);
    auto c = startServer();
    ASSERT_NE(c, nullptr);
    auto first = std::move(process_);
    launch();
    EXPECT_TRUE(ended(5000));
    EXPECT_EQ(process_->wait(0), 3);
    EXPECT_EQ(c->read({protocol::kReadPing}), 0) << "the first server serves on";
    process_ = std::move(first);
}

TEST_F(TSRServTest, ANewYearGetsItsFileBeforeTheStoreOpens) {
    makeStore(kursDir_, year_ - 1);
    auto c = startServer();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(fs::exists(yearFilePath(kursDir_, year_)));
    EXPECT_NE(stderrText().find(yearFilePath(kursDir_, year_).string()), std::string::npos) << stderrText();
    EXPECT_EQ(writeQuote(*c, 1, 2, day_, 100), 0);
    EXPECT_EQ(c->writeStatus(), 0u);
}

TEST_F(TSRServTest, TerminationSignalEndsInOrder) {
    makeStore(kursDir_, year_);
    auto c = startServer();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->read({protocol::kReadPing}), 0);
    ASSERT_TRUE(process_->kill(SIGTERM));
    ASSERT_TRUE(ended(5000));
    EXPECT_EQ(process_->wait(0), 0);
    EXPECT_FALSE(c->serverAlive());
    EXPECT_EQ(SharedRegion::open(protocol::kRegionName, protocol::kRegionSize), nullptr);
    EXPECT_EQ(NamedEvent::open(protocol::kEvWriteIdle), nullptr);
}

// The switches for a store no server serves: each runs TSRServ to its end and gives its output.
struct SwitchRun {
    int exitCode = -1;
    std::string out, err;
};

class TSRServSwitchTest : public TSRServTest {
  protected:
    SwitchRun runSwitch(const std::string& sw) {
        const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
        auto child = ChildProcess::start("/bin/sh", {"-c", "exec '" + server_.string() + "' " + sw + " >'" +
                                                               out.string() + "' 2>'" + err.string() + "'"});
        SwitchRun run;
        if (!child) return run;
        run.exitCode = child->wait(10000).value_or(-1);
        run.out = readText(out);
        run.err = readText(err);
        return run;
    }
};

TEST_F(TSRServSwitchTest, CheckBackupAndInfoWorkOfflineAndRefuseWhileAServerRuns) {
    makeStore(kursDir_, year_);
    for (const char* dir : {"BackUp", "StammDat"}) fs::create_directories(root_ / "Daten" / dir);
    std::ofstream(root_ / "Daten" / "StammDat" / "loPlatz") << "ID\tName\tText\n3\tDREI\tPlatz Drei\n";
    {
        auto c = startServer();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->write({protocol::kWriteBegin}), 0);
        ASSERT_EQ(writeQuote(*c, 111, 3, day_, 1000), 0);
        ASSERT_EQ(c->write({protocol::kWriteCommit}, -1), 0);
        ASSERT_EQ(c->write({protocol::kWriteRaiseUpdateDay, u(day_)}), 0);
        for (const char* sw : {"--check", "--backup", "--info"}) {
            const SwitchRun run = runSwitch(sw);
            EXPECT_EQ(run.exitCode, 1) << sw;
            EXPECT_NE(run.err.find("der Kurs-Server l\xC3\xA4uft"), std::string::npos)
                << sw << ": " << run.err;
        }
        ASSERT_EQ(c->shutdown(), 0);
        ASSERT_TRUE(ended(5000));
    }

    SwitchRun run = runSwitch("--check");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Bl\xC3\xB6"
                           "cke getestet:          2\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Ergebnis:                 OK\n"), std::string::npos) << run.out;

    run = runSwitch("--info");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string date = formatDay(day_, "dd.mm.yyyy");
    EXPECT_NE(run.out.find("Platz Drei              " + date + "  " + date + "      1\n"), std::string::npos)
        << run.out;

    run = runSwitch("--backup");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string archive =
        (root_ / "Daten" / "BackUp" / "Archive").string() + "/" + std::to_string(day_) + "KDB";
    EXPECT_NE(run.out.find(archive), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(archive));

    // A block no index entry names: the check says "F" and ends with 1.
    {
        std::fstream data(yearFilePath(kursDir_, year_), std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(store::kFirstBlockOffset);
        const std::uint32_t stranger = 424242;
        data.write(reinterpret_cast<const char*>(&stranger), 4);
    }
    run = runSwitch("--check");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("Verwaiste Bl\xC3\xB6"
                           "cke:         1\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Ergebnis:                 F\n"), std::string::npos) << run.out;

    EXPECT_EQ(runSwitch("--check --info").exitCode, 64);
}

// Clients read while the server imports day files from the mail import directory: every day the last
// update day names is whole in the store, and the days appear in their order (each with its commit).
TEST_F(TSRServTest, ClientsReadDuringAnImportAndSeeEachDayAfterItsCommit) {
    makeStore(kursDir_, year_);
    // Five trading days of this year up to the import target day.
    std::vector<DayNumber> days;
    for (DayNumber d = lastCompleteDay(SystemClock::instance().now()); days.size() < 5;
         d = tradingDayOnOrBefore(d - 1)) {
        if (dateFromDay(d).year != year_) GTEST_SKIP() << "too few complete trading days in this year yet";
        days.insert(days.begin(), d);
    }
    const fs::path mail = root_ / "Daten" / "MailImport";
    for (const fs::path& dir : {mail, root_ / "Daten" / "BackUp"}) fs::create_directories(dir);
    auto c = startServer();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->read({protocol::kReadPing}), 0);  // the store is open, the first import run is over

    constexpr std::uint32_t kWatched = 5000, kSeries = 3000;
    const pid_t reader = inChild([&] {
        auto own = RawClient::open();
        if (!own) return 99;
        namespace rs = protocol::cmd;
        int bad = 0;
        for (const auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline;) {
            if (own->read({protocol::kReadLastUpdateDay}) != 0) return 96;
            const DayNumber updated = own->reply(rs::ReadHeaderDay::Day);
            protocol::ReadRequest series(protocol::kReadSeries);
            series.set(rs::ReadSeries::Key, kWatched)
                .set(rs::ReadSeries::Platz, 103)
                .set(rs::ReadSeries::Count, 5)
                .set(rs::ReadSeries::YearsBack, 0)
                .set(rs::ReadSeries::SlotOffset, static_cast<std::uint32_t>(slotOffset(days[0])));
            if (own->read(series) != 0) return 95;
            const auto quotes = own->reply(rs::ReadSeries::Days, 5);
            int seen = 0;
            for (int k = 0; k < 5; ++k) {
                const bool quoted = quotes[k].VolumeCode > 0 && quotes[k].Close == 1000u + k;
                if (quoted && seen != k) ++bad;            // a later day before an earlier one
                if (!quoted && days[k] <= updated) ++bad;  // an updated day not (wholly) there
                if (quoted) ++seen;
            }
            if (seen == 5 && updated == days[4]) return std::min(bad, 90);
        }
        return 97;  // the import never finished
    });

    // The day files arrive while the client reads.
    for (int k = 0; k < 5; ++k) {
        std::string data(11, '\0'), index(5, '\0');
        for (std::uint32_t i = 0; i < kSeries; ++i) {
            const std::uint16_t close = static_cast<std::uint16_t>(1000 + k);
            const store::DayRecord r{static_cast<std::uint16_t>(close + 5), close, close,
                                     static_cast<std::uint16_t>(close - 5), 100,   0x80};
            const std::uint32_t wkn = kWatched - kSeries / 2 + i;
            data.append(reinterpret_cast<const char*>(&r), sizeof r);
            index.append(reinterpret_cast<const char*>(&wkn), 4);
            index.push_back(static_cast<char>(103));
        }
        std::ofstream(mail / dayFileName(days[k], ".DAT"), std::ios::binary) << data;
        std::ofstream(mail / dayFileName(days[k], ".IND"), std::ios::binary) << index;
    }
    EXPECT_EQ(exitCodeOf(reader), 0) << stderrText();
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(fs::exists(mail / dayFileName(days[k], ".DAT"))) << k;
}

}  // namespace
}  // namespace tessaro
