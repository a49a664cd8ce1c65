// The chart pipeline's threads and hand-overs: the order of loading, stops during a run, the mode
// switches, the indicator runs and the failed waits. These tests also run under ThreadSanitizer
// (CMake option TESSARO_TSAN).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "pipeline_fakes.h"
#include "platform/message_box.h"

namespace tessaro::charting {
namespace {

using testing::closeRule;
using testing::FakeChartModel;
using testing::FakeSeries;
using testing::listRows;
using testing::ModelSetup;
using testing::RecordingHost;
using testing::waitUntil;

// The window runs from this Monday to the Friday of the same week, so each series read asks for
// five days, as the first test checks through lastWindow().count.
const DayNumber kMonday = dayFromDate(2026, 1, 5);
const DayNumber kFriday = dayFromDate(2026, 1, 9);

// The tests pass this axis to OpenList as the date window; the FakeSeries answer fills days from
// window.count, so each loaded series holds five days.
DateAxis week() { return buildDateAxis(kMonday, kFriday, 2026); }

// Bundles the fakes with the pipeline under test. p is declared last, so the pipeline is built
// after the series, the setup and the host it is given.
struct Pipeline {
    FakeSeries series;
    ModelSetup setup;
    RecordingHost host;
    std::unique_ptr<ChartPipeline> p;

    // The factory lambda reads setup each time the pipeline asks for a model. Every FakeChartModel
    // it makes shares the one Gate behind setup.gate, because copying a ModelSetup copies the
    // shared_ptr and not the Gate.
    explicit Pipeline(ModelSetup s = {}) : setup(std::move(s)) {
        p = std::make_unique<ChartPipeline>(
            series, [this] { return std::make_unique<FakeChartModel>(setup); }, host);
    }
    // A failed assertion must not leave a thread held in a fake.
    ~Pipeline() {
        // Releasing both gates first lets a worker parked in Gate::pass return before the pipeline
        // is torn down.
        series.release();
        setup.gate->release();
        // Resetting p here orders the pipeline's destruction after the two releases above.
        p.reset();
    }
    // Polls both flags for at most the five seconds that waitUntil defaults to.
    bool waitDone() {
        return waitUntil([this] { return p->LoadingDone() && p->ComputingDone(); });
    }
    // Gives the WKNs that listRows assigns to rows from up to to - 1; for example, wkns(20, 30) is
    // 1020 to 1029.
    std::vector<std::int32_t> wkns(int from, int to) const {
        std::vector<std::int32_t> out(static_cast<std::size_t>(to - from));
        std::iota(out.begin(), out.end(), 1000 + from);
        return out;
    }
};

std::vector<std::int32_t> concat(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records message boxes while it lives.
struct BoxRecorder {
    // The handler appends under m, and texts() copies under m.
    std::vector<MessageBoxRequest> boxes;
    std::mutex m;
    BoxRecorder() {
        setMessageBoxHandler([this](const MessageBoxRequest& r) {
            std::lock_guard lock(m);
            boxes.push_back(r);
            return MsgAnswer::Ok;
        });
    }
    // Installing an empty handler ends the recording when the recorder goes out of scope.
    ~BoxRecorder() { setMessageBoxHandler({}); }
    std::vector<std::string> texts() {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.text);
        return out;
    }
};

TEST(ChartPipeline, APageInTheMiddleLoadsItsRowsFirstAndIsDrawnInOrder) {
    Pipeline t;
    // The page starts at row 20 and shows five frames. The loader reads from row 20 to the end,
    // then goes on with rows 0 to 19, as the expected order below shows.
    t.p->OpenList(1, 1, listRows(30), 20, 5, week());
    ASSERT_TRUE(t.waitDone());
    EXPECT_EQ(t.series.order(), concat(t.wkns(20, 30), t.wkns(0, 20)));
    EXPECT_EQ(t.p->Loading().LoadedCount(), 30);
    EXPECT_EQ(t.series.lastPlatz(), 103);
    EXPECT_EQ(t.series.lastWindow().first, kMonday);
    EXPECT_EQ(t.series.lastWindow().count, 5);
    const DisplayEntry& e = t.p->List()->Entry(21);
    EXPECT_EQ(e.WKN, 1021);
    // The row's place name "Börse", two spaces, then its name.
    EXPECT_EQ(e.Title, "Börse  Wert 21");
    // FakeSeries puts the WKN into every price and into the header's Max, so Max is 1021.
    EXPECT_EQ(e.Max, 1021);
    ASSERT_NE(e.Series.get(), nullptr);
    EXPECT_EQ(e.Series.get()->days.size(), 5u);

    ASSERT_TRUE(waitUntil([&] { return t.host.pagesDrawn.load() >= 1; }));
    // Each pair is a frame position and the list row drawn in it: rows 20 to 24 fill the five
    // frames.
    EXPECT_EQ(t.host.frames(),
              (std::vector<std::pair<int, int>>{{0, 20}, {1, 21}, {2, 22}, {3, 23}, {4, 24}}));
    EXPECT_EQ(t.p->DrawProgress(), 5);
    EXPECT_FALSE(t.p->WaitingForData());

    // Both threads done: another page is drawn at once on the calling thread.
    t.host.clear();
    // The page starting at row 3 covers rows 3 to 7.
    EXPECT_TRUE(t.p->ShowPage(3));
    EXPECT_EQ(t.host.frames(), (std::vector<std::pair<int, int>>{{0, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}}));
}

TEST(ChartPipeline, AStopDuringARunEndsAfterTheCurrentSecurity) {
    Pipeline t;
    // The third read (WKN 1002) blocks until it is released.
    t.series.holdAt(3);
    t.p->OpenList(1, 1, listRows(30), 0, 4, week());
    ASSERT_TRUE(t.series.waitUntilHeld());
    // StopLoading waits for the run to end, and the run cannot end while the read is held. Without
    // this thread releasing the read after 30 ms, the stop would only come back through a failed
    // wait.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        t.series.release();
    });
    EXPECT_TRUE(t.p->StopLoading());
    releaser.join();
    EXPECT_TRUE(t.p->Loading().Suspended());
    EXPECT_TRUE(t.p->LoadingDone());
    // Rows 0 to 2, the held read included, are counted.
    EXPECT_EQ(t.p->Loading().LoadedCount(), 3);  // the count keeps its value
    EXPECT_EQ(t.series.order().size(), 3u);

