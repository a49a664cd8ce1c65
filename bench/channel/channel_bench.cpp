// The command channel, measured between this program and a real TSRServ on a temporary installation:
//   roundtrip_vs_pingpong  back-to-back read commands "last update day" (two hand-overs each: the
//                          command, and the reply; the client hands the channel on itself) against a
//                          bare ping-pong of two events between this program and a child process (two
//                          hand-overs). 1 is the ceiling.
//                          Both between the same two processors: this thread on one, the server's
//                          threads and the ping-pong child on the other.
//   samecpu_roundtrip_vs_pipe  the same read commands with this program and every thread of the server
//                          on one processor (a laptop, a two-core machine, a busy desktop), against a
//                          ping-pong of one byte through two pipes between this program and a child
//                          process on that processor. A waiter that spins while its partner cannot run
//                          only delays the partner there.
//   series_vs_roundtrip    SrvReadSeries of a 260-day window (5,220 bytes of reply) against the round
//                          trip above, on the same two processors: the series costs this fraction of
//                          a round trip's rate (the aim was 0.33, at most three round trips; the
//                          floor below shows how much of that this machine's memory allows).
//   series_floor_vs_roundtrip_floor  the same two figures for two threads of this program on the same
//                          two processors with nothing in between: one hands a flag over, the other
//                          copies 260 records of 15 bytes from a random place of the store's data file
//                          (as the server reads a random series) into a 5,220-byte reply that the first
//                          copies out, against the bare hand-over. What series_vs_roundtrip can reach
//                          at most when the series' records must come from memory.
//   series_vs_sqlite       SrvReadSeries of a 260-day window of a random one of 5,000 series with 200
//                          days each, against SQLite's query of the same rows by key and day range
//                          (primary key (wkn, platz, day), prepared statement, the same rows).
//   roundtrip_window_vs_headless  the read commands of roundtrip_vs_pingpong while the server shows its
//                          window on the statistics page (offscreen, its timers running), against the
//                          same server without a window, started anew for each round on the same
//                          processors (0.9 or more: the window must not slow the channel).
//   load                   8 reader processes calling SrvReadSeries in a loop while one writer process
//                          commits 100,000 quotes per transaction, for --seconds (default 30): reads
//                          per second, commits, and replies that differ from what was committed (must
//                          be 0). Every quote of commit k carries k in its volume and prices derived
//                          from k, series and day, so a reader can tell a reply of any commit from a
//                          torn or foreign one.
// The last lines are "RATIO <name> <x>" (higher is better); the load run's own ratio is its reads per
// second against one reader's alone. Options: --seconds N (default 30), --no-load, --self CPU and
// --partner CPU (the processors of this thread and of the server for the paired figures, instead of
// the one this thread runs on and the next one after it).
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/sqlite_quote_table.h"
#include "client/price_server.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "server/store_builder.h"
#include "testing/temp_installation.h"

namespace {

using namespace tessaro;
using namespace tessaro::client;
using Clock = std::chrono::steady_clock;

constexpr int kSeries = 5000;
constexpr int kDays = 200;
constexpr std::uint16_t kPlatz = 1;
constexpr std::uint32_t kFirstWkn = 500000;
constexpr std::uint16_t kWindow = 260;
constexpr int kSeriesReads = 20000;
constexpr int kRoundTrips = 20000;  // per round; the best of kRounds rounds of each counts
constexpr int kRounds = 5;

constexpr int kLoadSeries = 500;  // x 200 days = 100,000 quotes per commit
constexpr std::uint32_t kLoadWkn = 600000;
constexpr int kReaders = 8;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/channel: %s\n", what.c_str());
    std::exit(1);
}

std::vector<DayNumber> tradingDays(int count) {
    std::vector<DayNumber> days;
    for (DayNumber d = dayFromDate(SystemClock::instance().currentYear(), 1, 1); (int)days.size() < count;
         ++d)
        if (isTradingDay(d)) days.push_back(d);
    return days;
}

