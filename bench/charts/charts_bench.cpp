// The chart window's speed and size, measured three ways:
//   firstpage_vs_load  a 500-security list, one year of prices, opened in a chart panel through a real
//                      TSRServ on a temporary installation (the list's model, GLD 38 and MACD 26/12
//                      with a 9-day signal line, analysing beside the loading): the time until all 500
//                      series are loaded over the time until the first page of ten charts is drawn.
//                      10 or more is the goal (the page on screen comes first).
//   repaint_vs_fill    drawing a page of ten candle charts with volume over 260 days (the panel's full
//                      redraw) against filling the same picture with one colour ten times, the floor of
//                      touching every pixel. 0.1 or more is the goal.
//   resident memory    of this process holding the 500-security list with its analysis ("Chart +
//                      Indikatoren": the indicator rows of every security kept). 150 MB or less.
// The last lines are "RATIO <name> <x>" (higher is better). Options: --quick (fewer rounds), --draw-only
// (repaint_vs_fill alone, without a server).
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "adapters/adapters.h"
#include "bench/price_history.h"
#include "charting/chart_panel.h"
#include "client/operations.h"
#include "client/price_server.h"
#include "platform/clock.h"
#include "setup/master_data.h"
#include "testing/analysis_fakes.h"
#include "testing/fake_price_server.h"
#include "testing/temp_installation.h"

namespace {

using namespace tessaro;
using namespace tessaro::charting;
using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point t0) {
    return std::chrono::duration<double>(Steady::now() - t0).count();
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/charts: %s\n", what.c_str());
    std::exit(1);
}

constexpr int kListSize = 500;
constexpr std::uint32_t kFirstWkn = 700000;
constexpr std::uint16_t kPlatz = 103;

std::vector<ChartListRow> listRows() {
    std::vector<ChartListRow> rows;
    for (int s = 0; s < kListSize; ++s)
        rows.push_back(
            {static_cast<std::int32_t>(kFirstWkn + s), kPlatz, 0, "Wert " + std::to_string(s), "Börse"});
    return rows;
}

class Rows final : public ListRowSource {
  public:
    std::vector<ChartListRow> list;
    std::vector<ChartListRow> rows(std::int32_t, const std::string&) override { return list; }
};

// The list's model over the channel's closes, its records in memory.
class BenchModel final : public ChartModel {
  public:
    BenchModel(client::PriceServer& server, int year)
        : prices_(server), model_(prices_, lists_, models_, &lists_, year) {
        models_.records = {{1, "Default Modell", setup::defaultModelData()}};
        for (int s = 0; s < kListSize; ++s)
            lists_.lists[1].push_back({static_cast<std::int32_t>(kFirstWkn + s), kPlatz, 0});
    }
    analysis::TModell& model() override { return model_; }

  private:
    analysis::ClientPriceSource prices_;
    analysis::testing::FakeLists lists_;
    analysis::testing::FakeModels models_;
    analysis::TModell model_;
};

std::unique_ptr<TChartPanel> makePanel(client::PriceServer& prices, ModelFactory models, Rows& rows,
                                       const Clock& clock, ChartPanelHost& host, int width, int height) {
    ChartPanelSources sources{prices, std::move(models), rows, clock, SharedChartPens{}};
    auto panel = std::make_unique<TChartPanel>(std::move(sources), host);
    panel->setAttribute(Qt::WA_DontShowOnScreen);
    panel->show();
    panel->resize(width, height);
    return panel;
}