    ASSERT_TRUE(t.p->StartLoading());
    ASSERT_TRUE(t.waitDone());
    // 27 is rows 3 to 29, the rows the restart still had to read. The order shows each WKN read
    // exactly once across both runs.
    EXPECT_EQ(t.p->Loading().LoadedCount(), 27);  // reset by the start; the rows loaded before stay
    EXPECT_EQ(t.series.order(), t.wkns(0, 30));
}

TEST(ChartPipeline, ShowingAnUnloadedPageRestartsTheLoadingThereAndWaitsForIt) {
    Pipeline t;
    // The very first read (WKN 1000) is held, so no row is loaded yet.
    t.series.holdAt(1);
    t.p->OpenList(1, 1, listRows(30), 0, 5, week());
    ASSERT_TRUE(t.series.waitUntilHeld());
    ASSERT_TRUE(waitUntil([&] { return t.p->WaitingForData(); }));  // not even the first row is there
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        t.series.release();
    });
    (void)t.p->ShowPage(25);  // drawn here or by the display thread, whichever the timing gives
    releaser.join();
    ASSERT_TRUE(t.waitDone());
    // The held read of row 0 finishes first. The restart then reads rows 25 to 29 and afterwards
    // the rows still missing, 1 to 24.
    EXPECT_EQ(t.series.order(), concat(concat(t.wkns(0, 1), t.wkns(25, 30)), t.wkns(1, 25)));
    ASSERT_TRUE(waitUntil([&] { return t.p->DrawProgress() == 5; }));
    const auto frames = t.host.frames();
    // The last five frames are the requested page, rows 25 to 29, whoever drew them.
    EXPECT_EQ(std::vector(frames.end() - 5, frames.end()),
              (std::vector<std::pair<int, int>>{{0, 25}, {1, 26}, {2, 27}, {3, 28}, {4, 29}}));
}

