// The CSV reader of the history import: records and fields, the header, the file's decimal mark and
// the values of a row.
#include "server/price_csv.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <unordered_map>

namespace tessaro {

namespace {

enum Column : int { kDate, kOpen, kHigh, kLow, kClose, kVolume, kWkn, kPlatz, kName, kColumns };

constexpr int kHeaderSearchLines = 10;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits the text into records of fields. Fields are views into the text, or into the pool for a
// quoted field with doubled quotes inside; both stay valid until the next record is read.
class RecordScanner {
  public:
    explicit RecordScanner(std::string_view text) : text_(text) {}

    [[nodiscard]] bool atEnd() const { return pos_ >= text_.size(); }
    [[nodiscard]] std::uint32_t line() const { return line_; }
    // The text from the current position on, and stepping over one whole line of it.
    [[nodiscard]] std::string_view rest() const { return text_.substr(pos_); }
    void skipLine(std::size_t length) {
        pos_ = std::min(text_.size(), pos_ + length + 1);
        ++line_;
    }

    // Reads the next record with separator `sep`. False with `error` set for an unterminated quote
    // or text after a closing quote.
    bool next(char sep, std::vector<std::string_view>& fields, std::string& error) {
        fields.clear();
        pool_.clear();
        const std::size_t n = text_.size();
        std::size_t i = pos_;
        for (;;) {
            if (i < n && text_[i] == '"') {
                std::size_t j = i + 1;
                bool doubled = false;
                std::size_t close = std::string_view::npos;
                while (j < n) {
                    const std::size_t q = text_.find('"', j);
                    if (q == std::string_view::npos) break;
                    if (q + 1 < n && text_[q + 1] == '"') {
                        doubled = true;
                        j = q + 2;
                        continue;
                    }
                    close = q;
                    break;
                }
                if (close == std::string_view::npos) {
                    error = "a quoted field is not closed";
                    pos_ = n;
                    return false;
                }
                const std::string_view inside = text_.substr(i + 1, close - i - 1);
                line_ += static_cast<std::uint32_t>(std::count(inside.begin(), inside.end(), '\n'));
                if (doubled) {
                    std::string& s = pool_.emplace_back();
                    for (std::size_t k = 0; k < inside.size(); ++k) {
                        s.push_back(inside[k]);
                        if (inside[k] == '"') ++k;
                    }
                    fields.push_back(s);
                } else {
                    fields.push_back(inside);
                }
                i = close + 1;
                while (i < n && (isBlank(text_[i]) || text_[i] == '\r') && text_[i] != sep) ++i;
                if (i < n && text_[i] != sep && text_[i] != '\n') {
                    error = "text after the closing quote of a field";
                    pos_ = n;
                    return false;
                }
            } else {
                std::size_t k = i;
                while (k < n && text_[k] != sep && text_[k] != '\n') ++k;
                std::size_t end = k;
                if (end > i && text_[end - 1] == '\r' && (k == n || text_[k] == '\n')) --end;
                fields.push_back(text_.substr(i, end - i));
                i = k;
            }
            if (i >= n) {
                pos_ = n;
                return true;
            }
            if (text_[i] == sep) {
                ++i;
                continue;
            }
            // text_[i] == '\n'
            pos_ = i + 1;
            ++line_;
            return true;
        }
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    std::deque<std::string> pool_;
};

bool blankRecord(const std::vector<std::string_view>& fields) {
    return std::all_of(fields.begin(), fields.end(), [](std::string_view f) { return trim(f).empty(); });
}

// A header cell reduced to lower-case ASCII: "Eröffnung" in UTF-8 or Latin-1 becomes "eroeffnung".
std::string normalizedName(std::string_view cell) {
    std::string_view s = trim(cell);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trim(s.substr(1, s.size() - 2));
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xC3 && i + 1 < s.size() &&
            (static_cast<unsigned char>(s[i + 1]) == 0xB6 || static_cast<unsigned char>(s[i + 1]) == 0x96)) {
            out += "oe";
            ++i;
        } else if (c == 0xF6 || c == 0xD6) {
            out += "oe";
        } else {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
        }
    }
    return out;
}

int columnOfName(const std::string& name) {
    static const std::pair<const char*, int> kNames[] = {
        {"datum", kDate},    {"date", kDate},   {"eroeffnung", kOpen}, {"open", kOpen},
        {"hoch", kHigh},     {"high", kHigh},   {"tief", kLow},        {"low", kLow},
        {"schluss", kClose}, {"close", kClose}, {"kurs", kClose},      {"volumen", kVolume},
        {"volume", kVolume}, {"wkn", kWkn},     {"platz", kPlatz},     {"name", kName},
    };
    for (const auto& [text, column] : kNames)
        if (name == text) return column;
    return -1;
}

const char* columnTitle(int column) {
    static const char* const kTitles[kColumns] = {"date",   "open", "high",  "low", "close",
                                                  "volume", "WKN",  "Platz", "name"};
    return kTitles[column];
}

struct Header {
    std::array<int, kColumns> index;  // field index of each column, -1 when absent
    std::array<std::string, kColumns> text;
};

// Maps a header record; false when it lacks a date or a close column. A column named twice is an
// error (`error` set) only for a record that is a header otherwise.
bool mapHeader(const std::vector<std::string_view>& fields, Header& h, std::string& error) {
    h.index.fill(-1);
    std::string twice;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int c = columnOfName(normalizedName(fields[i]));
        if (c < 0) continue;
        if (h.index[c] >= 0) {
            if (twice.empty())
                twice = "two columns for the " + std::string(columnTitle(c)) + " (" + h.text[c] + " and " +
                        std::string(trim(fields[i])) + ")";
            continue;
        }
        h.index[c] = static_cast<int>(i);
        h.text[c] = std::string(trim(fields[i]));
    }
    if (h.index[kDate] < 0 || h.index[kClose] < 0) return false;
    error = twice;
    return true;
}

