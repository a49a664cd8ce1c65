// TfrmMultiChart: the window that shows the securities of one list as charts. It holds one chart
// panel (TChartPanel) and around it the tool bar toolBarCharts in paSymbole, the chart menu
// pupChartEinstellung and the period menu pupZeitraum, the status bar paStatus with udAnzCharts, the
// four jump buttons of the buy/sell display and the timers Timer (status, 250 ms) and tiShutDown
// (closing, 250 ms). Its rules that need no widget are in chart_window_rules.h (paging, periods,
// status texts, buy/sell messages, print sizes) and list_layout_store.h (the layout record and the
// model); the window shows and forwards.
//
// Life: TChartWindows creates it (placed next to the last window, made current), AttachPanel makes
// the panel, ShowList shows a list (again for every other list of the same window). Closing aborts
// the panel's threads; while the loading or indicator thread still runs the window stays open behind
// TfrmProgress and tiShutDown closes it once both are done. The window deletes itself when closed:
// its destructor saves the layout (AnzCharts, ChartType, Zeitraum, SymbVisible), takes it out of the
// chain and gives the focus to its neighbour.
//
// Keys: Escape closes, Page Up / Page Down page by ChartCount rows, Left / Right move the day cursor,
// a digit or letter opens the quick chart with it. The wheel scrolls one security per 120 units,
// forward towards the start of the list.
//
// Printing draws the window without its bars into a picture the size of the page (at screen
// resolution), black on white, and prints it with the caption as the page's title: on the default
// printer ("Drucken ..."), or into a PDF file ("Drucken in PDF-Datei ...", and "Drucken" when there
// is no default printer).
//
// Threads: the user-interface thread only. The panel's threads reach the window through the panel
// (ChartPanelHost calls come on the user-interface thread); the analysis model's messages are carried
// to it with gui::guiCallback.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "charting/chart_panel.h"
#include "charting/chart_window_rules.h"
#include "charting/chart_windows.h"
#include "charting/table_sources.h"

class QAction;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;

namespace tessaro::controls {
class TMySpinButton;
}

namespace tessaro::charting {

class TfrmProgress;

class TfrmMultiChart final : public QWidget, private ChartPanelHost {
    Q_OBJECT

  public:
    // Registers with `windows` (which must outlive it): placed, current, the shared pens.
    explicit TfrmMultiChart(TChartWindows& windows);
    ~TfrmMultiChart() override;

    // Creates the chart panel; its list table takes the order of the main window's list table.
    void AttachPanel(const std::string& indexName);
    // Shows a list (saving the layout of the list shown before). False when the list has no layout
    // record, or has no model and none can be made: then nothing changed.
    bool ShowList(std::int32_t listId, TreeNode node);

    // ---- what the window shows (for the main window, the model editor and tests) ----
    [[nodiscard]] std::int32_t ListId() const { return listId_; }
    [[nodiscard]] const std::string& ListName() const { return listName_; }
    [[nodiscard]] std::int32_t ModelId() const { return modelId_; }
    [[nodiscard]] const std::string& ModelName() const { return modelName_; }
    [[nodiscard]] TreeNode Node() const { return node_; }
    [[nodiscard]] const ChartPaging& Paging() const { return paging_; }
    [[nodiscard]] int PeriodCode() const { return periodCode_; }
    [[nodiscard]] int PeriodMonths() const { return periodMonths_; }
    [[nodiscard]] bool BuySellOn() const { return buySellOn_; }
    [[nodiscard]] TChartPanel* Panel() const { return panel_; }
    [[nodiscard]] QString StatusText(int panel) const;

    // Prints on the default printer; without one, into a PDF file the user names.
    void Print();
    // Prints into a PDF file; false when it cannot be written.
    bool PrintToPdf(const QString& path);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // ---- ChartPanelHost ----
    void SetStatusText(const QString& text) override;
    void StatusTimerNeeded() override;
    void ShowPopup(PanelPopup popup, const QPoint& globalPos) override;
    int PeriodDays() const override { return periodForCode(periodCode_).days; }
    void DateRangeSelected(int days) override;
    void SecurityDoubleClicked(std::int32_t wkn) override;
    bool TakeDeactivated() override;
    void DateWindowChanged() override;
    void ListModelChanged(std::int32_t listId, std::int32_t modelId) override;
    void FrameCountChanged(int frameCount, int pageStart) override;
    int LimitPageStart(int pageStart) override;
    void MoveWindowUp(int pixels) override;

