// The multi-chart window on a demo installation with the real price server, offscreen, driven through
// its controls by name: the chart count, paging by keys and wheel, the show modes and looks, the month
// steps, the buy/sell display with an injected clock, closing during an indicator run, printing into a
// PDF file (read back with poppler-utils), the chain of windows and the saved layout.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "chart_demo.h"
#include "charting/tfrm_multi_chart.h"
#include "charting/tfrm_progress.h"
#include "controls/spin_button.h"
#include "controls/timer_speed_button.h"

namespace tessaro::charting {
namespace {

using test::ChartDemo;
using test::kSignalList;
using test::waitFor;

// The price server with a gate in front of the indicator thread's reads of closes.
class GatedPrices final : public client::PriceServer {
  public:
    using Status = protocol::Status;
    using Prices = protocol::Prices;
    using FieldSeries = client::FieldSeries;
    using QuoteSeries = client::QuoteSeries;
    using StoredRecord = client::StoredRecord;
    explicit GatedPrices(client::PriceServer& inner) : inner_(inner) {}
    std::atomic<bool> closed{false};
    std::atomic<int> waiting{0};

    Status readFieldSeries(std::uint32_t wkn, std::uint16_t platz, client::SeriesWindow window,
                           client::PriceField field, FieldSeries& out) override {
        ++waiting;
        for (int i = 0; closed && i < 2000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --waiting;
        return inner_.readFieldSeries(wkn, platz, window, field, out);
    }
    Status readSeries(std::uint32_t w, std::uint16_t p, client::SeriesWindow win, QuoteSeries& o) override {
        return inner_.readSeries(w, p, win, o);
    }
    Status readLastQuote(std::uint32_t w, std::uint16_t p, client::LastQuote& o) override {
        return inner_.readLastQuote(w, p, o);
    }
    Status readQuote(std::uint32_t w, std::uint16_t p, DayNumber d, Prices& o) override {
        return inner_.readQuote(w, p, d, o);
    }
    Status readStoredRecord(std::uint32_t w, std::uint16_t p, DayNumber d, StoredRecord& o) override {
        return inner_.readStoredRecord(w, p, d, o);
    }
    Status listPlaces(std::uint32_t w, std::vector<std::uint32_t>& o) override {
        return inner_.listPlaces(w, o);
    }
    Status placeLastDate(std::uint32_t p, DayNumber& o) override { return inner_.placeLastDate(p, o); }
    Status lastUpdateDate(DayNumber& o) override { return inner_.lastUpdateDate(o); }
    Status lastBackupDate(DayNumber& o) override { return inner_.lastBackupDate(o); }
    Status createdCount(std::uint32_t& o) override { return inner_.createdCount(o); }
    Status writtenCount(std::uint32_t& o) override { return inner_.writtenCount(o); }
    Status resetCounters() override { return inner_.resetCounters(); }
    Status indexKey(std::uint32_t i, std::uint32_t& o) override { return inner_.indexKey(i, o); }
    Status beginWrite() override { return inner_.beginWrite(); }
    Status writeQuote(std::uint32_t w, std::uint16_t p, DayNumber d, const Prices& q) override {
        return inner_.writeQuote(w, p, d, q);
    }
    Status writeStoredRecord(std::uint32_t w, std::uint16_t p, DayNumber d, const StoredRecord& r) override {
        return inner_.writeStoredRecord(w, p, d, r);
    }
    Status commit() override { return inner_.commit(); }
    Status setUpdateDate(DayNumber d) override { return inner_.setUpdateDate(d); }
    Status markNotTraded(std::uint16_t p, DayNumber d, const protocol::NotTradedBytes& v) override {
        return inner_.markNotTraded(p, d, v);
    }

  private:
    client::PriceServer& inner_;
};

// The value of a field of pdfinfo's output ("Pages:           1" gives "1").
std::string pdfField(const std::string& info, const std::string& field) {
    const auto at = info.find(field + ":");
    if (at == std::string::npos) return {};
    const auto start = info.find_first_not_of(' ', at + field.size() + 1);
    return info.substr(start, info.find('\n', start) - start);
}

// Words separated by single blanks, as pdftotext gives them.
std::string words(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\f';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

class MultiChartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_.SetUp();
        if (HasFatalFailure()) return;
        clock_.set(demo_.lastUpdate, 20, 0);
        hooks_.selectNodeForChart = [this](TreeNode n) { selected_.push_back(n); };
        hooks_.chartWindowClosed = [this](TreeNode n) { closed_.push_back(n); };
        hooks_.openQuickChart = [this](QChar c) { quickKeys_ += c; };
        hooks_.hasDefaultPrinter = [] { return false; };
        hooks_.askPdfFile = [this](QWidget*, const QString& suggested) {
            suggested_ = suggested;
            return pdfPath_;
        };
    }
    void TearDown() override {
        windows_.reset();
        demo_.TearDown();
    }