TEST(ChartPipeline, ChartsModeMarksTheLastDaysSignals) {
    ModelSetup setup;
    setup.indicators = {closeRule()};
    // Closes are keyed by WKN and place; these rows use place 103 to match the list rows below.
    setup.closes[{1, 103}] = {150, 150, 150, 150, 50};   // buy on the last day
    setup.closes[{2, 103}] = {150, 150, 150, 150, 250};  // sell on the last day
    setup.closes[{3, 103}] = {50, 50, 50, 50, 50};       // bought on the first day only
    Pipeline t(setup);
    auto rows = std::make_shared<std::vector<ChartListRow>>(
        std::vector<ChartListRow>{{1, 103, 0, "Eins", "X"}, {2, 103, 0, "Zwei", "X"}, {3, 103, 0, "", "X"}});
    t.p->OpenList(1, 1, rows, 0, 3, week());
    ASSERT_TRUE(t.waitDone());
    EXPECT_TRUE(t.p->Indicators().ModelLoaded());
    EXPECT_EQ(t.p->Indicators().BuyCount(), 1);
    EXPECT_EQ(t.p->Indicators().SellCount(), 1);
    const TDisplayList& list = *t.p->List();
    EXPECT_TRUE(list.Entry(0).BuyNow);
    EXPECT_FALSE(list.Entry(0).SellNow);
    EXPECT_TRUE(list.Entry(1).SellNow);
    EXPECT_FALSE(list.Entry(2).BuyNow || list.Entry(2).SellNow);
    EXPECT_EQ(list.Entry(2).Title, kNoMasterRecordTitle);
    EXPECT_EQ(list.Entry(0).Signals.get(), nullptr);  // "Charts" keeps no signal arrays
    int security = -1;
    // The search starting at row 0 finds the sell mark at row 1 (WKN 2).
    EXPECT_TRUE(list.FindNextSell(0, security));
    EXPECT_EQ(security, 1);
    EXPECT_GE(t.host.runsStarted.load(), 2);
}

