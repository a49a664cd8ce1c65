// The main window's companions on the demo installation: real chart windows opened from the tree and
// closed with the main window, the security information window (notes, comparison list) and the
// settings dialog's subscription key.
#include <sys/stat.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "app/frm_ag_info.h"
#include "app/frm_einstellungen.h"
#include "app/security_info_rules.h"
#include "charting/tfrm_multi_chart.h"
#include "db/tree_file.h"
#include "main_window_fixture.h"

namespace tessaro::app::test {
namespace {

std::vector<charting::TfrmMultiChart*> chartWindows() {
    std::vector<charting::TfrmMultiChart*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<charting::TfrmMultiChart*>(w); c && c->isVisible()) out.push_back(c);
    return out;
}

TEST_F(MainWindowTest, ChartWindowsOpenForListsWithRowsAndCloseBeforeTheMainWindow) {
    const std::string tree = demo.userDir() + "TREE.DAT";
    ASSERT_TRUE(start());
    // An empty list opens no window.
    clickNode("Leere Liste");
    EXPECT_EQ(w().OpenChartWindows(), 0);
    EXPECT_TRUE(chartWindows().empty());

    // Two windows: the many-windows mode lasts for one window, so it is chosen before each list.
    w().btnManyFenster->click();
    clickNode("TDX Werte");
    w().btnManyFenster->click();
    clickNode("Nebenwerte");
    ASSERT_EQ(w().OpenChartWindows(), 2);
    const std::vector<charting::TfrmMultiChart*> open = chartWindows();
    ASSERT_EQ(open.size(), 2u);
    std::vector<int> lists;
    for (auto* c : open) lists.push_back(c->ListId());
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ(lists, (std::vector<int>{1, 2}));
    EXPECT_TRUE(w().btnEinFenster->isChecked());

    // The first close closes the chart windows and keeps the main window; the tree is not saved yet.
    fs::remove(tree);
    w().close();
    for (int i = 0; i < 500 && w().OpenChartWindows() > 0; ++i) wait(10);
    EXPECT_EQ(w().OpenChartWindows(), 0);
    EXPECT_TRUE(w().isVisible());
    EXPECT_FALSE(fs::exists(tree));
    wait(50);  // the closed windows free themselves
    EXPECT_TRUE(chartWindows().empty());
    EXPECT_EQ(node("TDX Werte")->image, 4);

    // The second close saves the tree.
    w().close();
    EXPECT_FALSE(w().isVisible());
    db::TreeFile saved;
    std::string error;
    ASSERT_TRUE(db::ok(db::readTreeFile(tree, saved, error))) << error;
    EXPECT_EQ(saved, w().Tree().toFile());
}

TEST_F(MainWindowTest, OneWindowModeMovesTheChartWindowAndKeysOpenTheQuickChart) {
    ASSERT_TRUE(start());
    clickNode("TDX Werte");
    ASSERT_EQ(chartWindows().size(), 1u);
    charting::TfrmMultiChart* chart = chartWindows().front();
    EXPECT_EQ(chart->ListId(), 1);
    // In the one-window mode the next list moves into the same window.
    ASSERT_TRUE(w().btnEinFenster->isChecked());
    clickNode("Nebenwerte");
    ASSERT_EQ(chartWindows().size(), 1u);
    EXPECT_EQ(chartWindows().front(), chart);
    EXPECT_EQ(chart->ListId(), 2);
    EXPECT_EQ(w().OpenChartWindows(), 1);
    EXPECT_EQ(node("TDX Werte")->data, nullptr);
    EXPECT_NE(node("Nebenwerte")->data, nullptr);

    // A digit typed in the main window opens the quick chart's search with it.
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    w().WKNListTree->setFocus();
    QTest::keyClick(w().WKNListTree, Qt::Key_5);
    QWidget* quick = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->objectName() == QStringLiteral("frmQuickChart") && t->isVisible()) quick = t;
    ASSERT_NE(quick, nullptr);
    auto* edit = quick->findChild<QLineEdit*>(QStringLiteral("edtWKN"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("5"));
    quick->close();
}

TEST_F(MainWindowTest, SecurityInformationNotesAndComparisonList) {
    ASSERT_TRUE(start([](TfrmTrialMain::Services& s) { s.charts = nullptr; }));
    clickNode("TDX Werte");
    clickRow(w().grdWKNListe, 2);
    db::TTable& rows = dm().T().tblListenWKN;
    const std::int64_t wkn = rows.value("WKN").asInt();
    // The row compares with list 2 to begin with.
    ASSERT_TRUE(db::ok(rows.edit()));
    ASSERT_TRUE(db::ok(rows.setValue("WKNGM", 2)));
    ASSERT_TRUE(db::ok(rows.post()));

    TfrmAGInfo& info = *w().AGInfo();
    w().menInfoWertpapier->trigger();
    ASSERT_TRUE(info.isVisible());
    EXPECT_EQ(info.lblWKN->text().toLongLong(), wkn);
    EXPECT_EQ(info.selList->text(), QStringLiteral("Nebenwerte"));
    EXPECT_EQ(info.DBTmpMemo->toPlainText(), QString::fromLatin1(kNoNoteText));

    // "Automatisch" in the picker clears the comparison list.
    info.BitBtn1->click();
    auto* picker = info.findChild<QWidget*>(QStringLiteral("frmListTree"));
    ASSERT_NE(picker, nullptr);
    picker->findChild<QPushButton*>(QStringLiteral("btnAutomatisch"))->click();
    EXPECT_EQ(info.selList->text(), QString::fromLatin1(kAutomaticText));
    ASSERT_TRUE(rows.locate("WKN", {wkn}));
    EXPECT_EQ(rows.value("WKNGM").asInt(), 0);

    // A new note is stored when the window closes and shown the next time.
    info.DBTmpMemo->setPlainText(QStringLiteral("Gute Zahlen"));
    info.DBTmpMemo->document()->setModified(true);
    info.close();
    db::TTable& notes = dm().T().tblAnmerk;
    ASSERT_TRUE(notes.locate("WKN", {wkn}));
    EXPECT_EQ(notes.value("Text").asString(), "Gute Zahlen");
    w().menInfoWertpapier->trigger();
    EXPECT_EQ(info.DBTmpMemo->toPlainText(), QStringLiteral("Gute Zahlen"));

    // Cut down to one character, the note is deleted.
    info.DBTmpMemo->selectAll();
    QTest::keyClicks(info.DBTmpMemo, QStringLiteral("G"));
    info.close();
    EXPECT_FALSE(notes.locate("WKN", {wkn}));
    w().menInfoWertpapier->trigger();
    EXPECT_EQ(info.DBTmpMemo->toPlainText(), QString::fromLatin1(kNoNoteText));
    info.close();
}

TEST_F(MainWindowTest, TheSubscriptionKeyIsTypedMaskedAndStoredForItsOwnerOnly) {
    ASSERT_TRUE(start());
    const std::string abo = demo.stammDir() + "abo.dat";
    ::chmod(abo.c_str(), 0644);  // readable by all before
    whenModal([](QWidget* d) {
        auto* key = d->findChild<QLineEdit*>(QStringLiteral("edtAboKey"));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->echoMode(), QLineEdit::Password);
        auto* save = d->findChild<QPushButton*>(QStringLiteral("btnSaveAboKey"));
        key->setText(QStringLiteral("abcd"));
        EXPECT_FALSE(save->isEnabled());  // too short
        key->setText(QStringLiteral("abcdefgh"));
        EXPECT_EQ(key->text(), QStringLiteral("ABCDEFGH"));
        ASSERT_TRUE(save->isEnabled());
        save->click();
        d->findChild<QPushButton*>(QStringLiteral("btnCloseDialog"))->click();
    });
    parts->ShowSettings();
    struct stat st {};
    ASSERT_EQ(::stat(abo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(dm().LoadAbos());
    const auto row = dm().mdAbos.locate("ID", {0});
    ASSERT_TRUE(row);
    EXPECT_EQ(dm().mdAbos.value(*row, "Key").asString(), "abcdefgh");
}

}  // namespace
}  // namespace tessaro::app::test
