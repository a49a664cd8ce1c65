// The multi-chart window on a demo installation with the real price server, offscreen, driven through
// its controls by name: the chart count, paging by keys and wheel, the show modes and looks, the month
// steps, the buy/sell display with an injected clock, the saved layout and a list whose model is gone.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "multi_chart_fixture.h"

namespace tessaro::charting {
namespace {

using test::kSignalList;
using test::MultiChartTest;
using test::waitFor;

// The list asks for 8 charts but holds only three securities, so the chart count is cut to three.
TEST_F(MultiChartTest, AListWithFewerSecuritiesThanAnzChartsAndTheLayoutItLeaves) {
    const std::vector<std::int32_t> wkns = demo_.SecuritiesWithPrices(3);
    demo_.AddList(70, "Drei", wkns, 8);
    // Its address is the tree node handed to the window. The chartWindowClosed hook must report
    // that same pointer when the window closes.
    int node = 0;
    TfrmMultiChart* w = open(70, &node);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Test : Drei   Default Modell");
    EXPECT_EQ(w->Paging().ChartCount(), 3);
    EXPECT_EQ(w->Panel()->FrameCount(), 3);
    // Status panel 1 shows the first and last position of the page. Panel 2 is empty once
    // everything has loaded, and panel 3 starts with the buy count.
    EXPECT_EQ(status(*w, 1), "1 - 3");
    EXPECT_EQ(status(*w, 2), "") << "everything loaded";
    EXPECT_TRUE(status(*w, 3).startsWith("K ")) << status(*w, 3).toStdString();

    // An up click cannot go past the three securities, while a down click lowers the count to 2
    // and the frames follow.
    udClick(*w, true);
    EXPECT_EQ(w->Paging().ChartCount(), 3) << "not more than the list has";
    udClick(*w, false);
    EXPECT_EQ(w->Paging().ChartCount(), 2);
    EXPECT_EQ(w->Panel()->FrameCount(), 2);
    // Candles and one year are saved at closing as ChartType 3 and Zeitraum 5, checked below.
    click(*w, "tbChartTypeCandle");
    trigger(*w, "men1Jahr");
    ASSERT_TRUE(control<QWidget>(*w, "paSymbole")->isVisible()) << "the demo's layouts show the tool bar";
    click(*w, "btnShowHideSymbole");
    EXPECT_FALSE(control<QWidget>(*w, "paSymbole")->isVisible());
    EXPECT_FALSE(control<QAction>(*w, "menSymbolleiste")->isChecked());

    // Closing writes back the layout as the window left it: 2 charts, candles, one year, tool bar
    // hidden.
    closeWindow(w);
    EXPECT_EQ(closed_, std::vector<TreeNode>{&node});
    EXPECT_EQ(windows().Count(), 0);
    ASSERT_TRUE(layouts().locate("ID", {db::Value(70)}));
    EXPECT_EQ(layouts().value("AnzCharts").asInt(), 2);
    EXPECT_EQ(layouts().value("ChartType").asInt(), 3);
    EXPECT_EQ(layouts().value("Zeitraum").asInt(), 5);
    EXPECT_FALSE(layouts().value("SymbVisible").asBool());
}

TEST_F(MultiChartTest, TenChartsAtMostAndPagingByKeysAndWheel) {
    // Twelve securities with a layout of 9, so one up click reaches ten and a second one is held
    // at ten.
    demo_.AddList(71, "Zwölf", demo_.SecuritiesWithPrices(12), 9);
    TfrmMultiChart* w = open(71);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->Paging().SecurityCount(), 12);
    udClick(*w, true);
    EXPECT_EQ(w->Paging().ChartCount(), 10);
    udClick(*w, true);
    EXPECT_EQ(w->Paging().ChartCount(), 10) << "ten is the maximum";
    EXPECT_EQ(w->Panel()->FrameCount(), 10);
    settle(*w);

