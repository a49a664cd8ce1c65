// The analysis, measured two ways:
//   scan_vs_fetch   a 500-security list analysed in chart mode with a four-indicator model (GLD 20,
//                   MACD 26/12 with a 9-day signal line, Momentum 10, Stochastik 14/3) over one year
//                   of closes through a real TSRServ on a temporary installation, against only
//                   fetching the same field series through the channel. 0.5 or more is the goal (the
//                   analysis adds at most as much time as the fetching).
//   ns per value    every indicator type over closes held in memory, in two shapes: 260 values x
//                   40,000 calls and 2,500 values x 4,000 calls (the breadth types walk a 500-member
//                   list per call, with fewer calls); "value" = one close of the indicator's window
//                   (for the breadth types one close of one member).
//   four in memory  the scan's model over closes in memory, microseconds per security, list mode and
//                   chart mode: what the analysis costs without the channel.
//   divisor         the simple average's per-call division turned into a multiplication, against the
//                   plain division (same results; checked here too).
// The last lines are "RATIO <name> <x>" (higher is better). Options: --no-server, --quick, --only NAME
// (one indicator type by part of its name; with --no-server nothing else runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "adapters/adapters.h"
#include "analysis/averaging.h"
#include "analysis/indicator_types.h"
#include "analysis/modell.h"
#include "bench/price_history.h"
#include "client/price_server.h"
#include "platform/clock.h"
#include "server/store_builder.h"
#include "testing/temp_installation.h"

namespace {

using namespace tessaro;
using namespace tessaro::analysis;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/analysis: %s\n", what.c_str());
    std::exit(1);
}

std::vector<std::int32_t> walk(int n, unsigned seed) { return bench::randomWalk(n, seed); }

// ---- in-memory sources ------------------------------------------------------------------------

// Closes held in memory: a read is one copy into the model's window (the header words are not used
// by the indicators and are left as they are).
class MemoryPrices final : public PriceSource {
  public:
    std::map<std::int32_t, std::vector<std::int32_t>> series;
    std::uint32_t readCloses(const PriceRequest& r, std::int32_t* out) override {
        const auto it = series.find(static_cast<std::int32_t>(r.WKN));
        if (it == series.end() || it->second.size() < r.Count) return protocol::kStatusNoSeries;
        const std::int32_t* src = it->second.data() + (it->second.size() - r.Count);
        std::memcpy(out + 2, src, r.Count * sizeof(std::int32_t));
        return protocol::kStatusOk;
    }
};

class MemoryList final : public ListTable, public ListNames {
  public:
    std::vector<std::int32_t> members;
    std::size_t pos = 0;
    void setFilter(const std::string&) override { pos = 0; }
    int recordCount() override { return static_cast<int>(members.size()); }
    bool first() override { return (pos = 0) < members.size(); }
    bool next() override { return ++pos < members.size(); }
    std::int32_t fieldInt(const std::string& name) override { return name == "WKN" ? members[pos] : 1; }
    std::string shortName(std::int32_t) override { return "Bench"; }
};

class MemoryModels final : public ModelTable {
  public:
    std::vector<std::uint8_t> data;
    int beginAccess() override { return 1; }
    void endAccess(int) override {}
    bool locateId(std::int32_t) override { return true; }
    bool locateName(const std::string&) override { return true; }
    bool hasCurrent() override { return true; }
    std::int32_t currentId() override { return 1; }
    std::string currentName() override { return "Bench"; }
    bool readData(std::vector<std::uint8_t>& out) override { return out = data, true; }
    bool writeData(const std::vector<std::uint8_t>& d) override { return data = d, true; }
    bool deleteCurrent() override { return false; }
};

IndicatorParams rec(std::int32_t type, std::vector<std::int32_t> p, bool signal = false, int signalDays = 1) {
    IndicatorParams r;
    r.TypeId = type;
    r.P = std::move(p);
    r.SignalOn = signal;
    r.SignalDays = signalDays;
    r.SignalMethod = 1;
    r.R2Percent = 0;
    r.R2KOn = 1;
    r.R2VOn = 1;
    return r;
}

DayNumber addTradingDays(DayNumber d, int n) {
    for (int i = 0; i < n; ++i) d = nextTradingDay(d);
    return d;
}

struct Shape {
    int values;
    int calls;
};

