// Opening stores: the work file, the year list, damaged stores and their failure numbers, and the
// limits of the working index and the PendingBuffer.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "store_test_support.h"

namespace tessaro::store_test {
namespace {

using namespace store;
namespace fs = std::filesystem;

// Adds tryOpen for tests that need the status an open returns, together with the consistency
// warnings it raised.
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
    // Replaces engine_ with a fresh engine on the shared clock and records each consistency
    // warning in warnings_. The engine stays in engine_ even when open fails.
    StoreStatus tryOpen() {
        engine_ = std::make_unique<StoreEngine>(clock_);
        engine_->setConsistencyWarning([this](std::uint32_t f) { warnings_.push_back(f); });
        return engine_->open(dir_.dir());
    }
};

TEST_F(OpenTest, WorkFileIsMadeAnewAndHeldByOneEngine) {
    makeStore();
    fs::path work = dir_.path() / kWorkFileName;
    // Leftover bytes in the work file must not survive: open rebuilds the file at its fixed size,
    // with a zero first byte.
    writeFile(work, std::vector<std::uint8_t>(100, 0xAB));
    openEngine(dayFromDate(kYear, 2, 2));
    EXPECT_EQ(fs::file_size(work), kWorkFileSize);
    EXPECT_EQ(readFile(work)[0], 0);
    EXPECT_EQ(engine_->currentYear(), kYear);
    EXPECT_EQ(engine_->directory(), dir_.dir());
    EXPECT_EQ(engine_->currentYearFilePath(), dir_.dir() + "2026.DAT");

    // The first engine still holds the work file, so a second engine on the same directory is
    // refused at once with EWOULDBLOCK rather than waiting, and it stays closed.
    StoreEngine second(clock_);
    // The path without the trailing slash still gets as far as the work file, since the failure
    // reported is the work-file one, not a path refusal.
    const StoreStatus st = second.open(dir_.path().string());  // without the trailing '/'
    EXPECT_EQ(st.code, kOpenWorkFileCreate);
    EXPECT_EQ(st.systemError, EWOULDBLOCK);
    EXPECT_FALSE(second.isOpen());
    // Closing the first engine frees the work file, after which the second engine opens.
    engine_->close();
    EXPECT_TRUE(second.open(dir_.dir()).ok());
}

// Files named like the work file that are not a plain file of their own are never opened through:
// the store does not open, and what the name pointed at stays as it was.
TEST_F(OpenTest, AWorkFileThatIsNoPlainFileIsRefused) {
    makeStore();
    const fs::path work = dir_.path() / kWorkFileName;
    const fs::path victim = dir_.path() / "victim.txt";
    struct Case {
        const char* what;
        std::function<void()> make;
        int systemError;
    };
    // Each case puts something other than a plain file under the work file's name and gives the
    // errno that open must report.
    const Case cases[] = {
        {"a symbolic link to another file",
         [&] {
             writeFile(victim, std::vector<std::uint8_t>(100, 'v'));
             // The link points at a real file whose bytes are checked afterwards, so opening
             // through the link would show as changed content.
             fs::create_symlink(victim, work);
         },
         ELOOP},
        {"a symbolic link to nowhere", [&] { fs::create_symlink(dir_.path() / "nowhere", work); }, ELOOP},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(work.c_str(), 0600), 0); }, EINVAL},
        {"a directory", [&] { fs::create_directory(work); }, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        StoreEngine e(clock_);
        const StoreStatus st = e.open(dir_.dir());
        EXPECT_EQ(st, (StoreStatus{kOpenWorkFileCreate, c.systemError}));
        EXPECT_FALSE(e.isOpen());
        // A dangling link must not lead to its target being created.
        EXPECT_FALSE(fs::exists(dir_.path() / "nowhere"));
        if (fs::exists(victim)) {
            EXPECT_EQ(readFile(victim), std::vector<std::uint8_t>(100, 'v'));
        }
        // Removing both the work-file name and the victim lets the next case start from an empty
        // name.
        fs::remove_all(work);
        fs::remove(victim);
    }
    // With the name free again, a normal open creates a regular file; symlink_status keeps a link
    // from passing this check.
    openEngine(dayFromDate(kYear, 2, 2));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work)));
}

