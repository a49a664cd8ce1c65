// The server program's start and end in one process, with the message boxes recorded.

#include "server/server_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "platform/message_box.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "server/day_files.h"
#include "server/history_import.h"
#include "server/store_builder.h"
#include "server/store_format.h"
#include "testing/ipc_namespace.h"
#include "testing/raw_client.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The year of every store created here and of the fixed clock's date.
constexpr int kYear = 2026;

// Each test has its own IPC namespace and a temporary root with registry.ini filled with
// installation defaults. It also gets a fixed clock and a box handler that records each request
// together with the thread that showed it.
class ServerAppTest : public ::testing::Test {
  protected:
    // The test's store goes into Daten/KursDat, the directory the defaults point the app at; the
    // first test starting cleanly on it bears this out.
    void SetUp() override {
        ASSERT_FALSE(root_.empty());
        settings_ = std::make_unique<Settings>((root_ / "registry.ini").string());
        ASSERT_EQ(config::writeInstallationDefaults(*settings_, root_.string()), SettingsStatus::Ok);
        kursDir_ = root_ / "Daten" / "KursDat";
        fs::create_directories(kursDir_);
        // Boxes can arrive from the app's threads while the test reads boxes_, hence the lock. The
        // thread id lets tests check that boxes are shown on the calling thread.
        setMessageBoxHandler([this](const MessageBoxRequest& r) {
            std::lock_guard<std::mutex> lk(boxLock_);
            boxes_.push_back(r);
            boxThreads_.push_back(std::this_thread::get_id());
            return answer_;
        });
    }
    // The app is destroyed first, so any box it shows while ending still reaches this fixture's
    // handler.
    void TearDown() override {
        app_.reset();
        setMessageBoxHandler({});
    }

    // The Bin directory is passed with a trailing '/'. Calling this again replaces, and so
    // destroys, an earlier app.
    ServerApp& makeApp() {
        app_ = std::make_unique<ServerApp>(*settings_, clock_, (root_ / "Bin").string() + "/");
        return *app_;
    }

    testing::ScopedIpcNamespace ns_{"tessaro-serverapp-test"};
    testing::TempDir tmp_{"serverapp-test"};
    // A reference into tmp_, valid only because tmp_ is declared above it.
    const fs::path& root_ = tmp_.path();
    fs::path kursDir_;
    std::unique_ptr<Settings> settings_;
    // Monday 15 June, 10:00: before 19:50, so the target day is the Friday before.
    FixedClock clock_{dayFromDate(kYear, 6, 15), 10, 0};
    std::unique_ptr<ServerApp> app_;
    std::mutex boxLock_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<std::thread::id> boxThreads_;
    MsgAnswer answer_ = MsgAnswer::Ok;
};

TEST_F(ServerAppTest, StartsWithTargetDayAndSettingsFromTheConfiguration) {
    ASSERT_TRUE(createStore(kursDir_, kYear).ok());
    ServerApp& app = makeApp();
    ASSERT_EQ(app.start(), kExitOk);
    EXPECT_TRUE(boxes_.empty());
    // From Monday 15 June at 10:00 the target day falls back to Friday 12 June.
    EXPECT_EQ(app.targetDay(), dayFromDate(kYear, 6, 12));
    const StoreSettings s = app.engine().settings();
    EXPECT_EQ(s.importTargetDay, dayFromDate(kYear, 6, 12));
    // The engine backs up into the configured backup directory's Archive/ subdirectory.
    EXPECT_EQ(s.backupDir, app.config().backUpDir + "Archive/");
    EXPECT_EQ(s.importDir, app.config().mailImpDir);
    EXPECT_EQ(s.autoBackupDays, 7);
    EXPECT_TRUE(app.channel().running());
    // end stops the channel and closes the engine, in that order or not, both are checked after
    // it.
    app.end();
    EXPECT_FALSE(app.channel().running());
    EXPECT_FALSE(app.engine().isOpen());
}

TEST_F(ServerAppTest, EngineStartFailureShowsItsNumberAndSystemCode) {
    ServerApp& app = makeApp();  // no store in the price directory
    EXPECT_EQ(app.start(), kExitStartFailed);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Tessaro");
    EXPECT_EQ(boxes_[0].icon, MsgIcon::Warning);
    // The whole text is compared: the failure's number, then its system code after three spaces.
    EXPECT_EQ(boxes_[0].text, "Fehler bei Initialisierung\ndes Servers\n\nFehler Nr:  350000   2");
}