// What one price field says about the decimal mark: '.' or ',' for certain, or a mark followed by
// exactly three digits, which could be a decimal or a thousands mark.
struct MarkHint {
    char mark = 0;
    bool certain = false;
};

MarkHint markHint(std::string_view field) {
    const std::string_view s = trim(field);
    const std::size_t dot = s.rfind('.'), comma = s.rfind(',');
    if (dot == std::string_view::npos && comma == std::string_view::npos) return {};
    if (dot != std::string_view::npos && comma != std::string_view::npos)
        return {dot > comma ? '.' : ',', true};
    const char c = dot != std::string_view::npos ? '.' : ',';
    const std::size_t at = s.find(c);
    if (at != s.rfind(c)) return {c == '.' ? ',' : '.', true};  // "1.234.567": grouping marks
    return {c, s.size() - at - 1 != 3};
}

// Parses a decimal number in units into units x 10^scaleDigits, rounded half away from zero.
enum class Number { Ok, Empty, Bad, Negative };

// The digits of a number from p on: whole units (plain, or in groups of three after a first group of
// one to three digits when `grouping` is not 0), then the decimal mark and its digits. Stops at the
// first other character, false for a malformed group. The whole units saturate far above 2^32.
struct Digits {
    std::uint64_t whole = 0;
    std::ptrdiff_t wholeDigits = 0;
    std::uint64_t fraction = 0;  // the first scaleDigits digits after the mark
    int fractionDigits = 0;
    bool roundUp = false;  // the digit after those is 5 or more

    // The value x 10^scaleDigits, rounded half up.
    [[nodiscard]] std::uint64_t scaled(int scaleDigits) const {
        std::uint64_t f = fraction;
        for (int k = fractionDigits; k < scaleDigits; ++k) f *= 10;
        return whole * (scaleDigits == 2 ? 100 : 1) + f + (roundUp ? 1 : 0);
    }
};

