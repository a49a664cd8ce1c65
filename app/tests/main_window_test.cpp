// The main window on the demo installation with the running price server: start-up, the tree and its
// commands, list editing, search and filter, the quick list, the menu commands and the widths.
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <fstream>

#include "app/frm_edit_list_name.h"
#include "app/list_editor.h"
#include "app/main_window_rules.h"
#include "client/price_server.h"
#include "db/schema.h"
#include "db/tree_file.h"
#include "main_window_fixture.h"

namespace tessaro::app::test {
namespace {

using db::TTable;

// Securities of the demo's master data, in WKN order.
std::vector<std::int32_t> masterWkns(Tdm& dm) {
    // Reads every row of the master table, in the table's order, through the data module's master
    // database.
    TTable t(dm.Stamm());
    EXPECT_TRUE(db::ok(t.open("WKNStamm.DB")));
    std::vector<std::int32_t> out;
    for ((void)t.first(); !t.eof(); (void)t.next())
        out.push_back(static_cast<std::int32_t>(t.value("WKN").asInt()));
    return out;
}

// Saves the position from a previous run, then checks that start-up restores it and that closing
// writes it back.
TEST_F(MainWindowTest, StartsUpWithTheTreeOfItsFileAndKeepsItsPosition) {
    {
        // The position of the last run: top in TWx, left in TWy.
        Tdm dm(settings);
        // This data module lives only in the block, so it is gone before the program's own module
        // opens the same data.
        ASSERT_TRUE(dm.InitDatabase());
        ASSERT_TRUE(dm.SaveMainWindowTopLeft(33, 44));
    }
    ASSERT_TRUE(start());
    // The message is only built when the check fails, so `front()` is only read when there is a
    // box.
    EXPECT_TRUE(boxes.empty()) << texts().front();
    EXPECT_TRUE(w().isVisible());
    EXPECT_TRUE(w().Connected());
    EXPECT_FALSE(w().paInitMessage->isVisible());
    // The stored pair is (top 33, left 44), so the window stands at x 44, y 33.
    EXPECT_EQ(w().pos(), QPoint(44, 33));
    EXPECT_EQ(w().width(), kWidthTreeOnly);
    EXPECT_TRUE(w().TreeChanged());  // loaded from "TREE.DAT"
    ASSERT_NE(w().WKNListTree->currentItem(), nullptr);
    EXPECT_EQ(w().WKNListTree->currentItem()->text(0), QStringLiteral("Aktien"));
    EXPECT_TRUE(w().paMiddle_Blank->isVisible());
    ASSERT_NE(w().Special().limits, nullptr);
    EXPECT_EQ(w().Special().limits->text, "Limits");
    EXPECT_EQ(w().Special().risen->text, "Gestiegen");
    EXPECT_EQ(w().Special().quickList->text, "QuickChart");
    EXPECT_EQ(w().cbSelectFiltArt->currentText(), QStringLiteral("Index"));
    EXPECT_GT(w().grdKennz->model()->rowCount(), 0);
    EXPECT_NE(w().EditListName(), nullptr);
    EXPECT_NE(w().AGInfo(), nullptr);

    // The window goes elsewhere; closing writes its edges back, crossed as they were read.
    w().move(120, 80);
    // Closing the window is what writes the position.
    stop();
    Tdm dm(settings);
    ASSERT_TRUE(dm.InitDatabase());
    // After `move(120, 80)` the stored pair is top 80, left 120: crossed as it was read.
    EXPECT_EQ(dm.MainWindowTopLeft(), (std::pair{80, 120}));
}

// With no tree file, start-up builds the default tree and writes it at once; the old lists' rows
// and layouts go with the old tree.
TEST_F(MainWindowTest, WithoutTreeFileTheDefaultTreeIsBuiltAndSavedAtOnce) {
    const std::string tree = demo.userDir() + "TREE.DAT";
    fs::remove(tree);
    ASSERT_TRUE(start());
    EXPECT_EQ(w().Tree().toFile(), db::defaultTree());
    // Nothing is left unsaved, because the default tree was already written during start-up.
    EXPECT_FALSE(w().TreeChanged());
    db::TreeFile saved;
    std::string error;
    ASSERT_TRUE(db::ok(db::readTreeFile(tree, saved, error))) << error;
    EXPECT_EQ(saved, db::defaultTree());
    // The lists of the old tree are gone with it; the special lists have their layouts.
    TListEditor ed(dm());
    // List 1 belonged to the deleted tree: its rows and its layout are removed. The special lists
    // get layouts.
    EXPECT_EQ(ed.RowCount(1), 0);
    EXPECT_FALSE(ed.HasLayout(1));
    for (int id : {1000, 2000, 2001, 2002}) EXPECT_TRUE(ed.HasLayout(id)) << id;
}

TEST_F(MainWindowTest, ADamagedTreeFileIsKeptAndTheListsStay) {
    const std::string tree = demo.userDir() + "TREE.DAT";
    // Unreadable content: one box names the damage, the file is kept beside the data under
    // ".defekt", and the default tree is used.
    std::ofstream(tree, std::ios::trunc) << "{kaputt";
    ASSERT_TRUE(start());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("beschädigt"), std::string::npos);
    EXPECT_TRUE(fs::exists(tree + ".defekt"));
    EXPECT_EQ(w().Tree().toFile(), db::defaultTree());
    TListEditor ed(dm());
    EXPECT_GT(ed.RowCount(1), 0);  // nothing the user made is deleted
    EXPECT_TRUE(ed.HasLayout(1));
}

// Start-up meets the missing file, shows one Yes/No box, opens the settings dialog on Yes, and
// loads everything on its second pass.
TEST_F(MainWindowTest, AMissingLookupFileAsksAboutTheSettingsAndTheSecondPassLoadsAll) {
    // The master data directory of the settings lacks "loWaehrung"; the user answers Yes and puts the
    // right directory into the settings dialog.
    const std::string copy = demo.root().string() + "/StammKopie/";
    fs::remove_all(copy);
    fs::copy(demo.stammDir(), copy, fs::copy_options::recursive);
    // A copy of the master data without "loWaehrung" becomes the settings' master directory, so
    // only that one file is missing.
    fs::remove(copy + "loWaehrung");
    ASSERT_EQ(settings.writeString("Software\\Tessaro-Trial", "StammDir", copy), SettingsStatus::Ok);
    answers = {MsgAnswer::Yes};
    // The dialog is filled with the demo's master directory, applied, then closed; the start-up
    // then tries again.
    whenModal([this](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edtStammDatDir"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(demo.stammDir()));
        dialog->findChild<QPushButton*>(QStringLiteral("btnUebernehmen"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("btnCloseDialog"))->click();
    });
    ASSERT_TRUE(start());
    ASSERT_EQ(boxes.size(), 1u);
    // Only one box: the second pass finds every file.
    EXPECT_EQ(boxes[0].text, noFileText(copy + "loWaehrung"));
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_GT(dm().mdloWaehrung.recordCount(), 0);
    // The directory chosen in the dialog is now the one in use.
    EXPECT_EQ(dm().StammDir, demo.stammDir());
    fs::remove_all(copy);
}

TEST_F(MainWindowTest, WithoutServerTheProgramRunsAndSaysSo) {
    // The adjust hook replaces the server connection with one that fails.
    ASSERT_TRUE(start([](TfrmTrialMain::Services& s) { s.connectServer = [] { return false; }; }));
    EXPECT_FALSE(w().Connected());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNoServerText);
    // Lists are selected and shown, but no chart window opens.
    clickNode("TDX Werte");
    EXPECT_EQ(w().CurrentListID(), 1);
    EXPECT_GT(w().grdWKNListe->model()->rowCount(), 0);
    EXPECT_EQ(w().OpenChartWindows(), 0);
    // Image 4 is base 0 with the securities mark only: no chart window opened, so there is no
    // chart mark.
    EXPECT_EQ(node("TDX Werte")->image, 4);
}

TEST_F(MainWindowTest, RubricsAndTheirCommands) {
    ASSERT_TRUE(start());
    // A fixed root rubric: new entries yes, removing no (even without children).
    clickNode("Optionen");
    EXPECT_TRUE(w().btnNeuRubric->isEnabled());
    EXPECT_TRUE(w().btnNeuWPList->isEnabled());
    EXPECT_FALSE(w().btnDelRubric->isEnabled());
    EXPECT_FALSE(w().btnDelWPList->isEnabled());
    EXPECT_TRUE(w().paMiddle_Blank->isVisible());
    // "Limits": no new entries.
    clickNode("Limits");
    EXPECT_FALSE(w().btnNeuRubric->isEnabled());
    EXPECT_FALSE(w().btnNeuWPList->isEnabled());
    EXPECT_FALSE(w().menNeuRubric->isEnabled());

    // A new rubric below "Aktien"; Escape in the name dialog makes none.
    clickNode("Aktien");
    const int before = node("Aktien")->childCount();
    // Escape closes the name dialog without a rubric, so the child count stays as before.
    whenModal([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    w().btnNeuRubric->click();
    EXPECT_EQ(node("Aktien")->childCount(), before);
    whenModal([](QWidget* d) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("edtListName"));
        QTest::keyClicks(name, QStringLiteral("Rohstoffe"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    w().btnNeuRubric->click();
    // The same dialog object stays, so its title and the rubric path it showed can still be read
    // after it closed.
    EXPECT_EQ(w().EditListName()->windowTitle(), QStringLiteral("Neue Rubrik"));
    EXPECT_EQ(w().EditListName()->lblRubricName->text(), QStringLiteral("Aktien"));
    TreeItem* rubric = node("Rohstoffe");
    ASSERT_NE(rubric, nullptr);
    EXPECT_EQ(rubric->parent(), node("Aktien"));
    EXPECT_EQ(rubric->state, db::kStateUserRubric);
    EXPECT_EQ(rubric->image, db::kImageRubric);

    // A user rubric without children can be removed; with one it cannot.
    clickNode("Rohstoffe");
    EXPECT_TRUE(w().btnDelRubric->isEnabled());
    whenModal([](QWidget* d) {
        QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("edtListName")), QStringLiteral("Metalle"));
        d->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    });
    // A new list is placed under the selected rubric; the dialog shows the full path of the rubric
    // it goes into.
    w().btnNeuWPList->click();
    EXPECT_EQ(w().EditListName()->lblRubricName->text(), QStringLiteral("Aktien : Rohstoffe"));
    // With the new list as its child, the rubric can no longer be removed.
    EXPECT_FALSE(w().btnDelRubric->isEnabled());
    ASSERT_NE(node("Metalle"), nullptr);
    TListEditor ed(dm());
    // The tree node's state is the list ID, which links it to the list definition.
    const int id = node("Metalle")->state;
    EXPECT_EQ(ed.ShortName(id), "Metalle");
    ASSERT_TRUE(dm().T().tblListenDef.locate("ID", {id}));
    // The definition stores the full path with the list's name.
    EXPECT_EQ(dm().T().tblListenDef.value("Name").asString(), "Aktien : Rohstoffe : Metalle");
}

TEST_F(MainWindowTest, RemovingList3LetsTheNextNewListReuseItsId) {
    ASSERT_TRUE(start());
    TListEditor ed(dm());
    ASSERT_GT(ed.RowCount(3), 0);
    clickNode("Technologie");
    EXPECT_EQ(w().CurrentListID(), 3);
    ASSERT_TRUE(w().btnDelWPList->isEnabled());
    w().btnDelWPList->click();
    EXPECT_EQ(ed.RowCount(3), 0);
    EXPECT_FALSE(ed.HasLayout(3));
    for (TreeItem* n : w().Tree().inOrder()) EXPECT_NE(n->text, "Technologie");
    // After the list is removed, the selection falls back to "Aktien".
    EXPECT_EQ(w().WKNListTree->currentItem()->text(0), QStringLiteral("Aktien"));

    clickNode("Branchen");
    whenModal([](QWidget* d) {
        QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("edtListName")), QStringLiteral("Neu"));
        QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("edtListName")), Qt::Key_Return);
    });
    w().btnNeuWPList->click();
    TreeItem* fresh = node("Neu");
    ASSERT_NE(fresh, nullptr);
    // The freed ID 3 is the one the next new list gets; it starts at image 0 with a fresh layout.
    EXPECT_EQ(fresh->state, 3);
    EXPECT_EQ(fresh->image, 0);
    EXPECT_TRUE(ed.HasLayout(3));
    EXPECT_TRUE(w().TreeChanged());
}