// Another user made a channel object first: the server does not start on it and says which and why;
// the stranger's object stays as it was.
TEST_F(ServerAppTest, AForeignChannelObjectIsRefusedWithItsReason) {
    ASSERT_TRUE(createStore(kursDir_, kYear).ok());
    const std::string path = ipcObjectPath(protocol::kRegionName);
    // This helper leaves an object at the channel's path owned by another user id (geteuid() +
    // 1000, checked below).
    ASSERT_TRUE(testing::makeStrangersObject(protocol::kRegionName, protocol::kRegionSize));

    ServerApp& app = makeApp();
    EXPECT_EQ(app.start(), kExitStartFailed);
    ASSERT_EQ(boxes_.size(), 1u);
    // The text gives the failure's number, then EPERM, then the object's path; only this prefix is
    // compared.
    EXPECT_EQ(boxes_[0].text.rfind("Fehler bei Initialisierung\ndes Servers\n\nFehler Nr:  170000   " +
                                       std::to_string(EPERM) + "\n\nDas Objekt " + path + " geh",
                                   0),
              0u)
        << boxes_[0].text;
    EXPECT_FALSE(app.engine().isOpen());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The stranger's object still exists with its owner unchanged, so the server neither removed
    // nor took it over.
    EXPECT_EQ(st.st_uid, ::geteuid() + 1000);
    ::unlink(path.c_str());
}

TEST_F(ServerAppTest, MissingEntryEndsBeforeTheEngineStarts) {
    // An empty ImpDir entry is enough to end the start with kExitConfiguration, before the channel
    // runs.
    ASSERT_EQ(settings_->writeString(config::kTessaroKey, "ImpDir", ""), SettingsStatus::Ok);
    ServerApp& app = makeApp();
    EXPECT_EQ(app.start(), kExitConfiguration);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Fehlender Registry-Eintrag");
    EXPECT_FALSE(app.channel().running());
}

// The store's consistency warning is shown by the main thread only: at the start, and after a client
// switched the directory (the write channel's thread opened that store, and posted the warning).
TEST_F(ServerAppTest, ConsistencyWarningsAreShownOnTheMainThread) {
    const fs::path other = root_ / "Daten" / "Andere";
    // Both stores get their commit flag set. Only the first is opened at the start; the second is
    // opened later through the channel.
    for (const fs::path& dir : {kursDir_, other}) {
        fs::create_directories(dir);
        ASSERT_TRUE(createStore(dir, kYear).ok());
        // in|out opens the index for writing without truncating it, so only the one flag byte
        // changes.
        std::fstream index(indexFilePath(dir), std::ios::in | std::ios::out | std::ios::binary);
        index.seekp(store::kHdrCommitFlag);
        index.put(1);  // a commit that never finished
    }
    ServerApp& app = makeApp();
    ASSERT_EQ(app.start(), kExitOk);
    // Only the store opened at the start has warned so far.
    ASSERT_EQ(boxes_.size(), 1u);
    // A commit flag without a journal: the store could not be recovered and refuses writes.
    EXPECT_EQ(boxes_[0].text.rfind(store::kInconsistentStoreText, 0), 0u) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find("nimmt keine Kurse an"), std::string::npos) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find("Fehler Nr:  500000"), std::string::npos) << boxes_[0].text;

    auto c = testing::RawClient::open();
    ASSERT_NE(c, nullptr);
    // A 260-byte write block: the 4-byte command code in host byte order, then the path with its
    // terminating zero.
    std::uint8_t block[260] = {};
    const std::uint32_t code = protocol::kWriteSetPriceDir;
    const std::string dir = other.string() + "/";
    std::memcpy(block, &code, 4);
    std::memcpy(block + 4, dir.c_str(), dir.size() + 1);
    ASSERT_EQ(c->writeBytes(block, sizeof block), 0);
    // Status 0: the switch was carried out on the channel's thread, which opened the second store.
    ASSERT_EQ(c->writeStatus(), 0u);
    {
        std::lock_guard<std::mutex> lk(boxLock_);
        // The lock is needed because the channel thread could still be adding a box. There is
        // still one box, because the new warning is only posted.
        EXPECT_EQ(boxes_.size(), 1u) << "shown on the channel's thread";
    }
    // The posted warning is shown while the main thread waits for the close, so it appears only
    // after waitForClose.
    app.requestClose();
    app.waitForClose();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, boxes_[0].text);
    // Both boxes were shown by the test's own thread, which acts as the main thread here.
    EXPECT_EQ(boxThreads_, std::vector<std::thread::id>(2, std::this_thread::get_id()));
    app.end();
}