[[gnu::always_inline]] inline bool scanDigits(const char*& p, const char* e, char decimal, char grouping,
                                              int scaleDigits, Digits& d) {
    constexpr std::uint64_t kCap = 1'000'000'000'000ull;
    const auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10u; };
    const char* const first = p;
    for (; p < e && digit(*p); ++p) d.whole = d.whole * 10 + static_cast<std::uint64_t>(*p - '0');
    d.wholeDigits = p - first;
    if (d.wholeDigits > 12) d.whole = kCap;
    if (grouping != 0 && p < e && *p == grouping) {
        if (d.wholeDigits < 1 || d.wholeDigits > 3) return false;
        while (p < e && *p == grouping) {
            if (e - p < 4 || !digit(p[1]) || !digit(p[2]) || !digit(p[3])) return false;
            d.whole = std::min(
                kCap, d.whole * 1000 +
                          static_cast<std::uint64_t>((p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0')));
            d.wholeDigits += 3;
            p += 4;
        }
    }
    if (p < e && *p == decimal) {
        for (++p; p < e && digit(*p); ++p, ++d.fractionDigits) {
            if (d.fractionDigits < scaleDigits)
                d.fraction = d.fraction * 10 + static_cast<std::uint64_t>(*p - '0');
            else if (d.fractionDigits == scaleDigits)
                d.roundUp = *p >= '5';
        }
    }
    return true;
}

Number parseScaled(std::string_view field, char decimal, char grouping, int scaleDigits, std::uint32_t& out) {
    const char* p = field.data();
    const char* e = p + field.size();
    while (p < e && isBlank(*p)) ++p;
    while (e > p && (isBlank(e[-1]) || e[-1] == '\r')) --e;
    if (p == e) return Number::Empty;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    Digits d;
    if (!scanDigits(p, e, decimal, grouping, scaleDigits, d) || p != e ||
        d.wholeDigits + d.fractionDigits == 0)
        return Number::Bad;
    const std::uint64_t value = d.scaled(scaleDigits);
    if (negative && value != 0) return Number::Negative;
    out =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
    return Number::Ok;
}

// Reads 1..maxDigits decimal digits at s[i...]; false when there are none or too many.
bool readDigits(std::string_view s, std::size_t& i, int minDigits, int maxDigits, int& value) {
    value = 0;
    int n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n) {
        if (n == maxDigits) return false;
        value = value * 10 + (s[i] - '0');
    }
    return n >= minDigits;
}

// "dd.mm.yyyy" (one-digit day and month too) or "yyyy-mm-dd".
bool parseDate(std::string_view field, DayNumber& out) {
    const std::string_view s = trim(field);
    std::size_t i = 0;
    int a = 0, b = 0, c = 0, year = 0, month = 0, day = 0;
    if (!readDigits(s, i, 1, 4, a) || i >= s.size()) return false;
    if (s[i] == '.' && i <= 2) {
        ++i;
        if (!readDigits(s, i, 1, 2, b) || i >= s.size() || s[i] != '.') return false;
        const std::size_t yearAt = ++i;
        if (!readDigits(s, i, 4, 4, c) || i - yearAt != 4) return false;
        day = a, month = b, year = c;
    } else if (s[i] == '-' && i == 4) {
        ++i;
        if (!readDigits(s, i, 1, 2, b) || i >= s.size() || s[i] != '-') return false;
        ++i;
        if (!readDigits(s, i, 1, 2, c)) return false;
        year = a, month = b, day = c;
    } else {
        return false;
    }
    if (i != s.size() || year < 1000 || !isValidDate(year, month, day)) return false;
    out = dayFromDate(year, month, day);
    return true;
}

// The dates of a file mostly come in the two full forms and in runs of one month: those take a
// short way (the day of the month's first day is kept); everything else goes to parseDate().
class DateReader {
  public:
    bool read(std::string_view s, DayNumber& out) {
        int year = 0, month = 0, day = 0;
        if (s.size() == 10 && s[2] == '.' && s[5] == '.' && digits(s, 0, 2, day) && digits(s, 3, 2, month) &&
            digits(s, 6, 4, year)) {
        } else if (s.size() == 10 && s[4] == '-' && s[7] == '-' && digits(s, 0, 4, year) &&
                   digits(s, 5, 2, month) && digits(s, 8, 2, day)) {
        } else {
            return parseDate(s, out);
        }
        if (year < 1000 || month < 1 || month > 12 || day < 1) return false;
        if (year != year_ || month != month_) {
            year_ = year;
            month_ = month;
            first_ = dayFromDate(year, month, 1);
            length_ = daysInMonth(year, month);
        }
        if (day > length_) return false;
        out = first_ + day - 1;
        return true;
    }

  private:
    static bool digits(std::string_view s, std::size_t at, std::size_t n, int& v) {
        v = 0;
        for (std::size_t k = at; k < at + n; ++k) {
            if (s[k] < '0' || s[k] > '9') return false;
            v = v * 10 + (s[k] - '0');
        }
        return true;
    }
    int year_ = 0, month_ = 0, length_ = 0;
    DayNumber first_ = 0;
};

bool parseUnsigned(std::string_view field, std::uint64_t max, std::uint64_t& out) {
    const std::string_view s = trim(field);
    if (s.empty() || s.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > max) return false;
    }
    out = v;
    return true;
}

