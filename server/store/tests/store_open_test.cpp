// Opening stores: the work file, the year list, damaged stores and their failure numbers, and the
// limits of the working index and the PendingBuffer.
#include <cerrno>
#include <functional>

#include "store_test_support.h"

namespace tessaro::store_test {
namespace {

using namespace store;
namespace fs = std::filesystem;

class OpenTest : public StoreTest {
  protected:
    // A store with three committed series at two places.
    void filledStore() {
        makeAndOpen();
        for (std::uint32_t key : {10u, 20u, 30u})
            ASSERT_TRUE(
                engine_->writeQuote(key, key == 30 ? 2 : 1, tradingDay(kYear, 5), quote(100 + key)).ok());
        ASSERT_TRUE(engine_->commit().ok());
        engine_->close();
        engine_.reset();
    }
    StoreStatus tryOpen() {
        engine_ = std::make_unique<StoreEngine>(clock_);
        engine_->setConsistencyWarning([this](std::uint32_t f) { warnings_.push_back(f); });
        return engine_->open(dir_.dir());
    }
};

TEST_F(OpenTest, WorkFileIsMadeAnewAndHeldByOneEngine) {
    makeStore();
    fs::path work = dir_.path() / kWorkFileName;
    writeFile(work, std::vector<std::uint8_t>(100, 0xAB));
    openEngine(dayFromDate(kYear, 2, 2));
    EXPECT_EQ(fs::file_size(work), kWorkFileSize);
    EXPECT_EQ(readFile(work)[0], 0);
    EXPECT_EQ(engine_->currentYear(), kYear);
    EXPECT_EQ(engine_->directory(), dir_.dir());
    EXPECT_EQ(engine_->currentYearFilePath(), dir_.dir() + "2026.DAT");

    StoreEngine second(clock_);
    const StoreStatus st = second.open(dir_.path().string());  // without the trailing '/'
    EXPECT_EQ(st.code, kOpenWorkFileCreate);
    EXPECT_EQ(st.systemError, EWOULDBLOCK);
    EXPECT_FALSE(second.isOpen());
    engine_->close();
    EXPECT_TRUE(second.open(dir_.dir()).ok());
}

struct Damage {
    const char* what;
    std::function<void(const TempDir&)> apply;
    std::uint32_t code;  // open failure, or the consistency failure of a store that opens
    bool opens;
    int systemError;
};

TEST_F(OpenTest, DamagedStoresGiveTheirNumbers) {
    const int y = kYear;
    const auto index = [](const TempDir& d) { return indexPath(d); };
    const auto data = [y](const TempDir& d) { return yearPath(d, y); };
    const auto grow = [](const fs::path& p, std::int64_t by) {
        fs::resize_file(p, static_cast<std::uintmax_t>(static_cast<std::int64_t>(fs::file_size(p)) + by));
    };
    const Damage cases[] = {
        {"commit flag left at 1", [&](const TempDir& d) { patchU16(index(d), kHdrCommitFlag, 1); },
         kInconsistentCommitFlag, true, 0},
        {"commit flag and a lying size: the flag is tested first",
         [&](const TempDir& d) {
             patchU16(index(d), kHdrCommitFlag, 1);
             patchU32(data(d), kHdrOwnSize, 5);
         },
         kInconsistentCommitFlag, true, 0},
        {"index size field lies", [&](const TempDir& d) { patchU32(index(d), kHdrOwnSize, 4711); },
         kInconsistentIndexSize, true, 0},
        {"index grown after its header was written", [&](const TempDir& d) { grow(index(d), 16); },
         kInconsistentIndexSize, true, 0},
        {"index partner field lies", [&](const TempDir& d) { patchU32(index(d), kHdrPartnerSize, 4711); },
         kInconsistentIndexPartner, true, 0},
        {"data size field lies", [&](const TempDir& d) { patchU32(data(d), kHdrOwnSize, 4711); },
         kInconsistentDataSize, true, 0},
        {"data partner field lies", [&](const TempDir& d) { patchU32(data(d), kHdrPartnerSize, 4711); },
         kInconsistentDataPartner, true, 0},
        {"data file grown by a commit that never finished",
         [&](const TempDir& d) { grow(data(d), kBlockSize); }, kInconsistentIndexPartner, true, 0},
        {"index truncated inside its entries", [&](const TempDir& d) { grow(index(d), -8); },
         kOpenIndexDamaged, false, 0},
        {"index entry count runs past the file",
         [&](const TempDir& d) { patchU32(index(d), kIndexCountOffset, 6); }, kOpenIndexDamaged, false, 0},
        {"index shorter than its head", [&](const TempDir& d) { fs::resize_file(index(d), 40); },
         kOpenIndexDamaged, false, 0},
        {"index larger than the working index",
         [&](const TempDir& d) { fs::resize_file(index(d), kWorkIndexBytes + 16); }, kOpenIndexDamaged, false,
         0},
        {"entry block outside the data file",
         [&](const TempDir& d) { patchU32(index(d), kIndexEntriesOffset + kEntBlockOffset, 1u << 30); },
         kOpenIndexDamaged, false, 0},
        {"entry block inside the slot table",
         [&](const TempDir& d) { patchU32(index(d), kIndexEntriesOffset + kEntBlockOffset, 40); },
         kOpenIndexDamaged, false, 0},
        {"data file cut below its blocks", [&](const TempDir& d) { grow(data(d), -100); }, kOpenIndexDamaged,
         false, 0},
        {"data file shorter than its slot table", [&](const TempDir& d) { fs::resize_file(data(d), 600); },
         kOpenDataDamaged, false, 0},
        {"word 509 leaves no room for the end marker",
         [&](const TempDir& d) { patchU16(data(d), kLastSlotFileOffset, 2893); }, kOpenDataDamaged, false, 0},
        {"previous year's word 509 is zero",
         [&](const TempDir& d) { patchU16(yearPath(d, y - 1), kLastSlotFileOffset, 0); }, kOpenDataDamaged,
         false, 0},
        {"missing current year", [&](const TempDir& d) { fs::remove(data(d)); }, kOpenDataMapping, false,
         ENOENT},
        {"missing previous year", [&](const TempDir& d) { fs::remove(yearPath(d, y - 1)); }, kOpenDataMapping,
         false, ENOENT},
        {"missing index", [&](const TempDir& d) { fs::remove(index(d)); }, kOpenIndexOpen, false, ENOENT},
        {"empty data file", [&](const TempDir& d) { fs::resize_file(data(d), 0); }, kOpenDataDamaged, false,
         0},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fresh;
        ASSERT_TRUE(createStore(fresh.path(), kYear).ok());
        clock_.set(dayFromDate(kYear, 3, 3));
        {
            StoreEngine e(clock_);
            ASSERT_TRUE(e.open(fresh.dir()).ok());
            for (std::uint32_t key : {10u, 20u, 30u})
                ASSERT_TRUE(e.writeQuote(key, 1, tradingDay(kYear, 5), quote(100 + key)).ok());
            ASSERT_TRUE(e.commit().ok());
        }
        c.apply(fresh);
        std::vector<std::uint32_t> warned;
        StoreEngine e(clock_);
        e.setConsistencyWarning([&](std::uint32_t f) { warned.push_back(f); });
        const StoreStatus st = e.open(fresh.dir());
        Quote q{};
        if (c.opens) {
            EXPECT_TRUE(st.ok()) << st.code;
            EXPECT_EQ(e.consistencyFailure(), c.code);
            EXPECT_EQ(e.lastError().code, c.code);
            EXPECT_EQ(warned, std::vector<std::uint32_t>{c.code});
            // The store serves as usual.
            EXPECT_TRUE(e.readDayQuote(20, 1, tradingDay(kYear, 5), q).ok());
            EXPECT_EQ(q, quote(120));
        } else {
            EXPECT_EQ(st.code, c.code);
            EXPECT_EQ(st.systemError, c.systemError);
            EXPECT_EQ(e.lastError(), st);
            EXPECT_TRUE(warned.empty());
            EXPECT_FALSE(e.isOpen());
            EXPECT_EQ(e.readDayQuote(20, 1, tradingDay(kYear, 5), q).code, kStatusNotOpen);
            EXPECT_EQ(e.writeQuote(20, 1, tradingDay(kYear, 6), q).code, kStatusNotOpen);
        }
    }
}

// A commit on a store that opened with a warning puts the headers right again.
TEST_F(OpenTest, CommitRepairsTheHeadersOfAnInconsistentStore) {
    filledStore();
    patchU16(indexPath(dir_), kHdrCommitFlag, 1);
    patchU32(yearPath(dir_, kYear), kHdrOwnSize, 1);
    ASSERT_TRUE(tryOpen().ok());
    EXPECT_EQ(engine_->consistencyFailure(), kInconsistentCommitFlag);
    ASSERT_TRUE(engine_->writeQuote(40, 1, tradingDay(kYear, 6), quote(5)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    engine_->close();
    warnings_.clear();
    ASSERT_TRUE(tryOpen().ok());
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(OpenTest, AMissingOlderYearEndsTheYearList) {
    makeStore(kYear, 2);  // 2026, 2025, 2024, 2023
    const int old = kYear - 3;
    const HistoryQuote h{tradingDay(old, 100), 900, 900, 900, 900, 10};
    const BuildResult r = writeHistory(dir_.path(), 555, 1, std::span<const HistoryQuote>(&h, 1));
    ASSERT_TRUE(r.ok()) << r.message;
    const auto start = static_cast<std::uint32_t>(slotOffset(tradingDay(old, 99)));
    std::vector<protocol::DayQuote> out(3);
    protocol::SeriesHeader header{};

    openEngine(dayFromDate(kYear, 5, 5));
    ASSERT_TRUE(engine_->readSeries(555, 1, 3, 3, start, header, out).ok());
    EXPECT_EQ(header.Status, 0);
    EXPECT_EQ(out[1].Close, 900u);
    engine_->close();

    fs::remove(yearPath(dir_, kYear - 2));
    openEngine(dayFromDate(kYear, 5, 5));
    ASSERT_TRUE(engine_->readSeries(555, 1, 3, 3, start, header, out).ok());
    EXPECT_EQ(header.Status, -1);  // 2023 exists but lies behind the gap
}

// The working index takes 196,608 entries; a write that needs more is refused and changes nothing.
TEST_F(OpenTest, FullWorkingIndexRefusesNewSeries) {
    makeStore();
    const std::uint32_t n = kMaxIndexEntries - 1;
    const std::uint64_t dataSize = dataFileSize(1);
    const std::uint64_t indexSize = indexFileSize(n);
    fs::resize_file(yearPath(dir_, kYear), dataSize);
    auto idx = readFile(indexPath(dir_));
    idx.resize(indexSize);
    const DayNumber day = tradingDay(kYear, 3);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Place entry (1, 0) first, then series 1000.. at Platz 1; every block at the one block.
        const IndexEntry e =
            i == 0 ? IndexEntry{1,
                                0,
                                0,
                                static_cast<std::uint16_t>(day),
                                static_cast<std::uint16_t>(0xFFFF),
                                kFirstBlockOffset}
                   : IndexEntry{999 + i, 1, 0, static_cast<std::uint16_t>(day), 0, kFirstBlockOffset};
        storeRecord(idx.data() + indexFileSize(i), e);
    }
    store32(idx.data() + kIndexCountOffset, n);
    store32(idx.data() + kHdrOwnSize, static_cast<std::uint32_t>(indexSize));
    store32(idx.data() + kHdrPartnerSize, static_cast<std::uint32_t>(dataSize));
    writeFile(indexPath(dir_), idx);
    patchU32(yearPath(dir_, kYear), kHdrOwnSize, static_cast<std::uint32_t>(dataSize));
    patchU32(yearPath(dir_, kYear), kHdrPartnerSize, static_cast<std::uint32_t>(indexSize));

    openEngine(dayFromDate(kYear, 4, 1));
    EXPECT_TRUE(warnings_.empty());
    ASSERT_TRUE(engine_->writeQuote(5000000, 1, day, quote(10)).ok());  // the last free entry
    EXPECT_EQ(engine_->entryCount(), kMaxIndexEntries);
    const std::uint32_t pending = engine_->pendingCount();
    EXPECT_EQ(engine_->writeQuote(5000001, 1, day, quote(10)).code, kStatusIndexFull);
    EXPECT_EQ(engine_->writeQuote(5000001, 9, day, quote(10)).code, kStatusIndexFull);
    EXPECT_EQ(engine_->findOrCreate(5000002, 1, day).code, kStatusIndexFull);
    EXPECT_EQ(engine_->pendingCount(), pending);
    EXPECT_EQ(engine_->entryCount(), kMaxIndexEntries);
    ASSERT_TRUE(engine_->writeQuote(1500, 1, day, quote(10)).ok());  // an existing series still takes quotes
    ASSERT_TRUE(engine_->commit().ok());
    EXPECT_EQ(fs::file_size(indexPath(dir_)), kWorkIndexBytes);
    engine_->close();
    ASSERT_TRUE(tryOpen().ok());
    EXPECT_TRUE(warnings_.empty());
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(5000000, 1, day, q).ok());
}

// The PendingBuffer takes 1,398,101 entries; the next write is refused until a commit empties it.
TEST_F(OpenTest, FullPendingBufferRefusesWrites) {
    makeAndOpen();
    const DayNumber day = tradingDay(kYear, 8);
    ASSERT_TRUE(engine_->writeQuote(1, 1, day, quote(10)).ok());  // five entries
    for (std::uint32_t i = engine_->pendingCount(); i < kMaxPendingEntries; ++i)
        ASSERT_TRUE(engine_->writeQuote(1, 1, day, quote(10 + i % 1000)).ok());
    EXPECT_EQ(engine_->pendingCount(), kMaxPendingEntries);
    EXPECT_EQ(engine_->writeQuote(1, 1, day, quote(99)).code, kStatusPendingFull);
    EXPECT_EQ(engine_->writeStoredRecord(2, 1, day, DayRecord{}).code, kStatusPendingFull);
    EXPECT_EQ(engine_->markNotTraded(1, day, {}).code, kStatusPendingFull);
    EXPECT_EQ(engine_->entryCount(), 2u);
    EXPECT_EQ(engine_->pendingCount(), kMaxPendingEntries);
    ASSERT_TRUE(engine_->commit().ok());
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(1, 1, day, q).ok());
    EXPECT_EQ(q, quote(10 + (kMaxPendingEntries - 1) % 1000));  // the last write of the day won
    EXPECT_TRUE(engine_->writeQuote(1, 1, day, quote(99)).ok());
}

// The current year is fixed when the store opens: a server that runs into the new year refuses the
// new year's days instead of writing them into the old year's last slot, and a store opened in a
// year whose file does not exist yet does not open.
TEST_F(OpenTest, YearBoundary) {
    makeStore();
    openEngine(dayFromDate(kYear, 12, 31));
    const DayNumber newYear = dayFromDate(kYear + 1, 1, 1);
    ASSERT_TRUE(engine_->writeQuote(8, 1, dayFromDate(kYear, 12, 31), quote(50)).ok());
    clock_.set(newYear, 0, 5);
    EXPECT_EQ(engine_->currentYear(), kYear);
    EXPECT_EQ(engine_->writeQuote(8, 1, newYear, quote(60)).code, kStatusNoSlot);
    Quote q{};
    EXPECT_EQ(engine_->readDayQuote(8, 1, newYear, q).code, kStatusNoSlot);
    ASSERT_TRUE(engine_->commit().ok());
    DayNumber last = 0;
    ASSERT_TRUE(engine_->readLastQuote(8, 1, last, q).ok());
    EXPECT_EQ(last, dayFromDate(kYear, 12, 31));
    engine_->close();

    const StoreStatus st = tryOpen();
    EXPECT_EQ(st.code, kOpenDataMapping);
    EXPECT_EQ(st.systemError, ENOENT);
    ASSERT_TRUE(createYearFile(dir_.path(), kYear + 1).ok());
    ASSERT_TRUE(tryOpen().ok());
    EXPECT_EQ(engine_->currentYear(), kYear + 1);
    EXPECT_TRUE(warnings_.empty());
    ASSERT_TRUE(engine_->writeQuote(8, 1, tradingDayOnOrAfter(newYear), quote(60)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    std::vector<protocol::DayQuote> out(3);
    protocol::SeriesHeader h{};
    // 31 December (a Thursday in 2026) then the first trading days of the new year.
    ASSERT_TRUE(engine_
                    ->readSeries(8, 1, 3, 1,
                                 static_cast<std::uint32_t>(slotOffset(dayFromDate(kYear, 12, 31))), h, out)
                    .ok());
    EXPECT_EQ(h.Status, 0);
    EXPECT_EQ(out[0].Close, quote(50).close);
    EXPECT_EQ(out[1].Close, quote(60).close);
    EXPECT_GT(out[1].VolumeCode, 0);
}

}  // namespace
}  // namespace tessaro::store_test