HistoryQuote seriesQuote(int series, int dayIndex, DayNumber day) {
    const auto close = static_cast<std::uint32_t>(1000 + (series * 37 + dayIndex * 11) % 5000);
    return {day,   close + 50, close - 10,
            close, close - 60, static_cast<std::uint32_t>(100 + dayIndex * 13 + series)};
}

// The quote of the load run's commit k: exact in the store (High and volume at most 65000).
QuoteRecord loadQuote(std::uint32_t k, int series, int dayIndex, DayNumber day) {
    const auto close = static_cast<std::uint32_t>(1000 + (k * 131 + series * 7 + dayIndex * 3) % 50000);
    return {0, kLoadWkn + series, kPlatz, day, close + 20, close + 5, close, close - 10, k % 60000 + 1};
}

// ---- setup ------------------------------------------------------------------------------------------

void fillStore(const std::string& dir, const std::vector<DayNumber>& days) {
    StoreHistoryWriter writer;
    if (BuildResult r = writer.open(dir); !r.ok()) die(r.message);
    std::vector<HistoryQuote> quotes(kDays);
    for (int s = 0; s < kSeries; ++s) {
        for (int d = 0; d < kDays; ++d) quotes[d] = seriesQuote(s, d, days[d]);
        if (BuildResult r = writer.writeQuotes(kFirstWkn + s, kPlatz, quotes); !r.ok()) die(r.message);
    }
    for (int s = 0; s < kLoadSeries; ++s) {
        for (int d = 0; d < kDays; ++d) {
            const QuoteRecord q = loadQuote(0, s, d, days[d]);
            quotes[d] = {days[d], q.High, q.Open, q.Close, q.Low, q.Volume};
        }
        if (BuildResult r = writer.writeQuotes(kLoadWkn + s, kPlatz, quotes); !r.ok()) die(r.message);
    }
    if (BuildResult r = writer.close(); !r.ok()) die(r.message);
}

void fillSqlite(bench::SqliteQuoteTable& db, const std::vector<DayNumber>& days) {
    db.begin();
    for (int s = 0; s < kSeries; ++s)
        for (int d = 0; d < kDays; ++d) {
            const HistoryQuote q = seriesQuote(s, d, days[d]);
            db.insert({kFirstWkn + s, kPlatz, days[d], q.high, q.open, q.close, q.low, q.volume});
        }
    db.commit();
}

// ---- roundtrip_vs_pingpong ---------------------------------------------------------------------------

// Both figures are taken on one pair of processors: this thread on one, its partner (the server's
// threads, or the ping-pong child) on the other. Left to the scheduler, the server and the child land
// on different processors, and on a virtual machine two processors share one physical core now and
// then, which makes a hand-over several times faster: the best rounds would compare that luck instead
// of the channel.
struct Placement {
    cpu_set_t original;
    int self = -1;
    int partner = -1;
};

cpu_set_t onlyCpu(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return set;
}

// Every thread of process pid on the processors of `set`.
void placeProcess(pid_t pid, const cpu_set_t& set) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        (void)::sched_setaffinity(static_cast<pid_t>(std::atoll(e->d_name)), sizeof set, &set);
    }
    ::closedir(d);
}

// This thread on the processor it runs on, the server on the next allowed one (not simply the first:
// processor 0 takes most of the device interrupts); partner -1 when this process may run on one
// processor only (then nothing is pinned).
Placement placePair(pid_t server, int selfCpu, int partner) {
    Placement p;
    CPU_ZERO(&p.original);
    if (::sched_getaffinity(0, sizeof p.original, &p.original) != 0 || CPU_COUNT(&p.original) < 2) return p;
    p.self = selfCpu >= 0 && CPU_ISSET(selfCpu, &p.original) ? selfCpu : ::sched_getcpu();
    if (partner >= 0 && partner != p.self && CPU_ISSET(partner, &p.original)) p.partner = partner;
    for (int step = 1; step < CPU_SETSIZE && p.partner < 0 && p.self >= 0; ++step) {
        const int cpu = (p.self + step) % CPU_SETSIZE;
        if (CPU_ISSET(cpu, &p.original)) p.partner = cpu;
    }
    if (p.self < 0 || p.partner < 0) {
        p.partner = -1;
        return p;
    }
    const cpu_set_t self = onlyCpu(p.self);
    (void)::sched_setaffinity(0, sizeof self, &self);
    placeProcess(server, onlyCpu(p.partner));
    return p;
}

