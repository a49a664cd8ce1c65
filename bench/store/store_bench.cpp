// The store against two baselines measured in the same run:
//   commit_vs_sqlite  5,000 new series x 200 trading days = 1,000,000 quotes written in one
//                     transaction and committed (msync included), against SQLite inserting the same
//                     rows into a file (one transaction, prepared statement, primary key
//                     (wkn, platz, day), synchronous=NORMAL, rows in day order).
//   commit_vs_memcpy  the same commit against copying the same 1,000,000 11-byte records to the
//                     same places in a fresh memory-mapped file of the store's final size, then msync.
//   series_vs_sqlite  a 260-day quote series of a random series of that store (engine call), against
//                     SQLite's query of the same rows by key and day range.
// Each figure is how many times faster the store is (higher is better); the last lines of the output
// are "RATIO <name> <x>". Runs in a temporary directory (TMPDIR or /tmp) that it removes afterwards.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_quote_table.h"
#include "platform/clock.h"
#include "server/store_builder.h"
#include "server/store_engine.h"

namespace {

using namespace tessaro;
using Clock = std::chrono::steady_clock;

constexpr int kSeries = 5000;
constexpr int kDays = 200;
constexpr int kYear = 2026;
constexpr std::uint16_t kPlatz = 1;
constexpr std::uint32_t kFirstWkn = 500000;
constexpr std::uint32_t kSeriesWindow = 260;
constexpr int kStoreReads = 20000;
constexpr int kSqliteReads = 5000;  // the same series, in the same order, as the first store reads
constexpr int kCommitRuns = 3;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/store: %s\n", what.c_str());
    std::exit(1);
}

// A quote that varies with series and day, prices around 10..60 currency units.
store::Quote quoteFor(int series, int dayIndex) {
    const auto close = static_cast<std::uint32_t>(1000 + (series * 37 + dayIndex * 11) % 5000);
    return {close + 50, close - 10, close, close - 60,
            static_cast<std::uint32_t>(100 + dayIndex * 13 + series)};
}

std::vector<DayNumber> tradingDays() {
    std::vector<DayNumber> days;
    for (DayNumber d = dayFromDate(kYear, 1, 1); static_cast<int>(days.size()) < kDays; ++d)
        if (isTradingDay(d)) days.push_back(d);
    return days;
}

struct Figures {
    double storeWriting = 0, storeCommit = 0, sqliteCommit = 0, memcpyCommit = 0, storeSeries = 0,
           sqliteSeries = 0;
};

// One store run: a new store in `dir`, every quote written in one transaction, then the commit.
// Returns the seconds from the transaction's begin to the end of its commit.
double benchStoreCommit(const std::filesystem::path& dir, const std::vector<DayNumber>& days,
                        StoreEngine& engine, double& writing) {
    std::filesystem::create_directory(dir);
    if (BuildResult r = createStore(dir, kYear); !r.ok()) die(r.message);
    if (StoreStatus st = engine.open(dir.string()); !st.ok()) die("open " + std::to_string(st.code));
    const auto t0 = Clock::now();
    if (!engine.beginTransaction().ok()) die("begin");
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kSeries; ++s)
            if (!engine.writeQuote(kFirstWkn + s, kPlatz, days[d], quoteFor(s, d)).ok()) die("writeQuote");
    writing = secondsSince(t0);
    if (StoreStatus st = engine.endTransaction(); !st.ok()) die("commit " + std::to_string(st.code));
    return secondsSince(t0);
}

// The floor: the same 11-byte records copied to the same places of a fresh mapped file of the
// store's final size (the records are encoded beforehand, as the store's are before its commit).
double benchMemcpy(const std::filesystem::path& path, const std::vector<DayNumber>& days) {
    const auto table = makeSlotTable(kYear);
    const std::size_t size = store::dataFileSize(kSeries + 1);
    std::vector<store::DayRecord> records(kSeries * std::size_t{kDays});
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kSeries; ++s)
            records[std::size_t(d) * kSeries + s] = store::encodeQuote(quoteFor(s, d));
    const auto t0 = Clock::now();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) die("floor file");
    auto* p = static_cast<std::uint8_t*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (p == MAP_FAILED) die("floor mmap");
    for (int d = 0; d < kDays; ++d) {
        const std::size_t slot = table[days[d] - table[0]];
        for (int s = 0; s < kSeries; ++s)
            std::memcpy(p + store::blockOffset(s) + slot, &records[std::size_t(d) * kSeries + s],
                        store::kSlotSize);
    }
    if (::msync(p, size, MS_SYNC) != 0) die("floor msync");
    ::munmap(p, size);
    ::close(fd);
    return secondsSince(t0);
}