// The number field moves the full-list grid only on a complete number; the name field matches by
// prefix and ignores case.
TEST_F(MainWindowTest, SearchingByNumberAndName) {
    ASSERT_TRUE(start());
    clickNode("TDX Werte");
    w().btnListEdit->click();
    w().btnExpand->click();
    EXPECT_EQ(w().width(), kWidthWithAll);
    const std::vector<std::int32_t> wkns = masterWkns(dm());
    // A number from the middle of the master data, so that finding it really moves the grid.
    const QString target = QString::number(wkns[wkns.size() / 2]);
    const QModelIndex startRow = w().grdAllWKN->currentIndex();

    w().edtWKN->setFocus();
    QTest::keyClicks(w().edtWKN, target.left(5));
    EXPECT_EQ(w().grdAllWKN->currentIndex(), startRow);  // five digits do not move
    QTest::keyClick(w().edtWKN, ':');
    EXPECT_EQ(w().edtWKN->text(), target.left(5));  // a colon is refused
    QTest::keyClicks(w().edtWKN, target.mid(5));
    // The last digits complete the number and the grid jumps to that security's row.
    EXPECT_EQ(w().grdAllWKN->currentIndex().siblingAtColumn(0).data().toString(), target);
    // Page Down in the field moves the grid by ten rows.
    const int row = w().grdAllWKN->currentIndex().row();
    QTest::keyClick(w().edtWKN, Qt::Key_PageDown);
    // Ten rows down, clamped to the last row near the end.
    EXPECT_EQ(w().grdAllWKN->currentIndex().row(),
              std::min(row + 10, w().grdAllWKN->model()->rowCount() - 1));

    // By name, ignoring case; entering the name field clears the number.
    w().edtName->setFocus();
    EXPECT_TRUE(w().edtWKN->text().isEmpty());
    // A name from the middle whose beginning the test keyboard can type (plain ASCII).
    int nameRow = 20;
    QString name;
    for (; nameRow < w().grdAllWKN->model()->rowCount(); ++nameRow) {
        name = w().grdAllWKN->model()->index(nameRow, 1).data().toString().left(6);
        if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 128; })) break;
    }
    QTest::keyClicks(w().edtName, name.toLower());
    EXPECT_TRUE(w().grdAllWKN->currentIndex().siblingAtColumn(1).data().toString().startsWith(
        name, Qt::CaseInsensitive))
        << name.toStdString();
    EXPECT_LE(w().grdAllWKN->currentIndex().row(), nameRow);  // the first that begins so
    QTest::keyClicks(w().edtName, QStringLiteral("xyz"));
    EXPECT_EQ(w().grdAllWKN->currentIndex().row(), 0);  // nothing found: the first security
}

