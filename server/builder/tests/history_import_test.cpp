#include <gtest/gtest.h>

#include "history_test_support.h"
#include "server/store_engine.h"

namespace tessaro::history_test {
namespace {

using store::IndexEntry;

int weekdaysBetween(DayNumber from, DayNumber to) {
    int n = 0;
    for (DayNumber d = from; d <= to; ++d) n += isTradingDay(d) ? 1 : 0;
    return n;
}

HistoryImportOptions single(std::uint32_t wkn, std::uint16_t platz) {
    HistoryImportOptions o;
    o.wkn = wkn;
    o.platz = platz;
    return o;
}

class HistoryImport : public testing::TempStoreDir {
  protected:
    void makeStore(int older) {
        const BuildResult r = createStore(dir, 2026, older);
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_TRUE(checked(dir).clean());
    }

    // Every Monday-to-Friday day from `from` to `to` of one series, read through the engine as one
    // window, must carry the prices the CSV gave it.
    void expectSeries(std::uint32_t wkn, std::uint16_t platz, DayNumber from, DayNumber to) {
        StoreEngine engine(clock);
        ASSERT_TRUE(engine.open(read.string()).ok());
        EXPECT_EQ(engine.consistencyFailure(), 0u);
        const auto n = static_cast<std::uint32_t>(weekdaysBetween(from, to));
        protocol::SeriesHeader header{};
        std::vector<protocol::DayQuote> days(n);
        const auto yearsBack = static_cast<std::uint32_t>(2026 - dateFromDay(from).year);
        ASSERT_TRUE(engine.readSeries(wkn, platz, n, yearsBack, slotOffset(from), header, days).ok());
        ASSERT_EQ(header.Status, 0);
        DayNumber d = tradingDayOnOrAfter(from);
        for (std::uint32_t i = 0; i < n; ++i, d = nextTradingDay(d)) {
            const store::Quote q = pricesOf(d);
            ASSERT_EQ(days[i].Close, q.close) << formatDay(d, "dd.mm.yyyy");
            ASSERT_EQ(days[i].High, q.high) << formatDay(d, "dd.mm.yyyy");
            ASSERT_EQ(days[i].Low, q.low) << formatDay(d, "dd.mm.yyyy");
            ASSERT_EQ(days[i].VolumeCode, static_cast<std::int32_t>(q.volume) + 1)
                << formatDay(d, "dd.mm.yyyy");
        }
    }

    IndexEntry entry(std::uint32_t key, std::uint16_t platz) {
        StoreEngine engine(clock);
        EXPECT_TRUE(engine.open(dir.string()).ok());
        IndexEntry e{};
        EXPECT_TRUE(engine.lookupEntry(key, platz, e)) << key << "/" << platz;
        return e;
    }