    void makeWindows(client::PriceServer& prices) {
        app::Tdm& dm = *demo_.dm;
        windows_ = std::make_unique<TChartWindows>(
            prices, ChartWindowData{dm.User(), dm.Stamm(), dm.mdloPlatz, dm.UserDir}, clock_, hooks_);
    }
    TChartWindows& windows() {
        if (!windows_) makeWindows(demo_.prices);
        return *windows_;
    }

    // Both threads done and every frame's row loaded.
    static bool pageReady(TfrmMultiChart& w) {
        TChartPanel& p = *w.Panel();
        if (!p.LoadingDone() || !p.ComputingDone() || p.WaitingForData()) return false;
        for (int i = 0; i < p.FrameCount(); ++i) {
            const int row = p.Pipeline().RowOfFrame(i);
            if (row >= 0 && !p.Pipeline().List()->IsLoaded(row)) return false;
        }
        return true;
    }
    // A new window for the list, with its page drawn and its status timer run down.
    TfrmMultiChart* open(std::int32_t listId, TreeNode node = nullptr) {
        TfrmMultiChart* w = windows().OpenInNewWindow(listId, node);
        EXPECT_NE(w, nullptr);
        if (w) settle(*w);
        return w;
    }
    // The page ready and the status timer run down (it stops once both threads are done).
    void settle(TfrmMultiChart& w) {
        auto* timer = w.findChild<QTimer*>("Timer");
        EXPECT_TRUE(waitFor([&] { return pageReady(w); }));
        QCoreApplication::processEvents();  // the runs' queued starts of the timer
        EXPECT_TRUE(waitFor([&] { return !timer->isActive(); }));
    }
    // Closes and waits until the window is gone.
    void closeWindow(TfrmMultiChart* w) {
        QPointer<TfrmMultiChart> p(w);
        w->close();
        EXPECT_TRUE(waitFor([&] { return p.isNull(); }));
    }

