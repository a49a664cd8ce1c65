// The import run on a store of its own: a week of day files, the summary record, packages, bad input
// and the files each case leaves.
#include "server/price_file_import.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "server/backup_service.h"
#include "server/day_files.h"
#include "testing/day_files.h"
#include "testing/open_store.h"
#include "testing/zip_files.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

constexpr int kYear = 2026;

using Entry = testing::DroppedQuote;
using testing::dayFileBytes;

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts the commits: each one ends by publishing phase 0.
class CommitCounter final : public CommitProgress {
  public:
    void update(const CommitProgressValues& v) override {
        if (v.phase == 0) ++commits;
    }
    int commits = 0;
};

class PriceFileImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.open();
        store_.engine().setCommitProgress(&commits_);
        import_.setLog([this](const std::string& line) { log_ += line + "\n"; });
        import_.setStartHandler([this] { ++starts_; });
        setTarget(friday_ + 7);
        ASSERT_TRUE(store_.engine().raiseLastUpdateDay(friday_).ok());
    }
    void setTarget(DayNumber target) {
        StoreSettings s = store_.engine().settings();
        s.importDir = mail_;
        s.backupDir = archiveDir_;
        s.importTargetDay = target;
        store_.engine().setSettings(s);
    }
    fs::path file(DayNumber day, const char* ext) const { return fs::path(mail_) / dayFileName(day, ext); }
    void writePair(DayNumber day, const std::vector<Entry>& entries) {
        std::string index;
        writeBytes(file(day, kDayDataExtension), dayFileBytes(entries, index));
        writeBytes(file(day, kDayIndexExtension), index);
    }
    std::set<std::string> filesLeft() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(mail_)) names.insert(e.path().filename().string());
        return names;
    }
    store::DayRecord stored(std::uint32_t key, std::uint16_t platz, DayNumber day) {
        store::DayRecord r{};
        const StoreStatus st = store_.engine().readStoredRecord(key, platz, day, r);
        EXPECT_TRUE(st.ok()) << key << "/" << platz << " day " << day << ": " << st.code;
        return r;
    }

    // Friday 6 March 2026: the last update day; the run covers the week after it.
    const DayNumber friday_ = dayFromDate(kYear, 3, 6);
    testing::OpenStore store_{kYear, dayFromDate(kYear, 6, 1)};
    const std::string mail_ = store_.sub("MailImport");
    const std::string archiveDir_ = store_.sub("BackUp") + "Archive/";
    CommitCounter commits_;
    PriceFileImport import_{store_.engine()};
    std::string log_;
    std::atomic<int> starts_{0};
};

TEST_F(PriceFileImportTest, WeekOfDayFilesImportsTradingDaysOneCommitEach) {
    const DayNumber sat = friday_ + 1, mon = friday_ + 3, tue = friday_ + 4, thu = friday_ + 6,
                    fri = friday_ + 7, nextMon = friday_ + 10;
    writePair(sat, {{710000, 103, 900}});  // a weekend pair: never imported
    writePair(mon, {{710000, 103, 1000}, {500100, 10, 2000}});
    writePair(tue, {{710000, 103, 1010}, {123456, 103, 3000}});
    // Wednesday is missing.
    writePair(thu, {{710000, 103, 1030}});
    writePair(fri, {{710000, 103, 1040}, {999, 0, 1}});  // Platz 0 names a place entry: left out
    writePair(nextMon, {{710000, 103, 1050}});           // after the target day: waits

    const ImportRunSummary run = import_.runOnce();
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.daysImported, 4);
    EXPECT_EQ(run.daysSkipped, 1);
    EXPECT_FALSE(run.stoppedEarly);
    EXPECT_EQ(commits_.commits, 4);
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(store_.engine().lastUpdateDay(), fri);
    EXPECT_FALSE(store_.engine().importRunning());
    EXPECT_EQ(import_.progress().state.load(), kImportFinished);
    EXPECT_EQ(import_.progress().currentDay.load(), fri);

    // The data files of the imported days and the weekend's are gone, every index file stays, and
    // the day after the target day waits whole.
    const std::set<std::string> left = filesLeft();
    const std::set<std::string> expected = {dayFileName(sat, ".IND"),    dayFileName(mon, ".IND"),
                                            dayFileName(tue, ".IND"),    dayFileName(thu, ".IND"),
                                            dayFileName(fri, ".IND"),    dayFileName(nextMon, ".IND"),
                                            dayFileName(nextMon, ".DAT")};
    EXPECT_EQ(left, expected);

    // The records as the files hold them (Friday's slot was not overwritten by Saturday's).
    EXPECT_EQ(stored(710000, 103, mon).close, 1000);
    EXPECT_EQ(stored(500100, 10, mon).close, 2000);
    EXPECT_EQ(stored(123456, 103, tue).close, 3000);
    EXPECT_EQ(stored(710000, 103, fri).close, 1040);
    EXPECT_EQ(stored(710000, 103, fri).flags, 0x80);
    store::IndexEntry none{};
    EXPECT_FALSE(store_.engine().lookupEntry(999, 0, none));
    EXPECT_NE(log_.find("Platz 0"), std::string::npos) << log_;

    // One summary per day: series created that day in High, entries + 1 in Volume, nothing else.
    const struct {
        DayNumber day;
        std::uint16_t created, entriesPlusOne;
    } summaries[] = {{mon, 2, 3}, {tue, 1, 3}, {thu, 0, 2}, {fri, 0, 3}};
    for (const auto& s : summaries) {
        const store::DayRecord r = stored(0, 0, s.day);
        EXPECT_EQ(r.high, s.created) << s.day;
        EXPECT_EQ(r.volume, s.entriesPlusOne) << s.day;
        EXPECT_EQ(r.open | r.close | r.low | r.flags, 0) << s.day;
    }

    // Every imported file is kept in the current backup archive (no backup yet: day 0's).
    const auto archived = testing::zipEntries(currentBackupArchive(store_.engine()));
    std::set<std::string> names;
    for (const auto& [name, data] : archived) names.insert(name);
    std::set<std::string> pairs;
    for (DayNumber d : {mon, tue, thu, fri})
        for (const char* ext : {".DAT", ".IND"}) pairs.insert(dayFileName(d, ext));
    EXPECT_EQ(names, pairs);
}

