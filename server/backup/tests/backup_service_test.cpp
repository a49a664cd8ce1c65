// Backups: the archive and its name, the last backup day only after a complete archive, the wait for
// a running import, and the requests' answers.
#include "server/backup_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/archive.h"
#include "protocol/status.h"
#include "testing/open_store.h"
#include "testing/zip_files.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kYear = 2026;

std::vector<char> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool waitUntil(const std::function<bool()>& what) {
    for (int i = 0; i < 1000; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return what();
}

class BackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.open();
        StoreEngine& e = store_.engine();
        StoreSettings s = e.settings();
        s.backupDir = archiveDir_;
        e.setSettings(s);
        ASSERT_TRUE(e.writeQuote(710000, 10, updateDay_, {120, 100, 110, 90, 1000}).ok());
        ASSERT_TRUE(e.commit().ok());
        ASSERT_TRUE(e.raiseLastUpdateDay(updateDay_).ok());
        service_.setPollInterval(2ms);
        service_.setFailureHandler([this](const std::string& text) { failures_.push_back(text); });
    }

    const DayNumber updateDay_ = tradingDayOnOrAfter(dayFromDate(kYear, 3, 2));
    testing::OpenStore store_{kYear, dayFromDate(kYear, 6, 1)};
    // The archive directory does not exist yet: the first backup makes it.
    const std::string archiveDir_ = store_.sub("BackUp") + "Archive/";
    BackupService service_{store_.engine()};
    std::vector<std::string> failures_;
};

TEST_F(BackupTest, ArchiveHoldsBothFilesAndBackupDayFollows) {
    EXPECT_EQ(backupArchiveName(updateDay_), std::to_string(updateDay_) + "KDB");
    EXPECT_EQ(backupArchiveName(812), "  812KDB");
    const BackupOutcome out = service_.runNow();
    ASSERT_TRUE(out.ok) << out.failure;
    EXPECT_EQ(out.archive, archiveDir_ + backupArchiveName(updateDay_));
    EXPECT_TRUE(failures_.empty());
    EXPECT_FALSE(store_.engine().backupRunning());

    // Both headers name the backup day; the engine's copy says the same.
    EXPECT_EQ(store_.engine().lastBackupDay(), updateDay_);
    for (const fs::path& file : {store_.yearFile(), store_.indexFile()}) {
        const std::vector<char> b = bytesOf(file);
        std::uint16_t day = 0;
        std::memcpy(&day, b.data() + store::kHdrLastBackupDay, 2);
        EXPECT_EQ(day, updateDay_) << file;
    }

    // The archive unpacks to the files as they were packed (the backup day came after the packing).
    testing::TempDir unpacked("backup-unpacked");
    const ArchiveResult result = unpackArchive(out.archive, unpacked.dir());
    ASSERT_TRUE(result.ok()) << result.text();
    for (const fs::path& file : {store_.yearFile(), store_.indexFile()}) {
        std::vector<char> original = bytesOf(file);
        std::memset(original.data() + store::kHdrLastBackupDay, 0, 2);
        EXPECT_EQ(bytesOf(unpacked.path() / file.filename()), original) << file;
    }
    // The import's day files go into this archive from now on.
    EXPECT_EQ(currentBackupArchive(store_.engine()), out.archive);
}

// Between commits the journal is empty and stays out; one that holds a batch (a commit failed after
// making it durable) is packed with the files, so that the restored store opens into that batch.
TEST_F(BackupTest, JournalThatHoldsABatchIsPacked) {
    const std::string journal = store_.engine().journalFilePath();
    ASSERT_EQ(fs::path(journal).parent_path(), fs::path(store_.kursDir()).parent_path());
    BackupOutcome out = service_.runNow();
    ASSERT_TRUE(out.ok) << out.failure;
    for (const auto& [name, data] : testing::zipEntries(out.archive))
        EXPECT_NE(name, fs::path(journal).filename());

    std::ofstream(journal, std::ios::binary) << "a committed batch";
    out = service_.runNow();
    ASSERT_TRUE(out.ok) << out.failure;
    const auto entries = testing::zipEntries(out.archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2],
              std::make_pair(fs::path(journal).filename().string(), std::string("a committed batch")));
}