    // Each step pairs an action with the status text expected afterwards. PageDown from "1 - 12"
    // with ten per page would start at 11, but the page stops where the last ten fit, so it shows
    // "3 - 12".
    const struct {
        std::function<void()> act;
        const char* position;
    } steps[] = {
        {[&] { QTest::keyClick(w->Panel(), Qt::Key_PageDown); }, "3 - 12"},  // by ten, up to the last page
        {[&] { QTest::keyClick(w->Panel(), Qt::Key_PageUp); }, "1 - 12"},
        {[&] {
             // A delta of -120 is one whole notch backwards, which moves the page by one security
             // to "2 - 12".
             QWheelEvent back(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(w, &back);  // sent, not spontaneous: Qt does not pass it on
         },
         "2 - 12"},  // one security per notch, backwards towards the end
        {[&] {
             // A delta of +60 is half a notch. The first one leaves the page as it is, and the
             // second one completes the notch and moves back to "1 - 12".
             QWheelEvent forward(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), {}, {0, 60}, Qt::NoButton,
                                 Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(w, &forward);
         },
         "2 - 12"},  // half a notch: nothing yet
        {[&] {
             QWheelEvent forward(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), {}, {0, 60}, Qt::NoButton,
                                 Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(w, &forward);
         },
         "1 - 12"},
    };
    // The panel's page start must match the paging's after every step. settle waits so the next
    // step starts on a loaded page.
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(status(*w, 1).toStdString(), s.position);
        EXPECT_EQ(w->Panel()->PageStart(), w->Paging().PageStart());
        settle(*w);
    }

    // Left moves the cursor back by one and shows it.
    const int cursor = w->Panel()->CursorIndex();
    QTest::keyClick(w->Panel(), Qt::Key_Left);
    EXPECT_EQ(w->Panel()->CursorIndex(), cursor - 1);
    EXPECT_FALSE(w->Panel()->CursorHidden());
    // Characters typed on the panel go only to the openQuickChart hook, which collects them in
    // quickKeys_.
    QTest::keyClick(w->Panel(), Qt::Key_4);
    QTest::keyClick(w->Panel(), 'B');
    EXPECT_EQ(quickKeys_, "4B") << "typed characters go to the quick chart";

    // Escape closes the window, and the QPointer becomes null once the window is deleted.
    QPointer<TfrmMultiChart> p(w);
    QTest::keyClick(w->Panel(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return p.isNull(); }));
}

TEST_F(MultiChartTest, MonthStepsStopAtTwelveAndOne) {
    demo_.AddList(74, "Monate", demo_.SecuritiesWithPrices(2), 2);
    // The list uses 2 securities and 2 charts, and PeriodMonths starts at 6.
    TfrmMultiChart* w = open(74);  // the template's layout shows six months
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->PeriodMonths(), 6);
    auto* plus = control<QToolButton>(*w, "tbMonatPlus");
    auto* minus = control<QToolButton>(*w, "tbMonatMinus");
    auto* shown = control<QAction>(*w, "menAnzeige");
    TChartPanel& panel = *w->Panel();
    // The end day is fixed. Month steps move only the start, which must equal monthStepStart(end,
    // months) and the axis's first day label.
    const DayNumber end = panel.EndDay();
    auto expectMonths = [&](int months) {
        const DayNumber start = monthStepStart(end, months);
        EXPECT_EQ(w->PeriodMonths(), months);
        EXPECT_EQ(panel.StartDay(), start) << months;
        EXPECT_EQ(panel.EndDay(), end);
        EXPECT_EQ(panel.Axis().dayLabels.front().day, start);
        // The display action's text is the caption for the day span shown, and the action stays
        // checked.
        EXPECT_EQ(shown->text().toStdString(), periodCaption(end - start));
        EXPECT_TRUE(shown->isChecked());
    };
    for (int months = 7; months <= 12; ++months) {
        click(*w, "tbMonatPlus");
        expectMonths(months);
    }
    // At 12 months the plus button is disabled, and a click on it changes nothing.
    EXPECT_FALSE(plus->isEnabled());
    click(*w, "tbMonatPlus");
    expectMonths(12);
    for (int months = 11; months >= 1; --months) {
        click(*w, "tbMonatMinus");
        expectMonths(months);
    }
    EXPECT_FALSE(minus->isEnabled());
    EXPECT_TRUE(plus->isEnabled());
    // At 1 month minus is disabled and plus is enabled again, so a further minus click keeps 1.
    click(*w, "tbMonatMinus");
    expectMonths(1);

    // The fixed three-month item sets PeriodCode 3 and a start 92 days before the end, shown as
    // "92 Tage".
    trigger(*w, "men3Monate");
    EXPECT_EQ(w->PeriodMonths(), 3);
    EXPECT_EQ(w->PeriodCode(), 3);
    EXPECT_EQ(panel.StartDay(), startForLastDays(end, 92));
    EXPECT_EQ(shown->text(), "Anzeige:  92 Tage");
    EXPECT_TRUE(control<QAction>(*w, "men3Monate")->isChecked());
    settle(*w);
}