// Adds 1001 securities in sector 1 and removes the sector's other rows, so the filter yields
// exactly 1001. The list takes 1000 but refuses 1001.
TEST_F(MainWindowTest, AllToListTakes1000FilteredSecuritiesButNot1001) {
    // 1001 securities of one sector besides the demo's.
    {
        db::TDatabase master;
        ASSERT_TRUE(db::ok(master.open(demo.stammDir())));
        ASSERT_TRUE(db::ok(master.begin()));
        TTable t(master);
        ASSERT_TRUE(db::ok(t.open("WKNStamm.DB")));
        // WKNs 900000 to 901000; the sort key equals the WKN.
        for (int i = 0; i < 1001; ++i) {
            ASSERT_TRUE(db::ok(t.append()));
            (void)t.setValue("WKN", 900000 + i);
            (void)t.setValue("Name", "Zz Masse " + std::to_string(i));
            (void)t.setValue("Branche", 1);
            (void)t.setValue("Sort", 900000 + i);
            ASSERT_TRUE(db::ok(t.post()));
        }
        ASSERT_TRUE(db::ok(t.setFilter("Branche = 1")));
        ASSERT_TRUE(db::ok(t.setFiltered(true)));
        // Only the added ones in the sector.
        for ((void)t.first(); !t.eof();) {
            if (t.value("WKN").asInt() < 900000)
                ASSERT_TRUE(db::ok(t.remove()));
            else
                (void)t.next();
        }
        ASSERT_TRUE(db::ok(master.commit()));
    }
    ASSERT_TRUE(start());
    clickNode("Leere Liste");
    w().btnListEdit->click();
    w().btnExpand->click();
    w().rbFilterEIN->click();
    EXPECT_TRUE(w().grdKennz->isVisible());
    // The signal is emitted directly: it is the one the user's choice would send, and
    // `setCurrentIndex` alone would not send it.
    Q_EMIT w().cbSelectFiltArt->activated(1);  // "Branchen"
    const auto ids = w().grdKennz->model()->rowCount();
    ASSERT_GT(ids, 0);
    // Clicking the first sector row sets the filter to sector 1.
    clickRow(w().grdKennz, 0, 0);  // sector 1 comes first
    EXPECT_EQ(w().FilterText(), "Branche = 1");
    EXPECT_EQ(w().grdAllWKN->model()->rowCount(), 1001);

    w().btnAllToList->click();
    // 1001 rows are refused with an error box and nothing is added to list 9, the selected "Leere
    // Liste".
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Fehler");
    EXPECT_EQ(boxes[0].text, kTooManyText);
    TListEditor ed(dm());
    EXPECT_EQ(ed.RowCount(9), 0);

    // With one added security removed and the sector clicked again, the filter shows exactly 1000.
    ASSERT_TRUE(dm().T().tblWKNStamm.locate("WKN", {900500}));
    ASSERT_TRUE(db::ok(dm().T().tblWKNStamm.remove()));
    clickRow(w().grdKennz, 0, 0);
    EXPECT_EQ(w().grdAllWKN->model()->rowCount(), 1000);
    w().btnAllToList->click();
    // Still one box: this time the command adds all 1000 rows, and the list's count and image
    // follow.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ed.RowCount(9), 1000);
    EXPECT_EQ(ed.AnzWP(9), 1000);
    EXPECT_EQ(w().grdWKNListe->model()->rowCount(), 1000);
    EXPECT_EQ(node("Leere Liste")->image, 4);

    // "AUS": every security again, the kind box and the lookup grid go.
    w().rbFilterAUS->click();
    EXPECT_FALSE(w().grdKennz->isVisible());
    EXPECT_GT(w().grdAllWKN->model()->rowCount(), 1000);
}