// While a backup packs, no commit changes the files: neither the one at the end of a transaction nor
// the one of earlier writes at the start of the next.
TEST_F(BackupTest, CommitsWaitWhileABackupRuns) {
    StoreEngine& e = store_.engine();
    for (const bool atBegin : {true, false}) {
        SCOPED_TRACE(atBegin ? "begin" : "end");
        ASSERT_TRUE(e.writeQuote(710001, 10, updateDay_, {130, 100, 110, 90, 1000}).ok());
        ASSERT_TRUE(e.dirty());
        e.setBackupRunning(true);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            EXPECT_TRUE((atBegin ? e.beginTransaction() : e.endTransaction()).ok());
            done = true;
        });
        std::this_thread::sleep_for(40ms);
        EXPECT_FALSE(done.load());
        EXPECT_TRUE(e.dirty());
        e.setBackupRunning(false);
        writer.join();
        EXPECT_FALSE(e.dirty());
        if (atBegin) {
            ASSERT_TRUE(e.endTransaction().ok());
        }
    }
}

TEST_F(BackupTest, FailedPackingLeavesBackupDayAndNoArchive) {
    struct Case {
        const char* what;
        std::function<std::string()> directory;  // the backup directory to use
    } cases[] = {
        {"directory gone", [&] { return store_.tmp().dir() + "gone/Archive/"; }},
        {"a file in the way",
         [&] {
             std::ofstream(store_.tmp().path() / "Datei") << "x";
             return store_.tmp().dir() + "Datei/";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        failures_.clear();
        StoreSettings s = store_.engine().settings();
        s.backupDir = c.directory();
        store_.engine().setSettings(s);
        const BackupOutcome out = service_.runNow();
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(store_.engine().lastBackupDay(), 0);
        EXPECT_FALSE(fs::exists(out.archive));
        ASSERT_EQ(failures_.size(), 1u);
        EXPECT_NE(failures_[0].find(out.archive), std::string::npos) << failures_[0];
        EXPECT_FALSE(store_.engine().backupRunning());
    }
}

TEST_F(BackupTest, BackupWaitsForRunningImportAndRequestsAnswer) {
    EXPECT_EQ(service_.request(), protocol::kStatusNotAvailable);  // no thread yet
    ASSERT_EQ(service_.start(), 0);
    std::atomic<int> started{0};
    service_.setStartedHandler([&] { ++started; });

    store_.engine().setImportRunning(true);
    ASSERT_EQ(service_.request(), protocol::kStatusOk);
    EXPECT_EQ(service_.request(), protocol::kStatusBackupRunning);
    EXPECT_EQ(service_.requestInto("/elsewhere/"), protocol::kStatusBackupRunning);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(started.load(), 0);  // still waiting for the import
    EXPECT_FALSE(store_.engine().backupRunning());
    EXPECT_EQ(store_.engine().lastBackupDay(), 0);

    store_.engine().setImportRunning(false);
    ASSERT_TRUE(waitUntil([&] { return !service_.busy(); }));
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(store_.engine().lastBackupDay(), updateDay_);
    EXPECT_EQ(store_.engine().settings().backupDir, archiveDir_);  // the refused request changed nothing

    // Write command 24's directory: absolute only; it becomes the backup directory.
    for (const std::string& bad :
         {std::string(), std::string("relative/dir"), std::string("/with\0zero", 10)})
        EXPECT_EQ(service_.requestInto(bad), protocol::kStatusBadRequest);
    const std::string other = store_.sub("Anderswo");
    ASSERT_EQ(service_.requestInto(other.substr(0, other.size() - 1)), protocol::kStatusOk);
    ASSERT_TRUE(waitUntil([&] { return !service_.busy(); }));
    EXPECT_TRUE(service_.lastOutcome().ok) << service_.lastOutcome().failure;
    EXPECT_TRUE(fs::exists(other + backupArchiveName(updateDay_)));

    service_.stop();
    EXPECT_EQ(service_.request(), protocol::kStatusNotAvailable);
}

TEST_F(BackupTest, StopLetsRequestedBackupFinish) {
    ASSERT_EQ(service_.start(), 0);
    store_.engine().setImportRunning(true);
    ASSERT_EQ(service_.request(), protocol::kStatusOk);
    std::thread importEnds([&] {
        std::this_thread::sleep_for(20ms);
        store_.engine().setImportRunning(false);
    });
    service_.stop();  // waits for the import, then for the backup
    importEnds.join();
    EXPECT_EQ(store_.engine().lastBackupDay(), updateDay_);
}

}  // namespace
}  // namespace tessaro