void releasePair(const Placement& p, pid_t server) {
    if (p.partner < 0) return;
    (void)::sched_setaffinity(0, sizeof p.original, &p.original);
    placeProcess(server, p.original);
}

double pingPongPerSecond(const Placement& placement) {
    auto ping = NamedEvent::create("BPING");
    auto pong = NamedEvent::create("BPONG");
    if (!ping || !pong) die("ping-pong events");
    const pid_t child = ::fork();
    if (child < 0) die("fork");
    if (child == 0) {
        if (placement.partner >= 0) {  // where the server's threads run
            const cpu_set_t partner = onlyCpu(placement.partner);
            (void)::sched_setaffinity(0, sizeof partner, &partner);
        }
        auto p = NamedEvent::open("BPING");
        auto q = NamedEvent::open("BPONG");
        if (!p || !q) ::_exit(1);
        for (int i = 0; i < kRoundTrips + 1000; ++i) {
            if (!p->wait(5000)) ::_exit(2);
            q->set();
        }
        ::_exit(0);
    }
    for (int i = 0; i < 1000; ++i) {  // warm-up
        ping->set();
        if (!pong->wait(5000)) die("ping-pong warm-up");
    }
    const auto t0 = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        ping->set();
        if (!pong->wait(5000)) die("ping-pong");
    }
    const double rate = kRoundTrips / secondsSince(t0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return rate;
}

double roundTripsPerSecond(DayNumber expected, int count = kRoundTrips) {
    for (int i = 0; i < count / 20; ++i)
        if (SrvLastUpdateDate() != expected) die("last update day");
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i)
        if (SrvLastUpdateDate() != expected) die("last update day");
    return count / secondsSince(t0);
}

// ---- roundtrip_window_vs_headless -------------------------------------------------------------------

// Read commands per second against a server started for the purpose, with or without its window, on
// the processors of the other paired figures (two other processors can differ by a factor of four:
// two threads of one core, two cores, two sockets): the best of kRoundsPerServer rounds. Each kind is
// started kServerStarts times, alternating, and the best start of each counts.
constexpr int kRoundsPerServer = 4;
constexpr int kServerStarts = 3;
double freshServerRoundTrips(testing::TempInstallation& inst, bool window, DayNumber expected, int self,
                             int partner) {
    if (window) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // no tray offscreen: the window shows at start
    ChildProcess* server =
        inst.startServer(window ? std::vector<std::string>{"--no-term-if-no-client"}
                                : std::vector<std::string>{"--no-window", "--no-term-if-no-client"});
    ::unsetenv("QT_QPA_PLATFORM");
    if (!server) die("TSRServ did not start");
    if (SrvConnect() != 1) die("connect: " + std::to_string(LastServerStatus()));
    // The window shows and its statistics timer ticks (every 500 ms) before and while we measure.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const Placement placement = placePair(server->pid(), self, partner);
    double rate = 0;
    for (int round = 0; round < kRoundsPerServer; ++round)
        rate = std::max(rate, roundTripsPerSecond(expected));
    releasePair(placement, server->pid());
    SrvShutdown();
    if (!testing::TempInstallation::waitForServer(false, 10000)) die("TSRServ did not end");
    return rate;
}

// ---- samecpu_roundtrip_vs_pipe ----------------------------------------------------------------------

// A byte sent through one pipe and answered through another, between this thread and a child process,
// both on processor `cpu`.
double pipePingPongPerSecond(int cpu, int count) {
    int there[2], back[2];
    if (::pipe(there) != 0 || ::pipe(back) != 0) die("pipe");
    const pid_t child = ::fork();
    if (child < 0) die("fork");
    if (child == 0) {
        const cpu_set_t one = onlyCpu(cpu);
        (void)::sched_setaffinity(0, sizeof one, &one);
        char c = 0;
        for (int i = 0; i < count + count / 20; ++i) {
            if (::read(there[0], &c, 1) != 1 || ::write(back[1], &c, 1) != 1) ::_exit(2);
        }
        ::_exit(0);
    }
    char c = 1;
    auto hop = [&] {
        if (::write(there[1], &c, 1) != 1 || ::read(back[0], &c, 1) != 1) die("pipe ping-pong");
    };
    for (int i = 0; i < count / 20; ++i) hop();
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) hop();
    const double rate = count / secondsSince(t0);
    ::waitpid(child, nullptr, 0);
    for (int fd : {there[0], there[1], back[0], back[1]}) ::close(fd);
    return rate;
}