// A file that arrives while a run imports is left for the next run, even for a day the run passes.
TEST_F(PriceFileImportTest, FilesArrivingDuringARunAreLeftForTheNext) {
    const DayNumber mon = friday_ + 3, tue = friday_ + 4;
    writePair(mon, {{710000, 103, 1000}});
    import_.setStartHandler([&] { writePair(tue, {{710000, 103, 1010}}); });
    const ImportRunSummary run = import_.runOnce();
    EXPECT_EQ(run.daysImported, 1);
    EXPECT_TRUE(fs::exists(file(tue, kDayDataExtension)));
    EXPECT_TRUE(fs::exists(file(tue, kDayIndexExtension)));
}

// Records the store refuses (its index is full) are counted and said; the rest of the day is imported.
TEST_F(PriceFileImportTest, RefusedRecordsAreSaidAndTheRestImported) {
    const DayNumber mon = friday_ + 3;
    setTarget(mon);
    store_.engine().setIndexCapacity(4);  // two series at 103 with their place, and (0, 0)
    writePair(mon, {{710000, 103, 1000}, {710001, 103, 1001}, {710002, 104, 1002}});
    const ImportRunSummary run = import_.runOnce();
    EXPECT_EQ(run.daysImported, 1);
    EXPECT_EQ(stored(710001, 103, mon).close, 1001);
    EXPECT_EQ(stored(0, 0, mon).volume, 4);
    EXPECT_NE(log_.find("1 Eintr\xC3\xA4ge nicht geschrieben (Fehler 70000)"), std::string::npos) << log_;
}

// A commit that fails (the data file may not grow) ends the run: the last update day stays, the
// day's files stay, and the next run imports the day.
TEST_F(PriceFileImportTest, FailedCommitEndsTheRunAndTheNextRunImportsTheDay) {
    const DayNumber mon = friday_ + 3, tue = friday_ + 4;
    setTarget(tue);
    writePair(mon, {{710000, 103, 1000}});
    writePair(tue, {{710000, 103, 1010}});
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = fs::file_size(store_.yearFile());  // no room for a new block
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ImportRunSummary failed = import_.runOnce();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failed.stoppedEarly);
    EXPECT_EQ(failed.daysImported, 0);
    EXPECT_EQ(store_.engine().lastUpdateDay(), friday_);
    EXPECT_NE(log_.find("Commit f\xC3\xBCr"), std::string::npos) << log_;
    for (DayNumber d : {mon, tue}) EXPECT_TRUE(fs::exists(file(d, kDayDataExtension))) << d;

    const ImportRunSummary again = import_.runOnce();
    EXPECT_EQ(again.daysImported, 2);
    EXPECT_EQ(store_.engine().lastUpdateDay(), tue);
    EXPECT_EQ(stored(710000, 103, mon).close, 1000);
    EXPECT_EQ(stored(710000, 103, tue).close, 1010);
}

