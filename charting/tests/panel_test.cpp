// The chart panel offscreen on a price server in memory: the page it draws, the cursor with its
// save-under, the range selection and the period reset in the date bar, popups and double clicks,
// the frame count, the mode switch with its marks and the jumps to signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cmath>

#include "charting/chart_panel.h"
#include "pipeline_fakes.h"
#include "testing/fake_price_server.h"

namespace tessaro::charting {
namespace {

using testing::closeRule;
using testing::FakeChartModel;
using testing::ModelSetup;

const DayNumber kFriday = dayFromDate(2026, 1, 9);

class Rows final : public ListRowSource {
  public:
    std::vector<ChartListRow> rows(std::int32_t, const std::string& indexName) override {
        indexNames.push_back(indexName);
        return list;
    }
    std::vector<ChartListRow> list;
    std::vector<std::string> indexNames;
};

class Host final : public ChartPanelHost {
  public:
    void SetStatusText(const QString& text) override { statusTexts.push_back(text.toStdString()); }
    void ShowPopup(PanelPopup menu, const QPoint&) override { popups.push_back(menu); }
    int PeriodDays() const override { return 30; }
    void DateRangeSelected(int days) override { selectedDays.push_back(days); }
    void SecurityDoubleClicked(std::int32_t wkn) override { doubleClicked.push_back(wkn); }
    int LimitPageStart(int pageStart) override { return std::min(pageStart, lastPageStart); }

    std::vector<std::string> statusTexts;
    std::vector<PanelPopup> popups;
    std::vector<int> selectedDays;
    std::vector<std::int32_t> doubleClicked;
    int lastPageStart = 1000;
};

struct Panel {
    FixedClock clock{kFriday, 20, 0};
    tessaro::testing::FakePriceServer prices{clock};
    ModelSetup setup;
    Rows rows;
    Host host;
    std::unique_ptr<TChartPanel> panel;

