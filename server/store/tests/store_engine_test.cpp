// Writes, transactions, commits and the single-day reads of the store engine.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "store_test_support.h"

namespace tessaro::store_test {
namespace {

using namespace store;

// A first write of a series at a Platz that has no entry yet makes two entries: the series (key,
// Platz) and a place entry keyed by the Platz number with Platz 0. Before the commit the series
// entry's count stays 0, while the place entry's count already counts the series.
TEST_F(StoreTest, FirstWriteAtNewPlaceCreatesSeriesAndPlaceEntry) {
    makeAndOpen();
    const DayNumber day = tradingDay(kYear, 10);
    ASSERT_TRUE(engine_->writeQuote(710000, 3, day, quote(5000)).ok());
    EXPECT_EQ(engine_->entryCount(), 2u);
    EXPECT_EQ(engine_->newSeriesCount(), 1u);
    EXPECT_EQ(engine_->recordsWrittenCount(), 1u);
    EXPECT_EQ(engine_->pendingCount(), 5u);  // two headers, two end markers, one record

    // Both entries are looked up in the working index, so the pending blocks can be checked before
    // anything is committed.
    IndexEntry series{}, place{};
    ASSERT_TRUE(engine_->lookupEntry(710000, 3, series));
    ASSERT_TRUE(engine_->lookupEntry(3, 0, place));
    EXPECT_EQ(+series.firstDay, day);
    EXPECT_EQ(+series.lastDay, day);
    EXPECT_EQ(+series.count, 0);
    // Blocks are handed out in creation order, one kBlockSize apart. The series got the first
    // block, and the place entry, created with it, got the next one.
    EXPECT_EQ(+series.blockOffset, kFirstBlockOffset);
    EXPECT_EQ(+place.count, 1);
    EXPECT_EQ(+place.blockOffset, kFirstBlockOffset + kBlockSize);
    EXPECT_EQ(+place.lastDay, day);  // a place follows the newest day of its series

    // A second series at the same place: one entry, one block, the place's count 2.
    ASSERT_TRUE(engine_->writeQuote(500100, 3, day, quote(7000)).ok());
    // The second series at Platz 3 takes the third block, after the place entry's, because offsets
    // follow creation order and not key order.
    EXPECT_EQ(engine_->entryCount(), 3u);
    ASSERT_TRUE(engine_->lookupEntry(3, 0, place));
    EXPECT_EQ(+place.count, 2);
    ASSERT_TRUE(engine_->lookupEntry(500100, 3, series));
    EXPECT_EQ(+series.blockOffset, kFirstBlockOffset + 2 * kBlockSize);

    // The working index stays sorted by key, then Platz.
    ASSERT_TRUE(engine_->writeQuote(500100, 1, day, quote(7000)).ok());
    // Writing 500100 at Platz 1 also created the place entry for Platz 1. Place entries carry
    // small keys (the Platz number), so here they sort first: 1, 3, then 500100 at Platz 1 before
    // 500100 at Platz 3, then 710000.
    const std::uint32_t keys[] = {1, 3, 500100, 500100, 710000};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(engine_->keyOfEntry(i), keys[i]) << i;
    // An index at or past the entry count gives key 0 rather than an error.
    EXPECT_EQ(engine_->keyOfEntry(5), 0u);
    std::uint32_t places[4] = {};
    std::uint32_t n = 0;
    // readPlaces fills in the Platz values under which a key has entries, in index order (here
    // ascending), and sets n to how many.
    ASSERT_TRUE(engine_->readPlaces(500100, places, n).ok());
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(places[0], 1u);
    EXPECT_EQ(places[1], 3u);
    // Key 3 matches the place entry (3, 0), so it reads as a key with one Platz, 0.
    EXPECT_EQ(engine_->readPlaces(3, places, n).code, kStatusOk);  // the place entry of Platz 3
    EXPECT_EQ(places[0], 0u);
    EXPECT_EQ(engine_->readPlaces(4, places, n).code, kStatusNoSeries);
}

// The three writes need five blocks: the series 100 and 200 share the place entry of Platz 1, and
// 300 brings Platz 2. The commit appends exactly those blocks to the year file and their entries
// to the index. It then leaves each header's own-size field equal to its file's size and its
// partner field equal to the other file's size.
TEST_F(StoreTest, CommitGrowsFilesAndHeadersNameEachOther) {
    makeAndOpen();
    const auto data = yearPath(dir_, kYear);
    const auto index = indexPath(dir_);
    const auto dataBefore = std::filesystem::file_size(data);
    const auto indexBefore = std::filesystem::file_size(index);
    const DayNumber day = tradingDay(kYear, 20);
    ASSERT_TRUE(engine_->beginTransaction().ok());
    EXPECT_TRUE(engine_->transactionOpen());
    ASSERT_TRUE(engine_->writeQuote(100, 1, day, quote(1234)).ok());
    ASSERT_TRUE(engine_->writeQuote(200, 1, day, quote(2345)).ok());
    ASSERT_TRUE(engine_->writeQuote(300, 2, day, quote(3456)).ok());
    // Nothing reaches the files before the commit.
    EXPECT_EQ(std::filesystem::file_size(data), dataBefore);
    Quote q{};
    // The pending record is not visible to reads before the commit. The series reads as having no
    // quote for the day, not as holding 1234.
    EXPECT_EQ(engine_->readDayQuote(100, 1, day, q).code, kStatusNoQuote);
    ASSERT_TRUE(engine_->endTransaction().ok());
    EXPECT_FALSE(engine_->transactionOpen());
    EXPECT_FALSE(engine_->dirty());

    // Five entries: three series, two places.
    EXPECT_EQ(std::filesystem::file_size(data), dataBefore + 5 * kBlockSize);
    // The index grows by one fixed-size entry for each new entry; its 48-byte head is unchanged.
    EXPECT_EQ(std::filesystem::file_size(index), indexBefore + 5 * kIndexEntrySize);
    EXPECT_EQ(fileU32(data, kHdrOwnSize), std::filesystem::file_size(data));
    EXPECT_EQ(fileU32(data, kHdrPartnerSize), std::filesystem::file_size(index));
    EXPECT_EQ(fileU32(index, kHdrOwnSize), std::filesystem::file_size(index));
    EXPECT_EQ(fileU32(index, kHdrPartnerSize), std::filesystem::file_size(data));
    EXPECT_EQ(fileU32(index, kIndexCountOffset), 5u);
    // The total-records field counts day records, 3 here, not blocks. Both headers carry the same
    // value.
    EXPECT_EQ(fileU32(data, kHdrTotalRecords), 3u);
    EXPECT_EQ(fileU32(index, kHdrTotalRecords), 3u);
    // The commit flag is back to 0 once the commit has finished; a set flag at open is failure
    // 500000.
    EXPECT_EQ(fileU16(index, kHdrCommitFlag), 0);
    EXPECT_EQ(engine_->pendingCount(), 0u);
    EXPECT_EQ(engine_->newSeriesCount(), 0u);

    // Each new block: header, end marker after word 509, zeros between.
    const auto bytes = readFile(data);
    // The end marker's place is derived from the slot table in the year file's header: block
    // offset + the last slot's offset + one slot size.
    const std::uint16_t lastSlot = load16(bytes.data() + kLastSlotFileOffset);
    IndexEntry e{};
    ASSERT_TRUE(engine_->lookupEntry(300, 2, e));
    const BlockHeader h = loadRecord<BlockHeader>(bytes.data() + e.blockOffset);
    EXPECT_EQ(+h.key, 300u);
    EXPECT_EQ(+h.platz, 2);
    EXPECT_EQ(+h.firstDay, day);
    EXPECT_EQ(+h.platzAgain, 2);
    const EndMarker m = loadRecord<EndMarker>(bytes.data() + e.blockOffset + lastSlot + kSlotSize);
    EXPECT_EQ(+m.a, kEndMarkerA);
    EXPECT_EQ(+m.b, kEndMarkerB);
    // A place entry's block header carries 0 in platzAgain, where a series block repeats its
    // Platz.
    ASSERT_TRUE(engine_->lookupEntry(2, 0, e));
    EXPECT_EQ(+loadRecord<BlockHeader>(bytes.data() + e.blockOffset).platzAgain, 0);

    ASSERT_TRUE(engine_->readDayQuote(300, 2, day, q).ok());
    EXPECT_EQ(q, quote(3456));
    // A day of the block without a record.
    EXPECT_EQ(engine_->readDayQuote(300, 2, nextTradingDay(day), q).code, kStatusNoQuote);
    // Even a read that reports no quote sets the volume to 0.
    EXPECT_EQ(q.volume, 0u);

    // A reopened store still has it and passes every consistency test.
    engine_->close();
    // Reopening runs the consistency check on the committed files; no warning means every check
    // passed.
    openEngine(clock_.today());
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(engine_->consistencyFailure(), 0u);
    ASSERT_TRUE(engine_->readDayQuote(300, 2, day, q).ok());
    EXPECT_EQ(q, quote(3456));
}

// 150 new series at Platz 1 need 151 blocks (150 plus the place entry) and get 300 records. Phase
// 4 writes two items per new block (header and end marker) plus the records: 151 x 2 + 300 = 602.
TEST_F(StoreTest, CommitReportsItsPhases) {
    makeAndOpen();
    ASSERT_TRUE(engine_->beginTransaction().ok());
    for (std::uint32_t k = 0; k < 150; ++k)
        ASSERT_TRUE(engine_->writeQuote(1000 + k, 1, tradingDay(kYear, 3), quote(900)).ok());
    for (std::uint32_t k = 0; k < 150; ++k)
        ASSERT_TRUE(engine_->writeQuote(1000 + k, 1, tradingDay(kYear, 4), quote(901)).ok());
    // Cleared so that only the reports of this endTransaction are checked.
    progress_.values.clear();
    ASSERT_TRUE(engine_->endTransaction().ok());
    ASSERT_FALSE(progress_.values.empty());
    // Consecutive reports of the same phase collapse into one, leaving the order in which the
    // phases ran.
    std::vector<std::uint32_t> phases;
    for (const auto& v : progress_.values)
        if (phases.empty() || phases.back() != v.phase) phases.push_back(v.phase);
    EXPECT_EQ(phases, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 0}));
    std::uint32_t blocksDone = 0, recordsDone = 0, flushes = 0;
    for (const auto& v : progress_.values) {
        if (v.phase == 2) {
            EXPECT_EQ(v.total, 151u);
            blocksDone = v.done;
        }
        if (v.phase == 4) {
            EXPECT_EQ(v.total, 151u * 2 + 300u);
            recordsDone = v.done;
        }
        if (v.phase != 0) {
            EXPECT_EQ(v.newSeries, 150u);
            EXPECT_EQ(v.records, 300u);
            EXPECT_GE(v.flushes, flushes);
            flushes = v.flushes;
        }
    }
    EXPECT_EQ(blocksDone, 151u);
    EXPECT_EQ(recordsDone, 602u);
    EXPECT_GE(flushes, 2u + 1u);  // two batches of blocks, one of records at least
    // The last report is phase 0 with nothing done.
    const auto& last = progress_.values.back();
    EXPECT_EQ(last.phase, 0u);
    EXPECT_EQ(last.done, 0u);
}