    template <class T>
    static T* control(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QString status(TfrmMultiChart& w, int panel) {
        return control<QLabel>(*control<QWidget>(w, "paStatus"),
                               qPrintable(QStringLiteral("Panel%1").arg(panel)))
            ->text();
    }
    static void click(QWidget& w, const char* name) {
        auto* b = control<QAbstractButton>(w, name);
        if (b) b->click();
    }
    static void trigger(QWidget& w, const char* name) {
        auto* a = control<QAction>(w, name);
        if (a) a->trigger();
    }
    static void udClick(TfrmMultiChart& w, bool up) {
        auto* ud = control<controls::TMySpinButton>(w, "udAnzCharts");
        if (ud) (up ? ud->UpButton() : ud->DownButton())->click();
    }
    db::TTable& layouts() { return demo_.dm->T().tblListenDef; }

    ChartDemo demo_;
    FixedClock clock_{0};
    ChartWindowHooks hooks_;
    std::unique_ptr<TChartWindows> windows_;
    std::vector<TreeNode> selected_, closed_;
    QString quickKeys_;
    QString pdfPath_, suggested_;
};

TEST_F(MultiChartTest, AListWithFewerSecuritiesThanAnzChartsAndTheLayoutItLeaves) {
    const std::vector<std::int32_t> wkns = demo_.SecuritiesWithPrices(3);
    demo_.AddList(70, "Drei", wkns, 8);
    int node = 0;
    TfrmMultiChart* w = open(70, &node);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Test : Drei   Default Modell");
    EXPECT_EQ(w->Paging().ChartCount(), 3);
    EXPECT_EQ(w->Panel()->FrameCount(), 3);
    EXPECT_EQ(status(*w, 1), "1 - 3");
    EXPECT_EQ(status(*w, 2), "") << "everything loaded";
    EXPECT_TRUE(status(*w, 3).startsWith("K ")) << status(*w, 3).toStdString();

    udClick(*w, true);
    EXPECT_EQ(w->Paging().ChartCount(), 3) << "not more than the list has";
    udClick(*w, false);
    EXPECT_EQ(w->Paging().ChartCount(), 2);
    EXPECT_EQ(w->Panel()->FrameCount(), 2);
    click(*w, "tbChartTypeCandle");
    trigger(*w, "men1Jahr");
    ASSERT_TRUE(control<QWidget>(*w, "paSymbole")->isVisible()) << "the demo's layouts show the tool bar";
    click(*w, "btnShowHideSymbole");
    EXPECT_FALSE(control<QWidget>(*w, "paSymbole")->isVisible());
    EXPECT_FALSE(control<QAction>(*w, "menSymbolleiste")->isChecked());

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

    const struct {
        std::function<void()> act;
        const char* position;
    } steps[] = {
        {[&] { QTest::keyClick(w->Panel(), Qt::Key_PageDown); }, "3 - 12"},  // by ten, up to the last page
        {[&] { QTest::keyClick(w->Panel(), Qt::Key_PageUp); }, "1 - 12"},
        {[&] {
             QWheelEvent back(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), {}, {0, -120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(w, &back);  // sent, not spontaneous: Qt does not pass it on
         },
         "2 - 12"},  // one security per notch, backwards towards the end
        {[&] {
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
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(status(*w, 1).toStdString(), s.position);
        EXPECT_EQ(w->Panel()->PageStart(), w->Paging().PageStart());
        settle(*w);
    }

    const int cursor = w->Panel()->CursorIndex();
    QTest::keyClick(w->Panel(), Qt::Key_Left);
    EXPECT_EQ(w->Panel()->CursorIndex(), cursor - 1);
    EXPECT_FALSE(w->Panel()->CursorHidden());
    QTest::keyClick(w->Panel(), Qt::Key_4);
    QTest::keyClick(w->Panel(), 'B');
    EXPECT_EQ(quickKeys_, "4B") << "typed characters go to the quick chart";

    QPointer<TfrmMultiChart> p(w);
    QTest::keyClick(w->Panel(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return p.isNull(); }));
}

TEST_F(MultiChartTest, MonthStepsStopAtTwelveAndOne) {
    demo_.AddList(74, "Monate", demo_.SecuritiesWithPrices(2), 2);
    TfrmMultiChart* w = open(74);  // the template's layout shows six months
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->PeriodMonths(), 6);
    auto* plus = control<QToolButton>(*w, "tbMonatPlus");
    auto* minus = control<QToolButton>(*w, "tbMonatMinus");
    auto* shown = control<QAction>(*w, "menAnzeige");
    TChartPanel& panel = *w->Panel();
    const DayNumber end = panel.EndDay();
    auto expectMonths = [&](int months) {
        const DayNumber start = monthStepStart(end, months);
        EXPECT_EQ(w->PeriodMonths(), months);
        EXPECT_EQ(panel.StartDay(), start) << months;
        EXPECT_EQ(panel.EndDay(), end);
        EXPECT_EQ(panel.Axis().dayLabels.front().day, start);
        EXPECT_EQ(shown->text().toStdString(), periodCaption(end - start));
        EXPECT_TRUE(shown->isChecked());
    };
    for (int months = 7; months <= 12; ++months) {
        click(*w, "tbMonatPlus");
        expectMonths(months);
    }
    EXPECT_FALSE(plus->isEnabled());
    click(*w, "tbMonatPlus");
    expectMonths(12);
    for (int months = 11; months >= 1; --months) {
        click(*w, "tbMonatMinus");
        expectMonths(months);
    }
    EXPECT_FALSE(minus->isEnabled());
    EXPECT_TRUE(plus->isEnabled());
    click(*w, "tbMonatMinus");
    expectMonths(1);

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
    EXPECT_EQ(status(*w, 3), "K 2 ");
    EXPECT_EQ(status(*w, 4), "V 1 ");
    auto* next = control<QPushButton>(*w, "btnNextKauf");
    auto* prior = control<QPushButton>(*w, "btnPriorKauf");
    auto* nextSell = control<QPushButton>(*w, "btnNextSell");
    auto* priorSell = control<QPushButton>(*w, "btnPriorSell");
    EXPECT_FALSE(next->isVisibleTo(w));
    const int width = w->width();
    click(*w, "tbShowKV");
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
    trigger(*w, "menShowKV");
    EXPECT_FALSE(w->BuySellOn());
    EXPECT_FALSE(control<QToolButton>(*w, "tbShowKV")->isChecked());
    for (QPushButton* b : {next, prior, nextSell, priorSell}) EXPECT_FALSE(b->isVisibleTo(w));
    EXPECT_FALSE(w->Panel()->Context().markSell);

    // The store is behind the window's end: the message names the next trading day, and it stays off.
    clock_.set(demo_.lastUpdate + 7, 20, 0);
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

    QTest::keyClick(w->Panel(), Qt::Key_PageDown);
    EXPECT_EQ(status(*w, 1), "3 - 6");
    settle(*w);
    click(*w, "tbShowChartsPlusInd");
    EXPECT_TRUE(w->Paging().Indicators());
    EXPECT_EQ(panel.Mode(), ShowMode::ChartPlusIndicators);
    EXPECT_EQ(panel.FrameCount(), 2) << "the price and the model's one indicator";
    EXPECT_EQ(panel.PageStart(), 4);
    EXPECT_FALSE(ud->isEnabled());
    EXPECT_TRUE(control<QAction>(*w, "menChartPlusInd")->isChecked());
    EXPECT_EQ(status(*w, 1), "3 - 6");
    settle(*w);
    QTest::keyClick(w->Panel(), Qt::Key_PageDown);
    EXPECT_EQ(status(*w, 1), "4 - 6") << "one security per page";
    settle(*w);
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

TEST_F(MultiChartTest, ClosingDuringAnIndicatorRunWaitsBehindTheProgressWindow) {
    GatedPrices gated(demo_.prices);
    gated.closed = true;
    makeWindows(gated);
    int node = 0;
    QPointer<TfrmMultiChart> w = windows().OpenInNewWindow(kSignalList, &node);
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return gated.waiting > 0; })) << "the indicator thread reads closes";
    EXPECT_FALSE(w->Panel()->ComputingDone());