std::string quoted(std::string_view field) {
    std::string s(trim(field).substr(0, 40));
    return "'" + s + "'";
}

std::string formatPrice(std::uint32_t hundredths, char decimal) {
    std::string cents = std::to_string(hundredths % 100);
    if (cents.size() < 2) cents.insert(0, "0");
    return std::to_string(hundredths / 100) + decimal + cents;
}

// The decimal mark of the file's data rows (see the header of price_csv.h).
char detectDecimalMark(RecordScanner scanner, char sep, const Header& h) {
    if (sep == ',') return '.';
    std::vector<std::string_view> fields;
    std::string error;
    char ambiguous = 0;
    while (!scanner.atEnd() && scanner.next(sep, fields, error)) {
        for (int c : {kClose, kOpen, kHigh, kLow}) {
            const int at = h.index[c];
            if (at < 0 || static_cast<std::size_t>(at) >= fields.size()) continue;
            const MarkHint hint = markHint(fields[static_cast<std::size_t>(at)]);
            if (hint.certain) return hint.mark;
            if (hint.mark != 0 && ambiguous == 0) ambiguous = hint.mark;
        }
    }
    if (ambiguous != 0) return ambiguous;
    return sep == ';' ? ',' : '.';
}

// The fields of one record that the reader looks at, by column (empty when the record has none).
using RowFields = std::array<std::string_view, kColumns>;

class RowReader {
  public:
    RowReader(const Header& h, const CsvReadOptions& o, CsvPriceFile& f) : h_(h), o_(o), f_(f) {}

    // Fills `row` from the fields; false with the reason in `error`.
    bool read(const RowFields& fields, CsvPriceRow& row, std::string& error) {
        fields_ = &fields;
        if (!dates_.read(field(kDate), row.day)) {
            error = "bad date " + quoted(field(kDate)) + " (dd.mm.yyyy or yyyy-mm-dd)";
            return false;
        }
        if (o_.latestDay != 0 && row.day > o_.latestDay) {
            error = "the date " + formatDay(row.day, "dd.mm.yyyy") + " lies in the future";
            return false;
        }
        store::Quote& q = row.quote;
        q = {};
        if (!price(kClose, q.close, error)) return false;
        if (q.close == 0) {
            error = h_.index[kClose] >= 0 && trim(field(kClose)).empty()
                        ? "no " + h_.text[kClose] + " price"
                        : "the " + h_.text[kClose] + " price is 0";
            return false;
        }
        if (!price(kOpen, q.open, error) || !price(kHigh, q.high, error) || !price(kLow, q.low, error))
            return false;
        for (std::uint32_t* p : {&q.open, &q.high, &q.low})
            if (*p == 0) *p = q.close;
        if (q.high < q.low) {
            error = "High " + formatPrice(q.high, f_.decimalMark) + " below Low " +
                    formatPrice(q.low, f_.decimalMark);
            return false;
        }
        if (h_.index[kVolume] >= 0) {
            switch (parseScaled(field(kVolume), f_.decimalMark, grouping(), 0, q.volume)) {
                case Number::Ok:
                case Number::Empty:
                    break;
                case Number::Bad:
                    error = "bad number " + quoted(field(kVolume)) + " in column " + h_.text[kVolume];
                    return false;
                case Number::Negative:
                    error = "negative volume in column " + h_.text[kVolume];
                    return false;
            }
        }
        return key(row, error) && name(row);
    }

