// The quick chart window on the demo installation with the real price server, offscreen: both ways of
// opening it, typing by number and by name, the keys, picks for the three receivers, the offer to make
// a master record (answered both ways), and closing when another window takes the focus.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "chart_demo.h"
#include "charting/tfrm_quick_chart.h"

namespace tessaro::charting {
namespace {

using test::ChartDemo;
using test::kSignalWkns;
using test::kUnknownWkn;
using test::waitFor;

// One recorded pick: the receiver tag from SetUp (1 or 2), the WKN and the place id. The defaulted
// == lets whole vectors of picks be compared.
struct Pick {
    int receiver;
    std::int32_t wkn;
    int platz;
    friend bool operator==(const Pick&, const Pick&) = default;
};

// Builds the quick chart form over the demo's master table and lookups, with two receivers that
// record their picks tagged 1 and 2. It also finds the edit, the grid and the place combo by name.
class QuickChartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_.SetUp();
        if (HasFatalFailure()) return;
        app::Tdm& dm = *demo_.dm;
        frm_ = std::make_unique<TfrmQuickChart>(
            QuickChartData{dm.Stamm(), dm.mdloPlatz, dm.mdloLand, dm.mdloIndex, dm.mdloBranche}, demo_.prices,
            QuickChartReceivers{[this](std::int32_t w, int p) {
                                    picks_.push_back({1, w, p});
                                },
                                [this](std::int32_t w, int p) {
                                    picks_.push_back({2, w, p});
                                }});
        edt_ = frm_->findChild<QLineEdit*>("edtWKN");
        grid_ = frm_->findChild<QTableView*>("grdWKNNames");
        places_ = frm_->findChild<QComboBox*>("cbloPlatz");
        ASSERT_TRUE(edt_ && grid_ && places_);
    }
    void TearDown() override {
        // The form is built over the demo's data, so it is destroyed before the demo is torn down.
        frm_.reset();
        demo_.TearDown();
    }
    // keyClicks sends one key event per character, so the typing rules judge each character as a
    // user would type it, which setText would bypass.
    void type(const char* text) { QTest::keyClicks(edt_, QString::fromUtf8(text)); }
    void key(QWidget* w, Qt::Key k) { QTest::keyClick(w, k); }
    // locate also moves the table to the record it finds, and the master record test reads
    // stamm.value right after this call.
    bool masterHas(std::int32_t wkn) { return demo_.dm->T().tblWKNStamm.locate("WKN", {db::Value(wkn)}); }
    // Answers the master record dialog once it shows: the name typed, then the button clicked.
    void answerDialog(const QString& name, const char* button) {
        // The dialog shows while the Return key press below is still being handled, so it is
        // answered from a timer that polls every 20 ms. The timer stops and deletes itself at the
        // first visible dialog.
        auto* timer = new QTimer(frm_.get());
        QObject::connect(timer, &QTimer::timeout, [timer, name, button] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != "frmWKNStammEdit" || !w->isVisible()) continue;
                timer->stop();
                timer->deleteLater();
                EXPECT_EQ(w->windowTitle(), "Wertpapier Stammdaten");
                EXPECT_EQ(w->findChild<QLineEdit*>("edtWKN")->text(), QString::number(kUnknownWkn));
                EXPECT_TRUE(w->findChild<QLineEdit*>("edtWKN")->isReadOnly());
                EXPECT_EQ(w->findChild<QLineEdit*>("edtWKNName")->maxLength(), 30) << "the field's width";
                w->findChild<QLineEdit*>("edtWKNName")->setText(name);
                w->findChild<QPushButton*>(QString::fromLatin1(button))->click();
                return;
            }
        });
        timer->start(20);
    }

    ChartDemo demo_;
    std::unique_ptr<TfrmQuickChart> frm_;
    QLineEdit* edt_ = nullptr;
    QTableView* grid_ = nullptr;
    QComboBox* places_ = nullptr;
    std::vector<Pick> picks_;
};