TEST_F(MultiChartTest, BuySellDisplayMessagesAndJumps) {
    // The store ends where the window ends: on without a word.
    TfrmMultiChart* w = open(kSignalList);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Test : Signale   Schwelle");
    // Status panels 3 and 4 show the buy count and the sell count, with a trailing space.
    EXPECT_EQ(status(*w, 3), "K 2 ");
    EXPECT_EQ(status(*w, 4), "V 1 ");
    auto* next = control<QPushButton>(*w, "btnNextKauf");
    auto* prior = control<QPushButton>(*w, "btnPriorKauf");
    auto* nextSell = control<QPushButton>(*w, "btnNextSell");
    auto* priorSell = control<QPushButton>(*w, "btnPriorSell");
    EXPECT_FALSE(next->isVisibleTo(w));
    // The width is kept so the check can show that the jump buttons appear without widening the
    // window.
    const int width = w->width();
    click(*w, "tbShowKV");
    // The store ends on the window's end day, so switching the display on raises no box.
    EXPECT_TRUE(demo_.boxes.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(w->width(), width) << "the jump buttons find room in the window as it is";
    EXPECT_TRUE(w->BuySellOn());
    EXPECT_TRUE(control<QAction>(*w, "menShowKV")->isChecked());
    EXPECT_TRUE(w->Panel()->Context().markBuy);
    ASSERT_TRUE(next->isVisibleTo(w));
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(prior->isEnabled()) << "no buy before the first page";
    EXPECT_TRUE(nextSell->isEnabled());

    // Each jump gives a button, the page start expected after it, and the enabled state of next
    // buy, prior buy, next sell and prior sell. The status then reads page+1 - 6, for example page
    // 4 gives "5 - 6".
    const struct {
        QPushButton* button;
        int page;
        bool next, prior, nextSell, priorSell;
    } jumps[] = {
        {next, 1, true, false, true, false},  // the buy of the second security
        {next, 4, false, true, false, true},  // the fifth: the page stops at the last one
        {priorSell, 2, true, true, false, false},
    };
    for (const auto& j : jumps) {
        j.button->click();
        EXPECT_EQ(w->Paging().PageStart(), j.page);
        EXPECT_EQ(w->Panel()->PageStart(), j.page);
        EXPECT_EQ(status(*w, 1).toStdString(), std::to_string(j.page + 1) + " - 6");
        EXPECT_EQ(next->isEnabled(), j.next) << j.page;
        EXPECT_EQ(prior->isEnabled(), j.prior) << j.page;
        EXPECT_EQ(nextSell->isEnabled(), j.nextSell) << j.page;
        EXPECT_EQ(priorSell->isEnabled(), j.priorSell) << j.page;
        settle(*w);
    }
    // Switching off through the menu unchecks the tool button, hides all four jump buttons and
    // clears the sell marks.
    trigger(*w, "menShowKV");
    EXPECT_FALSE(w->BuySellOn());
    EXPECT_FALSE(control<QToolButton>(*w, "tbShowKV")->isChecked());
    for (QPushButton* b : {next, prior, nextSell, priorSell}) EXPECT_FALSE(b->isVisibleTo(w));
    EXPECT_FALSE(w->Panel()->Context().markSell);

    // The store is behind the window's end: the message names the next trading day, and it stays off.
    clock_.set(demo_.lastUpdate + 7, 20, 0);
    // With the clock 7 days past the store's last update, the box text must equal decideBuySell's
    // message for these days. The display stays off.
    TfrmMultiChart* later = open(kSignalList);
    ASSERT_NE(later, nullptr);
    click(*later, "tbShowKV");
    ASSERT_EQ(demo_.boxes.size(), 1u);
    EXPECT_EQ(demo_.boxes[0].caption, "Tessaro");
    EXPECT_EQ(demo_.boxes[0].icon, MsgIcon::Warning);
    EXPECT_EQ(demo_.boxes[0].text,
              decideBuySell(demo_.lastUpdate, later->Panel()->EndDay(), clock_.today()).message);
    EXPECT_TRUE(demo_.boxes[0].text.starts_with("Damit Tipps für den nächsten Handelstag"));
    EXPECT_FALSE(later->BuySellOn());
    EXPECT_FALSE(control<QToolButton>(*later, "tbShowKV")->isChecked());

    // On a Saturday a week earlier the store is ahead: the warning names the Monday, and it goes on.
    DayNumber saturday = demo_.lastUpdate - 7;
    while (weekdayCode(saturday) != 0) --saturday;
    // The clock is set to that Saturday at 11:00, and the window ends on the day before it. The
    // warning names the Monday two days later in dd.mm.yyyy form, yet the display goes on.
    clock_.set(saturday, 11, 0);
    TfrmMultiChart* earlier = open(kSignalList);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(earlier->Panel()->EndDay(), saturday - 1);
    click(*earlier, "tbShowKV");
    ASSERT_EQ(demo_.boxes.size(), 2u);
    EXPECT_EQ(demo_.boxes[1].text,
              "Achtung !\n\nDie Kauf / Verkauf Tipps beziehen sich   \nn i c h t  auf den nächsten "
              "Handelstag\n\nam   "
              "Mo  " +
                  formatDay(saturday + 2, "dd.mm.yyyy"));
    EXPECT_TRUE(earlier->BuySellOn());
}

TEST_F(MultiChartTest, ShowModesChartTypesScaleAndVolume) {
    TfrmMultiChart* w = open(kSignalList);
    ASSERT_NE(w, nullptr);
    TChartPanel& panel = *w->Panel();
    auto* ud = control<controls::TMySpinButton>(*w, "udAnzCharts");

    // The signal list holds six securities, so one PageDown from the first page shows "3 - 6".
    QTest::keyClick(w->Panel(), Qt::Key_PageDown);
    EXPECT_EQ(status(*w, 1), "3 - 6");
    settle(*w);
    click(*w, "tbShowChartsPlusInd");
    EXPECT_TRUE(w->Paging().Indicators());
    EXPECT_EQ(panel.Mode(), ShowMode::ChartPlusIndicators);
    // In indicator mode a page holds one security, with a frame for the price and one for the
    // model's indicator, and the chart count spinner is disabled.
    EXPECT_EQ(panel.FrameCount(), 2) << "the price and the model's one indicator";
    EXPECT_EQ(panel.PageStart(), 4);
    EXPECT_FALSE(ud->isEnabled());
    EXPECT_TRUE(control<QAction>(*w, "menChartPlusInd")->isChecked());
    EXPECT_EQ(status(*w, 1), "3 - 6");
    settle(*w);
    QTest::keyClick(w->Panel(), Qt::Key_PageDown);
    EXPECT_EQ(status(*w, 1), "4 - 6") << "one security per page";
    settle(*w);
    // Back in chart mode the page starts at the security that indicator mode was showing.
    trigger(*w, "menCharts");
    EXPECT_FALSE(w->Paging().Indicators());
    EXPECT_EQ(panel.Mode(), ShowMode::Charts);
    EXPECT_TRUE(ud->isEnabled());
    EXPECT_TRUE(control<QToolButton>(*w, "tbShowCharts")->isChecked());
    EXPECT_EQ(panel.FrameCount(), 2);
    EXPECT_EQ(panel.PageStart(), 3) << "the security that was shown";
    settle(*w);

    // Button or menu item: the panel and the other of the pair follow.
    const struct {
        const char* control;
        bool isAction;
        std::function<bool()> panelShows;
        const char* twin;
    } looks[] = {
        {"tbChartTypeBalken", false, [&] { return panel.GetChartType() == 4; }, "menBalken"},
        {"menKerzen", true, [&] { return panel.GetChartType() == 3; }, "tbChartTypeCandle"},
        {"menStufen", true, [&] { return panel.GetChartType() == 2; }, "tbChartTypeStufen"},
        {"tbLoga", false, [&] { return panel.Scale() == 2; }, "menLogaritmisch"},
        {"menLinear", true, [&] { return panel.Scale() == 1; }, "tbLinear"},
        {"tbShowVolume", false, [&] { return panel.Context().showVolume; }, "menVolumen"},
        {"menVolumen", true, [&] { return !panel.Context().showVolume; }, nullptr},
        {"tbShowMarktvergleich", false, [] { return true; }, "menMarktvergleich"},
    };
    // The twin is looked up as an action first, then as a tool button. The volume is switched on
    // by the button and off by the menu, so the button ends up unchecked.
    for (const auto& l : looks) {
        if (l.isAction)
            trigger(*w, l.control);
        else
            click(*w, l.control);
        EXPECT_TRUE(l.panelShows()) << l.control;
        if (!l.twin) continue;
        if (QAction* a = w->findChild<QAction*>(QString::fromLatin1(l.twin)))
            EXPECT_TRUE(a->isChecked()) << l.twin;
        else
            EXPECT_TRUE(control<QToolButton>(*w, l.twin)->isChecked()) << l.twin;
    }
    EXPECT_FALSE(control<QToolButton>(*w, "tbShowVolume")->isChecked());

    // Without a model editor its button and item are there and inactive, as are the items without function.
    for (const char* name : {"tbModellBearbeiten", "tbShowGLD", "tbLayout"})
        EXPECT_FALSE(control<QToolButton>(*w, name)->isEnabled()) << name;
    for (const char* name : {"menModellEntwurf", "menPointFigure", "menLayout", "menMarktvergleich"})
        EXPECT_FALSE(control<QAction>(*w, name)->isEnabled()) << name;
    EXPECT_FALSE(control<QMenu>(*w, "menGDL")->menuAction()->isEnabled());
}

TEST_F(MultiChartTest, AListWhoseModelIsGoneTakesTheDefaultModel) {
    // The list refers to model 4242, which does not exist, so one "Achtung" box appears and the
    // default model is used.
    demo_.AddList(72, "Ohne Modell", demo_.SecuritiesWithPrices(2), 2, 4242);
    TfrmMultiChart* w = open(72);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(demo_.boxes.size(), 1u);
    EXPECT_EQ(demo_.boxes[0].caption, "Achtung");
    EXPECT_EQ(w->windowTitle(), "Test : Ohne Modell   Default Modell");
    // The replacement model's id is written back to the list's layout record.
    ASSERT_TRUE(layouts().locate("ID", {db::Value(72)}));
    EXPECT_EQ(layouts().value("Modell").asInt(), w->ModelId());
    EXPECT_NE(w->ModelId(), 4242);

    // List 4711 has no layout, so no window opens and the count stays at one.
    EXPECT_EQ(windows().OpenInNewWindow(4711, nullptr), nullptr) << "a list without layout is not shown";
    EXPECT_EQ(windows().Count(), 1);
}

}  // namespace
}  // namespace tessaro::charting
