/*
 * Tests for the scan tool: scanList over a list of rows with one close-price rule, the report that
 * printScan writes, the per-day CSV of writeSecurityCsv, and which command lines parseOptions
 * accepts. Each test builds a Rig, loads its rules, sets prices per WKN and place, and checks the
 * model's state after the call as well as the returned values.
 */
#include "scan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/analysis_rig.h"

namespace tessaro::scan {
namespace {

using analysis::testing::closeRule;
using analysis::testing::record;
using analysis::testing::Rig;

TEST(ScanList, LastDayOfTheChartsModeRange) {
    Rig rig;
    ASSERT_TRUE(rig.load({closeRule()}));
    const DayNumber friday = dayFromDate(2026, 1, 9);
    const DayNumber wednesday = dayFromDate(2026, 1, 7);
    // Each security gets five values, one per day of the Monday-to-Friday range that the Friday
    // end gives (DayCount 5 below); WKN 5 gets no prices at all.
    rig.prices.set(1, 103, {150, 150, 150, 150, 50});   // buy on the last day
    rig.prices.set(2, 103, {150, 150, 150, 150, 250});  // sell on the last day
    rig.prices.set(3, 103, {50, 50, 50, 50, 50});       // bought on the first day only
    rig.prices.set(4, 103, {250, 250, 250, 150, 300});  // still in the sell phase: no new mark
    std::vector<ListRow> rows{{1, 103, 0, "Eins", "Elektr."},
                              {2, 103, 0, "Zwei", "Zürich"},
                              {3, 103, 0, "Drei", "Elektr."},
                              {4, 103, 0, "", "Elektr."},
                              {5, 103, 0, "Ohne Kurse", "Elektr."}};
    const ScanResult result = scanList(rig.model, rows, friday);
    EXPECT_EQ(rig.model.DayCount, 5);  // Monday to Friday
    EXPECT_TRUE(rig.model.ListMode);
    // analysed counts every row, including WKN 5 without prices and WKN 4 with an empty name.
    EXPECT_EQ(result.analysed, 5);
    EXPECT_EQ(result.buyCount, 1);
    EXPECT_EQ(result.sellCount, 1);
    // Only rows with a signal on the last day become hits, in row order: 1 is a buy, -1 a sell.
    ASSERT_EQ(result.hits.size(), 2u);
    EXPECT_EQ(result.hits[0].row.wkn, 1);
    EXPECT_EQ(result.hits[0].signal, 1);
    EXPECT_EQ(result.hits[1].row.wkn, 2);
    EXPECT_EQ(result.hits[1].signal, -1);
    std::ostringstream out;
    printScan(result, out);
    // A report line holds the German signal word, the WKN, the row's fifth field and then the
    // name, in fixed-width columns.
    EXPECT_NE(out.str().find("Kauf           1  Elektr.   Eins"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Verkauf        2  Zürich    Zwei"), std::string::npos);
    EXPECT_NE(out.str().find("Kaufsignale: 1  Verkaufsignale: 1  (von 5 Werten)"), std::string::npos);

    // An end on a Wednesday takes the four days back to the Saturday: three trading days.
    (void)scanList(rig.model, rows, wednesday);
    // The same rows and model rerun with an earlier end day; only the day count is checked.
    EXPECT_EQ(rig.model.DayCount, 3);
}

TEST(SecurityCsv, OneLinePerDayWithHeader) {
    Rig rig;
    // Next to the close rule, a record of type 4 whose header columns name it "MACD 3 / 1".
    ASSERT_TRUE(rig.load({closeRule(), record(4, {3, 1, 0, 0})}));
    rig.prices.set(7, 103, {100, 110, 120, 130, 90});
    std::ostringstream out;
    const DayNumber monday = dayFromDate(2026, 1, 5);
    // Monday to Monday + 1 gives two lines. Each indicator has value, line and signal columns, and
    // a final Signal column follows; the expected closes are the last two of the five values set,
    // 130 and 90.
    ASSERT_TRUE(writeSecurityCsv(rig.model, {7, 103, 0, "Sieben", "Elektr."}, monday, monday + 1, out));
    EXPECT_EQ(out.str(),
              "Datum,Kurs,\"GLD 1 Tage aritmetisch Wert\",\"GLD 1 Tage aritmetisch Linie\","
              "\"GLD 1 Tage aritmetisch Signal\",\"MACD 3 / 1 Wert\",\"MACD 3 / 1 Linie\",\"MACD 3 / 1 "
              "Signal\",Signal\n"
              "05.01.2026,130,130,130,0,12,12,2,0\n"
              "06.01.2026,90,90,90,1,-14,12,2,1\n");
    std::ostringstream none;
    // WKN 8 has no prices, so the call fails.
    EXPECT_FALSE(writeSecurityCsv(rig.model, {8, 103, 0, "", ""}, monday, monday + 1, none));
}

TEST(Options, GoodAndBadCommandLines) {
    Options o;
    std::string error;
    // The first plain argument is the list name; the others take one value each, and the end day
    // is read as dd.mm.yyyy.
    ASSERT_TRUE(
        parseOptions({"TDX Werte", "--modell", "3", "--ende", "16.12.2026", "--zeitraum", "30"}, o, error));
    EXPECT_EQ(o.list, "TDX Werte");
    EXPECT_EQ(*o.model, "3");
    EXPECT_EQ(*o.end, dayFromDate(2026, 12, 16));
    EXPECT_EQ(o.period, 30);
    EXPECT_FALSE(o.wkn);
    // The same Options object is reused; "5" as a plain argument becomes the list name.
    ASSERT_TRUE(parseOptions({"5", "--wkn", "512755", "--platz", "103"}, o, error));
    EXPECT_EQ(*o.wkn, 512755);
    EXPECT_EQ(*o.platz, 103);

    // Rejected: no arguments, no list name, two plain arguments, an impossible date, an option
    // missing its value, a negative or non-numeric period, WKN 0, --platz without --wkn, and an
    // unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--modell", "3"},
        {"1", "2"},
        {"1", "--ende", "31.02.2026"},
        {"1", "--ende"},
        {"1", "--zeitraum", "-3"},
        {"1", "--zeitraum", "x"},
        {"1", "--wkn", "0"},
        {"1", "--platz", "103"},
        {"1", "--frei"},
    };
    for (const auto& args : bad) {
        error.clear();
        // Every failure must also leave an error text.
        EXPECT_FALSE(parseOptions(args, o, error)) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace tessaro::scan