// The outcome of opening a damaged store: refused, open for reads only, or open and writable after
// recovery.
enum class Opens { No, ReadOnly, Writable };

struct Damage {
    const char* what;
    std::function<void(const TempDir&)> apply;
    std::uint32_t code;  // the open failure, or what open reports for a store that opens
    Opens opens;
    const char* names = "";  // what the text for the user names
    // Whether open recovered something; checked only for stores that open.
    Recovery recovery = Recovery::None;
    // The errno expected alongside the code; checked only when open fails.
    int systemError = 0;
    bool readable = true;  // series (10, 1) still reads back (a damaged slot table reads other slots)
};

// Each fact a write relies on, damaged on its own. A store that opens serves reads and, where the
// damage could send a write astray, refuses every write with the failure number and leaves its files
// exactly as they were.
TEST_F(OpenTest, DamagedStoresGiveTheirNumbersAndRefuseWrites) {
    const int y = kYear;
    const auto index = [](const TempDir& d) { return indexPath(d); };
    const auto data = [y](const TempDir& d) { return yearPath(d, y); };
    const auto prev = [y](const TempDir& d) { return yearPath(d, y - 1); };
    // Resizes a file by a signed amount, so a negative value shrinks it.
    const auto grow = [](const fs::path& p, std::int64_t by) {
        fs::resize_file(p, static_cast<std::uintmax_t>(static_cast<std::int64_t>(fs::file_size(p)) + by));
    };
    // The fixture's index: (1,0) (2,0) (10,1) (20,1) (30,2); blocks in the order of creation:
    // (10,1) (1,0) (20,1) (30,2) (2,0).
    const auto entryAt = [](std::size_t i) { return std::size_t{kIndexEntriesOffset + i * kIndexEntrySize}; };
    // The day before 1 January. Word 0 of the slot table holds this base day, and every later day
    // sits at word (day − base).
    const DayNumber base = dayFromDate(y, 1, 1) - 1;
    const DayNumber written = tradingDay(y, 5);
    // Steps to the first day from 10 January on whose weekdayCode is 0, the Saturday used below.
    // Its slot word must not point at the following Monday's slot.
    DayNumber saturday = dayFromDate(y, 1, 10);
    while (weekdayCode(saturday) != 0) ++saturday;
    // File offset of a day's 16-bit slot word; for example, 1 January (day − base = 1) lies at
    // kSlotTableOffset + 2.
    const auto slotWord = [&](DayNumber day) {
        return kSlotTableOffset + 2 * static_cast<std::size_t>(day - base);
    };
    // Slot words are 16 bits wide, so values are cut to 16 bits before patching.
    const auto word = [](DayNumber v) { return static_cast<std::uint16_t>(v); };
    // Each case applies one damage to a copy of the committed store. Slots are 11 bytes apart, so
    // slotOffset + 11 is the next day's slot, and 11 × weekdays − 11 is one slot short for word
    // 509. The size cases either make a header field lie or change the file length so that header
    // and file disagree.
    const Damage cases[] = {
        {"commit flag left at 1 without a journal",
         [&](const TempDir& d) { patchU16(index(d), kHdrCommitFlag, 1); }, kInconsistentCommitFlag,
         Opens::ReadOnly, "Commit-Flag", Recovery::Failed},
        {"index size field lies", [&](const TempDir& d) { patchU32(index(d), kHdrOwnSize, 4711); },
         kInconsistentIndexSize, Opens::ReadOnly, "0000.IND"},
        {"index grown after its header was written", [&](const TempDir& d) { grow(index(d), 16); },
         kInconsistentIndexSize, Opens::ReadOnly, "0000.IND"},
        {"index partner field lies", [&](const TempDir& d) { patchU32(index(d), kHdrPartnerSize, 4711); },
         kInconsistentIndexPartner, Opens::ReadOnly, "0000.IND"},
        {"data size field lies", [&](const TempDir& d) { patchU32(data(d), kHdrOwnSize, 4711); },
         kInconsistentDataSize, Opens::ReadOnly, "2026.DAT"},
        {"data partner field lies", [&](const TempDir& d) { patchU32(data(d), kHdrPartnerSize, 4711); },
         kInconsistentDataPartner, Opens::ReadOnly, "2026.DAT"},
        {"data file ends in part of a block", [&](const TempDir& d) { grow(data(d), 100); },
         kInconsistentIndexPartner, Opens::ReadOnly, "2026.DAT"},
        {"a zero-filled index",
         [&](const TempDir& d) {
             // Keeps the length but zeroes every byte, so the size fields no longer match and no
             // series can be found; hence readable is false.
             writeFile(index(d), std::vector<std::uint8_t>(fs::file_size(index(d)), 0));
         },
         kInconsistentIndexSize, Opens::ReadOnly, "0000.IND", Recovery::None, 0, false},
        {"base day one day late",
         [&](const TempDir& d) { patchU16(data(d), kSlotTableOffset, word(base + 1)); }, kOpenDataDamaged,
         Opens::ReadOnly, "Wort 1 ", Recovery::None, 0, false},
        {"base day before the year",
         [&](const TempDir& d) { patchU16(data(d), kSlotTableOffset, word(base - 1)); }, kOpenDataDamaged,
         Opens::ReadOnly, "Basistag", Recovery::None, 0, false},
        {"a trading day's word names the next day's slot",
         [&](const TempDir& d) { patchU16(data(d), slotWord(written), word(slotOffset(written) + 11)); },
         kOpenDataDamaged, Opens::ReadOnly, "2026.DAT: Wort", Recovery::None, 0, false},
        {"a Saturday's word names the Monday's slot",
         [&](const TempDir& d) { patchU16(data(d), slotWord(saturday), word(slotOffset(saturday + 2))); },
         kOpenDataDamaged, Opens::ReadOnly, "2026.DAT: Wort"},
        {"word 509 one slot short",
         [&](const TempDir& d) { patchU16(data(d), kLastSlotFileOffset, word(11 * weekdaysInYear(y) - 11)); },
         kOpenDataDamaged, Opens::ReadOnly, "Wort 509"},
        {"entry count lowered", [&](const TempDir& d) { patchU32(index(d), kIndexCountOffset, 4); },
         kOpenIndexDamaged, Opens::ReadOnly, "4 Einträge"},
        {"entry count, index size and both size fields lowered together",
         [&](const TempDir& d) {
             // All four size facts are lowered together and agree, so only the entry count against
             // the five blocks in the data file is left to catch the damage.
             patchU32(index(d), kIndexCountOffset, 4);
             grow(index(d), -16);
             patchU32(index(d), kHdrOwnSize, static_cast<std::uint32_t>(indexFileSize(4)));
             patchU32(data(d), kHdrPartnerSize, static_cast<std::uint32_t>(indexFileSize(4)));
         },
         kOpenIndexDamaged, Opens::ReadOnly, "5 Blöcke"},
        {"two entries swapped",
         [&](const TempDir& d) {
             // Entries 3 and 4 are (20,1) and (30,2). Swapping them breaks the index order, and
             // the report names key 20.
             auto b = readFile(index(d));
             std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(entryAt(3)),
                              b.begin() + static_cast<std::ptrdiff_t>(entryAt(4)),
                              b.begin() + static_cast<std::ptrdiff_t>(entryAt(4)));
             writeFile(index(d), b);
         },
         kOpenIndexDamaged, Opens::ReadOnly, "WKN 20"},
        {"an entry twice",
         [&](const TempDir& d) {
             // Entry 4 becomes a copy of entry 3, so (20,1) appears twice.
             auto b = readFile(index(d));
             std::memcpy(b.data() + entryAt(4), b.data() + entryAt(3), kIndexEntrySize);
             writeFile(index(d), b);
         },
         kOpenIndexDamaged, Opens::ReadOnly, "doppelt"},
        {"an entry names another series' block",
         [&](const TempDir& d) {
             // Entry 3, (20,1), is pointed at block 3, which in creation order belongs to (30,2).
             // The key in that block's header gives the mismatch away.
             patchU32(index(d), entryAt(3) + kEntBlockOffset, static_cast<std::uint32_t>(blockOffset(3)));
         },
         kOpenIndexDamaged, Opens::ReadOnly, "gehört WKN 30"},
        {"a block offset inside a block",
         [&](const TempDir& d) {
             // Eleven bytes into block 3 is not the start of a block, so the offset names no
             // block.
             patchU32(index(d), entryAt(4) + kEntBlockOffset,
                      static_cast<std::uint32_t>(blockOffset(3) + 11));
         },
         kOpenIndexDamaged, Opens::ReadOnly, "kein Block"},
        {"a block offset beyond the file",
         [&](const TempDir& d) { patchU32(index(d), entryAt(4) + kEntBlockOffset, 1u << 30); },
         kOpenIndexDamaged, Opens::ReadOnly, "kein Block"},
        {"a block offset inside the slot table",
         [&](const TempDir& d) { patchU32(index(d), entryAt(4) + kEntBlockOffset, 40); }, kOpenIndexDamaged,
         Opens::ReadOnly, "kein Block"},
        {"a block header names another key",
         [&](const TempDir& d) { patchU32(data(d), static_cast<std::size_t>(blockOffset(2)), 21); },
         kOpenIndexDamaged, Opens::ReadOnly, "gehört WKN 21"},
        {"previous year's word 509 is zero",
         [&](const TempDir& d) { patchU16(prev(d), kLastSlotFileOffset, 0); }, kOpenDataDamaged,
         Opens::ReadOnly, "2025.DAT"},
        {"previous year's size field lies", [&](const TempDir& d) { patchU32(prev(d), kHdrOwnSize, 99); },
         kOpenDataDamaged, Opens::ReadOnly, "2025.DAT"},
        {"previous year ends in part of a block", [&](const TempDir& d) { grow(prev(d), 5); },
         kOpenDataDamaged, Opens::ReadOnly, "2025.DAT"},
        // Blocks beyond a committed size that the index and both headers agree on: a commit that
        // stopped before its journal. They go, and the store takes writes.
        {"data file grown by a commit that stopped before its journal",
         [&](const TempDir& d) { grow(data(d), kBlockSize); }, kInconsistentCommitFlag, Opens::Writable,
         "verworfen", Recovery::Discarded},
        {"index truncated below its head", [&](const TempDir& d) { fs::resize_file(index(d), 40); },
         kOpenIndexDamaged, Opens::No},
        {"index larger than the working index",
         [&](const TempDir& d) { fs::resize_file(index(d), kWorkIndexBytes + 16); }, kOpenIndexDamaged,
         Opens::No},
        {"data file shorter than its slot table", [&](const TempDir& d) { fs::resize_file(data(d), 600); },
         kOpenDataDamaged, Opens::No},
        {"empty data file", [&](const TempDir& d) { fs::resize_file(data(d), 0); }, kOpenDataDamaged,
         Opens::No},
        {"missing current year", [&](const TempDir& d) { fs::remove(data(d)); }, kOpenDataMapping, Opens::No,
         "", Recovery::None, ENOENT},
        {"missing previous year", [&](const TempDir& d) { fs::remove(prev(d)); }, kOpenDataMapping, Opens::No,
         "", Recovery::None, ENOENT},
        {"missing index", [&](const TempDir& d) { fs::remove(index(d)); }, kOpenIndexOpen, Opens::No, "",
         Recovery::None, ENOENT},
    };
    // Snapshots the index and both year files, so a refused store can be shown to be byte-for-byte
    // unchanged after close.
    const auto files = [&](const TempDir& d) {
        std::vector<std::vector<std::uint8_t>> all;
        for (const fs::path& p : {index(d), data(d), prev(d)}) all.push_back(readFile(p));
        return all;
    };
    // The baseline store is built once: three series at places 1 and 2 plus their place entries,
    // committed. The engine is destroyed at the end of the scope, before any copy is opened.
    makeStore();
    clock_.set(dayFromDate(kYear, 3, 3));
    {
        StoreEngine e(clock_);
        ASSERT_TRUE(e.open(dir_.dir()).ok());
        for (std::uint32_t key : {10u, 20u, 30u})
            ASSERT_TRUE(e.writeQuote(key, key == 30 ? 2 : 1, written, quote(100 + key)).ok());
        ASSERT_TRUE(e.commit().ok());
    }
    // Each case works on its own copy without the work file, so damage from one case never reaches
    // another.
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir fresh;
        for (const auto& f : fs::directory_iterator(dir_.path()))
            if (f.path().filename() != kWorkFileName)
                fs::copy_file(f.path(), fresh.path() / f.path().filename());
        c.apply(fresh);
        // The snapshot is taken after the damage, so the comparison covers only what the engine
        // itself writes.
        const auto before = files(fresh);
        std::vector<std::uint32_t> warned;
        StoreEngine e(clock_);
        e.setConsistencyWarning([&](std::uint32_t f) { warned.push_back(f); });
        const StoreStatus st = e.open(fresh.dir());
        Quote q{};
        // A store that fails to open raises no warning and answers both reads and writes with
        // kStatusNotOpen.
        if (c.opens == Opens::No) {
            EXPECT_EQ(st, (StoreStatus{c.code, c.systemError}));
            EXPECT_EQ(e.lastError(), st);
            EXPECT_TRUE(warned.empty());
            EXPECT_FALSE(e.isOpen());
            EXPECT_EQ(e.readDayQuote(20, 1, written, q).code, kStatusNotOpen);
            EXPECT_EQ(e.writeQuote(20, 1, tradingDay(kYear, 6), q).code, kStatusNotOpen);
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.code;
        // A store that opens reports its failure in three places: consistencyFailure, lastError
        // and exactly one warning.
        EXPECT_EQ(e.consistencyFailure(), c.code);
        EXPECT_EQ(e.lastError().code, c.code);
        EXPECT_EQ(warned, std::vector<std::uint32_t>{c.code});
        EXPECT_EQ(e.recovery(), c.recovery);
        EXPECT_NE(e.consistencyText().find(c.names), std::string::npos) << e.consistencyText();
        if (c.readable) {
            EXPECT_TRUE(e.readDayQuote(10, 1, written, q).ok());
            EXPECT_EQ(q, quote(110));
        }
        const DayNumber next = tradingDay(kYear, 6);
        // Every write path, including transactions, commit and the two day markers, returns the
        // same failure number, and nothing is queued.
        if (c.opens == Opens::ReadOnly) {
            EXPECT_EQ(e.writeRefusal().code, c.code);
            EXPECT_EQ(e.writeQuote(10, 1, next, quote(5)).code, c.code);
            EXPECT_EQ(e.writeStoredRecord(99, 1, next, DayRecord{}).code, c.code);
            EXPECT_EQ(e.markNotTraded(1, written, {}).code, c.code);
            EXPECT_EQ(e.findOrCreate(98, 1, next).code, c.code);
            EXPECT_EQ(e.beginTransaction().code, c.code);
            EXPECT_EQ(e.endTransaction().code, c.code);
            EXPECT_EQ(e.commit().code, c.code);
            EXPECT_EQ(e.raiseLastUpdateDay(next).code, c.code);
            EXPECT_EQ(e.writeLastBackupDay(next).code, c.code);
            EXPECT_EQ(e.pendingCount(), 0u);
            e.close();
            EXPECT_TRUE(before == files(fresh)) << "a refused store was written";
        } else {
            EXPECT_TRUE(e.writeRefusal().ok());
            ASSERT_TRUE(e.writeQuote(10, 1, next, quote(5)).ok());
            ASSERT_TRUE(e.commit().ok());
            e.close();
            warned.clear();
            ASSERT_TRUE(e.open(fresh.dir()).ok());
            EXPECT_TRUE(warned.empty());
            EXPECT_TRUE(e.readDayQuote(10, 1, next, q).ok());
        }
    }
}