// A filter chosen while filtering is off is kept and only applied once "EIN" is selected again.
TEST_F(MainWindowTest, AFilterChosenWhileOffWaitsForEin) {
    ASSERT_TRUE(start());
    const int all = w().grdAllWKN->model()->rowCount();
    w().rbFilterEIN->click();
    w().rbFilterAUS->click();
    // The lookup grid still has its rows; a choice while "AUS" is kept but not applied.
    w().grdKennz->setCurrentIndex(w().grdKennz->model()->index(0, 0));
    Q_EMIT w().grdKennz->clicked(w().grdKennz->currentIndex());
    EXPECT_FALSE(w().FilterText().empty());
    EXPECT_EQ(w().grdAllWKN->model()->rowCount(), all);
    w().rbFilterEIN->click();
    EXPECT_LT(w().grdAllWKN->model()->rowCount(), all);
}

// Adding a security already in the quick list moves it to the front instead of adding a row. Three
// additions of two securities give two new rows, with the last added first.
TEST_F(MainWindowTest, TheQuickListKeepsOneRowPerSecurityAtTheFront) {
    ASSERT_TRUE(start());
    const std::vector<std::int32_t> wkns = masterWkns(dm());
    TListEditor ed(dm());
    const int before = ed.RowCount(1000);
    w().AddWKNToQuickList(wkns[10], 103);
    w().AddWKNToQuickList(wkns[20], 103);
    w().AddWKNToQuickList(wkns[10], 103);  // opened again
    EXPECT_EQ(w().CurrentListID(), 1000);
    EXPECT_EQ(w().WKNListTree->currentItem()->text(0), QStringLiteral("QuickChart"));
    TTable& all = dm().T().tblListenWKNAll;
    EXPECT_EQ(ed.RowCount(1000), before + 2);
    ASSERT_TRUE(db::ok(all.first()));
    EXPECT_EQ(all.value("WKN").asInt(), wkns[10]);
    (void)all.next();
    EXPECT_EQ(all.value("WKN").asInt(), wkns[20]);
    int count = 0;
    // Counts every row of `wkns[10]` in the whole table; exactly one shows there is no duplicate.
    for ((void)all.first(); !all.eof(); (void)all.next()) count += all.value("WKN").asInt() == wkns[10];
    EXPECT_EQ(count, 1);
    // The stored count of securities follows the real row count.
    EXPECT_EQ(ed.AnzWP(1000), ed.RowCount(1000));
}