// Read commands and pipe hand-overs with this thread and the server on the processor this thread runs on.
void sameCpuFigures(pid_t server, DayNumber expected, double& roundtrip, double& pipe) {
    constexpr int kSameCpuTrips = 4000;
    cpu_set_t original;
    CPU_ZERO(&original);
    if (::sched_getaffinity(0, sizeof original, &original) != 0) die("sched_getaffinity");
    const int cpu = ::sched_getcpu();
    if (cpu < 0) die("sched_getcpu");
    const cpu_set_t one = onlyCpu(cpu);
    (void)::sched_setaffinity(0, sizeof one, &one);
    placeProcess(server, one);
    for (int round = 0; round < kRounds; ++round) {
        pipe = std::max(pipe, pipePingPongPerSecond(cpu, kSameCpuTrips));
        roundtrip = std::max(roundtrip, roundTripsPerSecond(expected, kSameCpuTrips));
    }
    (void)::sched_setaffinity(0, sizeof original, &original);
    placeProcess(server, original);
}

// ---- series_vs_roundtrip ----------------------------------------------------------------------------

std::vector<int> seriesOrder(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int& s : order) s = static_cast<int>(rng() % kSeries);
    return order;
}

double seriesPerSecond(const std::vector<DayNumber>& window, int reads) {
    const auto offset = static_cast<std::uint32_t>(slotOffset(window.front()));
    const std::vector<int> order = seriesOrder(reads, 815);
    QuoteSeries series;
    const auto t0 = Clock::now();
    for (int s : order) {
        const SeriesRequest r{0, kFirstWkn + s, kPlatz, kWindow, 0, offset, 0};
        if (SrvReadSeries(r, series) != 0 || series.header.Status != 0) die("SrvReadSeries");
    }
    return reads / secondsSince(t0);
}

// ---- series_floor_vs_roundtrip_floor --------------------------------------------------------------

std::atomic<std::uint64_t> copiedSum{0};

// Hand-overs per second between this thread on `self` and a thread on `partner`; with `records`, each
// answer first copies 260 records from a random place of `records` and the asker copies the reply out.
double floorHandOversPerSecond(int self, int partner, const std::uint8_t* records, std::size_t size) {
    constexpr int kHandOvers = 100000;
    constexpr std::size_t kRecordBytes = 260 * 15, kReplyBytes = 5220;
    std::vector<std::size_t> places(kHandOvers);
    std::mt19937_64 rng(99);
    for (std::size_t& at : places) at = records != nullptr ? rng() % (size - kRecordBytes) : 0;
    alignas(64) static std::uint8_t reply[kReplyBytes];
    alignas(64) static std::atomic<int> turn{0};
    turn = 0;
    std::thread answerer([&] {
        const cpu_set_t set = onlyCpu(partner);
        (void)pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        std::uint8_t picked[kReplyBytes] = {};
        for (int i = 0; i < kHandOvers; ++i) {
            while (turn.load(std::memory_order_acquire) != 1) {
            }
            if (records != nullptr) {
                std::memcpy(picked, records + places[static_cast<std::size_t>(i)], kRecordBytes);
                std::memcpy(reply, picked, kReplyBytes);
            }
            turn.store(2, std::memory_order_release);
        }
    });
    const cpu_set_t set = onlyCpu(self);
    (void)pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    std::uint8_t copy[kReplyBytes];
    std::uint64_t check = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < kHandOvers; ++i) {
        turn.store(1, std::memory_order_release);
        while (turn.load(std::memory_order_acquire) != 2) {
        }
        if (records != nullptr) {
            std::memcpy(copy, reply, kReplyBytes);
            check += copy[static_cast<std::size_t>(i) % kReplyBytes];
        }
    }
    const double rate = kHandOvers / secondsSince(t0);
    answerer.join();
    copiedSum.store(check, std::memory_order_relaxed);  // keeps the copies
    return rate;
}