// Opening with '5' puts that digit in the edit, shows only the edit row at height 67, chooses
// receiver 2 and selects place 103.
TEST_F(QuickChartTest, NumberModeTakesNineDigitsAtMost) {
    frm_->OpenWithKey('5');
    EXPECT_TRUE(frm_->isVisible());
    EXPECT_EQ(edt_->text(), "5");
    EXPECT_EQ(frm_->height(), 67);
    EXPECT_FALSE(grid_->isVisible()) << "the edit row only";
    EXPECT_EQ(frm_->Receiver(), 2);
    EXPECT_EQ(frm_->windowTitle(), "QuickChart");
    EXPECT_FALSE(frm_->NameMode());
    EXPECT_EQ(places_->currentData().toInt(), 103);

    // Eight more digits make nine. In number mode a tenth digit and a letter are both refused,
    // while backspace still works.
    type("12345678");
    EXPECT_EQ(edt_->text(), "512345678");
    type("9");
    EXPECT_EQ(edt_->text(), "512345678") << "a tenth digit is refused";
    type("x");
    EXPECT_EQ(edt_->text(), "512345678");
    EXPECT_FALSE(frm_->NameMode());
    key(edt_, Qt::Key_Backspace);
    EXPECT_EQ(edt_->text(), "51234567");
    // Escape hides the form without a pick.
    key(edt_, Qt::Key_Escape);
    EXPECT_FALSE(frm_->isVisible());
    EXPECT_TRUE(picks_.empty());
}

TEST_F(QuickChartTest, TwoDigitsAndALetterSearchByNameThenPickForTheQuickList) {
    frm_->OpenWithKey('1');
    // Two digits followed by a letter switch to name mode, which shows the grid at height 300.
    type("2a");
    EXPECT_EQ(edt_->text(), "12a");
    EXPECT_TRUE(frm_->NameMode()) << "the whole text is a name now";
    EXPECT_EQ(frm_->height(), 300);
    EXPECT_TRUE(grid_->isVisible());
    EXPECT_FALSE(frm_->Found());

    // Clearing the edit returns to number mode and row 0, and "sIGNAL" then finds its match
    // without regard to case.
    edt_->selectAll();
    key(edt_, Qt::Key_Backspace);
    EXPECT_FALSE(frm_->NameMode()) << "an empty edit is a number again";
    EXPECT_EQ(grid_->currentIndex().row(), 0);
    type("sIGNAL");
    ASSERT_TRUE(frm_->Found());
    EXPECT_EQ(frm_->windowTitle(), "Signal 1") << "the title shows the security found";
    // Down, Down, Up leaves the second signal selected, and Return picks it for receiver 2 at
    // place 103, then hides the form.
    key(edt_, Qt::Key_Down);
    key(edt_, Qt::Key_Down);
    key(edt_, Qt::Key_Up);
    EXPECT_EQ(grid_->model()->index(grid_->currentIndex().row(), 1).data().toString(), "Signal 2");
    key(edt_, Qt::Key_Return);
    EXPECT_EQ(picks_, (std::vector<Pick>{{2, kSignalWkns[1], 103}}));
    EXPECT_EQ(frm_->ChosenWKN(), kSignalWkns[1]);
    EXPECT_FALSE(frm_->isVisible());
}

TEST_F(QuickChartTest, EnterOnAnUnknownThreeDigitNumberDoesNothing) {
    // "9" plus "99" is three digits, which are not asked of the server, so Return neither closes
    // the form nor shows a box.
    frm_->OpenWithKey('9');
    type("99");
    ASSERT_FALSE(frm_->Found());
    key(edt_, Qt::Key_Return);
    EXPECT_TRUE(frm_->isVisible());
    EXPECT_TRUE(demo_.boxes.empty()) << "three digits are not asked of the server";
    EXPECT_TRUE(picks_.empty());
    EXPECT_EQ(frm_->windowTitle(), "QuickChart");
}

