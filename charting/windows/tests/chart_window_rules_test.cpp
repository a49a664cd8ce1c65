// The multi-chart window's rules without a widget: periods and month steps, the page and chart count
// in both show modes, the status texts, the buy/sell decision with its messages, the window chain.
#include "charting/chart_window_rules.h"

#include <gtest/gtest.h>

#include "charting/chart_window_chain.h"

namespace tessaro::charting {
namespace {

DayNumber day(int y, int m, int d) { return dayFromDate(y, m, d); }

// Codes 1 to 5 each keep their own row of days and months, and any other code, here 0 or 9, falls
// back to code 2 (30 days, one month).
TEST(Period, TableAndOtherCodes) {
    const struct {
        int code, expectCode, days, months;
    } cases[] = {{1, 1, 7, 1},    {2, 2, 30, 1}, {3, 3, 92, 3}, {4, 4, 183, 6},
                 {5, 5, 365, 12}, {0, 2, 30, 1}, {9, 2, 30, 1}};
    for (const auto& c : cases) {
        const Period p = periodForCode(c.code);
        EXPECT_EQ(p.code, c.expectCode) << c.code;
        EXPECT_EQ(p.days, c.days) << c.code;
        EXPECT_EQ(p.months, c.months) << c.code;
    }
    EXPECT_EQ(periodCaption(92), "Anzeige:  92 Tage");
}

// One case traced: 15.01.2025 back one month is 15.12.2024, a Sunday, so the start moves back to
// Friday 13.12.2024.
TEST(Period, MonthStepKeepsTheDayOrTakesTheMonthsLastAndLeavesTheWeekend) {
    const struct {
        DayNumber end;
        int months;
        DayNumber start;
    } cases[] = {
        {day(2025, 3, 31), 1, day(2025, 2, 28)},   // no 31 February
        {day(2024, 5, 31), 3, day(2024, 2, 29)},   // leap year
        {day(2025, 12, 31), 6, day(2025, 6, 30)},  // no 31 June
        {day(2025, 1, 15), 1, day(2024, 12, 13)},  // into the previous year, Sunday back to Friday
        {day(2025, 6, 30), 12, day(2024, 6, 28)},  // a year, Sunday back to Friday
        {day(2025, 3, 3), 2, day(2025, 1, 3)},     // a Friday stays
    };
    // The days are compared as formatted text so that a failure prints readable dates.
    for (const auto& c : cases)
        EXPECT_EQ(formatDay(monthStepStart(c.end, c.months), "dd.mm.yyyy"), formatDay(c.start, "dd.mm.yyyy"))
            << formatDay(c.end, "dd.mm.yyyy") << " - " << c.months;
}

TEST(ChartPaging, ChartCountIsLimitedByTheListAndByTen) {
    // Open takes the list's security count and the layout's chart count.
    ChartPaging p;
    p.Open(3, 8);  // fewer securities than AnzCharts: one chart each
    EXPECT_EQ(p.ChartCount(), 3);
    EXPECT_EQ(p.LastPageStart(), 0);
    bool moved = true;
    EXPECT_FALSE(p.Up(moved)) << "no more charts than securities";
    EXPECT_EQ(p.ChartCount(), 3);

    p.Open(40, 14);
    EXPECT_EQ(p.ChartCount(), 10);
    EXPECT_FALSE(p.Up(moved)) << "ten is the maximum";
    p.Open(40, 0);
    EXPECT_EQ(p.ChartCount(), 1);
    EXPECT_FALSE(p.Down()) << "one is the minimum";
    // The position text is the first shown security, counted from 1, and the list's length, not
    // the last shown one.
    EXPECT_EQ(p.PositionText(), "1 - 40");
}

// With 12 securities and 5 charts, the last page starts at 12 − 5 = 7, so a scroll of 100 stops
// there.
TEST(ChartPaging, UpAtTheEndOfTheListPullsThePageBack) {
    ChartPaging p;
    p.Open(12, 5);
    EXPECT_FALSE(p.Scroll(-5)) << "already at the start";
    EXPECT_TRUE(p.Scroll(100));
    EXPECT_EQ(p.PageStart(), 7);
    EXPECT_EQ(p.PositionText(), "8 - 12");
    bool moved = false;
    // Six charts from start 7 would run past security 12, so the page is pulled back to 12 − 6 = 6
    // and `moved` reports it.
    ASSERT_TRUE(p.Up(moved));
    EXPECT_TRUE(moved);
    EXPECT_EQ(p.ChartCount(), 6);
    EXPECT_EQ(p.PageStart(), 6);
    ASSERT_TRUE(p.Down());
    EXPECT_EQ(p.LastPageStart(), 7);
    EXPECT_EQ(p.PageStart(), 6) << "down never moves the page";
}

// In indicator mode, positions count frames: one chart plus one per indicator for each security.
TEST(ChartPaging, IndicatorModeRoundTrip) {
    ChartPaging p;
    p.Open(20, 4);
    ASSERT_TRUE(p.Scroll(6));
    // Security 6 at 4 frames each starts at frame 24, and the last security starts at 20 × 4 − 4 =
    // 76.
    ASSERT_TRUE(p.ToIndicators(3));  // 3 indicators: 4 frames per security
    EXPECT_FALSE(p.ToIndicators(3));
    EXPECT_EQ(p.ChartCount(), 4);
    EXPECT_EQ(p.PageStart(), 24);
    EXPECT_EQ(p.LastPageStart(), 76);
    EXPECT_EQ(p.WheelRows(), 4);
    EXPECT_EQ(p.PositionText(), "7 - 20");
    bool moved = false;
    // The chart count is fixed by the model in this mode, so Up refuses.
    EXPECT_FALSE(p.Up(moved)) << "the count is the model's here";
    ASSERT_TRUE(p.Scroll(p.ChartCount()));
    EXPECT_EQ(p.PositionText(), "8 - 20");
    // Three frames per security: security 7 now starts at frame 21, and the last one starts at 20
    // × 3 − 3 = 57.
    p.FramesChanged(3, 21);  // an indicator hidden
    EXPECT_EQ(p.LastPageStart(), 57);
    EXPECT_EQ(p.CountToSave(), 4) << "the layout keeps the Charts count";

    // Frame 21 / 3 gives security 7 back, and the charts' last page start is 20 − 4 = 16.
    ASSERT_TRUE(p.ToCharts());
    EXPECT_EQ(p.ChartCount(), 4);
    EXPECT_EQ(p.PageStart(), 7) << "the security that was shown";
    EXPECT_EQ(p.LastPageStart(), 16);
    ASSERT_TRUE(p.Up(moved));
    EXPECT_EQ(p.CountToSave(), 5) << "a count changed after the switch back is kept";
}

// The last security is index 5, but four charts from 5 would overrun six securities, so ToCharts
// clamps to 6 − 4 = 2.
TEST(ChartPaging, BackToChartsNearTheEndStaysInTheList) {
    ChartPaging p;
    p.Open(6, 4);
    ASSERT_TRUE(p.Scroll(2));
    ASSERT_TRUE(p.ToIndicators(1));
    ASSERT_TRUE(p.Scroll(100));  // the last security
    EXPECT_EQ(p.PositionText(), "6 - 6");
    ASSERT_TRUE(p.ToCharts());
    EXPECT_EQ(p.PageStart(), 2) << "at most LastPageStart";
}

// `cycle` is carried across calls and steps the busy symbol through five shapes before it repeats.
TEST(StatusTick, BusyThenCountsThenStop) {
    int cycle = 0;
    StatusInput in;
    in.securityCount = 10;
    in.loadedCount = 3;
    std::vector<std::string> symbols;
    for (int i = 0; i < 6; ++i) {
        const StatusTick t = statusTick(in, true, cycle);
        EXPECT_EQ(t.loaded, "3");
        EXPECT_EQ(t.message, "Berechne Indikatoren ...");
        // While computing, buy and sell both show the same busy symbol.
        EXPECT_EQ(t.buy, t.sell);
        EXPECT_FALSE(t.stopTimer);
        EXPECT_FALSE(t.refreshJumpButtons);
        symbols.push_back(t.buy);
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"O  ", "0  ", "o  ", ".  ", "( )  ", "O  "}));