// The floor figures over the largest file of the price directory (the current year's data file).
void floorFigures(const std::filesystem::path& kursDir, int self, int partner, double& roundtrip,
                  double& series) {
    std::filesystem::path largest;
    std::uintmax_t size = 0;
    for (const auto& e : std::filesystem::directory_iterator(kursDir))
        if (e.is_regular_file() && e.file_size() > size) size = e.file_size(), largest = e.path();
    const int fd = ::open(largest.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || size < 4096) die("no data file in " + kursDir.string());
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) die("mmap " + largest.string());
    for (int round = 0; round < kRounds; ++round) {
        roundtrip = std::max(roundtrip, floorHandOversPerSecond(self, partner, nullptr, 0));
        series = std::max(
            series, floorHandOversPerSecond(self, partner, static_cast<const std::uint8_t*>(map), size));
    }
    ::munmap(map, size);
}

// ---- series_vs_sqlite -------------------------------------------------------------------------------

void seriesFigures(bench::SqliteQuoteTable& db, const std::vector<DayNumber>& window, double& channelSec,
                   double& sqliteSec) {
    const std::vector<int> order = seriesOrder(kSeriesReads, 4711);
    const auto offset = static_cast<std::uint32_t>(slotOffset(window.front()));

    QuoteSeries series;
    std::uint64_t check1 = 0;
    auto t0 = Clock::now();
    for (int s : order) {
        const SeriesRequest r{0, kFirstWkn + s, kPlatz, kWindow, 0, offset, 0};
        if (SrvReadSeries(r, series) != 0 || series.header.Status != 0) die("SrvReadSeries");
        check1 += series.days[100].Close;
    }
    channelSec = secondsSince(t0) / kSeriesReads;

    std::uint64_t check2 = 0;
    t0 = Clock::now();
    for (int s : order) {
        const int rows = db.readRange(kFirstWkn + s, kPlatz, window.front(), window.back(), 100, check2);
        if (rows != kDays) die("select returned " + std::to_string(rows) + " rows");
    }
    sqliteSec = secondsSince(t0) / kSeriesReads;
    if (check1 != check2) die("the channel and SQLite disagree");
}

// ---- load -------------------------------------------------------------------------------------------

struct LoadShared {
    std::atomic<std::uint32_t> committed;  // last k whose commit returned
    std::atomic<std::uint32_t> writing;    // k of the transaction being written (>= committed)
    std::atomic<bool> stop;
    std::atomic<std::uint64_t> reads;
    std::atomic<std::uint64_t> wrong;
    std::atomic<std::uint64_t> timeouts;
    std::atomic<std::uint64_t> commits;
    std::atomic<std::uint64_t> quotes;
    std::atomic<std::uint32_t> failures;  // connect or write failures
};

// One reply checked against what the commits wrote: all days of one commit k, not older than the
// last commit that had returned before the read began, not newer than the one being written after.
bool replyIsRight(const QuoteSeries& q, int s, const std::vector<DayNumber>& days, std::uint32_t low,
                  std::uint32_t high) {
    if (q.header.Status != 0 || q.days.size() != static_cast<std::size_t>(kDays)) return false;
    const std::uint32_t k = static_cast<std::uint32_t>(q.days[0].VolumeCode) - 2;
    if (k < low || k > high) return false;
    std::uint32_t max = 0, min = UINT32_MAX;
    for (int d = 0; d < kDays; ++d) {
        const QuoteRecord e = loadQuote(k, s, d, days[d]);
        const DayQuote& g = q.days[d];
        if (g.High != e.High || g.Open != e.Open || g.Close != e.Close || g.Low != e.Low ||
            g.VolumeCode != static_cast<std::int32_t>(e.Volume + 1))
            return false;
        max = std::max(max, e.High);
        min = std::min(min, e.Low);
    }
    return q.header.Max == max && q.header.Min == min;
}