    // ---- building ----
    void buildToolBar();
    void buildMenus();
    void buildBottom();
    QToolButton* toolButton(const char* name, const QString& hint, bool checkable);
    QAction* menuItem(QMenu* menu, const char* name, const QString& text, bool checkable = false);

    // ---- handlers ----
    void udAnzChartsClick(bool up);
    void showChartsPlusInd();
    void showChartsOnly();
    void setChartType(int type);
    void setScale(int scale);
    void toggleVolume();
    void toggleMarktvergleich();
    void toggleSymbolleiste();
    void showSymbolleiste(bool on);
    void toggleBuySell();
    void periodClick(int tag);
    void monthStep(int delta);
    void jumpClick(QPushButton* button);
    void modelEditorClick();
    void TimerTimer();
    void tiShutDownTimer();
    void showHelp(int context);

    // ---- helpers ----
    void scroll(int rows);
    void updatePosition();
    void setCaption();
    void showPeriod(int days);
    void updateMonthButtons();
    void refreshJumpButtons();
    void setBuySell(bool on);
    void saveLayout();
    void activated();
    void printOn(QPrinter& printer);

    TChartWindows& windows_;
    TableListRows rowSource_;
    TChartPanel* panel_ = nullptr;
    db::TTable listLayout_;
    db::TTable models_;

    std::int32_t listId_ = -1;
    std::string listName_;
    std::int32_t modelId_ = 0;
    std::string modelName_;
    TreeNode node_ = nullptr;
    ChartPaging paging_;
    int periodCode_ = 2;
    int periodMonths_ = 1;
    int chartType_ = 1;
    bool showVolume_ = false;
    bool marktvergleich_ = false;
    bool buySellOn_ = false;
    bool symbVisible_ = false;
    bool deactivated_ = false;
    bool activatedOnce_ = false;
    bool closing_ = false;
    int statusCycle_ = 0;
    int wheelRest_ = 0;
    int restoredHeight_ = 0;

    // controls
    QWidget* paSymbole_ = nullptr;
    QToolBar* toolBarCharts_ = nullptr;
    QToolButton* btnShowHideSymbole_ = nullptr;
    QPushButton* btnNextKauf_ = nullptr;
    QPushButton* btnPriorKauf_ = nullptr;
    QPushButton* btnNextSell_ = nullptr;
    QPushButton* btnPriorSell_ = nullptr;
    QWidget* paStatus_ = nullptr;
    QLabel* statusPanels_[6] = {};
    controls::TMySpinButton* udAnzCharts_ = nullptr;
    QToolButton *tbShowCharts_ = nullptr, *tbShowChartsPlusInd_ = nullptr, *tbModellBearbeiten_ = nullptr;
    QToolButton* tbChartType_[4] = {};
    QToolButton *tbLinear_ = nullptr, *tbLoga_ = nullptr, *tbShowGLD_ = nullptr;
    QToolButton *tbShowMarktvergleich_ = nullptr, *tbShowVolume_ = nullptr, *tbShowKV_ = nullptr;
    QToolButton *tbMonatMinus_ = nullptr, *tbMonatPlus_ = nullptr, *tbLayout_ = nullptr;
    QToolButton *tbPrint_ = nullptr, *tbHelp_ = nullptr;
    QMenu* pupChartEinstellung_ = nullptr;
    QMenu* pupZeitraum_ = nullptr;
    QAction *menCharts_ = nullptr, *menChartPlusInd_ = nullptr, *menModellEntwurf_ = nullptr;
    QAction* menChartType_[4] = {};
    QAction *menLinear_ = nullptr, *menLoga_ = nullptr, *menMarktvergleich_ = nullptr;
    QAction *menVolumen_ = nullptr, *menSymbolleiste_ = nullptr, *menShowKV_ = nullptr;
    QAction* menPeriodShown_ = nullptr;
    QAction* menPeriod_[5] = {};
    QTimer* Timer_ = nullptr;
    QTimer* tiShutDown_ = nullptr;
    QTimer* RefreshDisplayTimer_ = nullptr;
    TfrmProgress* progress_ = nullptr;
};

}  // namespace tessaro::charting