// With the clock at 1 January the base day is 31 December of the year before. Days on or before it
// are refused as before the base day, and 2 January of the next year as having no slot. None of
// these refused calls creates an entry or a pending write.
TEST_F(StoreTest, RefusedDaysCreateNothing) {
    makeStore();
    openEngine(dayFromDate(kYear, 1, 1));
    EXPECT_EQ(engine_->baseDay(), dayFromDate(kYear - 1, 12, 31));
    const DayNumber base = engine_->baseDay();
    EXPECT_EQ(engine_->writeQuote(42, 1, base, quote(100)).code, kStatusBeforeBase);
    EXPECT_EQ(engine_->writeQuote(42, 1, base - 300, quote(100)).code, kStatusBeforeBase);
    EXPECT_EQ(engine_->writeQuote(42, 1, dayFromDate(kYear + 1, 1, 2), quote(100)).code, kStatusNoSlot);
    EXPECT_EQ(engine_->writeStoredRecord(42, 1, base, DayRecord{1, 1, 1, 1, 1, 0x80}).code,
              kStatusBeforeBase);
    EXPECT_EQ(engine_->findOrCreate(42, 1, base).code, kStatusBeforeBase);
    EXPECT_EQ(engine_->pendingCount(), 0u);
    EXPECT_EQ(engine_->entryCount(), 0u);
    EXPECT_FALSE(engine_->dirty());
    IndexEntry e{};
    EXPECT_FALSE(engine_->lookupEntry(42, 1, e));

    // The first day after the base day is written.
    ASSERT_TRUE(engine_->writeQuote(42, 1, base + 1, quote(100)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(42, 1, base + 1, q).ok());
    // The same day reads with a different code through readStoredRecord, and an unknown series
    // reports no series before any day check.
    EXPECT_EQ(engine_->readDayQuote(42, 1, base, q).code, kStatusBeforeBase);
    DayRecord r{};
    EXPECT_EQ(engine_->readStoredRecord(42, 1, base, r).code, kStatusStoredBeforeBase);
    EXPECT_EQ(engine_->readStoredRecord(43, 1, base + 1, r).code, kStatusNoSeries);
}

// A record written raw is stored byte for byte, and readDayQuote converts it. Here the stored
// price 6500 reads as 65000 and the stored volume 650 as 650000.
TEST_F(StoreTest, StoredRecordsKeepTheirBytesAndHighZeroReadsAsNoQuote) {
    makeAndOpen();
    const DayNumber d1 = tradingDay(kYear, 5), d2 = tradingDay(kYear, 6), d3 = tradingDay(kYear, 7);
    const DayRecord raw{6500, 6400, 6300, 6200, 650, 0x8D};
    ASSERT_TRUE(engine_->writeStoredRecord(77, 5, d1, raw).ok());
    ASSERT_TRUE(engine_->writeQuote(77, 5, d2, {0, 500, 500, 500, 100000}).ok());  // High 0
    ASSERT_TRUE(engine_->writeQuote(77, 5, d3, quote(4000)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    DayRecord r{};
    ASSERT_TRUE(engine_->readStoredRecord(77, 5, d1, r).ok());
    EXPECT_EQ(std::memcmp(&r, &raw, sizeof r), 0);
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(77, 5, d1, q).ok());
    EXPECT_EQ(q, (Quote{65000, 64000, 63000, 62000, 650000}));
    q = Quote{9, 9, 9, 9, 9};
    // A record whose High is 0 counts as no quote. The read sets the volume to 0 and leaves the
    // other prices as the caller had them.
    EXPECT_EQ(engine_->readDayQuote(77, 5, d2, q).code, kStatusNoQuote);
    EXPECT_EQ(q, (Quote{9, 9, 9, 9, 0}));  // prices left as they were

    // readLastQuote gives the newest day of the series (d3) and its quote, without the caller
    // naming a day.
    DayNumber last = 0;
    ASSERT_TRUE(engine_->readLastQuote(77, 5, last, q).ok());
    EXPECT_EQ(last, d3);
    EXPECT_EQ(q, quote(4000));
    EXPECT_EQ(engine_->readLastQuote(77, 6, last, q).code, kStatusNoSeries);
}

// Both writes land in the same pending slot before the commit, so the second one replaces the
// first.
TEST_F(StoreTest, LaterWriteOfTheSameDayWins) {
    makeAndOpen();
    const DayNumber d = tradingDay(kYear, 30);
    ASSERT_TRUE(engine_->writeQuote(9, 1, d, quote(100)).ok());
    ASSERT_TRUE(engine_->writeQuote(9, 1, d, quote(200)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(9, 1, d, q).ok());
    EXPECT_EQ(q, quote(200));
}

// markNotTraded(Platz, day, record) writes the given record with kFlagNotTraded at that day into
// each series of the Platz whose last day is on or after the day. Series 1 (last day d1) is before
// d2, and series 4 is at Platz 8, so neither is touched.
TEST_F(StoreTest, MarkNotTradedTouchesOnlySeriesTradedSinceThatDay) {
    makeAndOpen();
    const DayNumber d1 = tradingDay(kYear, 40), d2 = tradingDay(kYear, 41), d3 = tradingDay(kYear, 42);
    ASSERT_TRUE(engine_->writeQuote(1, 7, d1, quote(100)).ok());  // last day d1: before d2
    ASSERT_TRUE(engine_->writeQuote(2, 7, d2, quote(100)).ok());  // last day d2
    ASSERT_TRUE(engine_->writeQuote(3, 7, d3, quote(100)).ok());  // last day d3
    ASSERT_TRUE(engine_->writeQuote(4, 8, d3, quote(100)).ok());  // another place
    ASSERT_TRUE(engine_->commit().ok());
    // Kept to show that marking adds nothing to the store's record total.
    const std::uint32_t written = fileU32(indexPath(dir_), kHdrTotalRecords);

    ASSERT_TRUE(engine_->markNotTraded(7, d2, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}).ok());
    // Two pending writes and no written records: marks are not counted as records, neither in the
    // counter nor in the header total below.
    EXPECT_EQ(engine_->pendingCount(), 2u);  // series 2 and 3
    EXPECT_EQ(engine_->recordsWrittenCount(), 0u);
    ASSERT_TRUE(engine_->commit().ok());
    EXPECT_EQ(fileU32(indexPath(dir_), kHdrTotalRecords), written);

    // A slot the mark did not touch still reads back as ok, with flags 0.
    DayRecord r{};
    for (std::uint32_t key : {1u, 4u}) {
        ASSERT_TRUE(engine_->readStoredRecord(key, key == 4 ? 8 : 7, d2, r).ok());
        EXPECT_EQ(+r.flags, 0) << key;
    }
    for (std::uint32_t key : {2u, 3u}) {
        ASSERT_TRUE(engine_->readStoredRecord(key, 7, d2, r).ok());
        EXPECT_EQ(+r.flags, kFlagNotTraded) << key;
        EXPECT_EQ(+r.high, 1);
        EXPECT_EQ(+r.volume, 5);
    }
    // On or before the base day every entry is skipped.
    EXPECT_TRUE(engine_->markNotTraded(7, engine_->baseDay(), {}).ok());
    EXPECT_EQ(engine_->pendingCount(), 0u);
}

// Key 0 at Platz 0 is the same entry as the place entry of Platz 0, so the write makes one entry
// instead of two, with count 1.
TEST_F(StoreTest, MarkerSeriesZeroZeroIsItsOwnPlaceEntry) {
    makeAndOpen();
    const DayNumber d = tradingDay(kYear, 12);
    ASSERT_TRUE(engine_->writeQuote(0, 0, d, {3, 250, 0, 0, 0}).ok());
    EXPECT_EQ(engine_->entryCount(), 1u);
    EntryFacts f{};
    ASSERT_TRUE(engine_->entryFacts(0, 0, f).ok());
    EXPECT_EQ(f.lastDay, d);
    EXPECT_EQ(f.firstDay, d);
    EXPECT_EQ(f.count, 1u);
    DayNumber placeDay = 0;
    ASSERT_TRUE(engine_->placeLastDay(0, placeDay).ok());
    EXPECT_EQ(placeDay, d);
    // A failed placeLastDay still sets its out value, to 0.
    EXPECT_EQ(engine_->placeLastDay(9, placeDay).code, kStatusNoSeries);
    EXPECT_EQ(placeDay, 0);
    ASSERT_TRUE(engine_->commit().ok());
    engine_->close();
    openEngine(clock_.today());
    EXPECT_TRUE(warnings_.empty());
}

// beginTransaction first commits what was written outside a transaction. The index file then holds
// series 5 and the place entry of Platz 1, and nothing is pending.
TEST_F(StoreTest, BeginCommitsWhatIsPendingAndCountersReset) {
    makeAndOpen();
    ASSERT_TRUE(engine_->writeQuote(5, 1, tradingDay(kYear, 2), quote(100)).ok());
    ASSERT_TRUE(engine_->beginTransaction().ok());
    EXPECT_FALSE(engine_->dirty());
    EXPECT_EQ(engine_->pendingCount(), 0u);
    EXPECT_EQ(fileU32(indexPath(dir_), kIndexCountOffset), 2u);
    ASSERT_TRUE(engine_->writeQuote(6, 1, tradingDay(kYear, 2), quote(100)).ok());
    EXPECT_EQ(engine_->newSeriesCount(), 1u);
    // resetCounters clears only the counters kept for display; what is pending stays and is
    // committed by endTransaction.
    engine_->resetCounters();
    EXPECT_EQ(engine_->newSeriesCount(), 0u);
    EXPECT_EQ(engine_->recordsWrittenCount(), 0u);
    ASSERT_TRUE(engine_->endTransaction().ok());
    // The shown counters were reset; the store's total still counts every record.
    EXPECT_EQ(fileU32(indexPath(dir_), kHdrTotalRecords), 2u);
    // Ending a transaction with nothing pending does nothing.
    ASSERT_TRUE(engine_->beginTransaction().ok());
    ASSERT_TRUE(engine_->endTransaction().ok());
}

// While a backup runs, endTransaction waits, checking again every poll interval (5 ms here). It
// finishes only after setBackupRunning(false).
TEST_F(StoreTest, EndTransactionWaitsForARunningBackup) {
    makeAndOpen();
    engine_->setPollInterval(std::chrono::milliseconds(5));
    ASSERT_TRUE(engine_->beginTransaction().ok());
    ASSERT_TRUE(engine_->writeQuote(5, 1, tradingDay(kYear, 2), quote(100)).ok());
    engine_->setBackupRunning(true);
    std::atomic<bool> ended{false};
    std::thread committer([&] {
        EXPECT_TRUE(engine_->endTransaction().ok());
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ended.load());
    // Reads are served while the commit waits: the lock is not held across the wait.
    Quote q{};
    // The pending record stays invisible and the engine stays dirty for as long as the commit is
    // held back.
    EXPECT_EQ(engine_->readDayQuote(5, 1, tradingDay(kYear, 2), q).code, kStatusNoQuote);
    EXPECT_TRUE(engine_->dirty());
    engine_->setBackupRunning(false);
    committer.join();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(engine_->dirty());
    ASSERT_TRUE(engine_->readDayQuote(5, 1, tradingDay(kYear, 2), q).ok());
}

// A backup is due when the last backup day + autoBackupDays <= the new update day. With the backup
// on d - 7 and 7 days: d - 1 is not due, and d is due (d - 7 + 7 = d).
TEST_F(StoreTest, RaisingTheUpdateDayWritesBothHeadersAndStartsADueBackup) {
    makeAndOpen();
    int backups = 0;
    // The hook runs inside raiseLastUpdateDay and calls back into the engine to record the backup.
    engine_->setBackupHook([&] {
        ++backups;
        EXPECT_TRUE(engine_->writeLastBackupDay(engine_->lastUpdateDay()).ok());  // the hook may call back
    });
    StoreSettings s;
    s.autoBackup = true;
    s.autoBackupDays = 7;
    engine_->setSettings(s);
    const DayNumber d = dayFromDate(kYear, 3, 2);
    ASSERT_TRUE(engine_->writeLastBackupDay(d - 7).ok());
    ASSERT_TRUE(engine_->raiseLastUpdateDay(d - 1).ok());  // not due: backup + 7 > day
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(engine_->lastUpdateDay(), d - 1);
    ASSERT_TRUE(engine_->raiseLastUpdateDay(d).ok());  // due
    EXPECT_EQ(backups, 1);
    EXPECT_EQ(engine_->lastBackupDay(), d);
    // The update day is written to the headers of both the index and the current year file.
    EXPECT_EQ(fileU16(indexPath(dir_), kHdrLastUpdateDay), d);
    EXPECT_EQ(fileU16(yearPath(dir_, kYear), kHdrLastUpdateDay), d);
    EXPECT_EQ(fileU16(indexPath(dir_), kHdrLastBackupDay), d);
    // Never lowered; an equal day does nothing.
    ASSERT_TRUE(engine_->raiseLastUpdateDay(d - 5).ok());
    ASSERT_TRUE(engine_->raiseLastUpdateDay(d).ok());
    EXPECT_EQ(engine_->lastUpdateDay(), d);
    EXPECT_EQ(backups, 1);

    // A later commit keeps the header days (the index image in the work file is older).
    ASSERT_TRUE(engine_->writeQuote(5, 1, tradingDay(kYear, 2), quote(100)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    EXPECT_EQ(fileU16(indexPath(dir_), kHdrLastUpdateDay), d);
    EXPECT_EQ(fileU16(indexPath(dir_), kHdrLastBackupDay), d);

    // Both days come back from the headers when the store is opened again, and read 0 while closed.
    engine_->close();
    // Header days read 0 while the engine is closed and come back from the headers on open.
    EXPECT_EQ(engine_->lastUpdateDay(), 0);
    ASSERT_TRUE(engine_->open(dir_.dir()).ok());
    EXPECT_EQ(engine_->lastUpdateDay(), d);
    EXPECT_EQ(engine_->lastBackupDay(), d);
}

// An engine that was never opened answers every call with kStatusNotOpen, false or 0, and close on
// it is allowed.
TEST_F(StoreTest, ClosedEngineRefusesEverything) {
    StoreEngine engine(clock_);
    Quote q{};
    IndexEntry e{};
    EXPECT_FALSE(engine.isOpen());
    EXPECT_EQ(engine.writeQuote(1, 1, 40000, q).code, kStatusNotOpen);
    EXPECT_EQ(engine.readDayQuote(1, 1, 40000, q).code, kStatusNotOpen);
    EXPECT_EQ(engine.commit().code, kStatusNotOpen);
    EXPECT_EQ(engine.endTransaction().code, kStatusNotOpen);
    EXPECT_FALSE(engine.lookupEntry(1, 1, e));
    EXPECT_EQ(engine.keyOfEntry(0), 0u);
    EXPECT_EQ(engine.lastUpdateDay(), 0);
    engine.close();
}

// A reader thread reads 30 days of series 0 to 19 while the main thread commits one transaction
// per day. Every read must succeed whether or not it falls between commits.
TEST_F(StoreTest, ReadersAndAWriterRunTogether) {
    makeAndOpen();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        protocol::DayQuote days[30];
        protocol::SeriesHeader h{};
        while (!stop.load()) {
            for (std::uint32_t k = 0; k < 20; ++k) {
                EXPECT_TRUE(engine_->readSeries(k, 1, 30, 0, 11, h, days).ok());
                EXPECT_GE(h.Status, -2);
            }
        }
    });
    for (int day = 1; day <= 30; ++day) {
        ASSERT_TRUE(engine_->beginTransaction().ok());
        for (std::uint32_t k = 0; k < 20; ++k)
            ASSERT_TRUE(engine_->writeQuote(k, 1, tradingDay(kYear, day), quote(100 + day)).ok());
        ASSERT_TRUE(engine_->endTransaction().ok());
    }
    stop = true;
    reader.join();
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(19, 1, tradingDay(kYear, 30), q).ok());
    EXPECT_EQ(q, quote(130));
}

// A commit that cannot grow the year file reports 10000 + errno and keeps everything pending; the
// next commit finishes the job and the store is consistent.
TEST_F(StoreTest, FailedCommitKeepsThePendingWrites) {
    // RLIMIT_FSIZE caps how far the year file may grow, so growing it by the three new blocks (61,
    // 62 and the place entry of Platz 4) fails partway.
    makeAndOpen();
    const DayNumber d = tradingDay(kYear, 15);
    ASSERT_TRUE(engine_->writeQuote(61, 4, d, quote(610)).ok());
    ASSERT_TRUE(engine_->writeQuote(62, 4, d, quote(620)).ok());
    const std::uint32_t pending = engine_->pendingCount();
    const auto dataBefore = std::filesystem::file_size(yearPath(dir_, kYear));

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
    // process.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = dataBefore + kBlockSize;  // room for one of the three new blocks
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const StoreStatus failed = engine_->commit();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldHandler);

    // The status code is kStatusCommitFailed + errno, and the errno itself is kept as the system
    // error.
    EXPECT_EQ(failed.code, kStatusCommitFailed + EFBIG);
    EXPECT_EQ(failed.systemError, EFBIG);
    EXPECT_EQ(engine_->lastError(), failed);
    EXPECT_TRUE(engine_->dirty());
    EXPECT_EQ(engine_->pendingCount(), pending);
    EXPECT_EQ(progress_.values.back().phase, 0u);
    // The growth step comes before the journal, so the commit flag was never raised and the store
    // stays consistent.
    EXPECT_EQ(fileU16(indexPath(dir_), kHdrCommitFlag), 0);

    ASSERT_TRUE(engine_->commit().ok());
    // The retried commit leaves exactly three new blocks, not one more for the block that fit
    // during the failed try.
    EXPECT_EQ(std::filesystem::file_size(yearPath(dir_, kYear)), dataBefore + 3 * kBlockSize);
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(62, 4, d, q).ok());
    EXPECT_EQ(q, quote(620));
    engine_->close();
    openEngine(clock_.today());
    EXPECT_TRUE(warnings_.empty());
}