void readerProcess(LoadShared& shared, const std::vector<DayNumber>& days, int index) {
    if (SrvConnect() != 1) {
        ++shared.failures;
        return;
    }
    std::mt19937 rng(index * 7919 + 1);
    const auto offset = static_cast<std::uint32_t>(slotOffset(days.front()));
    QuoteSeries q;
    while (!shared.stop.load()) {
        const int s = static_cast<int>(rng() % kLoadSeries);
        const std::uint32_t low = shared.committed.load();
        const std::uint32_t r = SrvReadSeries(SeriesRequest{0, kLoadWkn + s, kPlatz, kDays, 0, offset, 0}, q);
        const std::uint32_t high = shared.writing.load();
        if (r == kResultChannelBusy || r == kResultNoReply) {
            ++shared.timeouts;
        } else if (r != 0 || !replyIsRight(q, s, days, low, high)) {
            ++shared.wrong;
        }
        ++shared.reads;
    }
    SrvDisconnect();
}

void writerProcess(LoadShared& shared, const std::vector<DayNumber>& days) {
    if (SrvConnect() != 1) {
        ++shared.failures;
        return;
    }
    for (std::uint32_t k = 1; !shared.stop.load(); ++k) {
        shared.writing.store(k);
        if (SrvBeginWrite() != 0) ++shared.failures;
        for (int s = 0; s < kLoadSeries && !shared.stop.load(); ++s)
            for (int d = 0; d < kDays; ++d) {
                if (SrvWriteQuote(loadQuote(k, s, d, days[d])) != 0) ++shared.failures;
                ++shared.quotes;
            }
        // A transaction cut short by the end of the run is still committed: readers accept any k up
        // to the one being written.
        if (SrvCommit() != 0) ++shared.failures;
        shared.committed.store(k);
        ++shared.commits;
    }
    SrvDisconnect();
}

