// tessaro-scan as a program: a temporary installation with a list, a model and prices, the price
// server started through the client library by the scan itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "analysis/model_data.h"
#include "db/database.h"
#include "db/table.h"
#include "platform/clock.h"
#include "server/store_builder.h"
#include "testing/run_program.h"
#include "testing/temp_installation.h"

namespace tessaro::scan {
namespace {

using testing::ProgramRun;

// Runs the binary from the working directory through one command line, with the arguments joined
// in unquoted.
ProgramRun run(const std::string& args) { return testing::runProgram("./tessaro-scan " + args); }

// A failed ASSERT here leaves only this helper, so the test itself goes on after a bad append.
void append(db::TTable& t, const std::vector<std::pair<const char*, db::Value>>& fields) {
    ASSERT_TRUE(db::ok(t.append()));
    for (const auto& [name, v] : fields) ASSERT_TRUE(db::ok(t.setValue(name, v))) << name;
    ASSERT_TRUE(db::ok(t.post()));
}

TEST(ScanProgram, ScansAListThroughTheServer) {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    ASSERT_TRUE(inst) << error;
    const std::string root = inst->root().string() + "/";

    // Prices: 30 trading days from 1 January; the last close decides the signal.
    std::vector<DayNumber> days;
    // Collects the first 30 trading days of the current year, starting on 1 January.
    for (DayNumber d = dayFromDate(SystemClock::instance().currentYear(), 1, 1); days.size() < 30; ++d)
        if (isTradingDay(d)) days.push_back(d);
    {
        StoreHistoryWriter writer;
        ASSERT_TRUE(writer.open(inst->kursDir()).ok());
        // Every close is 150 except the last one: 50, 250 and 150, so 100001 gives a buy, 100002 a
        // sell and 100003 neither.
        const std::pair<std::uint32_t, std::uint32_t> last[] = {{100001, 50}, {100002, 250}, {100003, 150}};
        for (const auto& [wkn, lastClose] : last) {
            std::vector<HistoryQuote> quotes;
            for (std::size_t i = 0; i < days.size(); ++i) {
                const std::uint32_t c = i + 1 == days.size() ? lastClose : 150;
                quotes.push_back({days[i], c, c, c, c, 1000});
            }
            ASSERT_TRUE(writer.writeQuotes(wkn, 103, quotes).ok());
        }
        ASSERT_TRUE(writer.close().ok());
    }

    // Tables: the model (buy below 1.00, sell above 2.00), the list with its layout, two names.
    db::TDatabase user, master;
    ASSERT_TRUE(db::ok(user.create(root + "Daten/UserDat/")));
    ASSERT_TRUE(db::ok(user.createTables(db::Alias::User)));
    ASSERT_TRUE(db::ok(master.create(root + "Daten/StammDat/")));
    ASSERT_TRUE(db::ok(master.createTables(db::Alias::Master)));
    analysis::IndicatorParams rule;
    rule.TypeId = 3;
    rule.P = {1, 0};
    rule.R1KOn = rule.R1VOn = 1;
    rule.R1K = 100;
    rule.R1V = 200;
    {
        db::TTable models(user), layouts(user), rows(user), names(master);
        ASSERT_TRUE(db::ok(models.open("Modells.DB")));
        append(
            models,
            {{"Name", db::Value("Schwelle")},
             {"Data", db::Value(analysis::encodeModelData(std::vector<analysis::IndicatorParams>{rule}))}});
        // The model's ID is read back after the append rather than set, and the two layouts point
        // at it.
        const auto modelId = static_cast<int>(models.value("ID").asInt());
        ASSERT_TRUE(db::ok(layouts.open("ListLayout.DB")));
        append(layouts,
               {{"ID", db::Value(1)}, {"ShortName", db::Value("Probe")}, {"Modell", db::Value(modelId)}});
        // List 2 gets no rows, for the check that a list without securities fails.
        append(layouts,
               {{"ID", db::Value(2)}, {"ShortName", db::Value("Leer")}, {"Modell", db::Value(modelId)}});
        ASSERT_TRUE(db::ok(rows.open("WKNListen.DB")));
        for (int wkn : {100001, 100002, 100003})
            append(rows, {{"ID", db::Value(1)},
                          {"WKN", db::Value(wkn)},
                          {"Platz", db::Value(103)},
                          {"WKNGM", db::Value(0)}});
        ASSERT_TRUE(db::ok(names.open("WKNStamm.DB")));
        // 100003 has no master record; since it gives no signal, it must not appear in the scan at
        // all.
        append(names, {{"WKN", db::Value(100001)}, {"Name", db::Value("Erste AG")}});
        append(names, {{"WKN", db::Value(100002)}, {"Name", db::Value("Zweite AG")}});
    }
    user.close();
    master.close();

    const std::string end = formatDay(days.back(), "dd.mm.yyyy");
    // --ende is the last price day, so the scan's last day is the one with the deciding close.
    const ProgramRun scan = run("Probe --ende " + end);
    EXPECT_EQ(scan.status, 0) << scan.out;
    EXPECT_NE(scan.out.find("Liste 1 \"Probe\", Modell"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("Kauf      100001"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("Erste AG"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("Verkauf   100002"), std::string::npos) << scan.out;
    EXPECT_EQ(scan.out.find("100003"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("Kaufsignale: 1  Verkaufsignale: 1  (von 3 Werten)"), std::string::npos)
        << scan.out;

    // List 1 is named by its ID; the table covers 100002 over 6 calendar days up to the last price
    // day.
    const ProgramRun csv = run("1 --wkn 100002 --zeitraum 6 --ende " + end);
    EXPECT_EQ(csv.status, 0) << csv.out;
    EXPECT_EQ(csv.out.rfind("Datum,Kurs,\"GLD 1 Tage aritmetisch Wert\"", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find(end + ",250,250,250,-1,-1\n"), std::string::npos) << csv.out;

    // An unknown list, a list with no rows and an unknown model each fail with 1, while an option
    // missing its value fails with 2.
    EXPECT_EQ(run("Unbekannt").status, 1);
    EXPECT_EQ(run("2").status, 1);  // a list without securities
    EXPECT_EQ(run("1 --modell Nichts").status, 1);
    EXPECT_EQ(run("1 --zeitraum").status, 2);
}

}  // namespace
}  // namespace tessaro::scan