TEST(ChartPipeline, ModeSwitchesKeepTheLoadedRowsAndFillTheIndicatorRows) {
    ModelSetup setup;
    analysis::IndicatorParams hidden = closeRule();
    // This second indicator is kept out of the charts, so ShowIndicators below counts only one.
    hidden.ShowInChart = 0;
    setup.indicators = {closeRule(), hidden};
    // Each security s has the closes 120, 130, 140, 150 + s and 250; a last close of 250 gives
    // every security a sell on the last day.
    for (int s = 0; s < 6; ++s) setup.closes[{1000 + s, 103}] = {120, 130, 140, 150 + s, 250};
    Pipeline t(setup);
    t.p->OpenList(1, 1, listRows(6), 2, 3, week());
    ASSERT_TRUE(t.waitDone());
    const std::size_t reads = t.series.order().size();

    EXPECT_EQ(t.p->ShowIndicators(), 1);
    EXPECT_EQ(t.p->Mode(), ShowMode::ChartPlusIndicators);
    EXPECT_EQ(t.p->FrameCount(), 2);
    // The page opened at security 2. With two rows per security it now starts at row 2 × 2 = 4.
    EXPECT_EQ(t.p->PageStart(), 4);  // security 2, two rows each
    ASSERT_TRUE(t.waitDone());
    EXPECT_TRUE(t.p->IndicatorsReady());
    EXPECT_EQ(t.series.order().size(), reads);  // every row was loaded: nothing read again
    // The count is 0 because the switch found every row already loaded.
    EXPECT_EQ(t.p->Loading().LoadedCount(), 0);
    const TDisplayList& list = *t.p->List();
    ASSERT_EQ(list.RowsPerSecurity(), 2);
    for (int s = 0; s < 6; ++s) {
        EXPECT_TRUE(list.IsLoaded(2 * s)) << s;
        EXPECT_TRUE(list.IsLoaded(2 * s + 1)) << s;
        EXPECT_EQ(list.Entry(2 * s).WKN, 1000 + s);
        EXPECT_TRUE(list.Entry(2 * s).SellNow) << s;
        ASSERT_NE(list.Entry(2 * s).Signals.get(), nullptr);
        // Index 4 is the last of the five days, and -1 marks its sell.
        EXPECT_EQ(list.Entry(2 * s).Signals.get()->at(4), -1);
    }
    // Row 5 is security 2's indicator row (2 × 2 + 1). Its WKN is 0, and its bounds are the lowest
    // and highest closes of security 2, 120 and 250.
    const DisplayEntry& ind = list.Entry(5);
    EXPECT_EQ(ind.WKN, 0);
    EXPECT_EQ(ind.Title.rfind("GLD", 0), 0u) << ind.Title;
    EXPECT_EQ(ind.LineKind, 3);
    EXPECT_EQ(ind.Max, 250);
    EXPECT_EQ(ind.Min, 120);
    ASSERT_NE(ind.Values.get(), nullptr);
    // The fourth close of security 2, 150 + 2, is at index 2 + 3.
    EXPECT_EQ(ind.Values.get()->at(2 + 3), 152);
    ASSERT_TRUE(waitUntil([&] { return t.p->DrawProgress() == 2; }));
    const auto frames = t.host.frames();
    EXPECT_EQ(std::vector(frames.end() - 2, frames.end()),
              (std::vector<std::pair<int, int>>{{0, 4}, {1, 5}}));

    // Back to one row per security: the page starts at security 2 with three frames.
    t.p->ShowChartsOnly(2, 3);
    EXPECT_EQ(t.p->Mode(), ShowMode::Charts);
    EXPECT_EQ(list.RowsPerSecurity(), 1);
    ASSERT_TRUE(t.waitDone());
    for (int s = 0; s < 6; ++s) {
        EXPECT_TRUE(list.IsLoaded(s));
        EXPECT_EQ(list.Entry(s).WKN, 1000 + s);
        EXPECT_EQ(list.Entry(s).Signals.get(), nullptr);
    }
    // The switch back also reads nothing again.
    EXPECT_EQ(t.series.order().size(), reads);
}

TEST(ChartPipeline, AModelThatDoesNotLoadMarksNothing) {
    ModelSetup setup;
    // With no stored model the computing run still finishes (IndicatorsReady), but ShowIndicators
    // returns 0 and the frame count stays 1.
    setup.noModel = true;
    Pipeline t(setup);
    t.p->OpenList(1, 1, listRows(4), 0, 2, week());
    ASSERT_TRUE(t.waitDone());
    EXPECT_FALSE(t.p->Indicators().ModelLoaded());
    EXPECT_TRUE(t.p->IndicatorsReady());
    EXPECT_EQ(t.p->Indicators().BuyCount() + t.p->Indicators().SellCount(), 0);
    EXPECT_EQ(t.p->ShowIndicators(), 0);
    EXPECT_EQ(t.p->FrameCount(), 1);
}

TEST(ChartPipeline, SeriesTheServerCannotDeliverCarryAnError) {
    Pipeline t;
    // WKN 1001 fails without a reply, and WKN 1002 answers with header status -2.
    t.series.failing = {1001};
    t.series.missing = {1002};
    t.p->OpenList(1, 1, listRows(3), 0, 3, week());
    ASSERT_TRUE(t.waitDone());
    const TDisplayList& list = *t.p->List();
    EXPECT_EQ(list.Entry(0).Series.get()->header.Status, 0);
    EXPECT_EQ(list.Entry(1).Series.get()->header.Status, kSeriesReadFailed);
    // FakeSeries returns before it touches out for a failing read, so these five days come from
    // the pipeline's own handling of the failure.
    EXPECT_EQ(list.Entry(1).Series.get()->days.size(), 5u);
    EXPECT_EQ(list.Entry(2).Series.get()->header.Status, -2);
}