    in.computingDone = true;
    in.buyCount = 2;
    in.sellCount = 1;
    in.loadingDone = true;  // a run that had nothing left to load
    // Loading and computing both done stops the timer, even though only 3 of 10 were loaded.
    StatusTick t = statusTick(in, false, cycle);
    EXPECT_EQ(t.loaded, "");
    EXPECT_TRUE(t.stopTimer);
    in.loadingDone = false;
    // Computing is done but loading is not, so the counts show and the timer keeps going.
    t = statusTick(in, false, cycle);
    EXPECT_EQ(t.loaded, "3");
    EXPECT_EQ(t.buy, "K 2 ");
    EXPECT_EQ(t.sell, "V 1 ");
    EXPECT_EQ(t.message, "");
    EXPECT_FALSE(t.showSignalMarks);
    EXPECT_FALSE(t.refreshJumpButtons);
    EXPECT_FALSE(t.stopTimer) << "still loading";

    in.loadingDone = true;
    in.loadedCount = 10;
    in.indicatorsReady = true;
    // Everything is loaded and the indicators are ready, so the signal marks and jump buttons
    // refresh once and the timer stops.
    t = statusTick(in, true, cycle);
    EXPECT_EQ(t.loaded, "");
    EXPECT_TRUE(t.showSignalMarks);
    EXPECT_TRUE(t.refreshJumpButtons);
    EXPECT_TRUE(t.stopTimer);
}