TEST_F(OpenTest, AMissingOlderYearEndsTheYearList) {
    makeStore(kYear, 2);  // 2026, 2025, 2024, 2023
    const int old = kYear - 3;
    const HistoryQuote h{tradingDay(old, 100), 900, 900, 900, 900, 10};
    // A single quote is placed in the oldest year file through writeHistory on the directory, not
    // through the engine.
    const BuildResult r = writeHistory(dir_.path(), 555, 1, std::span<const HistoryQuote>(&h, 1));
    ASSERT_TRUE(r.ok()) << r.message;
    // Starting one trading day earlier puts the written quote at out[1].
    const auto start = static_cast<std::uint32_t>(slotOffset(tradingDay(old, 99)));
    std::vector<protocol::DayQuote> out(3);
    protocol::SeriesHeader header{};

    openEngine(dayFromDate(kYear, 5, 5));
    ASSERT_TRUE(engine_->readSeries(555, 1, 3, 3, start, header, out).ok());
    EXPECT_EQ(header.Status, 0);
    EXPECT_EQ(out[1].Close, 900u);
    engine_->close();

    // Deleting the kYear − 2 file leaves a gap in the year list, and open still succeeds.
    fs::remove(yearPath(dir_, kYear - 2));
    openEngine(dayFromDate(kYear, 5, 5));
    ASSERT_TRUE(engine_->readSeries(555, 1, 3, 3, start, header, out).ok());
    EXPECT_EQ(header.Status, -1);  // 2023 exists but lies behind the gap
}

