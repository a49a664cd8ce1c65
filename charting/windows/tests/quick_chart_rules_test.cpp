// The quick chart's typing rules, its search over a real security master in name order, Enter, and
// the new master record.
#include "charting/quick_chart_rules.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tessaro::charting {
namespace {

TEST(QuickChartTyping, NumberModeTakesNineCharactersAndALetterSwitchesToNames) {
    const struct {
        const char* text;
        bool backspace;
        char32_t ch;
        bool nameModeBefore, accepted, nameModeAfter;
    } cases[] = {
        {"12345678", false, U'9', false, true, false},    // the ninth digit
        {"123456789", false, U'0', false, false, false},  // a tenth is refused
        {"123456789", false, U'a', false, false, false},  // so is a letter
        {"123456789", true, 0, false, true, false},       // backspace always
        {"12", false, U'b', false, true, true},           // two digits then a letter: names
        {"", false, U'B', false, true, true},
        {"Bayerische Motoren", false, U'W', true, true, true},  // names may be long
        {"Bay", false, U'1', true, true, true},                 // a digit keeps the name mode
    };
    for (const auto& c : cases) {
        bool nameMode = c.nameModeBefore;
        EXPECT_EQ(acceptTypedKey(c.text, c.backspace, c.ch, nameMode), c.accepted) << c.text;
        EXPECT_EQ(nameMode, c.nameModeAfter) << c.text;
    }
    EXPECT_TRUE(opensQuickChart(U'7'));
    EXPECT_TRUE(opensQuickChart(U'z'));
    EXPECT_FALSE(opensQuickChart(U'ä'));
    EXPECT_FALSE(opensQuickChart(U' '));
    EXPECT_EQ(wknOfText("515100"), 515100);
    EXPECT_FALSE(wknOfText("1234567890"));
    EXPECT_FALSE(wknOfText("12a"));
    EXPECT_FALSE(wknOfText(""));
}

class QuickChartSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db::ok(master_.create(dir_.dir())));
        ASSERT_TRUE(db::ok(master_.createTables(db::Alias::Master)));
        db::TTable t(master_);
        ASSERT_TRUE(db::ok(t.open("WKNStamm.DB")));
        for (const auto& [wkn, name] : {std::pair{575200, "Bayer AG"},
                                        {515100, "BASF AG"},
                                        {840400, "Allianz"},
                                        {766400, "Volkswagen"},
                                        {123, "Österreich Fonds"}}) {
            ASSERT_TRUE(db::ok(t.append()));
            ASSERT_TRUE(db::ok(t.setValue("WKN", wkn)));
            ASSERT_TRUE(db::ok(t.setValue("Name", name)));
            ASSERT_TRUE(db::ok(t.post()));
        }
        search_.Reload();
    }
    testing::TempDir dir_;
    db::TDatabase master_;
    QuickChartSearch search_{master_};
};

TEST_F(QuickChartSearchTest, NamesInOrderNumbersExactly) {
    ASSERT_EQ(search_.Rows().size(), 5u);
    EXPECT_EQ(search_.Rows()[0].name, "Allianz");
    EXPECT_EQ(search_.Rows()[1].name, "BASF AG");

    const struct {
        const char* text;
        bool nameMode;
        bool found;
        int row;  // -1: the grid stays
        bool nameModeAfter;
    } cases[] = {
        {"ba", true, true, 1, true},  // the first in name order, ignoring case
        {"BAY", true, true, 2, true},
        {"öst", true, true, 4, true},  // umlauts ignore case too (the order puts them last)
        {"x", true, false, -1, true},
        {"575200", false, true, 2, false},
        {"5752", false, false, -1, false},  // a number is a whole WKN, not its beginning
        {"12ab", false, false, -1, true},   // pasted: a name
        {"", true, false, 0, false},        // empty: back to numbers, first row
    };
    for (const auto& c : cases) {
        const QuickSearchResult r = search_.Search(c.text, c.nameMode);
        EXPECT_EQ(r.found, c.found) << c.text;
        EXPECT_EQ(r.row.value_or(-1), c.row) << c.text;
        EXPECT_EQ(r.nameMode, c.nameModeAfter) << c.text;
    }
}

TEST_F(QuickChartSearchTest, EnterAndTheNewMasterRecord) {
    EXPECT_EQ(enterAction(true, 0, "575200"), EnterAction::Pick);
    EXPECT_EQ(enterAction(false, 3, "x"), EnterAction::Pick) << "the user moved in the grid";
    EXPECT_EQ(enterAction(false, 0, "999"), EnterAction::Nothing) << "three digits are not asked";
    EXPECT_EQ(enterAction(false, 0, "9999"), EnterAction::AskServer);
    EXPECT_EQ(enterAction(false, 0, "abcd"), EnterAction::Nothing) << "a name is no WKN";

    db::TTable t(master_);
    ASSERT_TRUE(db::ok(t.open("WKNStamm.DB")));
    ASSERT_TRUE(beginMasterRecord(t, 4711));
    ASSERT_TRUE(db::ok(t.setValue("Name", "Neuer Wert")));
    ASSERT_TRUE(db::ok(t.post()));
    search_.Reload();
    const QuickSearchResult r = search_.Search("4711", false);
    ASSERT_TRUE(r.found);
    ASSERT_TRUE(t.locate("WKN", {db::Value(4711)}));
    for (const char* f : {"Land", "Index1", "Index2", "Index3", "Branche", "Sort"})
        EXPECT_EQ(t.value(f).asInt(), 0) << f;
    EXPECT_EQ(t.value("Sym").asString(), "");
}

}  // namespace
}  // namespace tessaro::charting