// Both Friday and Saturday lead to Monday 17.03.2025, the day named in both messages.
TEST(BuySell, ThreeOutcomesAndTheNextTradingDay) {
    const DayNumber saturday = day(2025, 3, 15), friday = day(2025, 3, 14);
    EXPECT_EQ(nextTradingDayAfter(saturday), day(2025, 3, 17));
    EXPECT_EQ(nextTradingDayAfter(friday), day(2025, 3, 17));
    EXPECT_EQ(nextTradingDayAfter(day(2025, 3, 12)), day(2025, 3, 13));

    // The outcome follows how the first day compares with the second: equal gives On, one day
    // earlier gives Refused, one day later gives the warning.
    BuySellDecision d = decideBuySell(friday, friday, saturday);
    EXPECT_EQ(d.outcome, BuySellOutcome::On);
    EXPECT_EQ(d.message, "");

    d = decideBuySell(friday - 1, friday, saturday);
    EXPECT_EQ(d.outcome, BuySellOutcome::Refused);
    EXPECT_EQ(
        d.message,
        "Damit Tipps für den nächsten Handelstag\n\nam   Mo  17.03.2025\n\ngegeben werden können, muß die "
        "Datenbank\nauf dem Schlussstand des h e u t i g e n\nHandelstages sein.\n\nDiese Daten stehen ab "
        "ca. 19:50 auf unserem    \nServer zur Verfügung.");

    d = decideBuySell(friday, friday - 1, saturday);
    EXPECT_EQ(d.outcome, BuySellOutcome::OnWithWarning);
    EXPECT_EQ(d.message,
              "Achtung !\n\nDie Kauf / Verkauf Tipps beziehen sich   \nn i c h t  auf den nächsten "
              "Handelstag\n\nam   Mo  17.03.2025");
}

TEST(WindowChain, NewWindowsFollowTheCurrentOneAndTheFocusGoesBackThenOn) {
    int a = 0, b = 0, c = 0, d = 0;
    // Add links a window after the current one and makes it current.
    ChartWindowChain<int> chain;
    chain.Add(&a);
    chain.Add(&b);
    chain.MakeCurrent(&a);
    chain.Add(&c);  // linked after a, the current one
    EXPECT_EQ(chain.Windows(), (std::vector<int*>{&a, &c, &b}));
    EXPECT_EQ(chain.Current(), &c);
    chain.MakeCurrent(&d);  // not in the chain: nothing
    EXPECT_EQ(chain.Current(), &c);

    // Remove returns the new current window: the one before, or the one after for the first. Any
    // window not in the chain gives nullptr and leaves the count alone.
    EXPECT_EQ(chain.Remove(&c), &a) << "the one before";
    EXPECT_EQ(chain.Current(), &a);
    EXPECT_EQ(chain.Remove(&a), &b) << "the first: the one after";
    EXPECT_EQ(chain.Remove(&d), nullptr);
    EXPECT_EQ(chain.Count(), 1);
    EXPECT_EQ(chain.Remove(&b), nullptr);
    EXPECT_EQ(chain.Current(), nullptr);
}

}  // namespace
}  // namespace tessaro::charting