TEST_F(MainWindowTest, AddingAndRemovingSecuritiesOfAList) {
    ASSERT_TRUE(start());
    clickNode("Leere Liste");
    EXPECT_EQ(w().grdWKNListe->model()->rowCount(), 0);
    EXPECT_FALSE(w().btnDelFromList->isEnabled());
    w().btnListEdit->click();
    w().btnExpand->click();
    clickRow(w().grdAllWKN, 3);
    w().btnSelToList->click();
    clickRow(w().grdAllWKN, 4);
    // A double click on row 4 adds it as well, so two rows result.
    QTest::mouseDClick(w().grdAllWKN->viewport(), Qt::LeftButton, {},
                       w().grdAllWKN->visualRect(w().grdAllWKN->model()->index(4, 1)).center());
    TListEditor ed(dm());
    EXPECT_EQ(ed.RowCount(9), 2);
    EXPECT_EQ(ed.AnzWP(9), 2);
    EXPECT_EQ(node("Leere Liste")->image, 4);
    EXPECT_EQ(column(w().grdWKNListe, 2), (std::vector<std::string>{"Elektr.", "Elektr."}));  // place 103

    // The Delete key removes the current row only while editing.
    clickRow(w().grdWKNListe, 0);
    w().btnListEdit->click();
    EXPECT_FALSE(w().EditMode());
    w().grdWKNListe->setFocus();
    QTest::keyClick(w().grdWKNListe, Qt::Key_Delete);
    EXPECT_EQ(ed.RowCount(9), 2);
    w().btnListEdit->click();
    w().grdWKNListe->setFocus();
    QTest::keyClick(w().grdWKNListe, Qt::Key_Delete);
    EXPECT_EQ(ed.RowCount(9), 1);
    EXPECT_EQ(ed.AnzWP(9), 1);
    w().btnDelFromList->click();
    EXPECT_EQ(ed.RowCount(9), 0);
    // Emptying the list drops its image back to base 0 and disables removal.
    EXPECT_EQ(node("Leere Liste")->image, 0);
    EXPECT_FALSE(w().btnDelFromList->isEnabled());

    // With a rubric selected nothing is added (the current ID is then the template's).
    clickNode("Optionen");
    // With a rubric selected, nothing is added.
    w().AddWKNToList(masterWkns(dm())[0], 103);
    EXPECT_EQ(ed.RowCount(0), 0);
}

