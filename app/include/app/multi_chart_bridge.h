// The real chart side behind the main window's small interfaces (chart_windows.h): multi-chart windows
// (TfrmMultiChart through TChartWindows) and the quick chart's search (TfrmQuickChart).
//
// The shared chart state (TChartWindows) is made with the first window, after start-up has opened the
// tables, and lives until the factory goes; it frees windows still open. A window whose list cannot be
// shown (no layout record, no model) closes again instead of showing empty.
//
// GUI thread only.
#pragma once

#include <QChar>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/chart_windows.h"
#include "app/tdm.h"
#include "client/price_server.h"
#include "platform/clock.h"

namespace tessaro::charting {
class TChartWindows;
}

namespace tessaro::app {

class MultiChartFactory final : public ChartWindowFactory {
  public:
    // What the chart windows ask of the program besides the main window's link.
    struct Hooks {
        std::function<void(QChar)> openQuickChart;
        std::function<void(std::int32_t listId, std::int32_t wkn)> showSecurityInfo;
        std::function<void(int context)> showHelp;
        std::function<void()> quitRequested;
    };
    MultiChartFactory(Tdm& dm, client::PriceServer& prices, const Clock& clock, Hooks hooks);
    ~MultiChartFactory() override;
    MultiChartFactory(const MultiChartFactory&) = delete;
    MultiChartFactory& operator=(const MultiChartFactory&) = delete;

    [[nodiscard]] ChartWindow* CreateChartWindow(MainWindowLink& main) override;
    // Null until the first window was made.
    [[nodiscard]] charting::TChartWindows* Windows() const { return windows_.get(); }

  private:
    Tdm& dm_;
    client::PriceServer& prices_;
    const Clock& clock_;
    Hooks hooks_;
    MainWindowLink* main_ = nullptr;
    std::unique_ptr<charting::TChartWindows> windows_;
};

// The quick chart's search window for the main window (made at start-up, after the tables are open).
[[nodiscard]] std::unique_ptr<QuickSearch> makeQuickChartSearch(Tdm& dm, client::PriceServer& prices,
                                                                MainWindowLink& main);

}  // namespace tessaro::app