// What the consistency check walks: the committed blocks of the current year and their headers.
TEST_F(StoreTest, BlockWalkOfTheCheck) {
    // dataBlockCount counts committed blocks only. readBlockHeader walks them in file order, which
    // is creation order, while the index is sorted by key.
    makeAndOpen();
    EXPECT_EQ(engine_->dataBlockCount(), 0u);
    ASSERT_TRUE(engine_->writeQuote(300, 2, tradingDay(kYear, 3), quote(1)).ok());
    ASSERT_TRUE(engine_->writeQuote(100, 2, tradingDay(kYear, 3), quote(1)).ok());
    EXPECT_EQ(engine_->dataBlockCount(), 0u);  // created, not committed
    ASSERT_TRUE(engine_->commit().ok());
    EXPECT_EQ(engine_->dataBlockCount(), 3u);
    EXPECT_EQ(engine_->indexFileEntryCount(), 3u);
    const std::pair<std::uint32_t, std::uint16_t> blocks[] = {{300, 2}, {2, 0}, {100, 2}};  // creation order
    for (std::uint32_t i = 0; i < 3; ++i) {
        BlockHeader h{};
        ASSERT_TRUE(engine_->readBlockHeader(i, h).ok());
        EXPECT_EQ(+h.key, blocks[i].first);
        EXPECT_EQ(+h.platz, blocks[i].second);
        IndexEntry e{};
        ASSERT_TRUE(engine_->lookupEntry(h.key, h.platz, e));
        EXPECT_EQ(+e.blockOffset, blockOffset(i));
    }
    BlockHeader h{};
    // A block number past the last committed block is refused as a bad request.
    EXPECT_EQ(engine_->readBlockHeader(3, h).code, kStatusBadRequest);
}

}  // namespace
}  // namespace tessaro::store_test