TEST_F(QuickChartTest, ANumberTheStoreKnowsOffersAMasterRecord) {
    ASSERT_FALSE(masterHas(kUnknownWkn));
    frm_->OpenWithKey('7');
    // 77777 is known to the price store but has no master record, so Return asks whether to create
    // one.
    type("77777");
    ASSERT_FALSE(frm_->Found());

    // No: nothing is made.
    demo_.answers = {MsgAnswer::No};
    key(edt_, Qt::Key_Return);
    ASSERT_EQ(demo_.boxes.size(), 1u);
    EXPECT_EQ(demo_.boxes[0].text,
              "Diese WKN ist zwar in der Kursdatenbank vorhanden,\nEs existiert aber leider kein "
              "Stammdatensatz.\n\n"
              "Möchten Sie dieses Wertpapier in die Stammdaten aufnehmen ?  ");
    EXPECT_EQ(demo_.boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(demo_.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_FALSE(masterHas(kUnknownWkn));
    EXPECT_TRUE(frm_->isVisible()) << "its own question does not close it";

    // Yes, then "Abbrechen" in the dialog: nothing is added either.
    demo_.answers = {MsgAnswer::Yes};
    // Yes leads to the dialog, where cancelling adds nothing. The question is asked again, which
    // makes two boxes.
    answerDialog("Verworfen AG", "btnAbbrechen");
    key(edt_, Qt::Key_Return);
    EXPECT_EQ(demo_.boxes.size(), 2u);
    EXPECT_FALSE(masterHas(kUnknownWkn));
    EXPECT_TRUE(picks_.empty());

    // Yes and "Speichern": the record is there, found and picked.
    demo_.answers = {MsgAnswer::Yes};
    // Saving creates the record with Sort 0, and the new WKN is picked at once for receiver 2.
    answerDialog("Neuer Wert AG", "btnSpeichern");
    key(edt_, Qt::Key_Return);
    ASSERT_TRUE(masterHas(kUnknownWkn));
    db::TTable& stamm = demo_.dm->T().tblWKNStamm;
    EXPECT_EQ(stamm.value("Name").asString(), "Neuer Wert AG");
    EXPECT_EQ(stamm.value("Sort").asInt(), 0);
    EXPECT_EQ(picks_, (std::vector<Pick>{{2, kUnknownWkn, 103}}));
    EXPECT_FALSE(frm_->isVisible());

    // A number the store does not know: no question.
    frm_->OpenWithKey('9');
    type("9999999");
    key(edt_, Qt::Key_Return);
    EXPECT_EQ(demo_.boxes.size(), 3u);
}

TEST_F(QuickChartTest, PicksForTheLimitsAndTheCurrentListAndClosesWhenLeft) {
    // Receiver 0 records no pick, and the caller reads ChosenWKN and ChosenPlatz instead. The
    // arguments 100, 200 place the form at x 200, y 100, without a close button.
    frm_->OpenForPick(100, 200, 0, QStringLiteral("Zur Limit-Liste hinzufügen"));
    EXPECT_EQ(frm_->windowTitle(), "Zur Limit-Liste hinzufügen");
    EXPECT_EQ(frm_->height(), 300);
    EXPECT_TRUE(grid_->isVisible());
    EXPECT_EQ(frm_->pos(), QPoint(200, 100));
    EXPECT_FALSE(frm_->windowFlags() & Qt::WindowCloseButtonHint);
    type("Signal 3");
    key(edt_, Qt::Key_Return);
    EXPECT_EQ(frm_->ChosenWKN(), kSignalWkns[2]);
    EXPECT_EQ(frm_->ChosenPlatz(), 103);
    EXPECT_TRUE(picks_.empty()) << "the limits window reads the choice itself";

    // Opening again with receiver 1 clears ChosenWKN and selects place 10 by its data.
    frm_->OpenForPick(100, 200, 1, QStringLiteral("Wertpapiersuche"));
    EXPECT_EQ(frm_->ChosenWKN(), 0);
    type("Signal");
    places_->setCurrentIndex(places_->findData(10));
    grid_->setFocus();
    key(grid_, Qt::Key_Down);
    // A digit typed in the grid is appended to the edit, which takes the focus.
    QTest::keyClick(grid_, Qt::Key_5);  // a digit in the grid goes to the edit
    EXPECT_EQ(edt_->text(), "Signal5");
    EXPECT_EQ(frm_->focusWidget(), edt_);
    key(edt_, Qt::Key_Backspace);
    type(" 5");
    grid_->setFocus();
    // Return in the grid picks the fifth signal for receiver 1 at place 10.
    key(grid_, Qt::Key_Return);
    EXPECT_EQ(picks_, (std::vector<Pick>{{1, kSignalWkns[4], 10}}));

    // When another window is activated the form hides itself and keeps no choice.
    frm_->OpenForPick(100, 200, 0, QStringLiteral("Zur Limit-Liste hinzufügen"));
    ASSERT_TRUE(waitFor([&] { return frm_->isActiveWindow(); }, 5000));
    QWidget other;
    other.show();
    other.activateWindow();
    EXPECT_TRUE(waitFor([&] { return !frm_->isVisible(); }, 5000)) << "another window took the focus";
    EXPECT_EQ(frm_->ChosenWKN(), 0);
}

}  // namespace
}  // namespace tessaro::charting
