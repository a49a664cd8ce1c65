/*
 * Converts between calendar dates and day numbers whose origin is kEpochOffset's date, classifies
 * weekdays, and formats and parses dates with German day and month names. All date arithmetic goes
 * through the two civil-date helpers, shifted by kEpochOffset. Weekday codes come from the day
 * number alone and index the name tables, so code 0 is Saturday and codes 2 to 6 are Monday to
 * Friday. The trading-day functions build on these codes, and formatDay and parseDay both work
 * through dateFromDay and dayFromDate.
 */
#include "platform/day_number.h"

#include <array>
#include <charconv>

namespace tessaro {
namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's civil algorithms).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is taken to start in March, so January and February count with the year before and
    // the leap day becomes the year's last day; doy then counts from 1 March.
    y -= m <= 2;
    // Floors the division for negative years, so every era spans 400 whole years and yoe stays
    // within 0..399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

CivilDate civilFromDays(long long z) {
    // The inverse of daysFromCivil: the same shift is undone first, then the era, the year of era
    // and the March-based day of year are recovered in turn.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 0..9 are March to December and 10 and 11 are January and
    // February; those two belong to the following year, which is why the year is raised by one for
    // them below.
    const unsigned m = mp + (mp < 10 ? 3 : -9);
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// 1899-12-30 counted from 1970-01-01.
constexpr long long kEpochOffset = -25569;

constexpr std::array<const char*, 7> kShortDays = {"Sa", "So", "Mo", "Di", "Mi", "Do", "Fr"};
constexpr std::array<const char*, 7> kLongDays = {"Samstag",  "Sonntag",    "Montag", "Dienstag",
                                                  "Mittwoch", "Donnerstag", "Freitag"};
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
constexpr std::array<const char*, 12> kLongMonths = {"Januar",    "Februar", "März",     "April",
                                                     "Mai",       "Juni",    "Juli",     "August",
                                                     "September", "Oktober", "November", "Dezember"};

// Keeps only the last two digits: 123 gives "23" and 7 gives "07".
std::string twoDigits(int v) {
    std::string s(2, '0');
    s[0] = static_cast<char>('0' + (v / 10) % 10);
    s[1] = static_cast<char>('0' + v % 10);
    return s;
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    // February has 29 days only in leap years; a month outside 1..12 yields 0, which makes
    // isValidDate reject it.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day) {
    // Accepts only years 1 to 9999 and days that exist in the month, so day 29 of month 2 passes
    // only in a leap year.
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

DayNumber dayFromDate(int year, int month, int day) {
    // Subtracting the negative offset moves the origin of the Unix-epoch count to kEpochOffset's
    // date; earlier dates give negative day numbers.
    return static_cast<DayNumber>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset);
}

DayNumber dayFromDate(const CivilDate& d) { return dayFromDate(d.year, d.month, d.day); }

CivilDate dateFromDay(DayNumber day) { return civilFromDays(static_cast<long long>(day) + kEpochOffset); }

// Reduces into 0..6 also for negative days: day -1 gives ((-1 % 7) + 7) % 7 = 6, a Friday in the
// name tables.
int weekdayCode(DayNumber day) { return ((day % 7) + 7) % 7; }

// Codes 0 and 1 are Saturday and Sunday; every other day counts, and holidays are not considered.
bool isTradingDay(DayNumber day) { return weekdayCode(day) > 1; }

// Skips the weekend only when the day after is a Saturday: from a Friday (code 6) the result is
// the Monday three days on, otherwise simply the next day.
DayNumber nextTradingDay(DayNumber day) { return weekdayCode(day + 1) == 0 ? day + 3 : day + 1; }

DayNumber tradingDayOnOrAfter(DayNumber day) {
    // Saturday moves forward two days and Sunday one, both to the Monday; weekdays stay as they
    // are.
    switch (weekdayCode(day)) {
        case 0:
            return day + 2;
        case 1:
            return day + 1;
        default:
            return day;
    }
}

DayNumber tradingDayOnOrBefore(DayNumber day) {
    // Saturday moves back one day and Sunday two, both to the Friday; weekdays stay as they are.
    switch (weekdayCode(day)) {
        case 0:
            return day - 1;
        case 1:
            return day - 2;
        default:
            return day;
    }
}

// Counts Monday-to-Friday days from 1 January of the day's year through the day itself. Each full
// seven-day block holds exactly five, so only the remainder is tested one by one: for a span of
// 10, one full week gives 5 and the last three days are checked.
int weekdaysUpTo(DayNumber day) {
    const DayNumber jan1 = dayFromDate(dateFromDay(day).year, 1, 1);
    const int span = day - jan1 + 1;  // calendar days from 1 January, inclusive
    const int fullWeeks = span / 7;
    int count = fullWeeks * 5;
    for (DayNumber d = jan1 + fullWeeks * 7; d <= day; ++d) count += isTradingDay(d) ? 1 : 0;
    return count;
}

// Eleven times the weekday count up to and including day, so it restarts from a small value each
// year.
int slotOffset(DayNumber day) { return 11 * weekdaysUpTo(day); }

// 31 December closes the year, so this gives the year's total of Monday-to-Friday days.
int weekdaysInYear(int year) { return weekdaysUpTo(dayFromDate(year, 12, 31)); }

// Builds text from a picture. Runs of d, m or y in either case stand for date fields, text in
// double quotes is copied without its quotes (an unclosed quote runs to the end), and every other
// character is copied as it is.
std::string formatDay(DayNumber day, std::string_view picture) {
    const CivilDate c = dateFromDay(day);
    std::string out;
    size_t i = 0;
    auto run = [&](char ch) {
        size_t n = 0;
        while (i + n < picture.size() && (picture[i + n] | 0x20) == ch) ++n;
        return n;
    };
    while (i < picture.size()) {
        const char ch = picture[i];
        if (ch == '"') {
            const size_t end = picture.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? picture.size() : end;
            out.append(picture.substr(i + 1, stop - i - 1));
            i = stop + 1;
            continue;
        }
        const char lower = static_cast<char>(ch | 0x20);
        if (lower == 'd') {
            const size_t n = run('d');
            // One d gives the day unpadded (5), two pad it (05), three give the short and four or
            // more the long weekday name.
            if (n == 1)
                out += std::to_string(c.day);
            else if (n == 2)
                out += twoDigits(c.day);
            else if (n == 3)
                out += kShortDays[weekdayCode(day)];
            else
                out += kLongDays[weekdayCode(day)];
            i += n;
        } else if (lower == 'm') {
            const size_t n = run('m');
            // Months use the same widths: plain number, padded number, then short and long name
            // indexed by month - 1.
            if (n == 1)
                out += std::to_string(c.month);
            else if (n == 2)
                out += twoDigits(c.month);
            else if (n == 3)
                out += kShortMonths[c.month - 1];
            else
                out += kLongMonths[c.month - 1];
            i += n;
        } else if (lower == 'y') {
            const size_t n = run('y');
            if (n <= 2) {
                out += twoDigits(c.year % 100);
            } else {
                // Four digits at least: "26" would read back as 2026.
                std::string year = std::to_string(c.year);
                // Pads years below 1000, so 987 becomes "0987"; negative years are left unpadded.
                if (c.year >= 0 && year.size() < 4) year.insert(0, 4 - year.size(), '0');
                out += year;
            }
            i += n;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

// Accepts exactly three decimal numbers joined by two dots, with nothing before or after, such as
// "5.3.24" or "05.03.2024"; out is written only when true is returned.
bool parseDay(std::string_view text, DayNumber& out) {
    int parts[3] = {0, 0, 0};
    size_t widths[3] = {0, 0, 0};
    size_t pos = 0;
    for (int k = 0; k < 3; ++k) {
        const char* first = text.data() + pos;
        const char* last = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(first, last, parts[k]);
        // from_chars fails on a missing number or one too large for int; a leading minus is
        // parsed, so negative values are refused here.
        if (ec != std::errc() || parts[k] < 0) return false;
        widths[k] = static_cast<size_t>(ptr - first);
        pos += widths[k];
        if (k < 2) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
    }
    // Any text after the year makes the whole input invalid.
    if (pos != text.size()) return false;
    int year = parts[2];
    // A one- or two-digit year goes to a century: below 50 into the 2000s (24 becomes 2024), 50
    // and above into the 1900s (87 becomes 1987); four digits are taken as they are, and any other
    // width fails.
    if (widths[2] <= 2)
        year += year < 50 ? 2000 : 1900;
    else if (widths[2] != 4)
        return false;
    // Checks the day against the real month length, so "31.4.2024" fails.
    if (!isValidDate(year, parts[1], parts[0])) return false;
    out = dayFromDate(year, parts[1], parts[0]);
    return true;
}

}  // namespace tessaro