void benchSqliteCommit(bench::SqliteQuoteTable& db, const std::vector<DayNumber>& days, Figures& f) {
    const auto t0 = Clock::now();
    db.begin();
    for (int d = 0; d < kDays; ++d)
        for (int s = 0; s < kSeries; ++s) {
            const store::Quote q = quoteFor(s, d);
            db.insert({kFirstWkn + s, kPlatz, days[d], q.high, q.open, q.close, q.low, q.volume});
        }
    db.commit();
    f.sqliteCommit = secondsSince(t0);
}

void benchSeries(StoreEngine& engine, bench::SqliteQuoteTable& db, Figures& f) {
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> pick(0, kSeries - 1);
    std::vector<int> order(kStoreReads);
    for (int& s : order) s = pick(rng);
    const std::uint32_t start = store::kFirstDaySlot;  // slot of 1 January: the window covers the year
    const DayNumber from = dayFromDate(kYear, 1, 1);
    const DayNumber to = from + 364;

    std::vector<protocol::DayQuote> days(kSeriesWindow);
    protocol::SeriesHeader header{};
    std::uint64_t check = 0;
    auto t0 = Clock::now();
    for (int s : order) {
        if (!engine.readSeries(kFirstWkn + s, kPlatz, kSeriesWindow, 0, start, header, days).ok() ||
            header.Status != 0)
            die("readSeries");
        check += days[kSeriesWindow / 2].Close;
    }
    f.storeSeries = secondsSince(t0) / kStoreReads;

    std::uint64_t check2 = 0;
    t0 = Clock::now();
    for (int k = 0; k < kSqliteReads; ++k) {
        const int rows = db.readRange(kFirstWkn + order[k], kPlatz, from, to, 100, check2);
        if (rows != kDays) die("select returned " + std::to_string(rows) + " rows");
    }
    f.sqliteSeries = secondsSince(t0) / kSqliteReads;
    if (check == 0 || check2 == 0) die("nothing read");
}

}  // namespace

int main(int argc, char** argv) {
    // "--store-only": the store's commit alone, for profiling (prints no ratios).
    const bool storeOnly = argc > 1 && std::string(argv[1]) == "--store-only";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "bench-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary directory");
    const std::filesystem::path dir = pattern;
    const auto days = tradingDays();

    // The commit and its floor alternate, best of kCommitRuns each: both are short and disk-bound,
    // so one run alone is at the mercy of the page cache's write-back.
    Figures f;
    f.storeCommit = f.memcpyCommit = 1e9;
    FixedClock clock(dayFromDate(kYear, 12, 30));
    StoreEngine engine(clock);
    for (int run = 0; run < kCommitRuns; ++run) {
        double writing = 0;
        const double t = benchStoreCommit(dir / ("store" + std::to_string(run)), days, engine, writing);
        if (t < f.storeCommit) {
            f.storeCommit = t;
            f.storeWriting = writing;
        }
        if (storeOnly) continue;
        f.memcpyCommit = std::min(f.memcpyCommit, benchMemcpy(dir / ("floor" + std::to_string(run)), days));
        if (run + 1 < kCommitRuns) engine.close();  // the last store stays open for the reads
    }
    std::error_code ec;
    if (storeOnly) {
        engine.close();
        std::filesystem::remove_all(dir, ec);
        std::printf("store commit: %.3f s (buffering %.3f s)\n", f.storeCommit, f.storeWriting);
        return 0;
    }
    {
        bench::SqliteQuoteTable db((dir / "quotes.db").string());
        benchSqliteCommit(db, days, f);
        benchSeries(engine, db, f);
    }
    engine.close();
    std::filesystem::remove_all(dir, ec);

    std::printf("store commit of %d quotes:   %8.3f s (best of %d)\n", kSeries * kDays, f.storeCommit,
                kCommitRuns);
    std::printf("  of which buffering the writes: %8.3f s\n", f.storeWriting);
    std::printf("sqlite insert + commit:        %8.3f s\n", f.sqliteCommit);
    std::printf("memcpy + msync floor:          %8.3f s (best of %d)\n", f.memcpyCommit, kCommitRuns);
    std::printf("store series read (%u days):  %8.2f us (%d reads)\n", kSeriesWindow, f.storeSeries * 1e6,
                kStoreReads);
    std::printf("sqlite range query:            %8.2f us (%d reads)\n", f.sqliteSeries * 1e6, kSqliteReads);
    std::printf("RATIO commit_vs_sqlite %.2f\n", f.sqliteCommit / f.storeCommit);
    std::printf("RATIO commit_vs_memcpy %.2f\n", f.memcpyCommit / f.storeCommit);
    std::printf("RATIO series_vs_sqlite %.2f\n", f.sqliteSeries / f.storeSeries);
    return 0;
}
