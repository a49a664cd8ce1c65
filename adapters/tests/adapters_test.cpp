// The table adapters on a real user database in a temporary directory, driven through TModell; the
// price adapter over the fake price server.
#include "adapters/adapters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/modell.h"
#include "testing/analysis_rig.h"
#include "testing/fake_price_server.h"
#include "testing/temp_dir.h"

namespace tessaro::analysis {
namespace {

using testing::FakePrices;
using testing::record;

// A fresh user database with all user tables in a temporary directory. The helpers append rows
// directly through TTable, so the adapters read data written outside them.
class UserTables : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db::ok(user.create(dir.string())));
        ASSERT_TRUE(db::ok(user.createTables(db::Alias::User)));
    }
    void TearDown() override { user.close(); }
    // Appends a Modells record and returns the ID it holds after posting. It uses EXPECT rather
    // than ASSERT because gtest's ASSERT cannot be used in a function that returns a value.
    std::int32_t addModel(const std::string& name, const db::Bytes& data) {
        db::TTable t(user);
        EXPECT_TRUE(db::ok(t.open("Modells.DB")));
        EXPECT_TRUE(db::ok(t.append()));
        EXPECT_TRUE(db::ok(t.setValue("Name", db::Value(name))));
        EXPECT_TRUE(db::ok(t.setValue("Data", db::Value(data))));
        EXPECT_TRUE(db::ok(t.post()));
        return static_cast<std::int32_t>(t.value("ID").asInt());
    }
    // One WKNListen row putting a security and its Platz into list ID; WKNGM is 0 for every row.
    void addRow(int list, int wkn, int platz) {
        db::TTable t(user);
        ASSERT_TRUE(db::ok(t.open("WKNListen.DB")));
        ASSERT_TRUE(db::ok(t.append()));
        for (const auto& [f, v] :
             {std::pair<const char*, int>{"ID", list}, {"WKN", wkn}, {"Platz", platz}, {"WKNGM", 0}})
            ASSERT_TRUE(db::ok(t.setValue(f, db::Value(v))));
        ASSERT_TRUE(db::ok(t.post()));
    }
    void addLayout(int id, const std::string& shortName) {
        db::TTable t(user);
        ASSERT_TRUE(db::ok(t.open("ListLayout.DB")));
        ASSERT_TRUE(db::ok(t.append()));
        ASSERT_TRUE(db::ok(t.setValue("ID", db::Value(id))));
        ASSERT_TRUE(db::ok(t.setValue("ShortName", db::Value(shortName))));
        ASSERT_TRUE(db::ok(t.post()));
    }
    // Counts Modells records through a separate cursor, apart from the model store's own.
    int modelCount() {
        db::TTable t(user);
        EXPECT_TRUE(db::ok(t.open("Modells.DB")));
        return t.recordCount();
    }

    // tmp must be declared before dir: members are initialised in declaration order, and dir is
    // taken from tmp.path().
    tessaro::testing::TempDir tmp{"tessaro-analysis"};
    const std::filesystem::path dir = tmp.path();
    db::TDatabase user;
};

// List 3 holds WKN 1 and 2; the row of list 4 must stay outside the filtered walk.
TEST_F(UserTables, ListWalkAndNamesThroughTheTables) {
    addLayout(3, "Auswahl");
    addRow(3, 1, 103);
    addRow(3, 2, 103);
    addRow(4, 9, 103);
    const std::int32_t id =
        addModel("Breite", encodeModelData(std::vector<IndicatorParams>{record(2, {0, 0, 0})}));
    FakePrices prices;
    prices.set(1, 103, {100, 110, 120});
    prices.set(2, 103, {100, 90, 130});
    TableListSource lists(user);
    ASSERT_TRUE(db::ok(lists.open()));
    TableListNames names(user);
    TableModelStore models(user);
    // The model reads through three adapters on the one user database; names supplies list short
    // names.
    TModell model(prices, lists, models, &names, 2026);
    ASSERT_TRUE(model.LoadModel(id, 3));
    const DayNumber monday = dayFromDate(2026, 1, 5);
    // A two-day range from a Monday, in list mode.
    model.SetRange(monday, monday + 1, true);
    ASSERT_TRUE(model.Analyse(1, 103, 0));
    // Skips the two header words; one result per day of the range.
    const auto& values = *model.Indicator(0).PublishedValues;
    EXPECT_EQ(std::vector<std::int32_t>(values.begin() + 2, values.end()),
              (std::vector<std::int32_t>{100, 200}));
    // ParamText matches the ShortName stored for ID 3, read through TableListNames.
    EXPECT_EQ(model.Indicator(0).ParamText, "Auswahl");
    // One price read per member of list 3; WKN 9 of list 4 is never read, so the filter held.
    EXPECT_EQ(prices.reads, 2);
}

