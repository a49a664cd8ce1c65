/*
 * Connects the charting windows to the main window. The factory builds one shared TChartWindows on
 * its first call and wires its hooks so that node pointers from the charting side come back as
 * TreeItem pointers for the main window. It then wraps each new multi-chart window in a
 * MultiChartWindow that the main window drives. The quick chart search wraps one quick chart
 * window, whose add callbacks go to the main window.
 */
#include "app/multi_chart_bridge.h"

#include <QObject>
#include <QWidget>

#include "app/list_tree.h"
#include "charting/chart_panel.h"
#include "charting/chart_windows.h"
#include "charting/tfrm_multi_chart.h"
#include "charting/tfrm_quick_chart.h"

namespace tessaro::app {

namespace {

// Undoes the conversion to the opaque node type, so it is valid only for nodes that started as
// TreeItem pointers.
TreeItem* treeItem(charting::TreeNode node) { return static_cast<TreeItem*>(const_cast<void*>(node)); }

// One multi-chart window as the main window drives it. A child object of the window, so it goes with
// the window (which frees itself once closed, after telling the main window).
class MultiChartWindow final : public QObject, public ChartWindow {
  public:
    MultiChartWindow(charting::TfrmMultiChart* window, MainWindowLink& main)
        : QObject(window), window_(window), main_(main) {}

    QWidget* Widget() override { return window_; }
    void AttachPanel(const std::string& indexName) override { window_->AttachPanel(indexName); }
    void ShowList(int listId, TreeItem* node) override {
        listShown_ = window_->ShowList(listId, node);
        // The node is kept even when the window declined the list, so that ShowWindow can report
        // it closed.
        node_ = node;
    }
    void ShowWindow() override {
        if (listShown_) {
            window_->show();
            window_->raise();
            window_->activateWindow();
            return;
        }
        // The window never took the node; the main window hears of the close from here.
        window_->close();
        main_.ChartWindowClosed(node_);
    }
    void RestoreIfMinimized() override {
        if (window_->isMinimized()) window_->showNormal();
    }
    void BringToFront() override {
        window_->raise();
        window_->activateWindow();
    }
    void CloseWindow() override { window_->close(); }
    // FollowOrder and StartAt do nothing while the window has no panel.
    void FollowOrder(const std::string& indexName) override {
        if (window_->Panel()) window_->Panel()->SetSortIndex(indexName);
    }
    void StartAt(int position) override {
        if (window_->Panel()) window_->Panel()->GotoSecurity(position);
    }
    bool ChartsReady() override {
        charting::TChartPanel* panel = window_->Panel();
        // Ready only with a panel that has finished loading and computing and is waiting for no
        // data.
        return panel && panel->LoadingDone() && panel->ComputingDone() && !panel->WaitingForData();
    }

  private:
    charting::TfrmMultiChart* window_;
    MainWindowLink& main_;
    TreeItem* node_ = nullptr;
    bool listShown_ = false;
};

class QuickChartSearch final : public QuickSearch {
  public:
    // The callbacks capture main by reference, so the main window must outlive this search.
    QuickChartSearch(Tdm& dm, client::PriceServer& prices, MainWindowLink& main)
        : window_({dm.Stamm(), dm.mdloPlatz, dm.mdloLand, dm.mdloIndex, dm.mdloBranche}, prices,
                  {[&main](std::int32_t wkn, int platz) { main.AddWKNToList(wkn, platz); },
                   [&main](std::int32_t wkn, int platz) { main.AddWKNToQuickList(wkn, platz); }}) {}
    void OpenWithKey(QChar key) override { window_.OpenWithKey(key); }
    void OpenForPick(int top, int left, int receiver, const QString& title) override {
        window_.OpenForPick(top, left, receiver, title);
    }

  private:
    charting::TfrmQuickChart window_;
};

}  // namespace

MultiChartFactory::MultiChartFactory(Tdm& dm, client::PriceServer& prices, const Clock& clock, Hooks hooks)
    : dm_(dm), prices_(prices), clock_(clock), hooks_(std::move(hooks)) {}

MultiChartFactory::~MultiChartFactory() = default;

ChartWindow* MultiChartFactory::CreateChartWindow(MainWindowLink& main) {
    if (!windows_) {
        // main_ is set only on the first call, so hooks of the shared windows always reach that
        // main window, whatever later calls pass.
        main_ = &main;
        charting::ChartWindowHooks h;
        h.selectNodeForChart = [this](charting::TreeNode n) { main_->SelectNodeForChart(treeItem(n)); };
        h.chartWindowClosed = [this](charting::TreeNode n) { main_->ChartWindowClosed(treeItem(n)); };
        h.openQuickChart = hooks_.openQuickChart;
        h.showSecurityInfo = hooks_.showSecurityInfo;
        h.showHelp = hooks_.showHelp;
        h.quitRequested = hooks_.quitRequested;
        windows_ = std::make_unique<charting::TChartWindows>(
            prices_, charting::ChartWindowData{dm_.User(), dm_.Stamm(), dm_.mdloPlatz, dm_.UserDir}, clock_,
            std::move(h));
    }
    // Every call makes a new window. The returned object is a QObject child of that window and is
    // freed with it, so the caller must not delete it.
    return new MultiChartWindow(new charting::TfrmMultiChart(*windows_), main);
}

std::unique_ptr<QuickSearch> makeQuickChartSearch(Tdm& dm, client::PriceServer& prices,
                                                  MainWindowLink& main) {
    return std::make_unique<QuickChartSearch>(dm, prices, main);
}

}  // namespace tessaro::app