// A full working index refuses new series and changes nothing; an existing series still takes quotes.
// (Shown with a small capacity: a real store of 196,608 blocks would take 570 MB.) A store holding
// more entries than the engine can take opens for reading only.
TEST_F(OpenTest, FullWorkingIndexRefusesNewSeries) {
    makeStore();
    clock_.set(dayFromDate(kYear, 4, 1));
    engine_ = std::make_unique<StoreEngine>(clock_);
    // A small capacity makes the limit reachable after six series.
    engine_->setIndexCapacity(7);
    ASSERT_TRUE(engine_->open(dir_.dir()).ok());
    const DayNumber day = tradingDay(kYear, 3);
    for (std::uint32_t key = 100; key < 106; ++key)
        ASSERT_TRUE(engine_->writeQuote(key, 1, day, quote(10)).ok());
    EXPECT_EQ(engine_->entryCount(), 7u);  // the place entry and six series
    const std::uint32_t pending = engine_->pendingCount();
    // Key 200 needs one new entry, and key 201 at the new place 9 needs two. Both are refused, as
    // is findOrCreate, and no pending entry or index entry is added.
    EXPECT_EQ(engine_->writeQuote(200, 1, day, quote(10)).code, kStatusIndexFull);
    EXPECT_EQ(engine_->writeQuote(201, 9, day, quote(10)).code, kStatusIndexFull);
    EXPECT_EQ(engine_->findOrCreate(202, 1, day).code, kStatusIndexFull);
    EXPECT_EQ(engine_->pendingCount(), pending);
    EXPECT_EQ(engine_->entryCount(), 7u);
    // An existing series needs no new entry, so it still takes a quote.
    ASSERT_TRUE(engine_->writeQuote(103, 1, day, quote(20)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    engine_->close();

    // Reopened with room for six, the seven committed entries no longer fit. The store opens, but
    // writes are refused with kOpenIndexDamaged.
    engine_->setIndexCapacity(6);
    ASSERT_TRUE(engine_->open(dir_.dir()).ok());
    EXPECT_EQ(engine_->writeRefusal().code, kOpenIndexDamaged);
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(103, 1, day, q).ok());
    EXPECT_EQ(q, quote(20));
    engine_->close();
    // A fresh engine with its default capacity opens the same files without a warning, so the
    // files themselves are sound.
    ASSERT_TRUE(tryOpen().ok());
    EXPECT_TRUE(warnings_.empty());
}

// The PendingBuffer takes 1,398,101 entries; the next write is refused until a commit empties it.
TEST_F(OpenTest, FullPendingBufferRefusesWrites) {
    makeAndOpen();
    const DayNumber day = tradingDay(kYear, 8);
    ASSERT_TRUE(engine_->writeQuote(1, 1, day, quote(10)).ok());  // five entries
    // Each further write to the same series and day adds exactly one pending entry, so the loop
    // ends with the buffer exactly full.
    for (std::uint32_t i = engine_->pendingCount(); i < kMaxPendingEntries; ++i)
        ASSERT_TRUE(engine_->writeQuote(1, 1, day, quote(10 + i % 1000)).ok());
    EXPECT_EQ(engine_->pendingCount(), kMaxPendingEntries);
    EXPECT_EQ(engine_->writeQuote(1, 1, day, quote(99)).code, kStatusPendingFull);
    // writeStoredRecord for the new key 2 is refused before it creates an index entry, leaving
    // only the place entry and series 1.
    EXPECT_EQ(engine_->writeStoredRecord(2, 1, day, DayRecord{}).code, kStatusPendingFull);
    EXPECT_EQ(engine_->markNotTraded(1, day, {}).code, kStatusPendingFull);
    EXPECT_EQ(engine_->entryCount(), 2u);
    EXPECT_EQ(engine_->pendingCount(), kMaxPendingEntries);
    ASSERT_TRUE(engine_->commit().ok());
    Quote q{};
    ASSERT_TRUE(engine_->readDayQuote(1, 1, day, q).ok());
    // (kMaxPendingEntries − 1) % 1000 = 1398100 % 1000 = 100, so the committed quote is
    // quote(110).
    EXPECT_EQ(q, quote(10 + (kMaxPendingEntries - 1) % 1000));  // the last write of the day won
    // The commit emptied the buffer, so writes are taken again.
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
    // The clock passes into the new year while the store stays open with the old year.
    clock_.set(newYear, 0, 5);
    EXPECT_EQ(engine_->currentYear(), kYear);
    // A day of the new year has no slot in the open year's file, for writing and reading alike.
    EXPECT_EQ(engine_->writeQuote(8, 1, newYear, quote(60)).code, kStatusNoSlot);
    Quote q{};
    EXPECT_EQ(engine_->readDayQuote(8, 1, newYear, q).code, kStatusNoSlot);
    ASSERT_TRUE(engine_->commit().ok());
    DayNumber last = 0;
    ASSERT_TRUE(engine_->readLastQuote(8, 1, last, q).ok());
    EXPECT_EQ(last, dayFromDate(kYear, 12, 31));
    engine_->close();

    // A new open takes its year from the clock, and that year's file does not exist yet.
    const StoreStatus st = tryOpen();
    EXPECT_EQ(st.code, kOpenDataMapping);
    EXPECT_EQ(st.systemError, ENOENT);
    // Once the new year's file exists, the store opens with it as the current year.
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

namespace tessaro::store_test {
namespace {

// The directory switch takes only an existing store directory, named by an absolute path without
// "." or "..", and touches nothing before it knows; a refused or failed switch keeps the current
// store open with its pending writes.
TEST_F(OpenTest, TheDirectorySwitchChecksItsTargetAndKeepsTheStoreWhenItRefuses) {
    // Series 80 is committed and series 81 only pending, so every refused switch can be checked to
    // keep both.
    makeAndOpen();
    const DayNumber day = tradingDay(kYear, 3);
    ASSERT_TRUE(engine_->writeQuote(80, 1, day, quote(80)).ok());
    ASSERT_TRUE(engine_->commit().ok());
    ASSERT_TRUE(engine_->writeQuote(81, 1, day, quote(81)).ok());
    const std::uint32_t pending = engine_->pendingCount();

    TempDir other("switch");
    ASSERT_TRUE(createStore(other.path(), kYear).ok());
    const std::string empty = other.sub("empty");
    const std::string onlyIndex = other.sub("only-index");
    fs::copy_file(indexPath(dir_), fs::path(onlyIndex) / kIndexFileName);
    const std::string held = other.sub("held");
    ASSERT_TRUE(createStore(held, kYear).ok());
    StoreEngine holder(clock_);
    ASSERT_TRUE(holder.open(held).ok());
    struct Case {
        std::string path;
        StoreStatus expected;
    };
    // Relative paths, "." or ".." components, a missing path and a plain file fail the path check
    // with the errno shown. The last three cases pass that check and fail while opening.
    const Case cases[] = {
        {"", {kOpenNoStoreDirectory, EINVAL}},
        {"Daten/KursDat/", {kOpenNoStoreDirectory, EINVAL}},
        {other.dir() + "empty/../", {kOpenNoStoreDirectory, EINVAL}},
        {other.dir() + "./", {kOpenNoStoreDirectory, EINVAL}},
        {other.dir() + "missing/", {kOpenNoStoreDirectory, ENOENT}},
        {(indexPath(other)).string(), {kOpenNoStoreDirectory, ENOTDIR}},
        {empty, {kOpenIndexOpen, ENOENT}},
        {onlyIndex, {kOpenDataMapping, ENOENT}},
        {held, {kOpenWorkFileCreate, EWOULDBLOCK}},  // passes the check, fails to open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each refusal leaves the open directory, its pending writes and its reads as they were.
        EXPECT_EQ(engine_->switchDirectory(c.path), c.expected);
        EXPECT_EQ(engine_->lastError(), c.expected);
        EXPECT_EQ(engine_->directory(), dir_.dir());
        EXPECT_EQ(engine_->pendingCount(), pending);
        Quote q{};
        EXPECT_TRUE(engine_->readDayQuote(80, 1, day, q).ok());
    }
    // Failed switches leave no work file behind in their targets.
    EXPECT_FALSE(fs::exists(fs::path(empty) / kWorkFileName));
    EXPECT_FALSE(fs::exists(fs::path(onlyIndex) / kWorkFileName));
    // Commits series 81 into the original store before leaving it.
    ASSERT_TRUE(engine_->commit().ok());  // the pending writes were kept

    // Through a link: the store directory it resolves to. The old directory is free again.
    const fs::path link = other.path() / "link";
    fs::create_directory_symlink(other.path(), link);
    std::string resolved;
    // checkStoreDirectory resolves the link to its canonical path and adds a trailing slash.
    ASSERT_TRUE(engine_->checkStoreDirectory(link.string(), resolved).ok());
    EXPECT_EQ(resolved, fs::canonical(other.path()).string() + "/");
    ASSERT_TRUE(engine_->switchDirectory(link.string() + "/").ok());
    EXPECT_EQ(engine_->directory(), resolved);
    Quote q{};
    // The other store was created empty, so series 80 is not found there.
    EXPECT_EQ(engine_->readDayQuote(80, 1, day, q).code, kStatusNoSeries);
    // The switch released the old directory's work file. A second engine can open it and finds the
    // committed series 81.
    StoreEngine second(clock_);
    ASSERT_TRUE(second.open(dir_.dir()).ok());
    ASSERT_TRUE(second.readDayQuote(81, 1, day, q).ok());
    second.close();

    // The directory that is open already: opened again.
    ASSERT_TRUE(engine_->writeQuote(90, 1, day, quote(90)).ok());
    ASSERT_TRUE(engine_->switchDirectory(resolved).ok());
    EXPECT_EQ(engine_->pendingCount(), 0u);
    EXPECT_EQ(engine_->readDayQuote(90, 1, day, q).code, kStatusNoSeries);
}

}  // namespace
}  // namespace tessaro::store_test
