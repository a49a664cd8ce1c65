#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "server/store_engine.h"
#include "testing/store_fixture.h"

namespace tessaro {
namespace {

using store::load16;
using store::load32;
using testing::TempStoreDir;

class StoreBuilder : public TempStoreDir {};

// Opens the store in `dir` with the clock on `day` and expects every consistency test to pass.
void expectCleanOpen(StoreEngine& engine, const std::filesystem::path& dir) {
    const StoreStatus st = engine.open(dir.string());
    ASSERT_TRUE(st.ok()) << st.code << " errno " << st.systemError;
    EXPECT_EQ(engine.consistencyFailure(), 0u);
}

TEST_F(StoreBuilder, EmptyStoreOpensWithoutConsistencyFailure) {
    ASSERT_TRUE(createStore(dir, 2026, 2).ok());
    const auto index = indexBytes();
    ASSERT_EQ(index.size(), store::kIndexEntriesOffset);
    EXPECT_EQ(load32(index.data() + store::kHdrOwnSize), 48u);
    EXPECT_EQ(load32(index.data() + store::kHdrPartnerSize), 1056u);
    EXPECT_EQ(load32(index.data() + store::kIndexCountOffset), 0u);
    for (int year = 2023; year <= 2026; ++year) {
        const auto data = yearBytes(year);
        ASSERT_EQ(data.size(), store::kFirstBlockOffset) << year;
        EXPECT_EQ(load32(data.data() + store::kHdrOwnSize), 1056u);
        EXPECT_EQ(load32(data.data() + store::kHdrPartnerSize), 48u);
        EXPECT_EQ(load16(data.data() + store::kSlotTableOffset), dayFromDate(year, 1, 1) - 1);
        EXPECT_EQ(load16(data.data() + store::kLastSlotFileOffset), 11 * weekdaysInYear(year));
    }
    EXPECT_FALSE(std::filesystem::exists(yearFilePath(dir, 2022)));

    FixedClock clock(dayFromDate(2026, 3, 2));
    StoreEngine engine(clock);
    expectCleanOpen(engine, dir);
    EXPECT_EQ(engine.baseDay(), dayFromDate(2025, 12, 31));
}

TEST_F(StoreBuilder, CreateRefusesBadInputAndNeverOverwrites) {
    struct Case {
        const char* what;
        std::filesystem::path dir;
        int year;
        int older;
        BuildStatus expected;
    };
    const Case cases[] = {
        {"missing directory", dir / "nothere", 2026, 0, BuildStatus::MissingDirectory},
        {"year too late", dir, 2079, 0, BuildStatus::BadYear},
        {"previous year before 1900", dir, 1900, 0, BuildStatus::BadYear},
        {"oldest year before 1900", dir, 1905, 5, BuildStatus::BadYear},
        {"negative older years", dir, 2026, -1, BuildStatus::BadYear},
        {"more than ten year files", dir, 2026, 9, BuildStatus::BadYear},
    };
    for (const Case& c : cases) {
        const BuildResult r = createStore(c.dir, c.year, c.older);
        EXPECT_EQ(r.status, c.expected) << c.what;
        EXPECT_FALSE(r.message.empty()) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.what;
    }
    // One file of the store exists already: nothing is created and that file is untouched.
    { std::ofstream(yearFilePath(dir, 2024)) << "keep me"; }
    const BuildResult r = createStore(dir, 2026, 1);
    EXPECT_EQ(r.status, BuildStatus::FileExists);
    EXPECT_NE(r.message.find("2024.DAT"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(indexFilePath(dir)));
    EXPECT_FALSE(std::filesystem::exists(yearFilePath(dir, 2026)));
    EXPECT_EQ(std::filesystem::file_size(yearFilePath(dir, 2024)), 7u);
}

// A store with series gets its new year; the engine opens it cleanly in the new year, reads the old
// quotes through the previous year's file and commits new series into the new file.
TEST_F(StoreBuilder, NewYearForAStoreWithSeries) {
    ASSERT_TRUE(createStore(dir, 2025).ok());
    const DayNumber dec30 = dayFromDate(2025, 12, 30), dec31 = dayFromDate(2025, 12, 31);
    {
        FixedClock clock(dec31);
        StoreEngine engine(clock);
        expectCleanOpen(engine, dir);
        ASSERT_TRUE(engine.beginTransaction().ok());
        ASSERT_TRUE(engine.writeQuote(710000, 1, dec30, {1200, 1100, 1150, 1000, 500}).ok());
        ASSERT_TRUE(engine.writeQuote(710000, 1, dec31, {1300, 1150, 1250, 1100, 700}).ok());
        ASSERT_TRUE(engine.writeQuote(840400, 1, dec31, {5000, 5000, 5000, 5000, 10}).ok());
        ASSERT_TRUE(engine.writeQuote(840400, 7, dec31, {7000, 7000, 7000, 7000, 10}).ok());
        ASSERT_TRUE(engine.endTransaction().ok());
        ASSERT_EQ(engine.entryCount(), 5u);  // three series, two place entries
        ASSERT_TRUE(engine.raiseLastUpdateDay(dec31).ok());
    }
    const auto before = yearBytes(2025);
    ASSERT_EQ(before.size(), store::dataFileSize(5));

    const BuildResult r = createYearFile(dir, 2026);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(yearBytes(2025), before);  // the old year is left as it was
    const auto data = yearBytes(2026);
    const auto index = indexBytes();
    ASSERT_EQ(data.size(), before.size());
    EXPECT_EQ(load32(data.data() + store::kHdrPartnerSize), index.size());
    EXPECT_EQ(load32(index.data() + store::kHdrPartnerSize), data.size());
    EXPECT_EQ(load32(data.data() + store::kHdrTotalRecords), 4u);  // taken from the old header
    // Every entry has its block frame at its offset, with this year's end marker.
    const std::uint16_t lastSlot = load16(data.data() + store::kLastSlotFileOffset);
    for (std::uint32_t i = 0; i < 5; ++i) {
        const auto e =
            store::loadRecord<store::IndexEntry>(index.data() + store::kIndexEntriesOffset + 16 * i);
        const auto h = store::loadRecord<store::BlockHeader>(data.data() + e.blockOffset);
        EXPECT_EQ(h.key, e.key);
        EXPECT_EQ(h.platz, e.platz);
        EXPECT_EQ(h.platzAgain, e.platz);
        EXPECT_EQ(load32(data.data() + e.blockOffset + lastSlot + 11), store::kEndMarkerA);
        EXPECT_EQ(load32(data.data() + e.blockOffset + lastSlot + 15), store::kEndMarkerB);
        for (std::size_t slot = 11; slot <= lastSlot; slot += 11)
            ASSERT_EQ(data[e.blockOffset + slot + 10], 0) << "day slot " << slot << " of entry " << i;
    }

    FixedClock clock(dayFromDate(2026, 1, 2));
    StoreEngine engine(clock);
    expectCleanOpen(engine, dir);
    EXPECT_EQ(engine.baseDay(), dec31);
    EXPECT_EQ(engine.lastUpdateDay(), dec31);  // carried over into the new year's header
    store::Quote q;
    EXPECT_EQ(engine.readDayQuote(710000, 1, dayFromDate(2026, 1, 2), q).code, store::kStatusNoQuote);
    // The last quotes of the old year, then the first of the new one, in one window.
    ASSERT_TRUE(engine.beginTransaction().ok());
    ASSERT_TRUE(engine.writeQuote(710000, 1, dayFromDate(2026, 1, 2), {1400, 1250, 1350, 1200, 900}).ok());
    ASSERT_TRUE(engine.writeQuote(123456, 7, dayFromDate(2026, 1, 2), {100, 100, 100, 100, 1}).ok());
    ASSERT_TRUE(engine.endTransaction().ok());
    protocol::SeriesHeader header{};
    protocol::DayQuote days[4]{};
    ASSERT_TRUE(engine.readSeries(710000, 1, 4, 1, slotOffset(dec30), header, days).ok());
    EXPECT_EQ(header.Status, 0);
    EXPECT_EQ(days[0].Close, 1150u);
    EXPECT_EQ(days[1].Close, 1250u);
    EXPECT_EQ(days[2].Close, 1250u);  // Thursday 1 January 2026 holds no quote
    EXPECT_EQ(days[2].VolumeCode, 0);
    EXPECT_EQ(days[3].Close, 1350u);
    EXPECT_EQ(days[3].VolumeCode, 901);
    engine.close();
    expectCleanOpen(engine, dir);
    EXPECT_EQ(engine.entryCount(), 6u);
}

TEST_F(StoreBuilder, NewYearRefusals) {
    ASSERT_TRUE(createStore(dir, 2025).ok());
    EXPECT_EQ(createYearFile(dir / "nothere", 2026).status, BuildStatus::MissingDirectory);
    EXPECT_EQ(createYearFile(dir, 2025).status, BuildStatus::FileExists);
    EXPECT_EQ(createYearFile(dir, 2027).status, BuildStatus::BadYear);  // skips a year
    EXPECT_EQ(createYearFile(dir, 2079).status, BuildStatus::BadYear);
    // An index that does not name the current year's size: the store is left alone.
    {
        std::fstream f(indexFilePath(dir), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(store::kHdrPartnerSize);
        f.put(0x7F);
    }
    const BuildResult r = createYearFile(dir, 2026);
    EXPECT_EQ(r.status, BuildStatus::Inconsistent);
    EXPECT_NE(r.message.find("520000"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(yearFilePath(dir, 2026)));
    std::filesystem::remove(indexFilePath(dir));
    EXPECT_EQ(createYearFile(dir, 2026).status, BuildStatus::FileMissing);
    // The work file, whose lock keeps a server off, is never reached through a link.
    const auto victim = dir / "victim";
    std::ofstream(victim) << "keep";
    std::filesystem::remove(dir / store::kWorkFileName);
    std::filesystem::create_symlink(victim, dir / store::kWorkFileName);
    EXPECT_EQ(createYearFile(dir, 2026).status, BuildStatus::IoError);
    EXPECT_EQ(std::filesystem::file_size(victim), 4u);
}

// The old year's last commit was cut short after its journal was durable: the new year is made only
// after that batch is whole, so the new year's file has blocks for the series it created.
TEST_F(StoreBuilder, NewYearAfterAnInterruptedCommitOfTheOldYear) {
    ASSERT_TRUE(createStore(dir, 2025).ok());
    const DayNumber dec31 = dayFromDate(2025, 12, 31);
    const auto inTheWay = dir / "xxxx.IND";
    {
        FixedClock clock(dec31);
        StoreEngine engine(clock);
        expectCleanOpen(engine, dir);
        ASSERT_TRUE(engine.writeQuote(710000, 1, dec31, {1300, 1150, 1250, 1100, 700}).ok());
        ASSERT_TRUE(engine.writeQuote(840400, 7, dec31, {7000, 7000, 7000, 7000, 10}).ok());
        engine.setCommitStepHook([&](CommitStep s) {
            if (s == CommitStep::WriteIndexCopy) std::filesystem::create_directory(inTheWay);
        });
        ASSERT_FALSE(engine.commit().ok());
    }
    std::filesystem::remove(inTheWay);
    const BuildResult r = createYearFile(dir, 2026);
    ASSERT_TRUE(r.ok()) << r.message;

    FixedClock clock(dayFromDate(2026, 1, 2));
    StoreEngine engine(clock);
    expectCleanOpen(engine, dir);
    EXPECT_EQ(engine.entryCount(), 4u);
    EXPECT_EQ(engine.recovery(), Recovery::None);
    ASSERT_TRUE(engine.writeQuote(840400, 7, dayFromDate(2026, 1, 2), {7100, 7100, 7100, 7100, 10}).ok());
    ASSERT_TRUE(engine.commit().ok());
    protocol::SeriesHeader header{};
    protocol::DayQuote days[3]{};  // 31 December, 1 January (no quote), 2 January
    ASSERT_TRUE(engine.readSeries(840400, 7, 3, 1, slotOffset(dec31), header, days).ok());
    EXPECT_EQ(days[0].Close, 7000u);
    EXPECT_EQ(days[2].Close, 7100u);
}

}  // namespace
}  // namespace tessaro
