// How the main window and the chart side meet. The main window opens chart windows for list nodes and
// reaches the quick chart's search; the chart windows and the quick chart call back into the main
// window. Both sides see only these small interfaces; the program wires the real windows
// (TfrmMultiChart, TfrmQuickChart) in, tests may hand in their own.
//
// A list node (TreeItem) keeps the chart window showing it in its data; a chart window keeps its node
// and hands it back in SelectNodeForChart and ChartWindowClosed. A node may be gone by then (its list
// was removed): the main window checks every node it gets back.
//
// Everything runs on the GUI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace tessaro::app {

class TreeItem;

// What the chart windows and the quick chart call in the main window: the tree, list editing and the
// quick list (TfrmTrialMain implements it).
class MainWindowLink {
  public:
    virtual ~MainWindowLink() = default;
    // A chart window was activated and wants its list node selected (nullptr: it shows no list).
    virtual void SelectNodeForChart(TreeItem* node) = 0;
    // A chart window closed.
    virtual void ChartWindowClosed(TreeItem* node) = 0;
    // The quick chart's receivers 1 and 2.
    virtual void AddWKNToList(std::int32_t wkn, int platz) = 0;
    virtual void AddWKNToQuickList(std::int32_t wkn, int platz) = 0;
};

// One chart window as the main window drives it.
class ChartWindow {
  public:
    virtual ~ChartWindow() = default;
    [[nodiscard]] virtual QWidget* Widget() = 0;
    // The list table's order ("INAME", "IWKN", "").
    virtual void AttachPanel(const std::string& indexName) = 0;
    virtual void ShowList(int listId, TreeItem* node) = 0;
    // Shows a new window (after AttachPanel and ShowList).
    virtual void ShowWindow() = 0;
    virtual void RestoreIfMinimized() = 0;
    virtual void BringToFront() = 0;
    // Asks the window to close; ChartWindowClosed follows, at once or once its threads have stopped.
    virtual void CloseWindow() = 0;
    // The list's order changed in the main window's grid.
    virtual void FollowOrder(const std::string& indexName) = 0;
    // The first security shown (SetStartIndex).
    virtual void StartAt(int position) = 0;
    // The charts of the page are drawn and the indicators computed (for pictures and measurements).
    [[nodiscard]] virtual bool ChartsReady() = 0;
};

class ChartWindowFactory {
  public:
    virtual ~ChartWindowFactory() = default;
    // A new multi-chart window; nullptr when it cannot be made. The window owns itself (it is freed
    // when it closes, after ChartWindowClosed).
    [[nodiscard]] virtual ChartWindow* CreateChartWindow(MainWindowLink& main) = 0;
};

// The quick chart's search window, created once at start.
class QuickSearch {
  public:
    virtual ~QuickSearch() = default;
    virtual void OpenWithKey(QChar key) = 0;
    // receiver 1: the pick goes to AddWKNToList.
    virtual void OpenForPick(int top, int left, int receiver, const QString& title) = 0;
};

}  // namespace tessaro::app
