// List editing on the tables of a new installation: rows and the layout's counters, the quick list's
// order, the 1000-securities limit, list IDs, models and the default tree's tables.
#include "app/list_editor.h"

#include <gtest/gtest.h>

#include "app/main_window_rules.h"
#include "config/config.h"
#include "db/schema.h"
#include "db/table.h"
#include "setup/installation.h"
#include "testing/temp_dir.h"

namespace tessaro::app {
namespace {

using db::TTable;
using db::Value;

// Each test gets a new installation in its own temporary directory, with its settings file inside
// that directory. `Tdm` is built without hooks.
struct Lists : ::testing::Test {
    testing::TempDir dir{"list-editor"};
    Settings settings{(dir.path() / "registry.ini").string()};
    std::unique_ptr<Tdm> dm;
    std::unique_ptr<TListEditor> ed;

    // The installation is made with a fixed clock, and `InitDatabase` has to succeed before the
    // editor is built on it. A failed `ASSERT` here skips the test's body.
    void SetUp() override {
        FixedClock clock(dayFromDate(2026, 3, 2));
        const setup::SetupResult r = setup::createInstallation(dir.dir() + "root", settings, clock);
        ASSERT_TRUE(r.ok) << r.message;
        dm = std::make_unique<Tdm>(settings);
        ASSERT_TRUE(dm->InitDatabase());
        ed = std::make_unique<TListEditor>(*dm);
    }

    // Securities WKN first.. with Sort = their rank, all in one sector.
    void addSecurities(int first, int count, int branche) {
        // The rows are written in one transaction on the master database. `tblWKNStamm` is then
        // refreshed so the data module's cursor sees them. `Sort` is ten times the WKN: 100001
        // gets 1000010.
        ASSERT_TRUE(db::ok(dm->Stamm().begin()));
        TTable t(dm->Stamm());
        ASSERT_TRUE(db::ok(t.open("WKNStamm.DB")));
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(db::ok(t.append()));
            (void)t.setValue("WKN", first + i);
            (void)t.setValue("Name", "Wert " + std::to_string(first + i));
            (void)t.setValue("Sort", 10 * (first + i));
            (void)t.setValue("Branche", branche);
            ASSERT_TRUE(db::ok(t.post()));
        }
        ASSERT_TRUE(db::ok(dm->Stamm().commit()));
        (void)dm->T().tblWKNStamm.refresh();
    }
    void newList(int id) { ASSERT_TRUE(db::ok(ed->CreateListLayout(id, "R : L" + std::to_string(id), "L"))); }
    // After `RowCount` the shared cursor is left filtered to the list, so reading it from the
    // first row gives the list's WKNs in order.
    std::vector<std::int64_t> wkns(int listId) {
        TTable& t = dm->T().tblListenWKNAll;
        (void)ed->RowCount(listId);  // sets the cursor's filter and the order of insertion
        std::vector<std::int64_t> out;
        for ((void)t.first(); !t.eof(); (void)t.next()) out.push_back(t.value("WKN").asInt());
        return out;
    }
    // An `EXPECT`, not an `ASSERT`: the value is read even when the layout is missing, and only
    // the failure is recorded.
    Value layout(int listId, const char* field) {
        EXPECT_TRUE(dm->T().tblListenDef.locate("ID", {listId}));
        return dm->T().tblListenDef.value(field);
    }
};

TEST_F(Lists, AddingCountsInTheLayout) {
    addSecurities(100000, 3, 1);
    newList(1);
    // `AnzCharts` is set to 4 first, so the check below shows the first security setting it back
    // to 1.
    ASSERT_TRUE(db::ok(dm->T().tblListenDef.edit()));
    (void)dm->T().tblListenDef.setValue("AnzCharts", 4);
    ASSERT_TRUE(db::ok(dm->T().tblListenDef.post()));

    ed->ShowList(1);
    EXPECT_TRUE(ed->AddWKN(1, 100001, 103));
    EXPECT_EQ(layout(1, "AnzWP").asInt(), 1);
    EXPECT_EQ(layout(1, "AnzCharts").asInt(), 1);  // the first security: one chart
    EXPECT_TRUE(ed->AddWKN(1, 100001, 10));        // the same security again is taken
    EXPECT_TRUE(ed->AddWKN(1, 555555, 103));       // no master record: Sort 0
    EXPECT_EQ(layout(1, "AnzWP").asInt(), 3);
    EXPECT_EQ(ed->ShownRowCount(), 3);
    TTable& t = dm->T().tblListenWKNAll;
    EXPECT_EQ(wkns(1), (std::vector<std::int64_t>{100001, 100001, 555555}));
    ASSERT_TRUE(t.first() == db::DbStatus::Ok);
    // 1000010 is the `Sort` that `addSecurities` gave 100001 (10 × 100001), carried into the list
    // row.
    EXPECT_EQ(t.value("Sort").asInt(), 1000010);
    EXPECT_EQ(t.value("WKNGM").asInt(), 0);
    EXPECT_EQ(t.value("Platz").asInt(), 103);

    // A list without a layout record takes nothing.
    EXPECT_FALSE(ed->AddWKN(7, 100001, 103));
    // List 7 never got a layout, so neither row nor count appears.
    EXPECT_EQ(ed->RowCount(7), 0);
}

TEST_F(Lists, AllToListStopsAbove1000) {
    // The filter below keeps only sector 50, so 1001 securities are offered, one above the limit,
    // and nothing is added.
    addSecurities(200000, 1001, 50);
    addSecurities(300000, 5, 51);
    newList(1);
    TTable& stamm = dm->T().tblWKNStamm;
    ASSERT_TRUE(db::ok(stamm.setFilter(securityFilter(FilterKind::Branche, 50))));
    ASSERT_TRUE(db::ok(stamm.setFiltered(true)));
    ed->ShowList(1);
    EXPECT_EQ(ed->AddAll(1).kind, AddAllResult::Kind::TooMany);
    EXPECT_EQ(ed->RowCount(1), 0);
    EXPECT_EQ(layout(1, "AnzWP").asInt(), 0);

    // One fewer passes: all 1000 in the grid's order, place 103.
    ASSERT_TRUE(stamm.locate("WKN", {200500}));
    ASSERT_TRUE(db::ok(stamm.remove()));
    const AddAllResult r = ed->AddAll(1);
    EXPECT_EQ(r.kind, AddAllResult::Kind::Added);
    EXPECT_EQ(r.added, 1000);
    EXPECT_EQ(ed->RowCount(1), 1000);
    EXPECT_EQ(ed->ShownRowCount(), 1000);
    EXPECT_EQ(layout(1, "AnzWP").asInt(), 1000);
    EXPECT_EQ(layout(1, "AnzCharts").asInt(), 1);
    const auto rows = wkns(1);
    EXPECT_EQ(rows.front(), 200000);  // "INAME" order of the grid
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 200500), 0);
}

