// Importing price history against SQLite, both measured in the same run:
//   history_vs_sqlite  1,000 securities x 2,500 trading days (ten years, one CSV text in memory per
//                      security, half of them German, half English) read, checked and written into
//                      a store with ten year files (the current year through the engine, nine older
//                      years as synced copies renamed into place), against reading the same texts
//                      with the same reader and inserting the rows into SQLite (one transaction,
//                      prepared statement, primary key (wkn, platz, day), synchronous=NORMAL).
// The figure is how many times faster the store import is (higher is better); the last line of the
// output is "RATIO history_vs_sqlite <x>". Each side runs three times on fresh files; the best run
// counts. Runs in a temporary directory (TMPDIR or /tmp) that it removes afterwards.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/sqlite_quote_table.h"
#include "platform/clock.h"
#include "server/history_import.h"
#include "server/price_csv.h"
#include "server/store_engine.h"

namespace {

using namespace tessaro;
using Clock = std::chrono::steady_clock;

constexpr int kSecurities = 1000;
constexpr int kDays = 2500;
constexpr int kYear = 2026;
constexpr std::uint16_t kPlatz = 10;
constexpr std::uint32_t kFirstWkn = 500000;
constexpr int kRuns = 3;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/history: %s\n", what.c_str());
    std::exit(1);
}

store::Quote quoteFor(int security, int day) {
    const auto close = static_cast<std::uint32_t>(1000 + (security * 37 + day * 11) % 90000);
    return {close + 50, close - 10, close, close - 60, static_cast<std::uint32_t>(100 + day * 13 + security)};
}

std::string units(std::uint32_t hundredths, char mark) {
    char b[32];
    std::snprintf(b, sizeof b, "%u%c%02u", hundredths / 100, mark, hundredths % 100);
    return b;
}

// The last kDays trading days up to 30 December of kYear, oldest first.
std::vector<DayNumber> tradingDays() {
    std::vector<DayNumber> days;
    for (DayNumber d = dayFromDate(kYear, 12, 30); static_cast<int>(days.size()) < kDays; --d)
        if (isTradingDay(d)) days.push_back(d);
    std::reverse(days.begin(), days.end());
    return days;
}

std::string csvFor(int security, const std::vector<DayNumber>& days) {
    const bool german = security % 2 == 0;
    const char sep = german ? ';' : ',';
    const char mark = german ? ',' : '.';
    std::string out =
        german ? "Datum;Eröffnung;Hoch;Tief;Schluss;Volumen;WKN\n" : "Date,Open,High,Low,Close,Volume,WKN\n";
    const std::string wkn = std::to_string(kFirstWkn + security);
    for (int d = 0; d < kDays; ++d) {
        const store::Quote q = quoteFor(security, d);
        out += formatDay(days[d], german ? "dd.mm.yyyy" : "yyyy-mm-dd");
        for (std::uint32_t p : {q.open, q.high, q.low, q.close}) out += sep + units(p, mark);
        out += sep + std::to_string(q.volume) + sep + wkn + "\n";
    }
    return out;
}

struct Figures {
    double importTotal = 1e9, importReading = 0, sqliteTotal = 1e9, sqliteReading = 0;
};

void benchImport(const std::filesystem::path& dir, const std::vector<HistoryInput>& inputs,
                 const FixedClock& clock, const std::vector<DayNumber>& days, Figures& f) {
    std::filesystem::create_directory(dir);
    if (BuildResult r = createStore(dir, kYear, kMaxOlderYears); !r.ok()) die(r.message);
    HistoryImportOptions options;
    options.platz = kPlatz;
    const auto t0 = Clock::now();
    PreparedHistory prepared;
    if (BuildResult r = prepareHistory(inputs, options, clock.today(), prepared); !r.ok()) die(r.message);
    const double reading = secondsSince(t0);
    HistoryImportSummary summary;
    if (BuildResult r = importHistory(dir, prepared, options, clock, summary); !r.ok()) die(r.message);
    const double total = secondsSince(t0);
    if (summary.written != std::uint64_t{kSecurities} * kDays) die("not every day was written");
    if (total < f.importTotal) {
        f.importTotal = total;
        f.importReading = reading;
    }
    // The store must hold what the texts said: the first and the last day of a few securities.
    StoreEngine engine(clock);
    if (!engine.open(dir.string()).ok()) die("reopen");
    for (int s = 0; s < kSecurities; s += 97)
        for (int d : {0, kDays - 1}) {
            protocol::SeriesHeader header{};
            std::vector<protocol::DayQuote> out(1);
            const auto back = static_cast<std::uint32_t>(kYear - dateFromDay(days[d]).year);
            if (!engine.readSeries(kFirstWkn + s, kPlatz, 1, back, slotOffset(days[d]), header, out).ok() ||
                out[0].Close != quoteFor(s, d).close)
                die("the store does not hold what the texts said");
        }
}