    FixedClock clock{dayFromDate(2026, 6, 15)};
    std::filesystem::path read = dir;  // the store expectSeries() reads
};

TEST_F(HistoryImport, TwoYearsOfANewSeriesLandInBothYearFilesAndReadAcrossTheBoundary) {
    makeStore(0);
    const DayNumber from = dayFromDate(2025, 11, 3), to = dayFromDate(2026, 2, 27);
    const Imported r = importTexts(dir, clock, {csvRows(from, to)}, single(710000, 10));
    ASSERT_TRUE(r.result.ok()) << r.result.message;
    EXPECT_EQ(r.summary.newSeries, 1u);
    EXPECT_EQ(r.summary.written, static_cast<std::uint64_t>(weekdaysBetween(from, to)));
    EXPECT_EQ(r.summary.writtenCurrentYear,
              static_cast<std::uint64_t>(weekdaysBetween(dayFromDate(2026, 1, 1), to)));
    EXPECT_EQ(r.summary.kept + r.summary.tooOld + r.summary.weekend + r.summary.clipped, 0u);
    const StoreCheckReport report = checked(dir);
    EXPECT_TRUE(report.clean()) << problems(report);

    const IndexEntry e = entry(710000, 10);
    EXPECT_EQ(e.firstDay, from);
    EXPECT_EQ(e.lastDay, to);
    // The block stands at the same offset in both year files.
    for (int year : {2025, 2026}) {
        const auto bytes = yearBytes(year);
        ASSERT_GE(bytes.size(), e.blockOffset + store::kBlockSize) << year;
        const auto h = store::loadRecord<store::BlockHeader>(bytes.data() + e.blockOffset);
        EXPECT_EQ(h.key, 710000u) << year;
        EXPECT_EQ(h.platz, 10u) << year;
    }
    expectSeries(710000, 10, from, to);
}

TEST_F(HistoryImport, HistoryForASeriesOfThisYearKeepsItsDaysUnlessReplacing) {
    makeStore(1);  // 2024, 2025, 2026
    const DayNumber jan5 = dayFromDate(2026, 1, 5), jan9 = dayFromDate(2026, 1, 9);
    {
        StoreEngine engine(clock);
        ASSERT_TRUE(engine.open(dir.string()).ok());
        ASSERT_TRUE(engine.beginTransaction().ok());
        for (DayNumber d = jan5; d <= jan9; ++d)
            ASSERT_TRUE(engine.writeQuote(710000, 10, d, {77800, 77700, 77700, 77600, 5}).ok());
        ASSERT_TRUE(engine.endTransaction().ok());
    }
    // From 2023 (no file: too old) over a Saturday to two days the store holds already.
    const DayNumber from = dayFromDate(2023, 12, 27), to = dayFromDate(2026, 1, 6);
    std::string csv = csvRows(from, to);
    csv += "01.06.2024;1,00;1,00;1,00;1,00;1\n";  // a Saturday
    const Imported r = importTexts(dir, clock, {csv}, single(710000, 10));
    ASSERT_TRUE(r.result.ok()) << r.result.message;
    EXPECT_EQ(r.summary.tooOld, 3u);
    EXPECT_EQ(r.summary.weekend, 1u);
    EXPECT_EQ(r.summary.kept, 2u);
    EXPECT_EQ(r.summary.replaced, 0u);
    EXPECT_EQ(r.summary.newSeries, 0u);
    EXPECT_EQ(r.summary.written,
              static_cast<std::uint64_t>(weekdaysBetween(dayFromDate(2024, 1, 1), dayFromDate(2026, 1, 2))));
    const StoreCheckReport report = checked(dir);
    EXPECT_TRUE(report.clean()) << problems(report);
    IndexEntry e = entry(710000, 10);
    EXPECT_EQ(e.firstDay, dayFromDate(2024, 1, 1));
    EXPECT_EQ(e.lastDay, jan9);
    EXPECT_EQ(entry(10, 0).firstDay, dayFromDate(2024, 1, 1)) << "the place's oldest day moves back too";
    expectSeries(710000, 10, dayFromDate(2024, 1, 1), dayFromDate(2026, 1, 2));
    {
        StoreEngine engine(clock);
        ASSERT_TRUE(engine.open(dir.string()).ok());
        store::Quote q{};
        ASSERT_TRUE(engine.readDayQuote(710000, 10, jan5, q).ok());
        EXPECT_EQ(q.close, 77700u) << "a day the store held is kept";
    }

    // The same rows again change nothing at all; with --replace the two held days are overwritten.
    const auto before = storeFiles(dir);
    const Imported again = importTexts(dir, clock, {csvRows(from, to)}, single(710000, 10));
    ASSERT_TRUE(again.result.ok()) << again.result.message;
    EXPECT_EQ(again.summary.written, 0u);
    EXPECT_EQ(again.summary.kept, r.summary.written + 2);
    EXPECT_EQ(storeFiles(dir), before);

    HistoryImportOptions replace = single(710000, 10);
    replace.replace = true;
    const Imported replaced = importTexts(dir, clock, {csvRows(jan5, to)}, replace);
    ASSERT_TRUE(replaced.result.ok()) << replaced.result.message;
    EXPECT_EQ(replaced.summary.replaced, 2u);
    expectSeries(710000, 10, dayFromDate(2025, 12, 1), to);
}

TEST_F(HistoryImport, SeveralSecuritiesAndPlacesFromOneFileAndSeveral) {
    makeStore(1);
    const DayNumber from = dayFromDate(2024, 12, 2), to = dayFromDate(2026, 1, 16);
    std::string many = "WKN;Platz;Name;Datum;Kurs\n";
    for (DayNumber d = from; d <= to; ++d)
        if (isTradingDay(d))
            for (auto [wkn, platz] : {std::pair{514000, 12}, std::pair{514000, 10}, std::pair{716460, 12}})
                many += std::to_string(wkn) + ";" + std::to_string(platz) + ";Firma " + std::to_string(wkn) +
                        ";" + formatDay(d, "dd.mm.yyyy") + ";" + units(pricesOf(d).close, ',') + "\n";
    many += "716460;12;;02.01.2025;70000,00\n";  // above what the store can hold, in a day of its own
    const std::string english = csvRows(from, to, false);
    std::vector<HistoryInput> inputs{{"export.csv", many}, {"dir/BASF AG.csv", english}};
    PreparedHistory prepared;
    // 02.01.2025 of 716460 has two different prices: a bad row naming both places.
    BuildResult r = prepareHistory(inputs, single(515100, 10), clock.today(), prepared);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(
        r.message.find("WKN 716460 at Platz 12 on 02.01.2025 has other prices than at export.csv, line"),
        std::string::npos)
        << r.message;

    many.replace(many.find("716460;12;;02.01.2025"), 10, "716460;12;;03.01.2025");
    const std::string fixed = many.substr(0, many.rfind("716460;12;;0"));
    const std::string extra = "WKN;Platz;Datum;Kurs\n716460;150;03.01.2025;70000,00\n";
    inputs = {{"export.csv", fixed}, {"dir/BASF AG.csv", english}, {"x.csv", extra}};
    ASSERT_TRUE(prepareHistory(inputs, single(515100, 10), clock.today(), prepared).ok());
    ASSERT_EQ(prepared.series.size(), 5u);
    EXPECT_EQ(prepared.series[0].name, "Firma 514000");
    EXPECT_EQ(prepared.series[2].name, "BASF AG") << "named after its file";
    HistoryImportSummary summary;
    r = importHistory(dir, prepared, single(515100, 10), clock, summary);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(summary.newSeries, 5u);
    EXPECT_EQ(summary.clipped, 1u);
    const StoreCheckReport report = checked(dir);
    EXPECT_TRUE(report.clean()) << problems(report);
    EXPECT_EQ(entry(12, 0).count, 2u);
    EXPECT_EQ(entry(10, 0).count, 2u);
    EXPECT_EQ(entry(150, 0).count, 1u);
    expectSeries(515100, 10, from, to);
}

TEST_F(HistoryImport, AddYearsCreatesTheOlderYearFilesTheRowsNeed) {
    makeStore(0);  // 2025 and 2026 only, as a new installation has them
    const DayNumber from = dayFromDate(2015, 3, 2), to = dayFromDate(2026, 3, 31);
    const std::string csv = csvRows(from, to);
    HistoryImportOptions options = single(846900, 12);
    const auto before = storeFiles(dir);
    Imported r = importTexts(dir, clock, {csv}, options);
    ASSERT_TRUE(r.result.ok()) << r.result.message;
    EXPECT_EQ(r.summary.oldestYear, 2025);
    EXPECT_EQ(r.summary.tooOld, static_cast<std::uint64_t>(weekdaysBetween(from, dayFromDate(2024, 12, 31))));

    testing::TempDir fresh("history_years");
    ASSERT_TRUE(createStore(fresh.path(), 2026, 0).ok());
    options.addYears = true;
    r = importTexts(fresh.path(), clock, {csv}, options);
    ASSERT_TRUE(r.result.ok()) << r.result.message;
    EXPECT_EQ(r.summary.oldestYear, 2017) << "ten year files at most";
    EXPECT_EQ(r.summary.yearsAdded, (std::vector<int>{2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024}));
    EXPECT_EQ(r.summary.tooOld, static_cast<std::uint64_t>(weekdaysBetween(from, dayFromDate(2016, 12, 31))));
    const StoreCheckReport report = checked(fresh.path());
    EXPECT_TRUE(report.clean()) << problems(report);
    read = fresh.path();
    expectSeries(846900, 12, dayFromDate(2017, 1, 2), to);
}

TEST_F(HistoryImport, RefusalsLeaveTheStoreAsItWas) {
    makeStore(1);
    ASSERT_TRUE(
        importTexts(dir, clock, {csvRows(dayFromDate(2024, 5, 6), dayFromDate(2026, 1, 9))}, single(1, 1))
            .result.ok());
    const std::string csv = csvRows(dayFromDate(2024, 3, 1), dayFromDate(2026, 2, 27), true, 1);
    struct Case {
        const char* what;
        std::function<void()> damage;  // run before the import, undone by restoring the files
        const char* says;
    };
    const Case cases[] = {
        {"a server has the store open", nullptr, "a price server has the store"},
        {"an older year's block belongs to another series",
         [&] {
             auto bytes = yearBytes(2024);
             store::store32(bytes.data() + entry(1, 1).blockOffset, 99);
             std::ofstream(yearFilePath(dir, 2024), std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
         },
         "belongs to WKN 99 at Platz 1, not to WKN 1 at Platz 1"},
        {"a commit that never finished",
         [&] {
             auto bytes = indexBytes();
             store::store16(bytes.data() + store::kHdrCommitFlag, 1);
             std::ofstream(indexFilePath(dir), std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
         },
         "takes no writes (500000"},
    };
    const auto pristine = storeFiles(dir);
    for (const Case& c : cases) {
        if (c.damage) c.damage();
        const auto before = storeFiles(dir);
        StoreEngine server(clock);
        if (!c.damage) {
            ASSERT_TRUE(server.open(dir.string()).ok());
        }
        HistoryImportOptions options;
        options.platz = 1;
        const Imported r = importTexts(dir, clock, {csv}, options);
        EXPECT_FALSE(r.result.ok()) << c.what;
        EXPECT_NE(r.result.message.find(c.says), std::string::npos) << c.what << ": " << r.result.message;
        server.close();
        EXPECT_EQ(storeFiles(dir), before) << c.what;
        for (const auto& [name, bytes] : pristine)
            std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace
}  // namespace tessaro::history_test