TEST_F(PriceFileImportTest, HeaderOnlyIndexWritesOnlySummaryRecord) {
    const DayNumber mon = friday_ + 3;
    setTarget(mon);
    writePair(mon, {});
    const ImportRunSummary run = import_.runOnce();
    EXPECT_EQ(run.daysImported, 1);
    EXPECT_EQ(store_.engine().lastUpdateDay(), mon);
    EXPECT_EQ(store_.engine().entryCount(), 1u);  // the summary's series (0, 0), its own place entry
    const store::DayRecord r = stored(0, 0, mon);
    EXPECT_EQ(r.volume, 1);
    EXPECT_EQ(r.high, 0);
    EXPECT_EQ(r.flags, 0);
    store::Quote q{};
    EXPECT_EQ(store_.engine().readDayQuote(0, 0, mon, q).code, store::kStatusNoQuote);
}

TEST_F(PriceFileImportTest, BadDayFilesAreSkippedAndSaidWithTheirFile) {
    const DayNumber mon = friday_ + 3;
    std::string goodIndex;
    const std::string goodData = dayFileBytes({{710000, 103, 1000}, {500100, 10, 2000}}, goodIndex);
    const struct Case {
        const char* what;
        std::string data, index;  // "-" for no index file
        const char* reason;
    } cases[] = {
        {"data file of partial records", goodData + "12345", goodIndex, "11 + 11 k"},
        {"truncated index", goodData, goodIndex.substr(0, goodIndex.size() - 2), "5 + 5 n"},
        {"empty index", goodData, "", "5 + 5 n"},
        {"more records than entries", goodData, goodIndex.substr(0, 10), "verschieden viele"},
        {"no index file", goodData, "-", "nicht lesbar"},
        {"empty data file", "", goodIndex, "11 + 11 k"},
    };
    setTarget(mon);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        writeBytes(file(mon, kDayDataExtension), c.data);
        fs::remove(file(mon, kDayIndexExtension));
        if (std::string(c.index) != "-") writeBytes(file(mon, kDayIndexExtension), c.index);
        const ImportRunSummary run = import_.runOnce();
        EXPECT_EQ(run.daysImported, 0);
        EXPECT_EQ(run.daysSkipped, 1);
        EXPECT_NE(log_.find(dayFileName(mon, "")), std::string::npos) << log_;
        EXPECT_NE(log_.find(c.reason), std::string::npos) << log_;
        EXPECT_EQ(store_.engine().lastUpdateDay(), friday_);
        EXPECT_EQ(store_.engine().entryCount(), 0u);             // not even a summary
        EXPECT_FALSE(fs::exists(file(mon, kDayDataExtension)));  // the run passed the day
    }
}

TEST_F(PriceFileImportTest, DayOutsideStoresYearIsSkipped) {
    // A store never updated: the run starts at the beginning and meets last year's last day.
    testing::OpenStore fresh(kYear, dayFromDate(kYear, 1, 2));
    fresh.open();
    const std::string mail = fresh.sub("MailImport");
    StoreSettings s = fresh.engine().settings();
    s.importDir = mail;
    s.backupDir = fresh.sub("Archive");
    s.importTargetDay = dayFromDate(kYear, 1, 2);
    fresh.engine().setSettings(s);
    const DayNumber newYearsEve = dayFromDate(kYear - 1, 12, 31);  // a Wednesday
    std::string index;
    writeBytes(fs::path(mail) / dayFileName(newYearsEve, ".DAT"), dayFileBytes({{1, 2, 3}}, index));
    writeBytes(fs::path(mail) / dayFileName(newYearsEve, ".IND"), index);
    PriceFileImport import(fresh.engine());
    std::string log;
    import.setLog([&](const std::string& line) { log += line;
});
const ImportRunSummary run = import.runOnce();
EXPECT_TRUE(run.ran);
EXPECT_EQ(run.daysImported, 0);
EXPECT_NE(log.find("nicht im Jahr der Kursdatenbank"), std::string::npos) << log;
EXPECT_EQ(fresh.engine().entryCount(), 0u);
EXPECT_EQ(fresh.engine().lastUpdateDay(), 0);
}  // namespace

TEST_F(PriceFileImportTest, PackagesAreUnpackedImportedOrKept) {
    const DayNumber mon = friday_ + 3, tue = friday_ + 4;
    setTarget(tue);
    std::string index;
    const std::string data = dayFileBytes({{710000, 103, 1000}}, index);
    testing::makeZip(fs::path(mail_) / "kurse.TSK",
                     {{dayFileName(mon, ".DAT"), data}, {dayFileName(mon, ".IND"), index}});
    writeBytes(fs::path(mail_) / "kaputt.tsk", "PK\x03\x04 not really a package");
    testing::makeZip(
        fs::path(mail_) / "boese.TSK",
        {{dayFileName(tue, ".DAT"), data}, {dayFileName(tue, ".IND"), index}, {"../x", "escaped"}});

    const ImportRunSummary run = import_.runOnce();
    EXPECT_EQ(run.packagesUnpacked, 1);
    EXPECT_EQ(run.packagesKept, 2);
    EXPECT_EQ(run.daysImported, 1);
    EXPECT_EQ(stored(710000, 103, mon).close, 1000);
    EXPECT_EQ(store_.engine().lastUpdateDay(), mon);
    // The broken package and the one with the escaping name stay for the next run; nothing of the
    // latter was written, inside or outside the directory.
    const std::set<std::string> left = filesLeft();
    EXPECT_EQ(left, (std::set<std::string>{"kaputt.tsk", "boese.TSK", dayFileName(mon, ".IND")}));
    EXPECT_FALSE(fs::exists(fs::path(mail_).parent_path().parent_path() / "x"));
    EXPECT_NE(log_.find("boese.TSK"), std::string::npos) << log_;
    EXPECT_NE(log_.find("../x"), std::string::npos) << log_;
    EXPECT_NE(log_.find("kaputt.tsk"), std::string::npos) << log_;
}

