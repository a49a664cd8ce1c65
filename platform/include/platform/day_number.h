// Day numbers: whole days since 30 December 1899, the date unit of the price store, the channel and
// every table. Day 2 was Monday 1 January 1900; the weekday is day mod 7 with 0 = Saturday,
// 1 = Sunday, 2..6 = Monday..Friday. There is no holiday calendar: every Monday-to-Friday day is a
// trading day, and a holiday is a trading day whose quote says the place did not trade.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

using DayNumber = std::int32_t;

struct CivilDate {
    int year = 1899;
    int month = 12;  // 1..12
    int day = 30;    // 1..31
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Day number of a proleptic Gregorian date. Out-of-range months or days are not normalised: the caller
// validates with isValidDate first when the date comes from outside.
[[nodiscard]] DayNumber dayFromDate(int year, int month, int day);
[[nodiscard]] DayNumber dayFromDate(const CivilDate& d);
[[nodiscard]] CivilDate dateFromDay(DayNumber day);
[[nodiscard]] bool isValidDate(int year, int month, int day);
[[nodiscard]] bool isLeapYear(int year);
[[nodiscard]] int daysInMonth(int year, int month);

// 0 = Saturday, 1 = Sunday, 2..6 = Monday..Friday (also for days before 1899).
[[nodiscard]] int weekdayCode(DayNumber day);
[[nodiscard]] bool isTradingDay(DayNumber day);

// The chart windows' rule: d + 1, or d + 3 when d + 1 is a Saturday. From a Friday or any weekday it
// gives the next weekday; callers that may start on a weekend move the start first.
[[nodiscard]] DayNumber nextTradingDay(DayNumber day);
// The first trading day on or after day (Saturday and Sunday move forward to Monday).
[[nodiscard]] DayNumber tradingDayOnOrAfter(DayNumber day);
// The last trading day on or before day (Saturday and Sunday move back to Friday).
[[nodiscard]] DayNumber tradingDayOnOrBefore(DayNumber day);

// Number of Monday-to-Friday days from 1 January of day's year up to and including day.
[[nodiscard]] int weekdaysUpTo(DayNumber day);
// Byte offset of a day's slot inside a series block: 11 x weekdaysUpTo(day). A weekend day has the
// offset of the Friday before it (0 for a weekend at the very start of January).
[[nodiscard]] int slotOffset(DayNumber day);
// Monday-to-Friday days in a calendar year (260 to 262).
[[nodiscard]] int weekdaysInYear(int year);

// Formats a day with the picture letters the programs use: "d", "dd", "ddd" (German weekday
// abbreviation), "dddd" (weekday name), "m", "mm", "mmm" (German month abbreviation), "mmmm", "yy",
// "yyyy". Every other character is copied; text in double quotes is copied without its quotes.
[[nodiscard]] std::string formatDay(DayNumber day, std::string_view picture);
// Parses "dd.mm.yyyy" or "dd.mm.yy" (two-digit years 00..49 -> 20xx, 50..99 -> 19xx, the usual
// window of the short date format). Returns false on anything else.
[[nodiscard]] bool parseDay(std::string_view text, DayNumber& out);

}  // namespace tessaro
