// The layout record, the list's model and the row count over real user tables in a temporary
// directory, with the message boxes recorded.
#include "charting/list_layout_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/message_box.h"
#include "testing/temp_dir.h"

namespace tessaro::charting {
namespace {

// Each test gets a fresh user database in a temporary directory, with the layout and model tables
// opened over it. A message box handler records every request and answers Ok, so the tests can
// check which boxes the code raised without a dialog showing.
class LayoutStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db::ok(user_.create(dir_.dir())));
        ASSERT_TRUE(db::ok(user_.createTables(db::Alias::User)));
        ASSERT_TRUE(db::ok(layouts_.open("ListLayout.DB")));
        ASSERT_TRUE(db::ok(models_.open("Modells.DB")));
        // The handler that was installed before is kept so TearDown can put it back. The lambda
        // captures this, so it must not stay installed once the fixture is gone.
        previous_ = setMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes_.push_back(r);
            return MsgAnswer::Ok;
        });
    }
    // Restores the handler saved in SetUp, so a later test never pushes into this fixture's
    // vector.
    void TearDown() override { setMessageBoxHandler(previous_); }

    // Appends one full layout record, and its name carries the id: id 7 gives "Aktien : Liste 7".
    // AnzWP, ChartType, Zeitraum, SymbVisible and the title font are the same for every record, so
    // the tests can check which of them a save leaves alone.
    void addLayout(int id, int model, int anzCharts) {
        ASSERT_TRUE(db::ok(layouts_.append()));
        for (const auto& [f, v] : {std::pair<const char*, db::Value>{"ID", id},
                                   {"Name", "Aktien : Liste " + std::to_string(id)},
                                   {"Modell", model},
                                   {"AnzCharts", anzCharts},
                                   {"AnzWP", 3},
                                   {"ChartType", 3},
                                   {"Zeitraum", 4},
                                   {"SymbVisible", true},
                                   {"TLFName", "Arial"},
                                   {"TLFSize", 10}})
            ASSERT_TRUE(db::ok(layouts_.setValue(f, v))) << f;
        ASSERT_TRUE(db::ok(layouts_.post()));
    }
    // Uses EXPECT because ASSERT only works in functions returning void. It returns the ID that
    // the table holds for the new record after post.
    std::int32_t addModel(const std::string& name) {
        EXPECT_TRUE(db::ok(models_.append()));
        EXPECT_TRUE(db::ok(models_.setValue("Name", name)));
        EXPECT_TRUE(db::ok(models_.post()));
        return static_cast<std::int32_t>(models_.value("ID").asInt());
    }

    testing::TempDir dir_;
    db::TDatabase user_;
    db::TTable layouts_{user_};
    db::TTable models_{user_};
    std::vector<MessageBoxRequest> boxes_;
    MessageBoxHandler previous_;
};

// Two records make the read find the record by its ID rather than take the first one, and id 8 has
// no record, so reading it gives an empty result.
TEST_F(LayoutStoreTest, ReadsTheRecordAndWritesBackWhatTheWindowKeeps) {
    addLayout(0, 1, 4);
    addLayout(7, 2, 6);
    EXPECT_FALSE(readListLayout(layouts_, 8));
    const auto r = readListLayout(layouts_, 7);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, "Aktien : Liste 7");
    EXPECT_EQ(r->modelId, 2);
    EXPECT_EQ(r->anzCharts, 6);
    EXPECT_EQ(r->chartType, 3);
    EXPECT_EQ(r->zeitraum, 4);
    EXPECT_TRUE(r->symbVisible);
    EXPECT_EQ(r->look.titleFont.name, "Arial");
    EXPECT_EQ(r->look.titleFont.size, 10);

    // The four values are the ones the window keeps, in this order: AnzCharts 2, ChartType 4,
    // Zeitraum 5 and SymbVisible false. The read-back below checks each one, and storeListModel
    // sets only the model id, to 9.
    EXPECT_TRUE(saveListLayout(layouts_, 7, {2, 4, 5, false}));
    EXPECT_TRUE(storeListModel(layouts_, 7, 9));
    EXPECT_FALSE(saveListLayout(layouts_, 8, {2, 4, 5, false})) << "no record";
    // A second table over the same database reads what was stored, not the first table's record
    // buffer.
    db::TTable again(user_);
    ASSERT_TRUE(db::ok(again.open("ListLayout.DB")));
    const auto back = readListLayout(again, 7);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->anzCharts, 2);
    EXPECT_EQ(back->chartType, 4);
    EXPECT_EQ(back->zeitraum, 5);
    EXPECT_FALSE(back->symbVisible);
    EXPECT_EQ(back->modelId, 9);
    // AnzWP keeps its 3 and record 0 keeps AnzCharts 4, so a save changes only the named record
    // and the window's fields.
    EXPECT_EQ(back->anzWP, 3) << "the rest stays";
    EXPECT_EQ(readListLayout(again, 0)->anzCharts, 4);
}

