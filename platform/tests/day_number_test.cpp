/*
 * Checks the date helpers against fixed cases and brute-force loops. The helpers convert between
 * calendar dates and a serial day number whose day 0 is 30 December 1899, give weekday codes,
 * apply the weekend rules for trading days, and give a per-year slot offset of eleven per weekday.
 * They also format and parse dates as German text and decide from the evening time whether a day
 * counts as complete. Each test stands alone and shares no state with the others.
 */
#include "platform/day_number.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace tessaro {
namespace {

TEST(DayNumber, KnownDatesRoundTrip) {
    struct Case {
        CivilDate date;
        DayNumber day;
        // In every row the code equals the day number modulo 7, so day 0 and 1 January 2000 (36526
        // = 7 × 5218) both get 0.
        int weekday;
    } cases[] = {
        {{1899, 12, 30}, 0, 0},   {{1900, 1, 1}, 2, 2},      {{1970, 1, 1}, 25569, 5},
        {{2000, 1, 1}, 36526, 0}, {{2000, 2, 29}, 36585, 3}, {{2026, 12, 17}, 46373, 5},
        {{2079, 6, 6}, 65537, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dayFromDate(c.date), c.day) << c.date.year << "-" << c.date.month << "-" << c.date.day;
        EXPECT_EQ(dateFromDay(c.day), c.date) << c.day;
        EXPECT_EQ(weekdayCode(c.day), c.weekday) << c.day;
    }
    // Twenty thousand consecutive days from 30000 on must survive the trip to a date and back,
    // which covers every month length and the leap days in that span.
    for (DayNumber d = 30000; d < 50000; ++d) ASSERT_EQ(dayFromDate(dateFromDay(d)), d);
}

TEST(DayNumber, TradingDayRules) {
    const DayNumber fri = dayFromDate(2026, 12, 18), sat = fri + 1, sun = fri + 2, mon = fri + 3;
    EXPECT_TRUE(isTradingDay(fri));
    EXPECT_FALSE(isTradingDay(sat));
    EXPECT_FALSE(isTradingDay(sun));
    EXPECT_EQ(nextTradingDay(fri), mon);
    // Thursday's next trading day is the Friday itself; only from Friday does the step skip the
    // weekend.
    EXPECT_EQ(nextTradingDay(fri - 1), fri);
    EXPECT_EQ(tradingDayOnOrAfter(sat), mon);
    EXPECT_EQ(tradingDayOnOrAfter(sun), mon);
    // Stepping back from Sunday lands on Friday, while a trading day such as Monday is its own
    // answer in both directions.
    EXPECT_EQ(tradingDayOnOrBefore(sun), fri);
    EXPECT_EQ(tradingDayOnOrBefore(mon), mon);
}

TEST(DayNumber, SlotOffsets) {
    struct Case {
        CivilDate date;
        int offset;
    } cases[] = {
        {{2024, 1, 1}, 11},                          // Monday 1 January: first slot
        {{2024, 1, 5}, 55},                          // Friday of the first week
        {{2024, 1, 6}, 55},                          // Saturday keeps the Friday's offset
        {{2024, 1, 8}, 66}, {{2024, 12, 31}, 2882},  // 262 weekdays in 2024
        {{2022, 1, 1}, 0},                           // Saturday 1 January: before the first slot
        {{2022, 1, 3}, 11}, {{2022, 12, 30}, 2860},  // 260 weekdays in 2022
    };
    for (const auto& c : cases) EXPECT_EQ(slotOffset(dayFromDate(c.date)), c.offset) << c.date.year;
    EXPECT_EQ(weekdaysInYear(2024), 262);
    EXPECT_EQ(weekdaysInYear(2022), 260);
    EXPECT_EQ(weekdaysInYear(2026), 261);
    // Brute force against counting day by day.
    for (int year : {2019, 2020, 2021, 2027, 2028}) {
        int count = 0;
        for (DayNumber d = dayFromDate(year, 1, 1); d <= dayFromDate(year, 12, 31); ++d) {
            count += isTradingDay(d);
            // count already includes d when it is checked, so the first weekday of a year gives
            // 11, never 0, and weekend days repeat the value before them.
            ASSERT_EQ(slotOffset(d), 11 * count);
        }
    }
}

TEST(DayNumber, FormatsAndParses) {
    const DayNumber d = dayFromDate(2026, 3, 5);  // Thursday
    EXPECT_EQ(formatDay(d, "dd.mm.yy"), "05.03.26");
    EXPECT_EQ(formatDay(d, "dd.mm.yyyy"), "05.03.2026");
    EXPECT_EQ(formatDay(d, "dd"), "05");
    EXPECT_EQ(formatDay(d, "ddd"), "Do");
    EXPECT_EQ(formatDay(d, "mmm"), "Mär");
    EXPECT_EQ(formatDay(d, "ddd  dd.mm.yyyy"), "Do  05.03.2026");
    EXPECT_EQ(formatDay(dayFromDate(2026, 12, 19), "ddd mmm"), "Sa Dez");

    DayNumber out = 0;
    EXPECT_TRUE(parseDay("05.03.2026", out));
    EXPECT_EQ(out, d);
    EXPECT_TRUE(parseDay("5.3.26", out));
    EXPECT_EQ(out, d);
    EXPECT_TRUE(parseDay("31.12.99", out));
    // The two-digit year 99 is read as 1999, whereas 26 above is read as 2026.
    EXPECT_EQ(out, dayFromDate(1999, 12, 31));
    // Rejected are empty text, day 32, 29 February in a non-leap year, a missing year, trailing
    // text, letters, and a three-digit year.
    for (const char* bad : {"", "32.01.2026", "29.02.2026", "1.1", "01.01.2026x", "aa.bb.cccc", "1.1.123"})
        EXPECT_FALSE(parseDay(bad, out)) << bad;

    // A four-digit year reads back as the same day, also before the year 1000.
    for (const DayNumber day : {dayFromDate(26, 6, 15), dayFromDate(1, 1, 1), dayFromDate(999, 12, 31),
                                dayFromDate(9999, 12, 31)}) {
        const std::string text = formatDay(day, "dd.mm.yyyy");
        // yyyy pads to four digits, so year 26 becomes 15.06.0026 and parses back as year 26
        // rather than as the two-digit 2026.
        EXPECT_EQ(text.size(), 10u) << text;
        ASSERT_TRUE(parseDay(text, out)) << text;
        EXPECT_EQ(out, day) << text;
    }
}

TEST(Clock, LastCompleteDayTurnsAt1950) {
    const DayNumber wed = dayFromDate(2026, 12, 16);
    // Until 19:49 on Wednesday the last complete day is Tuesday; from 19:50 on it is Wednesday
    // itself.
    EXPECT_EQ(lastCompleteDay({wed, 19, 49}), wed - 1);
    EXPECT_EQ(lastCompleteDay({wed, 19, 50}), wed);
    const DayNumber mon = dayFromDate(2026, 12, 14);
    EXPECT_EQ(lastCompleteDay({mon, 8, 0}), mon - 3);       // back over the weekend to Friday
    EXPECT_EQ(lastCompleteDay({mon + 5, 22, 0}), mon + 4);  // Saturday evening: Friday
}

}  // namespace
}  // namespace tessaro
