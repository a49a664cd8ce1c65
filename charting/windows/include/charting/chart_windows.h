// TChartWindows: what the chart windows of one program share, and the entry points the main window
// uses to show lists in them. It holds the price server, the tables, the clock and the main window's
// hooks every window is built on, the count of open windows, the current window (created or activated
// last) and the chain of windows in creation order, the position of the last window created, and the
// pens of the first layout record that every panel draws its cursor, grid and levels with (taken when
// the first window opens, dropped with the last).
//
// Threads: user-interface thread only. It must outlive its windows; its destructor frees those still
// open without asking anything.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "charting/chart_style.h"
#include "charting/chart_window_chain.h"
#include "client/price_server.h"
#include "db/database.h"
#include "db/mem_table.h"
#include "platform/clock.h"

class QWidget;

namespace tessaro::charting {

class TfrmMultiChart;

// The main window's tree node of a list (opaque here; handed back in the hooks).
using TreeNode = const void*;

// The tables the chart windows read: the data module's two databases, the place lookup and the user
// data directory (the indicator threads open their own connection to it). They must outlive every
// window.
struct ChartWindowData {
    db::TDatabase& user;
    db::TDatabase& master;
    const db::TMemTable& loPlatz;
    std::string userDir;
};

// The model editor as the chart windows reach it (the main program's; none until it exists).
class ChartModelEditor {
  public:
    virtual ~ChartModelEditor() = default;
    [[nodiscard]] virtual bool IsOpen() const = 0;
    // Shows the editor for the window's panel (its model and list).
    virtual void Open(TfrmMultiChart& window) = 0;
    virtual void Close() = 0;
    // Shown modally so that the user can make "Default Modell"; false when it cannot be shown.
    virtual bool ShowModal() = 0;
    // A chart window became current; an open editor follows its model.
    virtual void WindowActivated(std::int32_t modelId) = 0;
    // The current window's date window changed.
    virtual void DateWindowChanged() = 0;
};

// What the main window provides. Every call comes on the user-interface thread; an empty hook does
// nothing (or, for the printer hooks, the default below).
struct ChartWindowHooks {
    // A chart window was activated: select its list's node (SelectNodeForChart).
    std::function<void(TreeNode)> selectNodeForChart;
    // A chart window is gone (ChartWindowClosed).
    std::function<void(TreeNode)> chartWindowClosed;
    // A digit or letter typed in a chart window: the quick chart opens with it (OpenWithKey).
    std::function<void(QChar)> openQuickChart;
    // A double click on a chart: the security information of this WKN of the list.
    std::function<void(std::int32_t listId, std::int32_t wkn)> showSecurityInfo;
    // Help of a context (20000 the tool button, 21000 the menu item).
    std::function<void(int context)> showHelp;
    // An analysis model asks the program to end (neither its model nor "Default Modell" exists).
    std::function<void()> quitRequested;
    // Whether a default printer exists (default: the system's); without one "Drucken" asks for a PDF
    // file instead.
    std::function<bool()> hasDefaultPrinter;
    // The PDF file to print into; empty when the user cancelled (default: a file dialog).
    std::function<QString(QWidget* parent, const QString& suggested)> askPdfFile;
    ChartModelEditor* modelEditor = nullptr;
};

class TChartWindows {
  public:
    TChartWindows(client::PriceServer& prices, ChartWindowData data, const Clock& clock,
                  ChartWindowHooks hooks = {});
    ~TChartWindows();
    TChartWindows(const TChartWindows&) = delete;
    TChartWindows& operator=(const TChartWindows&) = delete;

    // ---- the main window's entry points ----
    // A new chart window for a list: created, AttachPanel with the list table's index name, ShowList,
    // shown. Null when the list has no layout record (the window is then freed again).
    TfrmMultiChart* OpenInNewWindow(std::int32_t listId, TreeNode node,
                                    const std::string& indexName = "INAME");
    // The list in the current window (a new one when there is none).
    TfrmMultiChart* OpenInCurrentWindow(std::int32_t listId, TreeNode node,
                                        const std::string& indexName = "INAME");
    // Asks every window to close (as the main window does when it closes); true when there was any.
    bool CloseAll();

    [[nodiscard]] int Count() const { return chain_.Count(); }
    [[nodiscard]] TfrmMultiChart* Current() const { return chain_.Current(); }
    [[nodiscard]] const std::vector<TfrmMultiChart*>& Windows() const { return chain_.Windows(); }

    // ---- for the windows ----
    [[nodiscard]] client::PriceServer& Prices() { return prices_; }
    [[nodiscard]] ChartWindowData& Data() { return data_; }
    [[nodiscard]] const Clock& GetClock() const { return clock_; }
    [[nodiscard]] ChartWindowHooks& Hooks() { return hooks_; }
    [[nodiscard]] const SharedChartPens& Pens() const { return *pens_; }

    // Creation: the position of the new window (next to the last one, or `designed`), the pens and
    // the shared scale with the first window; the window becomes current.
    QPoint Register(TfrmMultiChart* window, QPoint designed, int titleHeight);
    void MakeCurrent(TfrmMultiChart* window) { chain_.MakeCurrent(window); }
    // Destruction: returns the window that gets the focus; the last window drops the pens, forgets
    // the current window and closes an open model editor.
    TfrmMultiChart* Unregister(TfrmMultiChart* window);

  private:
    client::PriceServer& prices_;
    ChartWindowData data_;
    const Clock& clock_;
    ChartWindowHooks hooks_;
    ChartWindowChain<TfrmMultiChart> chain_;
    std::optional<SharedChartPens> pens_;
    std::optional<QPoint> lastPosition_;
};

}  // namespace tessaro::charting