void benchSqlite(const std::filesystem::path& path, const std::vector<HistoryInput>& inputs,
                 const FixedClock& clock, Figures& f) {
    bench::SqliteQuoteTable db(path.string());
    CsvReadOptions options;
    options.platz = kPlatz;
    options.latestDay = clock.today();
    CsvPriceFile file;
    CsvError error;
    double reading = 0;
    const auto t0 = Clock::now();
    db.begin();
    for (const HistoryInput& in : inputs) {
        const auto r0 = Clock::now();
        if (!readPriceCsv(in.text, options, file, error)) die(in.name + ": " + error.reason);
        reading += secondsSince(r0);
        for (const CsvPriceRow& r : file.rows)
            db.insert({r.wkn, r.platz, r.day, r.quote.high, r.quote.open, r.quote.close, r.quote.low,
                       r.quote.volume});
    }
    db.commit();
    const double total = secondsSince(t0);
    if (total < f.sqliteTotal) {
        f.sqliteTotal = total;
        f.sqliteReading = reading;
    }
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tessaro-bench-history-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary directory");
    const std::filesystem::path root = pattern;

    const FixedClock clock(dayFromDate(kYear, 12, 30), 21, 0);
    const std::vector<DayNumber> days = tradingDays();
    std::vector<std::string> texts;
    std::vector<HistoryInput> inputs;
    std::size_t bytes = 0;
    for (int s = 0; s < kSecurities; ++s) {
        texts.push_back(csvFor(s, days));
        bytes += texts.back().size();
    }
    for (int s = 0; s < kSecurities; ++s) inputs.push_back({"wp" + std::to_string(s) + ".csv", texts[s]});
    std::printf("%d securities x %d days from %s to %s, %.1f MB of CSV text\n", kSecurities, kDays,
                formatDay(days.front(), "dd.mm.yyyy").c_str(), formatDay(days.back(), "dd.mm.yyyy").c_str(),
                static_cast<double>(bytes) / 1e6);

    Figures f;
    std::error_code ec;
    for (int run = 0; run < kRuns; ++run) {
        const auto dir = root / ("store" + std::to_string(run));
        benchImport(dir, inputs, clock, days, f);
        std::filesystem::remove_all(dir, ec);
        const auto db = root / ("sqlite" + std::to_string(run) + ".db");
        benchSqlite(db, inputs, clock, f);
        std::filesystem::remove(db, ec);
        std::filesystem::remove(db.string() + "-wal", ec);
        std::filesystem::remove(db.string() + "-shm", ec);
    }
    std::filesystem::remove_all(root, ec);

    const double rows = double{kSecurities} * kDays;
    std::printf("store import: %.3f s (reading %.3f s, writing %.3f s), %.0f rows/s\n", f.importTotal,
                f.importReading, f.importTotal - f.importReading, rows / f.importTotal);
    std::printf("SQLite:       %.3f s (reading %.3f s, inserting %.3f s), %.0f rows/s\n", f.sqliteTotal,
                f.sqliteReading, f.sqliteTotal - f.sqliteReading, rows / f.sqliteTotal);
    std::printf("RATIO history_vs_sqlite %.2f\n", f.sqliteTotal / f.importTotal);
    return 0;
}