// Finds one list row whose security has places on the server and one with none, then opens the
// place menu on each.
TEST_F(MainWindowTest, ThePlaceMenuComesFromTheServer) {
    ASSERT_TRUE(start());
    clickNode("Beobachtung");
    const auto names = column(w().grdWKNListe, 0);
    client::ChannelPriceServer& prices = static_cast<client::ChannelPriceServer&>(parts->Prices());
    int withPlaces = -1, without = -1;
    for (int r = 0; r < static_cast<int>(names.size()); ++r) {
        std::vector<std::uint32_t> places;
        // `listPlaces` returns 0 on success; only then does a non-empty result count.
        const bool any = prices.listPlaces(std::stoul(names[r]), places) == 0 && !places.empty();
        (any ? withPlaces : without) = r;
    }
    ASSERT_GE(withPlaces, 0);
    ASSERT_GE(without, 0);

    auto openOn = [this](int row) {
        const QModelIndex i = w().grdWKNListe->model()->index(row, 2);
        // The context-menu signal is emitted at the cell's centre in column 2, as a right click
        // there would.
        Q_EMIT w().grdWKNListe->customContextMenuRequested(w().grdWKNListe->visualRect(i).center());
    };
    openOn(withPlaces);
    std::vector<std::uint32_t> places;
    ASSERT_EQ(prices.listPlaces(std::stoul(names[withPlaces]), places), 0u);
    // One action per server place; each action holds the place ID as data and the text from
    // `mdloPlatz`.
    ASSERT_EQ(w().pupPlatz->actions().size(), static_cast<int>(places.size()));
    const QAction* first = w().pupPlatz->actions().front();
    EXPECT_EQ(first->data().toInt(), static_cast<int>(places[0]));
    const auto row = dm().mdloPlatz.locate("ID", {static_cast<int>(places[0])});
    ASSERT_TRUE(row);
    EXPECT_EQ(first->text().toStdString(), dm().mdloPlatz.value(*row, "Text").asString());
    w().pupPlatz->close();

    openOn(without);
    ASSERT_EQ(w().pupPlatz->actions().size(), 1);
    EXPECT_EQ(w().pupPlatz->actions().front()->text(), QString::fromUtf8(kNoPlacesText));
    // With no places the menu holds one entry with data 256, and the list row's place is set to
    // 256.
    EXPECT_EQ(w().pupPlatz->actions().front()->data().toInt(), 256);
    w().pupPlatz->close();
    ASSERT_TRUE(dm().T().tblListenWKN.locate("WKN", {std::stoi(names[without])}));
    EXPECT_EQ(dm().T().tblListenWKN.value("Platz").asInt(), 256);
}