TEST_F(PriceFileImportTest, NothingHappensOnceTargetDayIsReached) {
    setTarget(friday_);  // the last update day already
    writePair(friday_ + 3, {{710000, 103, 1000}});
    testing::makeZip(fs::path(mail_) / "kurse.TSK", {{"a.txt", "x"}});
    const ImportRunSummary run = import_.runOnce();
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(run.packagesUnpacked, 0);
    EXPECT_EQ(starts_, 0);
    EXPECT_EQ(filesLeft().size(), 3u);  // left alone until a later day's start
    EXPECT_EQ(store_.engine().entryCount(), 0u);
}

TEST(DayFiles, NamesAndPairChecks) {
    EXPECT_EQ(dayFileName(37256, ".DAT"), "37256000.DAT");
    EXPECT_EQ(dayFileName(812, ".IND"), "  812000.IND");
    EXPECT_EQ(dayFileName(-1, ".DAT"), "");
    DayNumber day = 0;
    EXPECT_TRUE(parseDayFileName("37256000.dat", ".DAT", day));
    EXPECT_EQ(day, 37256);
    EXPECT_TRUE(parseDayFileName("  812000.DAT", ".DAT", day));
    EXPECT_EQ(day, 812);
    for (const char* bad : {"37256001.DAT", "3725600.DAT", "37a56000.DAT", "     000.DAT", "37256000.IND"})
        EXPECT_FALSE(parseDayFileName(bad, ".DAT", day)) << bad;

    // A Platz of 255 is the largest the file can carry; the pair reads it whole.
    std::string index;
    const std::string data = dayFileBytes({{0xFFFFFFFFu, 255, 65000}}, index);
    DayFilePair pair;
    const auto span = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    ASSERT_EQ(parseDayFilePair(span(data), span(index), pair), DayFileFault::None);
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair.entry(0).wkn, 0xFFFFFFFFu);
    EXPECT_EQ(pair.entry(0).platz, 255);
    EXPECT_EQ(pair.entry(0).record.close, 65000);
}

}  // namespace tessaro
}  // namespace tessaro

namespace tessaro {
namespace {

bool waitUntil(const std::function<bool()>& what) {
    for (int i = 0; i < 1500; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return what();
}

TEST_F(PriceFileImportTest, ThreadImportsFilesAsTheyArrive) {
    const DayNumber mon = friday_ + 3, tue = friday_ + 4;
    writePair(mon, {{710000, 103, 1000}});  // there before the start: the first run takes it
    import_.setSettleTime(std::chrono::milliseconds(20));
    ASSERT_EQ(import_.start(), 0);
    EXPECT_EQ(store_.engine().lastUpdateDay(), friday_);  // nothing before the directory is set
    ASSERT_EQ(import_.setImportDirectory(mail_), 0);
    EXPECT_EQ(import_.setImportDirectory(mail_), EALREADY);
    ASSERT_TRUE(waitUntil([&] { return store_.engine().lastUpdateDay() == mon; }));

    writePair(tue, {{710000, 103, 1010}});  // arrives while the thread sleeps
    ASSERT_TRUE(waitUntil([&] { return store_.engine().lastUpdateDay() == tue; }));
    EXPECT_EQ(stored(710000, 103, tue).close, 1010);
    EXPECT_EQ(starts_, 2);
    import_.stop();  // ends the sleeping thread
    EXPECT_FALSE(store_.engine().importRunning());
}

TEST_F(PriceFileImportTest, DirectoryThatCannotBeWatchedGetsOneRun) {
    const std::string missing = store_.tmp().dir() + "fehlt/";
    ASSERT_EQ(import_.start(), 0);
    EXPECT_EQ(import_.setImportDirectory(missing), ENOENT);
    EXPECT_NE(log_.find("fehlt"), std::string::npos) << log_;
    import_.stop();  // the thread has ended or ends now: no hang
}

}  // namespace
}  // namespace tessaro