namespace tessaro::store_test {
namespace {

// A writer that goes away in the middle of its batch: the batch goes, nothing of it reaches the
// files, and the next writer's series get their blocks where the committed ones end.
TEST_F(StoreTest, AbortDropsEveryWriteSinceTheLastCommit) {
    // abortTransaction drops every write since the last commit: overwritten days, new series, new
    // place entries and marks. It is refused while an import runs, since the import's writes may
    // be in the batch.
    makeAndOpen();
    const DayNumber d3 = tradingDay(kYear, 3), d4 = tradingDay(kYear, 4);
    ASSERT_TRUE(engine_->writeQuote(70, 1, d3, quote(70)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    const auto dataSize = std::filesystem::file_size(yearPath(dir_, kYear));

    ASSERT_TRUE(engine_->beginTransaction().ok());
    ASSERT_TRUE(engine_->writeQuote(70, 1, d4, quote(71)).ok());
    ASSERT_TRUE(engine_->writeQuote(70, 1, d3, quote(72)).ok());
    ASSERT_TRUE(engine_->writeQuote(71, 1, d4, quote(73)).ok());
    ASSERT_TRUE(engine_->writeQuote(72, 9, d4, quote(74)).ok());
    ASSERT_TRUE(engine_->markNotTraded(1, d4, {}).ok());
    // While the import runs its writes may be in the batch: nothing is dropped then.
    engine_->setImportRunning(true);
    EXPECT_EQ(engine_->abortTransaction().code, kStatusNotAvailable);
    EXPECT_TRUE(engine_->transactionOpen());
    // Four quote writes count as records; the mark adds none.
    EXPECT_EQ(engine_->recordsWrittenCount(), 4u);
    engine_->setImportRunning(false);
    ASSERT_TRUE(engine_->abortTransaction().ok());

    EXPECT_FALSE(engine_->transactionOpen());
    EXPECT_FALSE(engine_->dirty());
    EXPECT_EQ(engine_->pendingCount(), 0u);
    // Left over are series 70 and the place entry of Platz 1, both committed before the
    // transaction.
    EXPECT_EQ(engine_->entryCount(), 2u);
    EXPECT_EQ(engine_->newSeriesCount(), 0u);
    Quote q{};
    EXPECT_EQ(engine_->readDayQuote(71, 1, d4, q).code, kStatusNoSeries);
    EXPECT_EQ(engine_->readDayQuote(70, 1, d4, q).code, kStatusNoQuote);
    ASSERT_TRUE(engine_->readDayQuote(70, 1, d3, q).ok());
    EXPECT_EQ(q, quote(70));
    DayNumber last = 0;
    ASSERT_TRUE(engine_->readLastQuote(70, 1, last, q).ok());
    EXPECT_EQ(last, d3);
    // The place entry of Platz 9 was created in the aborted batch, so it is gone too.
    EXPECT_EQ(engine_->placeLastDay(9, last).code, kStatusNoSeries);
    ASSERT_TRUE(engine_->commit().ok());
    // With nothing left pending, the commit does not grow the year file.
    EXPECT_EQ(std::filesystem::file_size(yearPath(dir_, kYear)), dataSize);

    // The next new series gets its block directly after the committed ones, where the aborted
    // batch's blocks would have gone.
    ASSERT_TRUE(engine_->writeQuote(75, 1, d4, quote(75)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    engine_->close();
    openEngine(clock_.today());
    EXPECT_TRUE(warnings_.empty());
    EXPECT_TRUE(engine_->writeRefusal().ok());
    ASSERT_TRUE(engine_->readDayQuote(75, 1, d4, q).ok());
    EXPECT_EQ(q, quote(75));
    EXPECT_EQ(engine_->readDayQuote(71, 1, d4, q).code, kStatusNoSeries);
}

}  // namespace
}  // namespace tessaro::store_test