    w->close();
    QTest::qWait(300);
    ASSERT_TRUE(w) << "the window waits for its threads";
    auto* progress = w->findChild<TfrmProgress*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), "Tessaro");
    EXPECT_NE(progress->findChild<QLabel*>()->text().indexOf("Bitte einen Augenblick Geduld ..."), -1);
    EXPECT_TRUE(closed_.empty());

    gated.closed = false;
    ASSERT_TRUE(waitFor([&] { return w.isNull(); })) << "it closes by itself once the threads stop";
    EXPECT_EQ(closed_, std::vector<TreeNode>{&node});
    EXPECT_EQ(windows().Count(), 0);
}

TEST_F(MultiChartTest, PrintsOnePageIntoAPdfFile) {
    TfrmMultiChart* w = open(kSignalList);  // two charts: landscape
    ASSERT_NE(w, nullptr);
    const std::string dir = ::testing::TempDir();
    pdfPath_ = QString::fromStdString(dir + "signale.pdf");
    trigger(*w, "menDruckenPDF");
    EXPECT_TRUE(suggested_.endsWith("Test - Signale.pdf")) << suggested_.toStdString();

    const std::string info = run("pdfinfo '" + pdfPath_.toStdString() + "'");
    EXPECT_EQ(pdfField(info, "Pages"), "1") << info;
    EXPECT_EQ(pdfField(info, "Title"), "Test : Signale   Schwelle") << info;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(pdfField(info, "Page size").c_str(), "%d x %d", &width, &height), 2) << info;
    EXPECT_GT(width, height) << "landscape for two charts";
    const std::string text = words(run("pdftotext '" + pdfPath_.toStdString() + "' -"));
    EXPECT_NE(text.find("Test : Signale Schwelle"), std::string::npos) << text;

    // Not empty: below the title line the page drawn small has black pixels, on white.
    const std::string pgm = dir + "signale";
    run("pdftoppm -r 40 -gray -singlefile '" + pdfPath_.toStdString() + "' '" + pgm + "'");
    std::ifstream in(pgm + ".pgm", std::ios::binary);
    std::string magic;
    int cols = 0, rows = 0, maxValue = 0;
    in >> magic >> cols >> rows >> maxValue;
    in.get();
    ASSERT_EQ(magic, "P5");
    std::vector<unsigned char> pixels(static_cast<std::size_t>(cols) * rows);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    std::size_t dark = 0;
    for (int y = rows / 10; y < rows; ++y)
        for (int x = 0; x < cols; ++x) dark += pixels[static_cast<std::size_t>(y) * cols + x] < 128;
    const std::size_t area = pixels.size() * 9 / 10;
    EXPECT_GT(dark, area / 100) << "a chart is drawn";
    EXPECT_LT(dark, area / 3) << "on white";

    // "Drucken" without a default printer prints into a PDF file too; four charts go portrait.
    demo_.AddList(73, "Vier", demo_.SecuritiesWithPrices(4), 4);
    TfrmMultiChart* four = open(73);
    ASSERT_NE(four, nullptr);
    ASSERT_EQ(four->Paging().ChartCount(), 4);
    pdfPath_ = QString::fromStdString(dir + "vier.pdf");
    click(*four, "tbPrint");
    const std::string info4 = run("pdfinfo '" + pdfPath_.toStdString() + "'");
    EXPECT_EQ(pdfField(info4, "Pages"), "1") << info4;
    ASSERT_EQ(std::sscanf(pdfField(info4, "Page size").c_str(), "%d x %d", &width, &height), 2) << info4;
    EXPECT_LT(width, height) << "portrait for four charts";
    EXPECT_EQ(four->Panel()->size(), four->Panel()->Picture().size()) << "the panel is back in its place";
}