TEST_F(Lists, DeletingRowsAndLists) {
    addSecurities(100000, 4, 1);
    for (int id : {1, 2, 3, 4}) newList(id);
    for (int w = 100000; w < 100004; ++w) ASSERT_TRUE(ed->AddWKN(3, w, 103));
    ASSERT_TRUE(ed->AddWKN(2, 100000, 103));

    ed->ShowList(3);
    // With the cursor on record 2, the start index stored is 1. `DeleteCurrent` then reports the 3
    // rows left.
    ASSERT_TRUE(db::ok(dm->T().tblListenWKN.setRecNo(2)));
    EXPECT_EQ(ed->SetStartIndex(3), 1);
    EXPECT_EQ(layout(3, "StartIndex").asInt(), 1);
    EXPECT_EQ(ed->DeleteCurrent(3), 3);
    EXPECT_EQ(layout(3, "AnzWP").asInt(), 3);

    // Removing list 3: its rows and layout go, the next new list takes ID 3 again.
    EXPECT_EQ(ed->NewListId(), 5);
    EXPECT_TRUE(ed->RemoveList(3));
    EXPECT_EQ(ed->RowCount(3), 0);
    EXPECT_FALSE(ed->HasLayout(3));
    // List IDs 1 to 4 were taken, so 5 came next. With 3 removed, the lowest free ID is 3 again.
    EXPECT_EQ(ed->NewListId(), 3);
    EXPECT_EQ(ed->RowCount(2), 1);  // other lists keep their rows

    EXPECT_TRUE(ed->DeleteAll(2));
    EXPECT_EQ(ed->RowCount(2), 0);
    EXPECT_EQ(layout(2, "AnzWP").asInt(), 0);
    ed->ShowList(2);
    // An empty list has no current row, which gives -1.
    EXPECT_EQ(ed->DeleteCurrent(2), -1);
}