    Panel() {
        setup.indicators = {closeRule()};
        for (int s = 0; s < 10; ++s) {
            const std::int32_t wkn = 1000 + s;
            rows.list.push_back({wkn, 103, 0, "Wert " + std::to_string(s), "Börse"});
            // Buys at 1002 and 1007, a sell at 1005 (closes of the model's own reads).
            const std::int32_t last = s == 2 || s == 7 ? 50 : s == 5 ? 250 : 150;
            setup.closes[{wkn, 103}] = {150, 150, 150, 150, last};
            for (DayNumber d = dayFromDate(2025, 10, 1); d <= kFriday; d = nextTradingDay(d)) {
                const auto base = static_cast<std::uint32_t>(5000 + 300 * s + 400 * std::sin(d * 0.2));
                const bool rising = d % 3 != 0;
                prices.seed(static_cast<std::uint32_t>(wkn), 103, d,
                            {base + 150, rising ? base - 50 : base + 100, rising ? base + 100 : base - 50,
                             base - 150, 1000u + static_cast<std::uint32_t>(d % 7) * 500});
            }
        }
        ChartPanelSources sources{prices, [this] { return std::make_unique<FakeChartModel>(setup); }, rows,
                                  clock, SharedChartPens{}};
        panel = std::make_unique<TChartPanel>(std::move(sources), host);
        panel->resize(900, 600);
        panel->show();
        panel->SetPeriodDays(30);
        ChartLayout layout = defaultChartLayout();
        layout.chartType = 3;
        layout.modelId = 1;
        panel->OpenList(1, 4, 0, 10, layout);
        EXPECT_TRUE(waitDrawn());
    }
    bool waitDrawn() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(panel->LoadingDone() && panel->ComputingDone() &&
                 panel->DrawProgress() >= panel->FrameCount())) {
            if (std::chrono::steady_clock::now() > end) return false;
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QApplication::processEvents();
        return true;
    }
    FrameContext c() const { return panel->Context(); }
    QColor at(int x, int y) const { return panel->Picture().pixelColor(x, y); }
    // y of a price in frame i.
    int y(int frame, double v) const {
        return panel->Frame(frame).Scale().linearY(panel->Frame(frame).Band(), v);
    }
    int inked(int x1, int y1, int x2, int y2, QColor background) const {
        const QImage img = panel->Picture();
        int n = 0;
        for (int yy = y1; yy <= y2; ++yy)
            for (int x = x1; x <= x2; ++x) n += img.pixelColor(x, yy) != background;
        return n;
    }
    QPoint inPlot(int frame, int dayIndex) const {
        const FrameBand b = panel->Frame(frame).Band();
        return {c().h.dayX(dayIndex), (b.plotTop + b.plotBottom) / 2};
    }
    QPoint inDateBar(int x) const { return {x, c().v.dateBarTop + 5}; }
};

TEST(ChartPanel, OpensAListAndDrawsThePage) {
    Panel t;
    // A month up to Friday 9 January 2026 (after 19:50: the day itself is complete).
    EXPECT_EQ(t.panel->EndDay(), kFriday);
    EXPECT_EQ(t.panel->StartDay(), dayFromDate(2025, 12, 10));
    EXPECT_EQ(t.panel->DayCount(), 23);
    EXPECT_EQ(t.panel->FrameCount(), 4);
    EXPECT_EQ(t.panel->SecurityCount(), 10);
    EXPECT_TRUE(t.panel->CursorHidden());
    EXPECT_EQ(t.panel->CursorIndex(), 22);
    EXPECT_EQ(t.rows.indexNames, std::vector<std::string>{"INAME"});
    EXPECT_GE(t.panel->minimumHeight(), minimumPanelHeight(t.c().g, 4));

    // Every frame holds its security's candles: the last day's body in the colour of its direction.
    for (int f = 0; f < 4; ++f) {
        ASSERT_TRUE(t.panel->Frame(f).Loaded()) << f;
        EXPECT_EQ(t.panel->Frame(f).TitleText().toStdString(), "Börse  Wert " + std::to_string(f));
        client::QuoteSeries q;
        ASSERT_EQ(t.prices.readSeries(1000 + f, 103, {t.panel->StartDay(), 23}, q), protocol::kStatusOk);
        const auto& last = q.days.back();
        const QColor body = last.Open > last.Close ? t.c().res->downTick : t.c().res->upTick;
        EXPECT_EQ(t.at(t.c().h.dayX(22), t.y(f, (static_cast<double>(last.Open) + last.Close) / 2)), body)
            << f;
        // Title: the WKN and the name are written.
        const FrameBand b = t.panel->Frame(f).Band();
        EXPECT_GT(t.inked(t.c().g.titleNameX, b.top + 1, t.c().g.titleNameX + 80, b.titleBottom - 1,
                          t.c().res->titleBackground),
                  0);
    }
    // The date bar: "Datum" left of the axis, the readout box right of the data windows.
    const int row2 = t.c().v.dateBarTop + t.c().g.dateRowHeight;
    EXPECT_GT(t.inked(10, row2, t.c().g.axisWidth - 2, row2 + 8, t.c().res->dateBackground), 0);
    EXPECT_GT(
        t.inked(t.c().h.dataLeft + 4, row2, t.c().h.dataLeft + 50, row2 + 8, t.c().res->titleBackground), 0);
}

TEST(ChartPanel, TheCursorLeavesThePictureAsItWas) {
    Panel t;
    const QImage before = t.panel->Picture();
    const QColor selection = t.c().res->selection.color();
    QTest::mouseClick(t.panel.get(), Qt::LeftButton, {}, t.inPlot(1, 5));
    EXPECT_FALSE(t.panel->CursorHidden());
    EXPECT_EQ(t.panel->CursorIndex(), 5);
    const CursorColumns cols = cursorColumns(t.c().h, 5);
    const int y = t.panel->Frame(2).Band().plotTop + 3;
    EXPECT_EQ(t.at(cols.left, y), selection);
    EXPECT_EQ(t.at(cols.right, y), selection);

    t.panel->MoveCursor(3);
    EXPECT_EQ(t.panel->CursorIndex(), 8);
    EXPECT_EQ(t.at(cols.left, y), before.pixelColor(cols.left, y));  // the saved column is back
    EXPECT_EQ(t.at(cursorColumns(t.c().h, 8).left, y), selection);
    t.panel->MoveCursor(100);  // clamped to the last day
    EXPECT_EQ(t.panel->CursorIndex(), 22);

    // A click into the data windows hides the cursor: the picture is the one of the start again.
    QTest::mouseClick(t.panel.get(), Qt::LeftButton, {}, QPoint(t.c().h.dataLeft + 10, y));
    EXPECT_TRUE(t.panel->CursorHidden());
    EXPECT_EQ(t.panel->CursorIndex(), 22);
    EXPECT_EQ(t.panel->Picture(), before);
    // A second click there changes nothing.
    QTest::mouseClick(t.panel.get(), Qt::LeftButton, {}, QPoint(t.c().h.dataLeft + 10, y));
    EXPECT_EQ(t.panel->Picture(), before);
}

TEST(ChartPanel, ARangeSelectedInTheDateBarAndThePeriodReset) {
    Panel t;
    const DateAxis axis = t.panel->Axis();
    const HorizontalLayout h = t.c().h;
    // From inside day 3 to inside day 9: days 4 to 9.
    const int from = h.dayX(3) + 1, to = h.dayX(9) + 1;
    QTest::mousePress(t.panel.get(), Qt::LeftButton, {}, t.inDateBar(from));
    QTest::mouseMove(t.panel.get(), t.inDateBar(to));
    QTest::mouseRelease(t.panel.get(), Qt::LeftButton, {}, t.inDateBar(to));
    const DayRange r = selectedRange(h, axis.dayCount, from, to);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(t.panel->StartDay(), axis.dayLabels[static_cast<std::size_t>(r.first)].day);
    EXPECT_EQ(t.panel->EndDay(), axis.dayLabels[static_cast<std::size_t>(r.last)].day);
    EXPECT_EQ(t.host.selectedDays, std::vector<int>{t.panel->EndDay() - t.panel->StartDay() + 1});
    EXPECT_EQ(t.panel->CursorIndex(), 0);
    ASSERT_TRUE(t.waitDrawn());
    EXPECT_EQ(t.panel->DayCount(), r.last - r.first + 1);

    // One day selected: nothing changes, and the lines leave the picture exactly as it was.
    const DayNumber start = t.panel->StartDay();
    const QImage before = t.panel->Picture();
    const int x = t.c().h.dayX(2) + 1;
    QTest::mousePress(t.panel.get(), Qt::LeftButton, {}, t.inDateBar(x));
    QTest::mouseMove(t.panel.get(), t.inDateBar(x + 5));
    const int yPlot = t.panel->Frame(1).Band().plotTop + 2;
    EXPECT_EQ(t.at(x, yPlot), t.c().res->selection.color());
    EXPECT_EQ(t.at(x + 5, yPlot), t.c().res->selection.color());
    QTest::mouseMove(t.panel.get(), t.inDateBar(x + 2));
    EXPECT_EQ(t.at(x + 5, yPlot), before.pixelColor(x + 5, yPlot));
    QTest::mouseRelease(t.panel.get(), Qt::LeftButton, {}, t.inDateBar(x + 2));
    EXPECT_EQ(t.panel->StartDay(), start);
    EXPECT_EQ(t.host.selectedDays.size(), 1u);
    EXPECT_EQ(t.panel->Picture(), before);

    // A window set to start on a Saturday starts on the Monday, and the panel says so.
    t.panel->SetStartDay(dayFromDate(2025, 12, 13));
    t.panel->SetDateRange();
    EXPECT_EQ(t.panel->StartDay(), dayFromDate(2025, 12, 15));
    EXPECT_EQ(t.panel->Axis().dayLabels.front().day, t.panel->StartDay());
    ASSERT_TRUE(t.waitDrawn());

    // A click left of the axis line in the date bar resets the window's period.
    QTest::mouseClick(t.panel.get(), Qt::LeftButton, {}, t.inDateBar(10));
    EXPECT_EQ(t.panel->EndDay(), kFriday);
    EXPECT_EQ(t.panel->StartDay(), dayFromDate(2025, 12, 10));
    ASSERT_TRUE(t.waitDrawn());
}

TEST(ChartPanel, PopupsAndDoubleClicks) {
    Panel t;
    QTest::mouseClick(t.panel.get(), Qt::RightButton, {}, t.inPlot(0, 3));
    QTest::mouseClick(t.panel.get(), Qt::RightButton, {}, t.inDateBar(200));
    EXPECT_EQ(t.host.popups, (std::vector<PanelPopup>{PanelPopup::ChartMenu, PanelPopup::PeriodMenu}));
    QTest::mouseDClick(t.panel.get(), Qt::LeftButton, {}, t.inPlot(2, 3));
    EXPECT_EQ(t.host.doubleClicked, std::vector<std::int32_t>{1002});
}

TEST(ChartPanel, MoreFramesAndAnotherPage) {
    Panel t;
    t.panel->SetFrameCount(6);
    EXPECT_EQ(t.panel->FrameCount(), 6);
    EXPECT_EQ(t.c().v.frameHeight, (600 - t.c().g.dateBarHeight - 8) / 6);
    EXPECT_EQ(t.panel->minimumHeight(), minimumPanelHeight(t.c().g, 6));
    EXPECT_TRUE(t.panel->Frame(5).Loaded());
    EXPECT_EQ(t.panel->Frame(5).TitleText().toStdString(), "Börse  Wert 5");

    t.panel->ShowPage(4);
    ASSERT_TRUE(t.waitDrawn());
    EXPECT_EQ(t.panel->PageStart(), 4);
    EXPECT_EQ(t.panel->Frame(0).TitleText().toStdString(), "Börse  Wert 4");
    EXPECT_EQ(t.panel->Frame(5).TitleText().toStdString(), "Börse  Wert 9");
}

TEST(ChartPanel, SignalsColourTitlesAndTheJumpsFindThem) {
    Panel t;
    EXPECT_EQ(t.panel->BuyCount(), 2);
    EXPECT_EQ(t.panel->SellCount(), 1);
    const QColor buyTitle = t.c().res->markedBuyTitle;
    const int titleY = t.panel->Frame(2).Band().top + 2;
    EXPECT_NE(t.at(t.panel->width() - 8, titleY), buyTitle);
    t.panel->SetMarkBuy(true);
    EXPECT_EQ(t.at(t.panel->width() - 8, titleY), buyTitle);
    EXPECT_NE(t.at(t.panel->width() - 8, t.panel->Frame(1).Band().top + 2), buyTitle);

    // From page 0: the next buy is security 2, then 7. A jump answers whether a further one exists.
    EXPECT_TRUE(t.panel->NextBuy(true));
    EXPECT_TRUE(t.panel->NextBuy(false));
    EXPECT_EQ(t.panel->PageStart(), 2);
    EXPECT_FALSE(t.panel->NextBuy(false));
    EXPECT_EQ(t.panel->PageStart(), 7);
    EXPECT_FALSE(t.panel->NextBuy(true));
    EXPECT_FALSE(t.panel->NextBuy(false));  // nothing found: no move
    EXPECT_EQ(t.panel->PageStart(), 7);
    EXPECT_FALSE(t.panel->PriorSell(false));
    EXPECT_EQ(t.panel->PageStart(), 5);
    EXPECT_TRUE(t.panel->PriorBuy(true));
    // The window limits the page start.
    t.host.lastPageStart = 6;
    EXPECT_TRUE(t.panel->NextBuy(false));
    EXPECT_EQ(t.panel->PageStart(), 6);
    ASSERT_TRUE(t.waitDrawn());
}

TEST(ChartPanel, ChartPlusIndicatorsWithItsMarks) {
    Panel t;
    t.panel->GotoSecurity(2);
    ASSERT_TRUE(t.waitDrawn());
    EXPECT_EQ(t.panel->ShowIndicators(), 1);
    ASSERT_TRUE(t.waitDrawn());
    EXPECT_EQ(t.panel->Mode(), ShowMode::ChartPlusIndicators);
    EXPECT_EQ(t.panel->FrameCount(), 2);
    EXPECT_EQ(t.panel->PageStart(), 4);
    EXPECT_FALSE(t.panel->Frame(0).IsIndicator());
    EXPECT_TRUE(t.panel->Frame(1).IsIndicator());
    EXPECT_EQ(t.panel->Frame(0).TitleText().toStdString(), "Börse  Wert 2");
    t.panel->ShowSignalMarks();
    // The model bought on the last day: a green line half a day right of it in the price frame.
    const FrameBand b = t.panel->Frame(0).Band();
    EXPECT_EQ(t.at(markX(t.c().h, 22), b.titleBottom + 2), t.c().res->buy);

    t.panel->ShowChartsOnly(2, 4);
    ASSERT_TRUE(t.waitDrawn());
    EXPECT_EQ(t.panel->Mode(), ShowMode::Charts);
    EXPECT_EQ(t.panel->FrameCount(), 4);
    EXPECT_EQ(t.panel->Frame(0).TitleText().toStdString(), "Börse  Wert 2");
    EXPECT_FALSE(t.panel->Frame(1).IsIndicator());
}

TEST(ChartPanel, ChartTypeAndScaleRedrawThePage) {
    Panel t;
    const int x = t.c().h.dayX(10);
    client::QuoteSeries q;
    ASSERT_EQ(t.prices.readSeries(1000, 103, {t.panel->StartDay(), 23}, q), protocol::kStatusOk);
    const auto& day = q.days[10];
    const int yMid = t.y(0, (static_cast<double>(day.Open) + day.Close) / 2);
    EXPECT_NE(t.at(x, yMid), t.c().res->plotBackground);  // a candle body
    t.panel->SetChartType(4);                             // bars: only the line at x
    EXPECT_EQ(t.panel->GetChartType(), 4);
    EXPECT_EQ(t.at(x + t.c().h.bodyRight, yMid), t.c().res->plotBackground);
    EXPECT_EQ(t.at(x, yMid), QColor(Qt::black));
    t.panel->SetScale(2);
    EXPECT_EQ(t.panel->Scale(), 2);
    EXPECT_GT(t.panel->Frame(0).Scale().pixelsPerLog, 0);
    EXPECT_EQ(t.at(x, t.panel->Frame(0).Scale().logY(t.panel->Frame(0).Band(), day.High)), QColor(Qt::black));
}

}  // namespace
}  // namespace tessaro::charting