  private:
    [[nodiscard]] std::string_view field(int column) const {
        return (*fields_)[static_cast<std::size_t>(column)];
    }
    [[nodiscard]] char grouping() const { return f_.decimalMark == ',' ? '.' : ','; }

    // A price column: empty or absent reads as 0 (the caller fills in the close).
    bool price(int column, std::uint32_t& out, std::string& error) const {
        out = 0;
        if (h_.index[column] < 0) return true;
        switch (parseScaled(field(column), f_.decimalMark, grouping(), 2, out)) {
            case Number::Ok:
                return true;
            case Number::Empty:
                out = 0;
                return true;
            case Number::Bad:
                error = "bad number " + quoted(field(column)) + " in column " + h_.text[column];
                return false;
            case Number::Negative:
                error = "negative price in column " + h_.text[column];
                return false;
        }
        return false;
    }

    bool key(CsvPriceRow& row, std::string& error) {
        std::uint64_t v = 0;
        const std::string_view wkn = trim(field(kWkn));
        if (h_.index[kWkn] >= 0 && !wkn.empty()) {
            if (wkn != lastWknText_) {  // the rows of one security follow each other
                if (!parseUnsigned(wkn, std::numeric_limits<std::uint32_t>::max(), v)) {
                    error = "bad WKN " + quoted(wkn) + " (a number 0..4294967295)";
                    return false;
                }
                lastWkn_ = static_cast<std::uint32_t>(v);
                lastWknText_.assign(wkn);
            }
            row.wkn = lastWkn_;
        } else if (o_.wkn) {
            row.wkn = *o_.wkn;
        } else {
            error = "no WKN";
            return false;
        }
        const std::string_view platz = trim(field(kPlatz));
        if (h_.index[kPlatz] >= 0 && !platz.empty()) {
            if (!parseUnsigned(platz, 255, v) || v == 0) {
                error = "bad Platz " + quoted(platz) + " (a number 1..255)";
                return false;
            }
            row.platz = static_cast<std::uint16_t>(v);
        } else if (o_.platz) {
            row.platz = *o_.platz;
        } else {
            error = "no Platz";
            return false;
        }
        return true;
    }

    bool name(CsvPriceRow& row) {
        row.name = -1;
        const std::string_view text = trim(field(kName));
        if (text.empty()) return true;
        if (last_ >= 0 && f_.names[static_cast<std::size_t>(last_)] == text) {
            row.name = last_;
            return true;
        }
        auto [it, added] = known_.try_emplace(std::string(text), static_cast<std::int32_t>(f_.names.size()));
        if (added) f_.names.emplace_back(text);
        row.name = last_ = it->second;
        return true;
    }

    const Header& h_;
    const CsvReadOptions& o_;
    CsvPriceFile& f_;
    const RowFields* fields_ = nullptr;
    DateReader dates_;
    std::string lastWknText_;
    std::uint32_t lastWkn_ = 0;
    std::unordered_map<std::string, std::int32_t> known_;
    std::int32_t last_ = -1;
};

// The short way through a plain line (no quotes, no blanks, numbers in the file's form, a good
// row): each field is parsed where it stands, split and parse in one pass. Anything else, bad rows
// included, makes it give up, and the line goes the general way, which reads the same values or
// names the fault.
class FastRowReader {
  public:
    FastRowReader(const std::vector<int>& roles, const CsvReadOptions& o, char sep, char decimal)
        : roles_(roles), o_(o), sep_(sep), decimal_(decimal), grouping_(decimal == ',' ? '.' : ',') {
        if (grouping_ == sep_) grouping_ = 0;  // grouped numbers of a ',' file are quoted: the general way
    }

