// The chart window tests' fixture: the demo installation of chart_demo.h, the program's chart windows
// over it with an injected clock and recording hooks, and helpers that reach the window's controls by
// their names.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "chart_demo.h"
#include "charting/chart_windows.h"
#include "charting/tfrm_multi_chart.h"
#include "controls/spin_button.h"
#include "controls/timer_speed_button.h"

namespace tessaro::charting::test {

class MultiChartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        demo_.SetUp();
        if (HasFatalFailure()) return;
        clock_.set(demo_.lastUpdate, 20, 0);
        hooks_.selectNodeForChart = [this](TreeNode n) { selected_.push_back(n); };
        hooks_.chartWindowClosed = [this](TreeNode n) { closed_.push_back(n); };
        hooks_.openQuickChart = [this](QChar c) { quickKeys_ += c; };
        hooks_.hasDefaultPrinter = [] { return false; };
        hooks_.askPdfFile = [this](QWidget*, const QString& suggested) {
            suggested_ = suggested;
            return pdfPath_;
        };
    }
    void TearDown() override {
        windows_.reset();
        demo_.TearDown();
    }

    void makeWindows(client::PriceServer& prices) {
        app::Tdm& dm = *demo_.dm;
        windows_ = std::make_unique<TChartWindows>(
            prices, ChartWindowData{dm.User(), dm.Stamm(), dm.mdloPlatz, dm.UserDir}, clock_, hooks_);
    }
    TChartWindows& windows() {
        if (!windows_) makeWindows(demo_.prices);
        return *windows_;
    }

    // Both threads done and every frame's row loaded.
    static bool pageReady(TfrmMultiChart& w) {
        TChartPanel& p = *w.Panel();
        if (!p.LoadingDone() || !p.ComputingDone() || p.WaitingForData()) return false;
        for (int i = 0; i < p.FrameCount(); ++i) {
            const int row = p.Pipeline().RowOfFrame(i);
            if (row >= 0 && !p.Pipeline().List()->IsLoaded(row)) return false;
        }
        return true;
    }
    // A new window for the list, with its page drawn and its status timer run down.
    TfrmMultiChart* open(std::int32_t listId, TreeNode node = nullptr) {
        TfrmMultiChart* w = windows().OpenInNewWindow(listId, node);
        EXPECT_NE(w, nullptr);
        if (w) settle(*w);
        return w;
    }
    // The page ready and the status timer run down (it stops once both threads are done).
    void settle(TfrmMultiChart& w) {
        auto* timer = w.findChild<QTimer*>("Timer");
        EXPECT_TRUE(waitFor([&] { return pageReady(w); }));
        QCoreApplication::processEvents();  // the runs' queued starts of the timer
        EXPECT_TRUE(waitFor([&] { return !timer->isActive(); }));
    }
    // Closes and waits until the window is gone.
    void closeWindow(TfrmMultiChart* w) {
        QPointer<TfrmMultiChart> p(w);
        w->close();
        EXPECT_TRUE(waitFor([&] { return p.isNull(); }));
    }

    template <class T>
    static T* control(QWidget& w, const char* name) {
        T* c = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QString status(TfrmMultiChart& w, int panel) {
        return control<QLabel>(*control<QWidget>(w, "paStatus"),
                               qPrintable(QStringLiteral("Panel%1").arg(panel)))
            ->text();
    }
    static void click(QWidget& w, const char* name) {
        auto* b = control<QAbstractButton>(w, name);
        if (b) b->click();
    }
    static void trigger(QWidget& w, const char* name) {
        auto* a = control<QAction>(w, name);
        if (a) a->trigger();
    }
    static void udClick(TfrmMultiChart& w, bool up) {
        auto* ud = control<controls::TMySpinButton>(w, "udAnzCharts");
        if (ud) (up ? ud->UpButton() : ud->DownButton())->click();
    }
    db::TTable& layouts() { return demo_.dm->T().tblListenDef; }

    ChartDemo demo_;
    FixedClock clock_{0};
    ChartWindowHooks hooks_;
    std::unique_ptr<TChartWindows> windows_;
    std::vector<TreeNode> selected_, closed_;
    QString quickKeys_;
    QString pdfPath_, suggested_;
};

}  // namespace tessaro::charting::test
