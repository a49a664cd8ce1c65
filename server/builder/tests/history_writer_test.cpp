#include <gtest/gtest.h>

#include <sstream>

#include "platform/clock.h"
#include "server/store_engine.h"
#include "testing/store_fixture.h"

namespace tessaro {
namespace {

using testing::TempStoreDir;

// Every weekday from `from` to `to` with a close that names the day (day number as hundredths).
std::vector<HistoryQuote> weekdayQuotes(DayNumber from, DayNumber to) {
    std::vector<HistoryQuote> out;
    for (DayNumber d = from; d <= to; ++d)
        if (isTradingDay(d))
            out.push_back({d, static_cast<std::uint32_t>(d + 10), static_cast<std::uint32_t>(d),
                           static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(d - 10), 100});
    return out;
}

int weekdaysBetween(DayNumber from, DayNumber to) {
    int n = 0;
    for (DayNumber d = from; d <= to; ++d) n += isTradingDay(d) ? 1 : 0;
    return n;
}

// A store for 2026 with three older years. Series 100/1 has history from November 2024 to March
// 2025; series 200/1 starts on 2 January 2025 (it did not exist in 2024).
class HistoryWriter : public TempStoreDir {
  protected:
    void SetUp() override {
        TempStoreDir::SetUp();
        ASSERT_TRUE(createStore(dir, 2026, 2).ok());
        StoreHistoryWriter writer;
        ASSERT_TRUE(writer.open(dir).ok());
        EXPECT_EQ(writer.currentYear(), 2026);
        const auto a = weekdayQuotes(dayFromDate(2024, 11, 1), dayFromDate(2025, 3, 31));
        const auto b = weekdayQuotes(dayFromDate(2025, 1, 2), dayFromDate(2025, 2, 28));
        ASSERT_TRUE(writer.writeQuotes(100, 1, a).ok());
        const BuildResult r = writer.writeQuotes(200, 1, b);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_TRUE(writer.close().ok());
        written = static_cast<std::uint32_t>(a.size() + b.size());
    }
    std::uint32_t written = 0;
};

TEST_F(HistoryWriter, StoreStaysConsistentAndHoldsEveryEntryInEveryYear) {
    FixedClock clock(dayFromDate(2026, 2, 2));
    StoreEngine engine(clock);
    ASSERT_TRUE(engine.open(dir.string()).ok());
    EXPECT_EQ(engine.consistencyFailure(), 0u);
    EXPECT_EQ(engine.entryCount(), 3u);  // two series and their place entry
    store::IndexEntry e{};
    ASSERT_TRUE(engine.lookupEntry(100, 1, e));
    EXPECT_EQ(e.firstDay, dayFromDate(2024, 11, 1));
    EXPECT_EQ(e.lastDay, dayFromDate(2025, 3, 31));
    ASSERT_TRUE(engine.lookupEntry(1, 0, e));
    EXPECT_EQ(e.count, 2u);
    EXPECT_EQ(e.lastDay, dayFromDate(2025, 3, 31));
    DayNumber placeDay = 0;
    ASSERT_TRUE(engine.placeLastDay(1, placeDay).ok());
    EXPECT_EQ(placeDay, dayFromDate(2025, 3, 31));
    // From the oldest year written to up to the current one, a file holds a block for every entry
    // that existed when it was written: 2024 got 100/1 and its place (200/1 did not exist then),
    // 2025 all three. 2023 was not written: it keeps its size, and reads never walk into it.
    EXPECT_EQ(std::filesystem::file_size(yearFilePath(dir, 2026)), store::dataFileSize(3));
    EXPECT_EQ(std::filesystem::file_size(yearFilePath(dir, 2025)), store::dataFileSize(3));
    EXPECT_EQ(std::filesystem::file_size(yearFilePath(dir, 2024)), store::dataFileSize(2));
    EXPECT_EQ(std::filesystem::file_size(yearFilePath(dir, 2023)), store::kFirstBlockOffset);
    EXPECT_EQ(store::load32(indexBytes().data() + store::kHdrTotalRecords), written);
}

// The window starts on 16 December 2024 in the 2024 file and runs into the 2025 file.
TEST_F(HistoryWriter, WindowCrossesFromAnOlderYearFileIntoTheNext) {
    FixedClock clock(dayFromDate(2026, 2, 2));
    StoreEngine engine(clock);
    ASSERT_TRUE(engine.open(dir.string()).ok());
    constexpr std::uint32_t n = 30;
    protocol::SeriesHeader header{};
    std::vector<protocol::DayQuote> days(n);
    const DayNumber start = dayFromDate(2024, 12, 16);
    ASSERT_TRUE(engine.readSeries(100, 1, n, 2, slotOffset(start), header, days).ok());
    ASSERT_EQ(header.Status, 0);
    DayNumber expected = start;
    for (std::uint32_t i = 0; i < n; ++i, expected = nextTradingDay(expected)) {
        EXPECT_EQ(days[i].Close, static_cast<std::uint32_t>(expected))
            << "day " << i << " " << formatDay(expected, "dd.mm.yyyy");
        EXPECT_EQ(days[i].VolumeCode, 101) << i;  // unscaled volume 100 reads as 100 + 1
    }
    EXPECT_EQ(header.Max, static_cast<std::uint32_t>(days[n - 1].Close + 10));
    EXPECT_EQ(header.Min, static_cast<std::uint32_t>(start - 10));
}

// 200/1 did not exist in 2024: every slot of 2024 from the window's start counts as a leading day,
// and so does Wednesday 1 January 2025 (no quote yet); they are filled with copies of the first quote
// (2 January 2025) with VolumeCode 0.
TEST_F(HistoryWriter, SeriesThatDidNotExistInAnOlderYear) {
    FixedClock clock(dayFromDate(2026, 2, 2));
    StoreEngine engine(clock);
    ASSERT_TRUE(engine.open(dir.string()).ok());
    const DayNumber start = dayFromDate(2024, 12, 16);
    const int leading = weekdaysBetween(start, dayFromDate(2025, 1, 1));
    ASSERT_EQ(leading, 13);
    constexpr std::uint32_t n = 20;
    protocol::SeriesHeader header{};
    std::vector<protocol::DayQuote> days(n);
    ASSERT_TRUE(engine.readSeries(200, 1, n, 2, slotOffset(start), header, days).ok());
    ASSERT_EQ(header.Status, 0);
    const auto jan2 = static_cast<std::uint32_t>(dayFromDate(2025, 1, 2));
    for (int i = 0; i < leading; ++i) {
        EXPECT_EQ(days[i].Close, jan2) << i;
        EXPECT_EQ(days[i].VolumeCode, 0) << i;
    }
    DayNumber expected = dayFromDate(2025, 1, 2);
    for (std::uint32_t i = leading; i < n; ++i, expected = nextTradingDay(expected)) {
        EXPECT_EQ(days[i].Close, static_cast<std::uint32_t>(expected)) << i;
        EXPECT_EQ(days[i].VolumeCode, 101) << i;
    }
    // A window that lies wholly in 2024 finds nothing of it.
    ASSERT_TRUE(engine.readSeries(200, 1, 5, 2, slotOffset(start), header, std::span(days).first(5)).ok());
    EXPECT_EQ(header.Status, -1);
}

TEST_F(HistoryWriter, EngineWritesOnTopOfWrittenHistory) {
    FixedClock clock(dayFromDate(2026, 2, 2));
    {
        StoreEngine engine(clock);
        ASSERT_TRUE(engine.open(dir.string()).ok());
        ASSERT_TRUE(engine.beginTransaction().ok());
        ASSERT_TRUE(engine.writeQuote(100, 1, dayFromDate(2026, 1, 30), {900, 900, 900, 900, 5}).ok());
        ASSERT_TRUE(engine.writeQuote(300, 2, dayFromDate(2026, 1, 30), {900, 900, 900, 900, 5}).ok());
        ASSERT_TRUE(engine.endTransaction().ok());
    }
    // More history after the engine added series: the writer grows the older files to match.
    StoreHistoryWriter writer;
    ASSERT_TRUE(writer.open(dir).ok());
    ASSERT_TRUE(
        writer.writeQuotes(300, 2, weekdayQuotes(dayFromDate(2025, 12, 1), dayFromDate(2025, 12, 31))).ok());
    ASSERT_TRUE(writer.close().ok());
    EXPECT_EQ(std::filesystem::file_size(yearFilePath(dir, 2025)), store::dataFileSize(5));
    EXPECT_EQ(std::filesystem::file_size(yearFilePath(dir, 2024)), store::dataFileSize(2));

    StoreEngine engine(clock);
    ASSERT_TRUE(engine.open(dir.string()).ok());
    EXPECT_EQ(engine.consistencyFailure(), 0u);
    store::IndexEntry e{};
    ASSERT_TRUE(engine.lookupEntry(300, 2, e));
    EXPECT_EQ(e.firstDay, dayFromDate(2025, 12, 1));
    EXPECT_EQ(e.lastDay, dayFromDate(2026, 1, 30));
    protocol::SeriesHeader header{};
    std::vector<protocol::DayQuote> days(2);
    ASSERT_TRUE(engine.readSeries(300, 2, 2, 1, slotOffset(dayFromDate(2025, 12, 31)), header, days).ok());
    EXPECT_EQ(days[0].Close, static_cast<std::uint32_t>(dayFromDate(2025, 12, 31)));
    // Thursday 1 January 2026 holds no quote: the window repeats 31 December with VolumeCode 0.
    EXPECT_EQ(days[1].Close, static_cast<std::uint32_t>(dayFromDate(2025, 12, 31)));
    EXPECT_EQ(days[1].VolumeCode, 0);
}

TEST_F(HistoryWriter, RefusesBadRecordsAndChangesNothing) {
    const auto indexBefore = indexBytes();
    const auto yearBefore = yearBytes(2025);
    StoreHistoryWriter writer;
    ASSERT_TRUE(writer.open(dir).ok());
    struct Case {
        const char* what;
        std::uint32_t wkn;
        std::uint16_t platz;
        DayNumber day;
        BuildStatus expected;
    };
    const Case cases[] = {
        {"a Saturday", 100, 1, dayFromDate(2025, 1, 4), BuildStatus::BadRecord},
        {"a year without a file", 100, 1, dayFromDate(2019, 5, 6), BuildStatus::FileMissing},
        {"a year after the current one", 100, 1, dayFromDate(2027, 5, 6), BuildStatus::FileMissing},
        {"a new series at Platz 0", 555, 0, dayFromDate(2025, 5, 6), BuildStatus::NoSuchSeries},
    };
    for (const Case& c : cases) {
        const HistoryQuote q{c.day, 100, 100, 100, 100, 1};
        const BuildResult r = writer.writeQuotes(c.wkn, c.platz, std::span(&q, 1));
        EXPECT_EQ(r.status, c.expected) << c.what;
        EXPECT_FALSE(r.message.empty()) << c.what;
    }
    ASSERT_TRUE(writer.close().ok());
    EXPECT_EQ(indexBytes(), indexBefore);
    EXPECT_EQ(yearBytes(2025), yearBefore);

    // Nor is a store that a server holds open.
    {
        FixedClock clock(dayFromDate(2026, 2, 2));
        StoreEngine engine(clock);
        ASSERT_TRUE(engine.open(dir.string()).ok());
        StoreHistoryWriter busy;
        const BuildResult r = busy.open(dir);
        EXPECT_EQ(r.status, BuildStatus::IoError);
        EXPECT_NE(r.message.find("a server has the store"), std::string::npos) << r.message;
        EXPECT_EQ(createYearFile(dir, 2027).status, BuildStatus::IoError);
    }
    // A store that fails a consistency test is not written.
    std::filesystem::resize_file(yearFilePath(dir, 2026),
                                 std::filesystem::file_size(yearFilePath(dir, 2026)) + 1);
    StoreHistoryWriter second;
    EXPECT_EQ(second.open(dir).status, BuildStatus::Inconsistent);
}

TEST_F(HistoryWriter, FactsAndDumpShowWhatWasWritten) {
    StoreFacts facts;
    ASSERT_TRUE(readStoreFacts(dir, facts).ok());
    EXPECT_EQ(facts.currentYear, 2026);
    ASSERT_EQ(facts.years.size(), 4u);
    EXPECT_EQ(facts.years[0].year, 2026);
    EXPECT_EQ(facts.years[3].year, 2023);
    EXPECT_EQ(facts.years[1].blocks, 3u);
    EXPECT_EQ(facts.entries, 3u);
    EXPECT_EQ(facts.series, 2u);
    ASSERT_EQ(facts.places.size(), 1u);
    EXPECT_EQ(facts.places[0].platz, 1);
    EXPECT_EQ(facts.places[0].series, 2);
    EXPECT_EQ(facts.totalRecords, written);
    EXPECT_EQ(facts.consistencyFailure, 0);
    std::ostringstream text;
    printStoreFacts(facts, text);
    EXPECT_NE(text.str().find("consistency: ok"), std::string::npos);
    EXPECT_NE(text.str().find("years: 2026 2025 2024 2023"), std::string::npos);

    std::ostringstream dump;
    ASSERT_TRUE(dumpSeries(dir, 200, 1, 2025, dump).ok());
    const DayNumber jan2 = dayFromDate(2025, 1, 2);
    std::ostringstream first;
    first << "200\t1\t02.01.2025\t" << jan2 + 10 << "\t" << jan2 << "\t" << jan2 << "\t" << jan2 - 10
          << "\t100\t0x80\n";
    const std::string text2025 = dump.str();
    EXPECT_EQ(text2025.substr(0, first.str().size()), first.str());
    EXPECT_EQ(std::count(text2025.begin(), text2025.end(), '\n'),
              weekdaysBetween(jan2, dayFromDate(2025, 2, 28)));
    std::ostringstream none;
    ASSERT_TRUE(dumpSeries(dir, 200, 1, 2024, none).ok());
    EXPECT_TRUE(none.str().empty());
    EXPECT_EQ(dumpSeries(dir, 999, 1, 0, none).status, BuildStatus::NoSuchSeries);
    EXPECT_EQ(dumpSeries(dir, 200, 1, 2019, none).status, BuildStatus::BadYear);

    // A lying size shows in the facts as the engine's failure number.
    std::filesystem::resize_file(indexFilePath(dir), std::filesystem::file_size(indexFilePath(dir)) + 16);
    ASSERT_TRUE(readStoreFacts(dir, facts).ok());
    EXPECT_EQ(facts.consistencyFailure, 510000);
}

}  // namespace
}  // namespace tessaro