TEST(ChartPipeline, FailedWaitsShowTheirNumbers) {
    // Declared before the Pipeline, so the handler stays installed until the pipeline is
    // destroyed.
    BoxRecorder boxes;
    ModelSetup setup;
    setup.indicators = {closeRule()};
    Pipeline t(setup);
    // Both threads are parked: the loader in its second read, the computing run in its first close
    // read. The waits below then meet a run in progress.
    t.series.holdAt(2);
    // This local setup shares its Gate with the copy inside t, so holding it here holds the
    // models' reads.
    setup.gate->holdAt(1);
    t.p->OpenList(1, 1, listRows(5), 0, 2, week());
    ASSERT_TRUE(t.series.waitUntilHeld());
    ASSERT_TRUE(setup.gate->waitUntilHeld());

    t.p->Loading().FailNextWait();
    EXPECT_FALSE(t.p->StopLoading());
    t.p->Loading().FailNextWait();
    EXPECT_FALSE(t.p->StartLoading());
    t.p->Indicators().FailNextWait();
    EXPECT_FALSE(t.p->StopComputing());
    t.p->Indicators().FailNextWait();
    EXPECT_FALSE(t.p->RestartComputing());
    // Stopping and starting the loading give 10001 and 10002, stopping the computing gives 20001,
    // and restarting it gives 30001, one box each and in call order.
    EXPECT_EQ(boxes.texts(),
              (std::vector<std::string>{"Sorry\nFehlercode 10001", "Sorry\nFehlercode 10002",
                                        "Sorry\nFehlercode 20001", "Sorry\nFehlercode 30001"}));
    EXPECT_EQ(boxes.boxes[0].buttons, MsgButtons::Ok);

    t.series.release();
    setup.gate->release();
    ASSERT_TRUE(t.waitDone());
}

TEST(ChartPipeline, AbortAllStopsBothRunsWithoutWaiting) {
    ModelSetup setup;
    setup.indicators = {closeRule()};
    Pipeline t(setup);
    t.series.holdAt(2);
    setup.gate->holdAt(1);
    t.p->OpenList(1, 1, listRows(40), 0, 2, week());
    ASSERT_TRUE(t.series.waitUntilHeld());
    ASSERT_TRUE(setup.gate->waitUntilHeld());
    // AbortAll returns while both threads are still held. That is why LoadingDone is still false
    // right after it.
    t.p->AbortAll();
    EXPECT_FALSE(t.p->LoadingDone());
    t.series.release();
    setup.gate->release();
    ASSERT_TRUE(t.waitDone());
    // Rows 0 and 1 are counted: the first read, and the held second one, which finished after the
    // abort.
    EXPECT_EQ(t.p->Loading().LoadedCount(), 2);
    EXPECT_EQ(t.p->Indicators().BuyCount() + t.p->Indicators().SellCount(), 0);
}

TEST(ChartPipeline, ANewDateWindowReadsEverySeriesAgain) {
    Pipeline t;
    t.p->OpenList(1, 1, listRows(4), 0, 2, week());
    ASSERT_TRUE(t.waitDone());
    // From 29 December to the same Friday: ten weekdays, as the window count below checks.
    t.p->NewDateWindow(buildDateAxis(dayFromDate(2025, 12, 29), kFriday, 2026));
    ASSERT_TRUE(t.waitDone());
    // Every series is read again, in the same order as on opening.
    EXPECT_EQ(t.series.order(), concat(t.wkns(0, 4), t.wkns(0, 4)));
    EXPECT_EQ(t.series.lastWindow().first, dayFromDate(2025, 12, 29));
    EXPECT_EQ(t.series.lastWindow().count, 10);
    EXPECT_EQ(t.p->List()->Entry(3).Series.get()->days.size(), 10u);
}

}  // namespace
}  // namespace tessaro::charting