// Returns the reads per second of all readers together.
double loadRun(int seconds, const std::vector<DayNumber>& days) {
    void* mem =
        ::mmap(nullptr, sizeof(LoadShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) die("mmap");
    auto* shared = new (mem) LoadShared{};
    std::vector<pid_t> children;
    for (int i = 0; i <= kReaders; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            if (i == kReaders)
                writerProcess(*shared, days);
            else
                readerProcess(*shared, days, i);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    shared->stop.store(true);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    const double elapsed = secondsSince(t0);
    std::printf(
        "load: %d readers + 1 writer for %.1f s: %.0f reads/s, %llu commits (%llu quotes written), "
        "%llu wrong replies, %llu time-outs, %u failures\n",
        kReaders, elapsed, static_cast<double>(shared->reads.load()) / elapsed,
        static_cast<unsigned long long>(shared->commits.load()),
        static_cast<unsigned long long>(shared->quotes.load()),
        static_cast<unsigned long long>(shared->wrong.load()),
        static_cast<unsigned long long>(shared->timeouts.load()), shared->failures.load());
    std::printf("LOAD reads_per_s %.0f commits %llu wrong_replies %llu\n",
                static_cast<double>(shared->reads.load()) / elapsed,
                static_cast<unsigned long long>(shared->commits.load()),
                static_cast<unsigned long long>(shared->wrong.load()));
    const double readsPerSecond = static_cast<double>(shared->reads.load()) / elapsed;
    ::munmap(mem, sizeof(LoadShared));
    return readsPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    bool load = true;
    int self = -1, partner = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--no-load")
            load = false;
        else if (a == "--self" && i + 1 < argc)
            self = std::atoi(argv[++i]);
        else if (a == "--partner" && i + 1 < argc)
            partner = std::atoi(argv[++i]);
        else
            die("usage: channel [--seconds N] [--no-load] [--self CPU] [--partner CPU]");
    }
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    if (!inst) die(error);
    const auto days = tradingDays(kWindow);
    const std::vector<DayNumber> stored(days.begin(), days.begin() + kDays);
    fillStore(inst->kursDir(), stored);
    std::optional<bench::SqliteQuoteTable> db(std::in_place, (inst->root() / "quotes.sqlite").string());
    fillSqlite(*db, stored);

    // The server outlives its clients here, so that the load run's processes all meet the same one.
    ChildProcess* server = inst->startServer({"--no-term-if-no-client"});
    if (!server) die("TSRServ did not start");
    if (SrvConnect() != 1) die("connect: " + std::to_string(LastServerStatus()));
    const DayNumber updated = stored.back();
    if (SrvSetUpdateDate(updated) != 1) die("set update day");
    // Both figures are taken between the same two processors (placePair); other load on the machine
    // comes and goes: rounds of each alternate, and the best round of each counts.
    double pingpong = 0, roundtrip = 0, seriesRate = 0;
    const Placement placement = placePair(server->pid(), self, partner);
    for (int round = 0; round < kRounds; ++round) {
        pingpong = std::max(pingpong, pingPongPerSecond(placement));
        roundtrip = std::max(roundtrip, roundTripsPerSecond(updated));
        seriesRate = std::max(seriesRate, seriesPerSecond(days, kRoundTrips / 4));
    }
    releasePair(placement, server->pid());
    double floorRoundtrip = 0, floorSeries = 0;
    if (placement.partner >= 0) {
        floorFigures(inst->kursDir(), placement.self, placement.partner, floorRoundtrip, floorSeries);
        const cpu_set_t original = placement.original;
        (void)pthread_setaffinity_np(pthread_self(), sizeof original, &original);
    }
    std::printf("two threads: bare hand-over %.0f/s, with a series' records and reply %.0f/s (%.2f us)\n",
                floorRoundtrip, floorSeries, 1e6 / floorSeries);
    std::printf(
        "roundtrip: %.0f read commands/s, ping-pong: %.0f/s, series of %d days: %.0f/s (%.2f us) "
        "(processors %d and %d)\n",
        roundtrip, pingpong, kWindow, seriesRate, 1e6 / seriesRate, placement.self, placement.partner);

    double sameCpuRoundtrip = 0, sameCpuPipe = 0;
    sameCpuFigures(server->pid(), updated, sameCpuRoundtrip, sameCpuPipe);
    std::printf("one processor: %.0f read commands/s, pipe ping-pong: %.0f/s\n", sameCpuRoundtrip,
                sameCpuPipe);

    double channelSec = 0, sqliteSec = 0;
    seriesFigures(*db, days, channelSec, sqliteSec);
    db.reset();
    std::printf("series of %d days: channel %.1f us, SQLite %.1f us\n", kWindow, channelSec * 1e6,
                sqliteSec * 1e6);

    double loadReads = 0;
    if (load) {
        SrvDisconnect();
        loadReads = loadRun(seconds, stored);
        if (SrvConnect() != 1) die("connect after the load run");
    }
    SrvShutdown();
    (void)testing::TempInstallation::waitForServer(false, 10000);

    double headless = 0, windowed = 0;
    for (int start = 0; start < kServerStarts; ++start) {
        headless = std::max(headless,
                            freshServerRoundTrips(*inst, false, updated, placement.self, placement.partner));
        windowed = std::max(windowed,
                            freshServerRoundTrips(*inst, true, updated, placement.self, placement.partner));
    }
    std::printf("server with its window: %.0f read commands/s, headless: %.0f/s\n", windowed, headless);

    std::printf("RATIO roundtrip_vs_pingpong %.3f\n", roundtrip / pingpong);
    std::printf("RATIO samecpu_roundtrip_vs_pipe %.3f\n", sameCpuRoundtrip / sameCpuPipe);
    std::printf("RATIO series_vs_roundtrip %.3f\n", seriesRate / roundtrip);
    if (floorRoundtrip > 0)
        std::printf("RATIO series_floor_vs_roundtrip_floor %.3f\n", floorSeries / floorRoundtrip);
    std::printf("RATIO series_vs_sqlite %.2f\n", sqliteSec / channelSec);
    std::printf("RATIO roundtrip_window_vs_headless %.3f\n", windowed / headless);
    // Series reads per second of 8 readers beside a committing writer, against one reader alone.
    if (load) std::printf("RATIO load_reads_vs_single_reader %.2f\n", loadReads * channelSec);
    return 0;
}