// ns per window value of one indicator, the window holding `values` closes: its Compute alone (the
// closes copied into the model's window included), or the model's whole Analyse (with the
// combination of the signals) when `analyse` is set.
double nsPerValue(const IndicatorParams& r, const Shape& shape, bool breadth, bool analyse = false) {
    MemoryPrices prices;
    MemoryList list;
    MemoryModels models;
    models.data = encodeModelData(std::vector<IndicatorParams>{r});
    TModell model(prices, list, models, &list, 2026);
    if (!model.LoadModel(1, 1)) die("load");
    const int members = breadth ? 500 : 1;
    for (int m = 0; m < members; ++m) {
        list.members.push_back(1000 + m);
        prices.series[1000 + m] = walk(shape.values, static_cast<unsigned>(m + 7));
    }
    const DayNumber start = dayFromDate(2020, 1, 6);
    const int days = shape.values - model.MaxLookback;
    model.SetRange(start, addTradingDays(start, days - 1), true);
    if (model.DayCount + model.MaxLookback != shape.values) die("window size");
    const int calls = breadth ? std::max(shape.calls / 200, 4) : shape.calls;
    long checksum = 0;
    const auto t0 = Clock::now();
    for (int c = 0; c < calls; ++c) {
        if (breadth) model.SetRange(start, addTradingDays(start, days - 1), true);  // forget the cached list
        if (analyse) {
            (void)model.Analyse(1000, 1, 0);
        } else {
            model.CurrentWKN = 1000;
            model.CurrentPlatz = 1;
            (void)model.Indicator(0).Compute();
        }
        checksum += (*model.Indicator(0).PublishedValues)[2];
    }
    const double sec = secondsSince(t0);
    if (checksum == 42) std::printf(" ");
    return sec * 1e9 / (static_cast<double>(calls) * shape.values * members);
}

std::vector<IndicatorParams> fourIndicators() {
    return {rec(3, {20, 0}), rec(4, {26, 12, 0, 0}, true, 9), rec(5, {1, 1, 10}), rec(6, {14, 3, 0, 0})};
}

// The scan's model over closes in memory: microseconds per security over one year, list mode and
// chart mode (with the arrays handed over to the chart rows).
void fourInMemory(bool quick) {
    MemoryPrices prices;
    MemoryList list;
    MemoryModels models;
    models.data = encodeModelData(fourIndicators());
    TModell model(prices, list, models, &list, 2026);
    if (!model.LoadModel(1, 1)) die("load");
    for (int m = 0; m < 500; ++m) prices.series[1000 + m] = walk(261, static_cast<unsigned>(m));
    const DayNumber start = dayFromDate(2020, 1, 6);
    const int rounds = quick ? 4 : 40;
    for (const bool listMode : {true, false}) {
        model.SetRange(start, addTradingDays(start, 261 - model.MaxLookback - 1), listMode);
        std::vector<std::shared_ptr<std::vector<std::int16_t>>> kept;  // a chart keeps its rows' arrays
        const auto t0 = Clock::now();
        for (int r = 0; r < rounds; ++r)
            for (int m = 0; m < 500; ++m) {
                (void)model.Analyse(1000 + m, 1, 0);
                if (!listMode && r == 0) kept.push_back(model.ModelSignals);
            }
        std::printf("four indicators over 261 closes in memory, %s: %.2f us per security\n",
                    listMode ? "list mode" : "chart mode", secondsSince(t0) * 1e6 / (rounds * 500.0));
    }
}

// ---- the divisor --------------------------------------------------------------------------------

double divisorRatio(bool quick) {
    const std::vector<std::int32_t> src = walk(2520, 3);
    std::vector<std::int32_t> fast(2502), plain(2502);
    const int rounds = quick ? 2000 : 20000;
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
        SmaWithRange<Family::Unsigned>(src.data(), fast.data(), 2500, 20 + (r & 1));
    const double fastSec = secondsSince(t0);
    t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const int p = 20 + (r & 1);
        std::uint64_t sum = 0;
        for (int i = 0; i < p - 1; ++i) sum += static_cast<std::uint32_t>(src[i]);
        for (int j = 0; j < 2500; ++j) {
            sum += static_cast<std::uint32_t>(src[j + p - 1]);
            plain[2 + j] = static_cast<std::int32_t>(sum / static_cast<std::uint64_t>(p));
            sum -= static_cast<std::uint32_t>(src[j]);
        }
        plain[0] = *std::max_element(plain.begin() + 2, plain.end());
        plain[1] = *std::min_element(plain.begin() + 2, plain.end());
    }
    const double plainSec = secondsSince(t0);
    if (fast != plain) die("the multiplication differs from the division");
    std::printf("SMA 20/21 over 2,500 values: multiplication %.2f ns/value, division %.2f ns/value\n",
                fastSec * 1e9 / rounds / 2500, plainSec * 1e9 / rounds / 2500);
    return plainSec / fastSec;
}

// ---- through the server -----------------------------------------------------------------------

constexpr int kListSize = 500;
constexpr std::uint32_t kFirstWkn = 700000;
constexpr std::uint16_t kPlatz = 103;