TEST_F(Lists, TheQuickListKeepsOneRowPerSecurityAtTheFront) {
    addSecurities(100000, 3, 1);
    EXPECT_TRUE(ed->AddToQuickList(100000, 103));
    EXPECT_TRUE(ed->AddToQuickList(100001, 10));
    EXPECT_TRUE(ed->AddToQuickList(100002, 103));
    EXPECT_EQ(wkns(1000), (std::vector<std::int64_t>{100002, 100001, 100000}));
    // Adding again moves the existing row and takes the new place, 12, as the first row's `Platz`
    // shows. The count stays at 3.
    EXPECT_TRUE(ed->AddToQuickList(100000, 12));  // opened again: moves to the front, once
    EXPECT_EQ(wkns(1000), (std::vector<std::int64_t>{100000, 100002, 100001}));
    EXPECT_EQ(layout(1000, "AnzWP").asInt(), 3);
    TTable& t = dm->T().tblListenWKNAll;
    ASSERT_TRUE(db::ok(t.first()));
    EXPECT_EQ(t.value("Platz").asInt(), 12);
    ASSERT_TRUE(db::ok(t.last()));
    EXPECT_EQ(t.value("Platz").asInt(), 10);  // moved rows keep their values
    EXPECT_EQ(t.value("Sort").asInt(), 1000010);

    // Rows for the limit list go under ID 2000.
    EXPECT_TRUE(ed->AddToLimitList(100001, 103));
    EXPECT_EQ(wkns(2000), (std::vector<std::int64_t>{100001}));
    EXPECT_EQ(layout(2000, "AnzWP").asInt(), 1);

    ASSERT_TRUE(ed->RemoveList(1000));
    // Once the quick list's layout is removed, adding to it fails.
    EXPECT_FALSE(ed->AddToQuickList(100000, 103));
}

TEST_F(Lists, NewLayoutsAndModels) {
    const int def = ed->DefaultModelId();
    ASSERT_GT(def, 0);
    newList(1);
    // A new layout takes the default model ID found above.
    EXPECT_EQ(layout(1, "Modell").asInt(), def);
    EXPECT_EQ(layout(1, "Name").asString(), "R : L1");
    EXPECT_EQ(layout(1, "ShortName").asString(), "L");
    EXPECT_EQ(layout(1, "AnzWP").asInt(), 0);
    EXPECT_TRUE(layout(1, "SymbVisible").asBool());
    // `ChartType` is copied from the layout with ID 0.
    EXPECT_EQ(layout(1, "ChartType").asInt(), layout(0, "ChartType").asInt());  // from the template
    EXPECT_EQ(ed->ResolveModel(1), def);

    // The list's model is gone: "Default Modell" takes its place and is stored.
    EXPECT_TRUE(ed->StoreModel(1, 777));
    // Model 777 does not exist, so resolving falls back to the default model and stores it.
    EXPECT_EQ(ed->ResolveModel(1), def);
    EXPECT_EQ(layout(1, "Modell").asInt(), def);
    // Without "Default Modell" either: no model.
    EXPECT_TRUE(ed->StoreModel(1, 777));
    ASSERT_TRUE(dm->T().tblModells.locate("ID", {def}));
    ASSERT_TRUE(db::ok(dm->T().tblModells.remove()));
    EXPECT_EQ(ed->ResolveModel(1), kNoModel);
    EXPECT_EQ(ed->ResolveModel(99), kNoModel);

    // Without a template no layout is made.
    ASSERT_TRUE(dm->T().tblListenDef.locate("ID", {0}));
    // Without the ID 0 layout, `CreateListLayout` returns `NoRecord` and makes nothing.
    ASSERT_TRUE(db::ok(dm->T().tblListenDef.remove()));
    EXPECT_EQ(ed->CreateListLayout(2, "x", "x"), db::DbStatus::NoRecord);
    EXPECT_FALSE(ed->HasLayout(2));
}

TEST_F(Lists, TheDefaultTreesTables) {
    addSecurities(100000, 2, 1);
    newList(1);
    ASSERT_TRUE(ed->AddWKN(1, 100000, 103));
    ASSERT_TRUE(ed->AddToQuickList(100001, 103));
    EXPECT_TRUE(ed->ResetForDefaultTree());
    EXPECT_EQ(dm->T().tblListenWKNAll.recordCount(), 0);
    EXPECT_FALSE(ed->HasLayout(1));
    // The reset empties every list's rows and removes user layouts. Only the layouts with IDs 0,
    // 1000, 2000, 2001 and 2002 remain.
    for (int id : {0, 1000, 2000, 2001, 2002}) EXPECT_TRUE(ed->HasLayout(id)) << id;
    EXPECT_EQ(ed->ShortName(2001), "Limit Über");
    EXPECT_EQ(layout(1000, "AnzWP").asInt(), 0);
}

}  // namespace
}  // namespace tessaro::app