TEST_F(MultiChartTest, WindowsFormAChainAndTheCurrentWindowTakesTheNextList) {
    const std::vector<std::int32_t> wkns = demo_.SecuritiesWithPrices(3);
    for (int id : {75, 76, 77}) demo_.AddList(id, "Liste " + std::to_string(id), wkns, 2);
    int nodes[3] = {};
    TfrmMultiChart* a = open(75, &nodes[0]);
    TfrmMultiChart* b = open(76, &nodes[1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(windows().Count(), 2);
    EXPECT_EQ(windows().Current(), b);
    EXPECT_EQ(b->pos().x(), a->pos().x() + 25);
    EXPECT_GE(b->pos().y(), a->pos().y());

    ASSERT_EQ(windows().OpenInCurrentWindow(77, &nodes[2]), b);
    settle(*b);
    EXPECT_EQ(b->ListId(), 77);
    EXPECT_EQ(b->Node(), &nodes[2]);
    EXPECT_EQ(windows().Count(), 2);

    closeWindow(b);
    EXPECT_EQ(closed_, std::vector<TreeNode>{&nodes[2]});
    EXPECT_EQ(windows().Count(), 1);
    EXPECT_EQ(windows().Current(), a) << "the window before it";
    closeWindow(a);
    EXPECT_EQ(windows().Current(), nullptr);
}

TEST_F(MultiChartTest, AListWhoseModelIsGoneTakesTheDefaultModel) {
    demo_.AddList(72, "Ohne Modell", demo_.SecuritiesWithPrices(2), 2, 4242);
    TfrmMultiChart* w = open(72);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(demo_.boxes.size(), 1u);
    EXPECT_EQ(demo_.boxes[0].caption, "Achtung");
    EXPECT_EQ(w->windowTitle(), "Test : Ohne Modell   Default Modell");
    ASSERT_TRUE(layouts().locate("ID", {db::Value(72)}));
    EXPECT_EQ(layouts().value("Modell").asInt(), w->ModelId());
    EXPECT_NE(w->ModelId(), 4242);

    EXPECT_EQ(windows().OpenInNewWindow(4711, nullptr), nullptr) << "a list without layout is not shown";
    EXPECT_EQ(windows().Count(), 1);
}

// The model editor as the main program will provide it: records what the windows ask of it.
class FakeModelEditor final : public ChartModelEditor {
  public:
    bool IsOpen() const override { return openFor != nullptr; }
    void Open(TfrmMultiChart& window) override { openFor = &window; }
    void Close() override {
        openFor = nullptr;
        ++closes;
    }
    bool ShowModal() override { return false; }
    void WindowActivated(std::int32_t modelId) override { activatedModels.push_back(modelId); }
    void DateWindowChanged() override {}

    TfrmMultiChart* openFor = nullptr;
    int closes = 0;
    std::vector<std::int32_t> activatedModels;
};

TEST_F(MultiChartTest, ActivationTheModelEditorAndMinimising) {
    FakeModelEditor editor;
    hooks_.modelEditor = &editor;
    demo_.AddList(78, "Erste", demo_.SecuritiesWithPrices(2), 2);
    int nodes[2] = {};
    TfrmMultiChart* a = open(78, &nodes[0]);
    TfrmMultiChart* b = open(kSignalList, &nodes[1]);
    ASSERT_TRUE(a && b);
    auto activate = [](TfrmMultiChart* w) {
        w->activateWindow();
        return waitFor([w] { return w->isActiveWindow(); }, 5000);
    };
    ASSERT_TRUE(activate(a));
    ASSERT_TRUE(activate(b));

    // The editor button opens the editor for this window, and closes an open one.
    auto* button = control<QToolButton>(*b, "tbModellBearbeiten");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(editor.openFor, b);
    trigger(*b, "menModellEntwurf");
    EXPECT_EQ(editor.openFor, nullptr);
    EXPECT_EQ(editor.closes, 1);
    button->click();
    ASSERT_EQ(editor.openFor, b);

    // Activating a window selects its list's node, makes it current and gives the editor its model.
    selected_.clear();
    ASSERT_TRUE(activate(a));
    EXPECT_EQ(selected_, std::vector<TreeNode>{&nodes[0]});
    EXPECT_EQ(windows().Current(), a);
    ASSERT_FALSE(editor.activatedModels.empty());
    EXPECT_EQ(editor.activatedModels.back(), a->ModelId());
    EXPECT_NE(a->ModelId(), b->ModelId());

    // Restored from the taskbar, a window takes back the height it had when it was minimised.
    const int height = a->height();
    a->showMinimized();
    ASSERT_TRUE(waitFor([a] { return a->isMinimized(); }, 5000));
    a->resize(a->width(), height / 2);
    a->showNormal();
    EXPECT_TRUE(waitFor([a, height] { return !a->isMinimized() && a->height() == height; }, 5000))
        << a->height();

    // The last window that closes closes the editor.
    closeWindow(b);
    EXPECT_EQ(editor.closes, 1);
    closeWindow(a);
    EXPECT_EQ(editor.closes, 2);
    EXPECT_EQ(editor.openFor, nullptr);
}

// The program that opens a list in a chart window, run as a user would, here drawing into a picture.
TEST_F(MultiChartTest, TheChartWindowProgramShowsAList) {
    const std::string png = ::testing::TempDir() + "signale.png";
    std::remove(png.c_str());
    const std::string out =
        run("./tessaro-chartwindow Signale --kv --ende " + formatDay(demo_.lastUpdate, "dd.mm.yyyy") +
            " --png '" + png + "'; echo rc=$?");
    EXPECT_NE(out.find("Test : Signale   Schwelle: 2 Charts, 6 Werte, K 2, V 1"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const QImage picture = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(picture.width(), 900) << out;
    // The page went to the first buy, the second security: its title is marked green.
    int green = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) green += picture.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_GT(green, 1000);

    // The quick chart as it shows after a name was typed: with the grid, the title naming the find.
    const std::string quickPng = ::testing::TempDir() + "quick.png";
    const std::string quick =
        run("./tessaro-chartwindow Signale --suche 'sIGNAL 2' --png '" + quickPng + "'");
    EXPECT_NE(quick.find("QuickChart: Signal 2"), std::string::npos) << quick;
    const QImage quickPicture(QString::fromStdString(quickPng));
    EXPECT_EQ(quickPicture.size(), QSize(232, 300)) << quick;

    EXPECT_NE(run("./tessaro-chartwindow Unbekannt --png x.png; echo rc=$?").find("rc=1"), std::string::npos);
    for (const char* bad : {"--charttyp 9", "--suche 12", "--suche '-x' --png x.png"})
        EXPECT_NE(run(std::string("./tessaro-chartwindow Signale ") + bad + "; echo rc=$?").find("rc=2"),
                  std::string::npos)
            << bad;
}

}  // namespace
}  // namespace tessaro::charting