TEST_F(MainWindowTest, TheModelBoxStoresTheListsModel) {
    ASSERT_TRUE(start());
    clickNode("Nebenwerte");
    TListEditor ed(dm());
    // The box starts on the model that list 2 ("Nebenwerte") resolves to.
    const int own = ed.ResolveModel(2);
    EXPECT_EQ(w().cbloModell->currentData().toInt(), own);
    const int other = w().cbloModell->findText(QStringLiteral("Default Modell"));
    ASSERT_GE(other, 0);
    w().cbloModell->setCurrentIndex(other);
    // `setCurrentIndex` does not send `activated`, so the signal is emitted to store the choice as
    // the user's would.
    Q_EMIT w().cbloModell->activated(other);
    ASSERT_TRUE(dm().T().tblListenDef.locate("ID", {2}));
    EXPECT_EQ(dm().T().tblListenDef.value("Modell").asInt(), ed.DefaultModelId());
}

// Showing the list, editing and expanding each set a fixed width; going back to the tree ends
// editing.
TEST_F(MainWindowTest, WidthsCollapseAndTreeOnly) {
    ASSERT_TRUE(start());
    clickNode("TDX Werte");
    w().btnListShow->click();
    EXPECT_EQ(w().width(), kWidthWithList);
    EXPECT_FALSE(w().tbShowTree->isEnabled());
    EXPECT_EQ(w().btnListShow->toolTip(), QStringLiteral("Inhalt nicht anzeigen"));
    w().btnListEdit->click();
    EXPECT_TRUE(w().paEditWKNListe->isVisible());
    w().btnExpand->click();
    EXPECT_EQ(w().width(), kWidthWithAll);
    EXPECT_FALSE(w().btnExpand->isEnabled());
    w().btnCollaps->click();
    EXPECT_EQ(w().width(), kWidthWithList);
    EXPECT_TRUE(w().btnExpand->isEnabled());
    w().btnListShow->click();  // back to the tree: editing ends
    EXPECT_EQ(w().width(), kWidthTreeOnly);
    EXPECT_FALSE(w().EditMode());
    EXPECT_FALSE(w().paEditWKNListe->isVisible());

    const int height = w().height();
    w().tbShowHide->click();
    // Folded, the window is as high as the menu toolbar; unfolding restores the height it had
    // before.
    EXPECT_EQ(w().height(), w().toolBarMenu->sizeHint().height());
    EXPECT_EQ(w().tbShowHide->toolTip(), QStringLiteral("Fenster aufklappen"));
    w().tbShowHide->click();
    EXPECT_EQ(w().height(), height);
    EXPECT_EQ(w().tbShowHide->toolTip(), QStringLiteral("Fenster einklappen"));

    // Only the content: the list where the tree was.
    ASSERT_TRUE(w().tbShowTree->isEnabled());
    w().tbShowTree->click();
    EXPECT_FALSE(w().paLeft->isVisible());
    EXPECT_EQ(w().paMiddle->x(), 0);
    EXPECT_EQ(w().tbShowTree->toolTip(), QStringLiteral("Nur Rubriken anzeigen"));
    w().tbShowTree->click();
    EXPECT_TRUE(w().paLeft->isVisible());
    // Showing the tree again puts the middle panel back right of the tree panel and its spacer.
    EXPECT_EQ(w().paMiddle->x(), kTreePanelWidth + kSpacerWidthAgain);
}

