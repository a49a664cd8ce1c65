/*
 * Keeps the chain of open chart windows and the state they share. Each TfrmMultiChart calls
 * Register from its constructor and Unregister from its destructor. The first Register loads the
 * shared pens from the first ListLayout record and sets the panels' shared scale default to 1.
 * When the last window unregisters, that state is cleared, so the next first window loads it
 * again.
 */
#include "charting/chart_windows.h"

#include "charting/chart_panel.h"
#include "charting/table_sources.h"
#include "charting/tfrm_multi_chart.h"
#include "db/table.h"

namespace tessaro::charting {

TChartWindows::TChartWindows(client::PriceServer& prices, ChartWindowData data, const Clock& clock,
                             ChartWindowHooks hooks)
    : prices_(prices), data_(std::move(data)), clock_(clock), hooks_(std::move(hooks)) {}

// Each delete runs the window's destructor, which calls Unregister and takes it off the chain, so
// the loop shrinks the list on every pass and ends when it is empty.
TChartWindows::~TChartWindows() {
    while (!chain_.Windows().empty()) delete chain_.Windows().back();
}

QPoint TChartWindows::Register(TfrmMultiChart* window, QPoint designed, int titleHeight) {
    if (chain_.Count() == 0) {
        // The first window: the pens of the first layout record, and the linear scale.
        db::TTable layouts(data_.user);
        SharedChartPens pens;
        if (db::ok(layouts.open("ListLayout.DB")) && db::ok(layouts.first()) && !layouts.eof())
            pens = readSharedPens(layouts);
        pens_ = pens;
        TChartPanel::SharedScaleDefault() = 1;
    }
    // Windows cascade: each one sits 25 pixels right of the previous and one title bar lower. With
    // a last position of (20,20) and titleHeight 30 the new window goes to (45,50). The first
    // window, or one with no stored position, uses the designed point.
    const QPoint at =
        chain_.Count() > 0 && lastPosition_ ? *lastPosition_ + QPoint(25, titleHeight) : designed;
    lastPosition_ = at;
    chain_.Add(window);
    return at;
}

TfrmMultiChart* TChartWindows::Unregister(TfrmMultiChart* window) {
    TfrmMultiChart* next = chain_.Remove(window);
    // The last window is gone, so the shared pens, the cascade position and an open model editor
    // are dropped together.
    if (chain_.Count() == 0) {
        pens_.reset();
        lastPosition_.reset();
        if (hooks_.modelEditor && hooks_.modelEditor->IsOpen()) hooks_.modelEditor->Close();
    }
    return next;
}

TfrmMultiChart* TChartWindows::OpenInNewWindow(std::int32_t listId, TreeNode node,
                                               const std::string& indexName) {
    auto* w = new TfrmMultiChart(*this);
    w->AttachPanel(indexName);
    if (!w->ShowList(listId, node)) {
        delete w;
        return nullptr;
    }
    w->show();
    return w;
}

TfrmMultiChart* TChartWindows::OpenInCurrentWindow(std::int32_t listId, TreeNode node,
                                                   const std::string& indexName) {
    TfrmMultiChart* w = chain_.Current();
    if (!w) return OpenInNewWindow(listId, node, indexName);
    if (!w->ShowList(listId, node)) return nullptr;
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
    return w;
}

bool TChartWindows::CloseAll() {
    // A copy, since a window's close can take it off the chain while the loop runs. The result
    // says whether any window was asked to close, not whether it did; a window can refuse while
    // its threads run.
    const std::vector<TfrmMultiChart*> open = chain_.Windows();
    for (TfrmMultiChart* w : open) w->close();
    return !open.empty();
}

}  // namespace tessaro::charting