// The tray's "Beenden": asks while clients are connected, refuses while a backup runs.
TEST_F(ServerAppTest, BeendenAsksForClientsAndRefusesWhileABackupRuns) {
    ASSERT_TRUE(createStore(kursDir_, kYear).ok());
    ServerApp& app = makeApp();
    ASSERT_EQ(app.start(), kExitOk);
    auto c = testing::RawClient::open();
    ASSERT_NE(c, nullptr);
    // Two connects, so the server counts 2 clients in the question below.
    ASSERT_EQ(c->read({protocol::kReadConnect}), 0);
    ASSERT_EQ(c->read({protocol::kReadConnect}), 0);

    // Cancel: the menu close is refused after one question.
    answer_ = MsgAnswer::Cancel;
    EXPECT_FALSE(app.shutDownFromMenu());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Server beenden");
    EXPECT_EQ(boxes_[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(
        boxes_[0].text,
        "Der Server wird noch von  2  Clients ben\xC3\xB6tigt\n\nWollen Sie den Server wirklich beenden?");

    answer_ = MsgAnswer::Ok;
    app.engine().setBackupRunning(true);
    // Ok answers the question, but the running backup then refuses: the question plus the refusal
    // make boxes 1 and 2.
    EXPECT_FALSE(app.shutDownFromMenu());
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_EQ(boxes_[2].text, "Bitte warten Sie, bis das BackUp\nder Kursdatenbank abgeschlossen ist");
    EXPECT_EQ(c->read({protocol::kReadPing}), 0) << "still serving";

    app.engine().setBackupRunning(false);
    // With no backup running, Ok lets the menu close go ahead.
    EXPECT_TRUE(app.shutDownFromMenu());
    app.waitForClose();  // returns at once: the close was requested
    app.end();
    EXPECT_FALSE(c->serverAlive());
}

// The program end (a client's shut-down here) waits for a running backup before anything closes.
TEST_F(ServerAppTest, EndWaitsForARunningBackup) {
    ASSERT_TRUE(createStore(kursDir_, kYear).ok());
    ServerApp& app = makeApp();
    ASSERT_EQ(app.start(), kExitOk);
    auto c = testing::RawClient::open();
    ASSERT_NE(c, nullptr);
    app.engine().setBackupRunning(true);
    // A client's shut-down requests the close, so waitForClose below returns.
    ASSERT_EQ(c->shutdown(), 0);
    app.waitForClose();
    std::atomic<bool> ended{false};
    // end blocks while the backup runs, so it runs on its own thread and the test watches its
    // flag.
    std::thread ender([&] {
        app.end();
        ended = true;
    });
    // 300 ms with the backup still marked running: end must not have finished, and the server must
    // still be alive.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(ended.load());
    EXPECT_TRUE(c->serverAlive());
    // Clearing the flag lets end go on; join waits for it.
    app.engine().setBackupRunning(false);
    ender.join();
    EXPECT_FALSE(c->serverAlive());
}

// An import of price history stopped after its commit (the older year's copy not yet in place) is
// finished before the server opens the store: the server reads the older year's days.
TEST_F(ServerAppTest, StartFinishesAnInterruptedImport) {
    ASSERT_TRUE(createStore(kursDir_, kYear).ok());
    // Two closes in German decimal format, one for 2 June 2025 and one for 5 January 2026, so the
    // import touches the older year too.
    const std::string csv = "Datum;Schluss\n02.06.2025;12,50\n05.01.2026;13,00\n";
    const HistoryInput input{"a.csv", csv};
    HistoryImportOptions options;
    options.wkn = 4711;
    options.platz = 10;
    PreparedHistory prepared;
    ASSERT_TRUE(prepareHistory(std::span(&input, 1), options, clock_.today(), prepared).ok());
    // The import runs in a forked child that calls _exit as soon as it reaches Committed. This
    // leaves the files as a process that died right after its commit would. Exit 3 means Committed
    // was never reached.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HistoryImportSummary summary;
        (void)importHistory(kursDir_, prepared, options, clock_, summary, {}, [](ImportStep s) {
            if (s == ImportStep::Committed) ::_exit(0);
        });
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The journal is left behind, which is what the start has to finish.
    ASSERT_TRUE(fs::exists(kursDir_ / "import.jnl"));

    ServerApp& app = makeApp();
    ASSERT_EQ(app.start(), kExitOk);
    // Finishing the import at start removes the journal.
    EXPECT_FALSE(fs::exists(kursDir_ / "import.jnl"));
    protocol::SeriesHeader header{};
    std::vector<protocol::DayQuote> days(2);
    ASSERT_TRUE(
        app.engine().readSeries(4711, 10, 1, 1, slotOffset(dayFromDate(2025, 6, 2)), header, days).ok());
    EXPECT_EQ(header.Status, 0);
    // 12,50 is stored as 1250, the close in hundredths.
    EXPECT_EQ(days[0].Close, 1250u);
    app.end();
}

// A pair of day files in the mail import directory.
void writeDayFiles(const fs::path& dir, DayNumber day, std::uint32_t wkn, std::uint8_t platz,
                   std::uint16_t close) {
    // The data file starts with 11 zero bytes and the index with 5, ahead of their single record
    // and entry.
    std::string data(11, '\0'), index(5, '\0');
    // The record is built from close: for 1000 it holds 1005, 1000, 1000, 995, then 100 and 0x80.
    const store::DayRecord r{static_cast<std::uint16_t>(close + 5), close, close,
                             static_cast<std::uint16_t>(close - 5), 100,   0x80};
    data.append(reinterpret_cast<const char*>(&r), sizeof r);
    // An index entry is the 4-byte WKN in host byte order followed by one byte for the place.
    index.append(reinterpret_cast<const char*>(&wkn), 4);
    index.push_back(static_cast<char>(platz));
    std::ofstream(dir / dayFileName(day, ".DAT"), std::ios::binary) << data;
    std::ofstream(dir / dayFileName(day, ".IND"), std::ios::binary) << index;
}

// Polls every 2 ms, ms / 2 times (2500 for the default), then checks once more. Returns false if
// the condition never held.
bool waitUntil(const std::function<bool()>& what, int ms = 5000) {
    for (int i = 0; i < ms / 2; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return what();
}

// The day files waiting at the start are imported; the automatic backup that the first imported
// day makes due waits for the whole run and is named after its last day; the window's functions
// see the result.
TEST_F(ServerAppTest, ImportAtStartThenAutomaticBackupAfterTheRun) {
    ASSERT_TRUE(createStore(kursDir_, kYear).ok());
    // Saves the automatic backup settings the app reads at start.
    ASSERT_EQ(config::saveAutoBackUp(*settings_, 1, 7), SettingsStatus::Ok);
    const fs::path mail = root_ / "Daten" / "MailImport";
    fs::create_directories(mail);
    // The backup and master-data directories, and a tab-separated loPlatz file that gives place
    // 103 its text "Frankfurt".
    for (const char* dir : {"BackUp", "StammDat"}) fs::create_directories(root_ / "Daten" / dir);
    // Thursday and Friday before the target day, 12 June, so both files are due for import.
    const DayNumber thu = dayFromDate(kYear, 6, 11), fri = dayFromDate(kYear, 6, 12);
    writeDayFiles(mail, thu, 710000, 103, 1000);
    writeDayFiles(mail, fri, 710000, 103, 1010);
    std::ofstream(root_ / "Daten" / "StammDat" / "loPlatz") << "ID\tName\tText\n103\tFFM\tFrankfurt\n";

    ServerApp& app = makeApp();
    std::atomic<int> importStarts{0}, backupStarts{0};
    app.priceImport().setStartHandler([&] { ++importStarts; });
    app.backup().setStartedHandler([&] {
        ++backupStarts;
        // Runs on the backup's start, so the import must already be over.
        EXPECT_FALSE(app.engine().importRunning()) << "the backup waits for the import";
    });
    ASSERT_EQ(app.start(), kExitOk);
    // The backup is named after the run's last day, Friday, not after Thursday, which made it due.
    ASSERT_TRUE(waitUntil([&] { return app.engine().lastBackupDay() == fri; }));
    EXPECT_EQ(app.engine().lastUpdateDay(), fri);
    EXPECT_EQ(importStarts.load(), 1);
    EXPECT_EQ(backupStarts.load(), 1);  // Friday's update found it under way
    const std::string archive = app.config().backUpDir + "Archive/" + backupArchiveName(fri);
    EXPECT_TRUE(fs::exists(archive)) << archive;
    EXPECT_TRUE(fs::exists(app.config().backUpDir + "Archive/" + backupArchiveName(0)))
        << "the day files go into the archive of the last backup before it";
    EXPECT_EQ(app.priceImport().progress().state.load(), kImportFinished);

    std::vector<PlaceInformation> rows;
    std::string error;
    ASSERT_TRUE(app.storeInformation(rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    // Place 103: its text, first day Thursday, last day Friday, and 1 series.
    EXPECT_EQ(rows[0], (PlaceInformation{103, "Frankfurt", thu, fri, 1}));

    ASSERT_TRUE(app.startCheck());
    ASSERT_TRUE(waitUntil([&] { return !app.check().running(); }));
    const CheckCounters c = app.check().counters();
    EXPECT_EQ(c.phase, CheckPhase::Finished);
    EXPECT_EQ(c.blocksTested, 3u);  // the series, its place and the summaries' (0, 0), its own place
    EXPECT_STREQ(c.resultText(), "OK");
    EXPECT_TRUE(boxes_.empty());
    app.end();
}

// Write command 24 starts a backup into its directory; a backup that fails is shown in a box on the
// main thread and leaves the last backup day alone; the check gives the write channel back.
TEST_F(ServerAppTest, BackupCommandFailedBackupAndCheckThroughTheChannel) {
    ASSERT_TRUE(createStore(kursDir_, kYear).ok());
    ServerApp& app = makeApp();
    ASSERT_EQ(app.start(), kExitOk);
    auto c = testing::RawClient::open();
    ASSERT_NE(c, nullptr);
    const DayNumber day = dayFromDate(kYear, 6, 10);
    // The update day becomes 10 June, so the next backup is named after it.
    ASSERT_EQ(c->write({protocol::kWriteRaiseUpdateDay, static_cast<std::uint32_t>(day)}), 0);

    // Sends write command 24 with the path and its length. Returns the write status the server
    // gives back.
    const auto backupInto = [&](const std::string& dir) {
        protocol::WriteRequest r(protocol::kWriteStartBackup);
        r.set(protocol::cmd::WriteStartBackup::Length, static_cast<std::uint32_t>(dir.size()));
        EXPECT_TRUE(r.setText(protocol::cmd::WriteStartBackup::Path, dir, false));
        EXPECT_EQ(c->write(r), 0);
        return c->writeStatus();
    };
    const std::string elsewhere = (root_ / "Sicherung").string() + "/";
    fs::create_directories(elsewhere);
    // Status 0 only means the backup was started; it runs on its own, so the test waits until it
    // is no longer busy.
    ASSERT_EQ(backupInto(elsewhere), 0u);
    ASSERT_TRUE(waitUntil([&] { return !app.backup().busy(); }));
    EXPECT_TRUE(fs::exists(elsewhere + backupArchiveName(day)));
    EXPECT_EQ(app.engine().lastBackupDay(), day);

    const DayNumber later = dayFromDate(kYear, 6, 11);
    ASSERT_EQ(c->write({protocol::kWriteRaiseUpdateDay, static_cast<std::uint32_t>(later)}), 0);
    // A directory that does not exist is still accepted. The backup then fails and the last backup
    // day stays at 10 June, although 11 June was raised.
    ASSERT_EQ(backupInto((root_ / "gibt es nicht" / "Archive").string()), 0u);
    ASSERT_TRUE(waitUntil([&] { return !app.backup().busy(); }));
    EXPECT_EQ(app.engine().lastBackupDay(), day);
    // A relative path is refused at once with kStatusBadRequest.
    EXPECT_EQ(backupInto("relativ/"), protocol::kStatusBadRequest);

    ASSERT_TRUE(app.startCheck());
    ASSERT_TRUE(waitUntil([&] { return !app.check().running(); }));
    // Both timeouts are 1000: the write has to be taken up within that time after the check ended.
    EXPECT_EQ(c->write({protocol::kWriteNop}, 1000, 1000), 0) << "the check gave the write channel back";

    app.requestClose();
    app.waitForClose();
    // The one box is the failed backup's, shown on this thread only during waitForClose.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, MsgIcon::Warning);
    EXPECT_EQ(boxes_[0].text.rfind("BackUp der Kursdatenbank fehlgeschlagen:\n", 0), 0u) << boxes_[0].text;
    EXPECT_EQ(boxThreads_[0], std::this_thread::get_id());
    app.end();
}

}  // namespace
}  // namespace tessaro