ChartLayout candleLayout() {
    ChartLayout layout = defaultChartLayout();
    layout.chartType = 3;
    layout.modelId = 1;
    return layout;
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

void waitFor(const std::function<bool()>& done, const char* what) {
    const auto end = Steady::now() + std::chrono::minutes(2);
    while (!done()) {
        if (Steady::now() > end) die(std::string("timed out: ") + what);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// ---- through the server -----------------------------------------------------------------------

struct LoadFigures {
    double firstPage = 0;
    double load = 0;
    double rssCharts = 0;
    double rssIndicators = 0;
};

LoadFigures firstPageVsLoad(bool quick) {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    if (!inst) die(error);
    const int year = SystemClock::instance().currentYear();
    const std::vector<DayNumber> days = bench::tradingDaysOfYear(year);
    if (const std::string e = bench::writeRandomWalks(inst->kursDir(), kFirstWkn, kListSize, kPlatz, days);
        !e.empty())
        die(e);
    if (client::SrvConnect() != 1) die("connect: " + std::to_string(client::LastServerStatus()));

    client::ChannelPriceServer prices;
    Rows rows;
    rows.list = listRows();
    ChartPanelHost host;
    // The window ends on the last day of the prices (the store's year), one year long.
    FixedClock clock(days.back(), 20, 0);
    auto panel = makePanel(
        prices, [&prices, year] { return std::make_unique<BenchModel>(prices, year); }, rows, clock, host,
        1200, 10 * 150 + 60);
    panel->SetPeriodDays(365);

    LoadFigures best{1e9, 1e9, 0, 0};
    const int rounds = quick ? 2 : 5;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Steady::now();
        panel->OpenList(1, 10, 0, kListSize, candleLayout());
        const double opened = secondsSince(t0);
        double firstPage = 0;
        while (panel->DrawProgress() < panel->FrameCount()) {
            if (secondsSince(t0) > 60) die("the first page never came");
            std::this_thread::yield();
        }
        firstPage = secondsSince(t0);
        if (std::getenv("BENCH_DETAIL"))
            std::fprintf(stderr, "opened %.2f ms, page %.2f ms with %d loaded\n", opened * 1e3,
                         firstPage * 1e3, panel->LoadedCount());
        while (!panel->LoadingDone()) {
            if (secondsSince(t0) > 120) die("loading never ended");
            std::this_thread::yield();
        }
        const double load = secondsSince(t0);
        waitFor([&] { return panel->ComputingDone(); }, "analysis");
        best.firstPage = std::min(best.firstPage, firstPage);
        best.load = std::min(best.load, load);
        if (panel->LoadedCount() != kListSize) die("not every series was loaded");
    }
    std::printf("first page of 10 charts: %.2f ms; all %d series of %d days loaded: %.2f ms\n",
                best.firstPage * 1e3, kListSize, panel->DayCount(), best.load * 1e3);
    best.rssCharts = residentMegabytes();
    panel->ShowIndicators();
    waitFor([&] { return panel->LoadingDone() && panel->ComputingDone() && panel->IndicatorsReady(); },
            "the indicator rows");
    best.rssIndicators = residentMegabytes();
    std::printf(
        "resident memory: %.1f MB holding the list (\"Charts\"), %.1f MB with the indicator rows of every "
        "security\n",
        best.rssCharts, best.rssIndicators);
    panel.reset();
    (void)client::SrvShutdown();
    (void)testing::TempInstallation::waitForServer(false, 10000);
    return best;
}

// ---- drawing ------------------------------------------------------------------------------------

double repaintVsFill(bool quick) {
    FixedClock clock(dayFromDate(2026, 12, 31), 20, 0);
    testing::FakePriceServer prices(clock);
    Rows rows;
    // 260 trading days up to the end of the year.
    std::vector<DayNumber> days;
    for (DayNumber d = dayFromDate(2026, 12, 31); days.size() < 260; --d)
        if (isTradingDay(d)) days.insert(days.begin(), d);
    for (int s = 0; s < 10; ++s) {
        const auto wkn = static_cast<std::uint32_t>(kFirstWkn + s);
        rows.list.push_back(
            {static_cast<std::int32_t>(wkn), kPlatz, 0, "Wert " + std::to_string(s), "Börse"});
        const std::vector<std::int32_t> closes = bench::randomWalk(260, static_cast<unsigned>(s));
        for (std::size_t d = 0; d < days.size(); ++d) {
            // Rising and falling days by turns, so that both candle colours are drawn.
            const auto c = static_cast<std::uint32_t>(closes[d]);
            prices.seed(wkn, kPlatz, days[d],
                        {c + 40, d % 2 ? c - 10 : c + 20, c, c - 50, 1000u + static_cast<std::uint32_t>(d)});
        }
    }
    ChartPanelHost host;
    const int width = 1200, height = 10 * 150 + 60;
    auto panel = makePanel(
        prices, [&prices] { return std::make_unique<BenchModel>(prices, 2026); }, rows, clock, host, width,
        height);
    panel->SetPeriodDays(days.back() - days.front());
    panel->SetShowVolume(true);
    panel->OpenList(1, 10, 0, 10, candleLayout());
    waitFor([&] { return panel->LoadingDone() && panel->DrawProgress() >= 10; }, "the page");
    if (panel->DayCount() != 260) die("the window is not 260 days: " + std::to_string(panel->DayCount()));

    const int rounds = quick ? 20 : 200;
    double bestDraw = 1e9, bestFill = 1e9;
    QImage image(width, height, QImage::Format_RGB32);
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Steady::now();
        panel->SetChartType(3);  // a full redraw of the page
        bestDraw = std::min(bestDraw, secondsSince(t0));
        t0 = Steady::now();
        for (int i = 0; i < 10; ++i) image.fill(QColor(i, 255 - i, 128));
        bestFill = std::min(bestFill, secondsSince(t0));
    }
    std::printf("page of 10 candle charts with volume, 260 days, %dx%d: drawn in %.3f ms; 10 fills %.3f ms\n",
                width, height, bestDraw * 1e3, bestFill * 1e3);
    return bestFill / bestDraw;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, drawOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--draw-only") == 0) drawOnly = true;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const double repaint = repaintVsFill(quick);
    if (drawOnly) {
        std::printf("RATIO repaint_vs_fill %.3f\n", repaint);
        return 0;
    }
    const LoadFigures load = firstPageVsLoad(quick);
    std::printf("RATIO firstpage_vs_load %.2f\n", load.load / load.firstPage);
    std::printf("RATIO repaint_vs_fill %.3f\n", repaint);
    return 0;
}