    bool read(const char* p, const char* end, CsvPriceRow& row) {
        store::Quote q{};
        bool wknSeen = false, platzSeen = false;
        std::size_t f = 0;
        for (;; ++f) {
            const int role = f < roles_.size() ? roles_[f] : -1;
            const char* const start = p;
            switch (role) {
                case kDate: {
                    while (p < end && *p != sep_) ++p;
                    if (!dates_.read(std::string_view(start, static_cast<std::size_t>(p - start)), row.day))
                        return false;
                    break;
                }
                case kOpen:
                    if (!number(p, end, 2, q.open)) return false;
                    break;
                case kHigh:
                    if (!number(p, end, 2, q.high)) return false;
                    break;
                case kLow:
                    if (!number(p, end, 2, q.low)) return false;
                    break;
                case kClose:
                    if (!number(p, end, 2, q.close) || q.close == 0) return false;
                    break;
                case kVolume:
                    if (!number(p, end, 0, q.volume)) return false;
                    break;
                case kWkn: {
                    while (p < end && *p != sep_) ++p;
                    const std::string_view text(start, static_cast<std::size_t>(p - start));
                    if (text.empty()) return false;
                    if (text != lastWknText_) {
                        std::uint64_t v = 0;
                        if (!parseUnsigned(text, std::numeric_limits<std::uint32_t>::max(), v)) return false;
                        lastWkn_ = static_cast<std::uint32_t>(v);
                        lastWknText_.assign(text);
                    }
                    row.wkn = lastWkn_;
                    wknSeen = true;
                    break;
                }
                case kPlatz: {
                    int v = 0;
                    for (; p < end && static_cast<unsigned>(*p - '0') < 10u && v <= 255; ++p)
                        v = v * 10 + (*p - '0');
                    if (p == start || v < 1 || v > 255 || (p < end && *p != sep_)) return false;
                    row.platz = static_cast<std::uint16_t>(v);
                    platzSeen = true;
                    break;
                }
                case kName:
                    return false;  // names go the general way (they are kept per file)
                default:
                    if (f >= roles_.size()) {
                        p = end;
                    } else {
                        while (p < end && *p != sep_) ++p;
                    }
                    break;
            }
            if (p >= end) break;
            ++p;  // the separator
        }
        if (f + 1 < roles_.size()) return false;  // a short row
        if (!wknSeen) {
            if (!o_.wkn) return false;
            row.wkn = *o_.wkn;
        }
        if (!platzSeen) {
            if (!o_.platz) return false;
            row.platz = *o_.platz;
        }
        if (o_.latestDay != 0 && row.day > o_.latestDay) return false;
        if (q.open == 0) q.open = q.close;
        if (q.high == 0) q.high = q.close;
        if (q.low == 0) q.low = q.close;
        if (q.high < q.low) return false;
        row.quote = q;
        row.name = -1;
        return true;
    }

  private:
    // A number up to the separator in the file's plain form; an empty field is 0. Anything else
    // (signs, blanks, a lone mark, a value that saturates) goes the general way.
    [[gnu::always_inline]] bool number(const char*& p, const char* end, int scaleDigits,
                                       std::uint32_t& out) const {
        const char* const start = p;
        Digits d;
        if (!scanDigits(p, end, decimal_, grouping_, scaleDigits, d) || (p < end && *p != sep_)) return false;
        if (d.wholeDigits + d.fractionDigits == 0 && p != start) return false;
        const std::uint64_t value = d.scaled(scaleDigits);
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(value);
        return true;
    }

    const std::vector<int>& roles_;
    const CsvReadOptions& o_;
    char sep_, decimal_, grouping_;
    DateReader dates_;
    std::string lastWknText_;
    std::uint32_t lastWkn_ = 0;
};

}  // namespace

bool readPriceCsv(std::string_view text, const CsvReadOptions& options, CsvPriceFile& out, CsvError& error) {
    out.rows.clear();
    return readPriceCsv(
        text, options, out, [&out](const CsvPriceRow& row) { out.rows.push_back(row); }, error);
}