// The import menu runs "KursFetch" from a directory of the test's own and waits for it to end.
// Without a subscription key it shows a help page instead.
TEST_F(MainWindowTest, ImportStartsKursFetchAndWaitsForIt) {
    const std::string bin = demo.root().string() + "/standin/";
    fs::create_directories(bin);
    const std::string marker = bin + "ran";
    {
        std::ofstream s(bin + "KursFetch");
        // The script sleeps 0.3 s, then writes its argument count, so the marker proves the
        // program both ran and was waited for.
        s << "#!/bin/sh\nsleep 0.3\necho \"$#\" > " << marker << "\n";
    }
    ::chmod((bin + "KursFetch").c_str(), 0755);
    std::vector<int> helps;
    ASSERT_TRUE(start([&](TfrmTrialMain::Services& s) {
        // Only programs in that directory are found; any other name gives an empty path and counts
        // as missing.
        s.findProgram = [bin](const std::string& name) {
            return fs::exists(bin + name) ? bin + name : std::string();
        };
        s.showHelp = [&](int c) { helps.push_back(c); };
    }));
    // No subscription key yet ("0"): the help page about subscriptions instead.
    w().menImport->trigger();
    EXPECT_EQ(helps, std::vector<int>{help::kNoSubscription});
    EXPECT_FALSE(fs::exists(marker));

    ASSERT_TRUE(dm().LoadAbos());
    (void)dm().mdAbos.setValue(*dm().mdAbos.locate("ID", {0}), "Key", "abcdefgh");
    ASSERT_TRUE(db::ok(dm().mdAbos.save(demo.stammDir() + "abo.dat")));
    w().menImport->trigger();
    EXPECT_TRUE(fs::exists(marker));  // it ran to its end before the menu command returned
    std::ifstream in(marker);
    int args = -1;
    in >> args;
    // The program is started without arguments.
    EXPECT_EQ(args, 0);
    EXPECT_FALSE(w().isMinimized());

    // A program that is not there is named.
    w().menBulletin->trigger();
    // "Bulletin" is not in the directory, so the box names the missing program.
    EXPECT_EQ(boxes.back().text, programMissingText("Bulletin"));
}

TEST_F(MainWindowTest, InfoDatenbankShowsTheStoresLastUpdate) {
    ASSERT_TRUE(start());
    DayNumber last = 0;
    // `lastUpdateDate` returns 0 on success; the box must show that date.
    ASSERT_EQ(parts->Prices().lastUpdateDate(last), 0u);
    w().menInfoDatenbank->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tessaro");
    EXPECT_EQ(boxes[0].text, infoDatabaseText(last));
}

}  // namespace
}  // namespace tessaro::app::test