TEST_F(LayoutStoreTest, AModelThatExistsNeedsNoQuestion) {
    const auto id = addModel("Trend");
    // The callback stands for opening the model editor. It is never needed here because the id
    // exists, so no box is shown and replaced stays false.
    const auto m = resolveListModel(models_, id, [] { return false; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "Trend");
    EXPECT_FALSE(m->replaced);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(LayoutStoreTest, AMissingModelIsReplacedByTheDefaultModel) {
    addModel("Trend");
    const auto def = addModel("Default Modell");
    // Id 999 is not in the table, so the model named "Default Modell" is returned and marked
    // replaced, after exactly one warning.
    const auto m = resolveListModel(models_, 999, [] { return false; });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, def);
    EXPECT_TRUE(m->replaced);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Achtung");
    EXPECT_EQ(boxes_[0].text,
              "Das Modell zur Analyse dieser Liste ist nicht mehr vorhanden.\n Es wird das Default-Modell "
              "verwendet.");
}

TEST_F(LayoutStoreTest, WithoutDefaultModelTheEditorOpensUntilThereIsOne) {
    int opened = 0;
    // The editor callback adds the default model only on its second call. That gives three boxes:
    // the notice about the missing model at index 0, then one warning before each of the two
    // editor openings.
    const auto m = resolveListModel(models_, 5, [&] {
        if (++opened == 2) addModel("Default Modell");  // the user makes it the second time
        return true;
    });
    ASSERT_TRUE(m);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(m->name, "Default Modell");
    ASSERT_EQ(boxes_.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(boxes_[i].icon, MsgIcon::Warning);
        EXPECT_EQ(boxes_[i].text,
                  "Es existiert kein Default Modell.\n\nBevor Sie weiterarbeiten können,\nmüssen Sie ein "
                  "Modell mit "
                  "dem Namen  'Default Modell' erstellen.");
    }
}

TEST_F(LayoutStoreTest, WithoutDefaultModelAndWithoutEditorNothingIsResolved) {
    // With an editor that reports false, the resolution gives up after warning once about the
    // missing default.
    EXPECT_FALSE(resolveListModel(models_, 5, [] { return false; }));
    EXPECT_EQ(boxes_.size(), 2u) << "the missing model, then the missing default once";
}

TEST_F(LayoutStoreTest, CountsTheRowsOfOneList) {
    db::TTable rows(user_);
    ASSERT_TRUE(db::ok(rows.open("WKNListen.DB")));
    // List 3 gets three rows and list 4 gets one, with WKN 100 in both lists, so the count filters
    // on the list id. List 5 has no rows and gives 0.
    for (const auto& [list, wkn] : {std::pair{3, 100}, {3, 101}, {4, 100}, {3, 102}}) {
        ASSERT_TRUE(db::ok(rows.append()));
        ASSERT_TRUE(db::ok(rows.setValue("ID", list)));
        ASSERT_TRUE(db::ok(rows.setValue("WKN", wkn)));
        ASSERT_TRUE(db::ok(rows.post()));
    }
    EXPECT_EQ(countListRows(user_, 3), 3);
    EXPECT_EQ(countListRows(user_, 4), 1);
    EXPECT_EQ(countListRows(user_, 5), 0);
}

}  // namespace
}  // namespace tessaro::charting