double scanVsFetch(bool quick) {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    if (!inst) die(error);
    // One year of closes: every trading day of the current year.
    const int year = SystemClock::instance().currentYear();
    const std::vector<DayNumber> days = bench::tradingDaysOfYear(year);
    if (const std::string e = bench::writeRandomWalks(inst->kursDir(), kFirstWkn, kListSize, kPlatz, days);
        !e.empty())
        die(e);
    if (client::SrvConnect() != 1) die("connect: " + std::to_string(client::LastServerStatus()));

    client::ChannelPriceServer server;
    ClientPriceSource prices(server);
    MemoryList list;
    for (int s = 0; s < kListSize; ++s) list.members.push_back(static_cast<std::int32_t>(kFirstWkn + s));
    MemoryModels models;
    models.data = encodeModelData(fourIndicators());
    TModell model(prices, list, models, &list, year);
    if (!model.LoadModel(1, 1)) die("load");
    model.SetRange(days[static_cast<std::size_t>(model.MaxLookback)], days.back(), false);
    std::printf("scan: %d securities, %d days + %d look-back, 4 indicators\n", kListSize, model.DayCount,
                model.MaxLookback);

    const int rounds = quick ? 2 : 5;
    // Best of the rounds: fetching the list's field series alone, then the analysis of the list (which
    // reads the same series itself).
    auto measure = [&](double& bestFetch, double& bestScan) {
        bestFetch = bestScan = 1e9;
        client::FieldSeries reply;
        // The bare channel read, with the request the adapter forms from the model's days.
        protocol::SeriesRequest r =
            server.seriesRequest(0, kPlatz, {model.Request.FirstDay, model.Request.Count});
        r.FieldOffset = static_cast<std::uint32_t>(client::PriceField::Close);
        for (int round = 0; round < rounds; ++round) {
            auto t0 = Clock::now();
            for (int s = 0; s < kListSize; ++s) {
                r.WKN = kFirstWkn + s;
                if (client::SrvReadFieldSeries(r, reply) != 0) die("fetch");
            }
            bestFetch = std::min(bestFetch, secondsSince(t0));
            t0 = Clock::now();
            for (int s = 0; s < kListSize; ++s)
                if (!model.Analyse(static_cast<std::int32_t>(kFirstWkn + s), kPlatz, 0)) die("analyse");
            bestScan = std::min(bestScan, secondsSince(t0));
        }
    };
    double bestFetch = 0, bestScan = 0;
    measure(bestFetch, bestScan);
    std::printf("scan, chart mode over the year: fetch only %.1f ms, analysis %.1f ms for %d securities\n",
                bestFetch * 1e3, bestScan * 1e3, kListSize);
    // The "Charts" mode of a chart window: the last days only, no hand-over.
    model.SetRange(days.back() - 4, days.back(), true);
    double fetch5 = 0, scan5 = 0;
    measure(fetch5, scan5);
    std::printf("scan, list mode over the last 5 days: fetch only %.1f ms, analysis %.1f ms (ratio %.2f)\n",
                fetch5 * 1e3, scan5 * 1e3, fetch5 / scan5);
    client::SrvShutdown();
    (void)testing::TempInstallation::waitForServer(false, 10000);
    return bestFetch / bestScan;
}

}  // namespace

int main(int argc, char** argv) {
    bool server = true, quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-server")
            server = false;
        else if (a == "--quick")
            quick = true;
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            die("usage: analysis [--no-server] [--quick] [--only NAME]");
    }
    struct Case {
        const char* name;
        IndicatorParams record;
        bool breadth;
    };
    const Case cases[] = {
        {"GLD 20 arithmetic", rec(3, {20, 0}), false},
        {"GLD 20 exponential", rec(3, {20, 1}), false},
        {"MACD 26/12 signal 9", rec(4, {26, 12, 0, 0}, true, 9), false},
        {"MACD 26/12 smoothing 9", rec(4, {26, 12, 9, 1}), false},
        {"Momentum 10", rec(5, {1, 1, 10}), false},
        {"Stochastik 14/3", rec(6, {14, 3, 0, 0}), false},
        {"Kurs zu GM (500 members)", rec(9, {0, 0, 0}), true},
        {"AD Ratio (500 members)", rec(2, {0, 0, 0}), true},
        {"AD Prozent (500 members)", rec(1, {0, 0, 0}), true},
        {"GM Index (500 members)", rec(7, {0, 0, 0}), true},
        {"GM %Diff (500 members)", rec(8, {0, 0, 0}), true},
    };
    const Shape shapes[] = {{260, quick ? 4000 : 40000}, {2500, quick ? 400 : 4000}};
    std::printf("%-28s %14s %14s\n", "ns per value", "260 x 40000", "2500 x 4000");
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
        std::printf("%-28s", c.name);
        for (const Shape& s : shapes) std::printf(" %14.2f", nsPerValue(c.record, s, c.breadth));
        std::printf("\n");
    }
    if (only.empty()) {
        std::printf("%-28s", "GLD 20 a, whole Analyse");
        for (const Shape& s : shapes) std::printf(" %14.2f", nsPerValue(cases[0].record, s, false, true));
        std::printf("\n");
    }
    if (only.empty()) fourInMemory(quick);
    if (!only.empty() && !server) return 0;  // a single indicator looked at alone
    const double divisor = divisorRatio(quick);
    double scan = 0;
    if (server) scan = scanVsFetch(quick);
    std::printf("RATIO sma_multiply_vs_divide %.2f\n", divisor);
    if (server) std::printf("RATIO scan_vs_fetch %.2f\n", scan);
    return 0;
}