// One valid default-named model, and one whose blob is cut to 30 bytes.
TEST_F(UserTables, BlobWrittenAndReadBackAndDamagedRecordDeleted) {
    const std::int32_t keep = addModel(std::string(kDefaultModelName), encodeModelData({}));
    db::Bytes cut = encodeModelData(std::vector<IndicatorParams>{record(5, {1, 1, 1})});
    cut.resize(30);
    const std::int32_t broken = addModel("Kaputt", cut);
    FakePrices prices;
    TableListSource lists(user);
    ASSERT_TRUE(db::ok(lists.open()));
    TableModelStore models(user);
    TModell model(prices, lists, models, nullptr, 2026);
    std::vector<ModelMessage> told;
    model.OnMessage = [&told](const ModelMessage& m) { told.push_back(m); };

    const std::vector<IndicatorParams> inds{record(6, {14, 3, 3, 1})};
    // The words go through writeData and come back equal through readData.
    ASSERT_TRUE(model.WriteModelData(encodeModelWords(inds), keep));
    const auto words = model.ReadModelData(keep);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, encodeModelWords(inds));
    // No record has ID 4711, so the write fails.
    EXPECT_FALSE(model.WriteModelData(encodeModelWords(inds), 4711));

    // Loading the cut blob fails, deletes its record (one is left) and reports one
    // DamagedModelDeleted message with its name.
    EXPECT_FALSE(model.LoadModel(broken, 1));
    EXPECT_EQ(modelCount(), 1);
    EXPECT_EQ(told, (std::vector<ModelMessage>{{ModelNotice::DamagedModelDeleted, "Kaputt"}}));
    ASSERT_TRUE(model.LoadModel(4711, 1));  // gone: the default model, now with the stochastic
    ASSERT_EQ(model.IndicatorCount(), 1);
    EXPECT_EQ(model.Indicator(0).TypeId, 6);
}

// A master database in the subdirectory stamm, holding one IndDef record for type 6.
TEST_F(UserTables, IndDefFromTheMasterTable) {
    db::TDatabase master;
    const auto masterDir = dir / "stamm";
    std::filesystem::create_directories(masterDir);
    ASSERT_TRUE(db::ok(master.create(masterDir.string())));
    ASSERT_TRUE(db::ok(master.createTables(db::Alias::Master)));
    {
        db::TTable t(master);
        ASSERT_TRUE(db::ok(t.open("IndDef.DB")));
        ASSERT_TRUE(db::ok(t.append()));
        for (const auto& [f, v] : {std::pair<const char*, int>{"ID", 6},
                                   {"P1", 14},
                                   {"P2", 3},
                                   {"P3", 3},
                                   {"P4", 1},
                                   {"P1Max", 100},
                                   {"S", 9},
                                   {"R1K", 20},
                                   {"R1V", 80},
                                   {"R2Proz", 15},
                                   {"R2Abs", 4}})
            ASSERT_TRUE(db::ok(t.setValue(f, db::Value(v)))) << f;
        ASSERT_TRUE(db::ok(t.setValue("Name", db::Value("Stochastik"))));
        ASSERT_TRUE(db::ok(t.post()));
    }
    TableIndDefSource defs(master);
    IndDefRecord d;
    ASSERT_TRUE(defs.find(6, d));
    EXPECT_EQ(d.Name, "Stochastik");
    EXPECT_EQ(d.P, (std::array<std::int32_t, 4>{14, 3, 3, 1}));
    EXPECT_EQ(d.PMax[0], 100);
    EXPECT_EQ(d.R2Abs, 4);
    // No record has ID 5.
    EXPECT_FALSE(defs.find(5, d));
    // The defaults built from the found record: P copies P1..P4, and R2K takes the percent default
    // R2Proz (15), not R2Abs (4).
    const IndicatorParams p = defaultIndicatorParams(d);
    EXPECT_EQ(p.P, (std::vector<std::int32_t>{14, 3, 3, 1}));
    EXPECT_EQ(p.R2K, 15);
}

// The closes of a window of days, with the maximum and minimum before them; a failed read leaves
// the caller's words as they were.
TEST(ClientPriceSourceTest, ClosesOfAWindowOfDaysThroughThePriceServer) {
    ::tessaro::testing::FakePriceServer server;
    const int year = SystemClock::instance().currentYear();
    // The first trading day on or after 5 January of the current year. Three trading days from it
    // get closes 500, 520 and 490.
    const DayNumber monday = tradingDayOnOrAfter(dayFromDate(year, 1, 5));
    DayNumber day = monday;
    for (std::uint32_t close : {500u, 520u, 490u}) {
        server.seed(4711, 7, day, {close + 5, close, close, close - 5, 100});
        day = nextTradingDay(day);
    }
    ClientPriceSource prices(server);
    std::vector<std::int32_t> out(7, -9);
    // From the Saturday before: the window starts on the Monday; a day after the last repeats it.
    ASSERT_EQ(prices.readCloses({4711, 7, monday - 2, 5}, out.data()), 0u);
    // The header 520 and 490, then the three closes, then 490 twice as padding for the two days
    // past the last seeded one.
    EXPECT_EQ(out, (std::vector<std::int32_t>{520, 490, 500, 520, 490, 490, 490}));

    std::vector<std::int32_t> untouched(4, -9);
    // An unseeded WKN and an unreachable server each give a non-zero status, which is passed back
    // as it comes.
    EXPECT_EQ(prices.readCloses({4712, 7, monday, 2}, untouched.data()), 100u);
    server.setUnreachable(true);
    EXPECT_EQ(prices.readCloses({4711, 7, monday, 2}, untouched.data()), 1u);
    // Both failures return before anything is written, so all four words keep -9.
    EXPECT_EQ(untouched, std::vector<std::int32_t>(4, -9));
}

}  // namespace
}  // namespace tessaro::analysis