bool readPriceCsv(std::string_view text, const CsvReadOptions& options, CsvPriceFile& out,
                  const std::function<void(const CsvPriceRow&)>& sink, CsvError& error) {
    out = CsvPriceFile{};
    error = CsvError{};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const auto fail = [&](std::uint32_t line, std::string reason) {
        error.line = line;
        error.reason = std::move(reason);
        return false;
    };

    // The header: the first of the first non-empty lines that names a date and a close column.
    RecordScanner scanner(text);
    std::vector<std::string_view> fields;
    std::string problem;
    Header header;
    char separator = 0;
    for (int seen = 0; seen < kHeaderSearchLines && !scanner.atEnd();) {
        const RecordScanner start = scanner;
        const std::uint32_t line = scanner.line();
        RecordScanner after = start;
        bool advanced = false, blank = false;
        for (char sep : {';', '\t', ','}) {
            RecordScanner s = start;
            if (!s.next(sep, fields, problem)) continue;
            if (!advanced) {
                after = s;
                advanced = true;
                blank = blankRecord(fields);
            }
            if (mapHeader(fields, header, problem)) {
                if (!problem.empty()) return fail(line, problem);
                separator = sep;
                scanner = s;
                break;
            }
        }
        if (separator != 0 || !advanced) break;  // found, or a stray quote no header can follow
        scanner = after;
        if (!blank) ++seen;
    }
    if (separator == 0)
        return fail(0,
                    "no header line with a date and a close column (Datum or Date, Schluss, Close or Kurs)");
    out.separator = separator;
    out.decimalMark = detectDecimalMark(scanner, separator, header);
    out.hasWknColumn = header.index[kWkn] >= 0;
    out.hasPlatzColumn = header.index[kPlatz] >= 0;
    if (!out.hasWknColumn && !options.wkn) return fail(0, "no WKN column, and no WKN given for the file");
    if (!out.hasPlatzColumn && !options.platz)
        return fail(0, "no Platz column, and no Platz given for the file");

    // The column of each field, -1 for the fields nobody asked for.
    std::vector<int> roles;
    for (int c = 0; c < kColumns; ++c) {
        if (header.index[c] < 0) continue;
        if (static_cast<std::size_t>(header.index[c]) >= roles.size())
            roles.resize(static_cast<std::size_t>(header.index[c]) + 1, -1);
        roles[static_cast<std::size_t>(header.index[c])] = c;
    }
    const char blanks[] = {' ', '\t', '\r', separator, 0};
    RowReader reader(header, options, out);
    FastRowReader fast(roles, options, separator, out.decimalMark);
    RowFields cols;
    CsvPriceRow row;
    while (!scanner.atEnd()) {
        const std::uint32_t line = scanner.line();
        cols.fill(std::string_view());
        const std::string_view rest = scanner.rest();
        std::string_view text = rest.substr(0, std::min(rest.find('\n'), rest.size()));
        if (text.find('"') == std::string_view::npos) {
            // A line without quotes, as nearly all are: split in place.
            scanner.skipLine(text.size());
            std::size_t used = 0;
            while (used < text.size() && std::strchr(blanks, text[used]) != nullptr) ++used;
            if (used == text.size()) continue;
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            row.line = line;
            if (options.fastPath && fast.read(text.data(), text.data() + text.size(), row)) {
                sink(row);
                continue;
            }
            std::size_t start = 0;
            for (std::size_t f = 0; f < roles.size(); ++f) {
                const std::size_t end = std::min(text.find(separator, start), text.size());
                if (roles[f] >= 0) cols[static_cast<std::size_t>(roles[f])] = text.substr(start, end - start);
                if (end >= text.size()) break;
                start = end + 1;
            }
        } else {
            if (!scanner.next(separator, fields, problem)) return fail(line, problem);
            if (blankRecord(fields)) continue;
            for (std::size_t f = 0; f < roles.size() && f < fields.size(); ++f)
                if (roles[f] >= 0) cols[static_cast<std::size_t>(roles[f])] = fields[f];
        }
        row.line = line;
        if (!reader.read(cols, row, problem)) return fail(line, problem);
        sink(row);
    }
    return true;
}

}  // namespace tessaro
