// TfrmQuickChart: the small tool window that finds a security by its WKN or by the beginning of its
// name and hands it, with a trading place, to a receiver: 0 pick only (the caller reads ChosenWKN and
// ChosenPlatz; 0 means no pick), 1 the main window's current list (AddWKNToList), 2 the quick list
// (AddWKNToQuickList). The program creates it once and keeps it; OpenWithKey (a digit or letter typed
// in another window) and OpenForPick (an add button) show it. Its rules that need no widget are in
// quick_chart_rules.h (typing, search, Enter, the new master record).
//
// Controls: edtWKN ("WKN oder Name", 16-pixel font), cbloPlatz ("Platz": the places by their Text,
// place 103 at first), grdWKNNames (WKN and name of every security in name order, read only). The
// window is 67 pixels high with the edit row only, 300 with the grid. It closes when it picks, on
// Escape, and as soon as another window takes the focus (not while its own question or dialog is up).
//
// A number of more than three digits that the master data lacks is asked of the price server on
// Enter; when the store has the series, the window offers to create the master record and shows
// TfrmWKNStammEdit for it.
//
// Threads: the user-interface thread only (the server call is a short synchronous read).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "charting/quick_chart_rules.h"
#include "client/price_server.h"
#include "db/database.h"
#include "db/mem_table.h"

class QComboBox;
class QLineEdit;
class QTableView;

namespace tessaro::charting {

class QuickChartModel;

// The tables the window reads (the data module's); they must outlive it.
struct QuickChartData {
    db::TDatabase& master;
    const db::TMemTable& loPlatz;
    const db::TMemTable& loLand;
    const db::TMemTable& loIndex;
    const db::TMemTable& loBranche;
};

// What a pick hands on (the main window provides them).
struct QuickChartReceivers {
    std::function<void(std::int32_t wkn, int platz)> addWKNToList;       // receiver 1
    std::function<void(std::int32_t wkn, int platz)> addWKNToQuickList;  // receiver 2
};

class TfrmQuickChart final : public QWidget {
    Q_OBJECT

  public:
    TfrmQuickChart(QuickChartData data, client::PriceServer& prices, QuickChartReceivers receivers);
    ~TfrmQuickChart() override;

    // Typed in another window: receiver 2, caption "QuickChart", the edit holds the character, edit row
    // only, centred on the screen, focus in the edit.
    void OpenWithKey(QChar ch);
    // An add button: no pick yet, the caller's title, with the grid, no close box, at the position.
    void OpenForPick(int top, int left, int receiver, const QString& title);

    [[nodiscard]] int Receiver() const { return receiver_; }
    [[nodiscard]] bool NameMode() const { return nameMode_; }
    [[nodiscard]] bool Found() const { return found_; }
    [[nodiscard]] std::int32_t ChosenWKN() const { return chosenWKN_; }
    [[nodiscard]] int ChosenPlatz() const { return chosenPlatz_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void edtWKNChange();
    bool edtWKNKey(QKeyEvent* event);
    bool gridKey(QKeyEvent* event);
    void enter();
    void offerMasterRecord(std::int32_t wkn);
    void pick();
    void moveGrid(int rows);
    void focusEdit();
    void setHeight(int height);
    [[nodiscard]] int gridRow() const;
    [[nodiscard]] int platz() const;

    QuickChartData data_;
    client::PriceServer& prices_;
    QuickChartReceivers receivers_;
    QuickChartSearch search_;
    QuickChartModel* model_;

    int receiver_ = 2;
    bool nameMode_ = false;
    bool found_ = false;
    QString caption_ = QStringLiteral("QuickChart");
    std::int32_t chosenWKN_ = 0;
    int chosenPlatz_ = 0;
    bool modal_ = false;  // a question or dialog of this window is up: losing the focus does not close

    QLineEdit* edtWKN_;
    QComboBox* cbloPlatz_;
    QTableView* grdWKNNames_;
};

}  // namespace tessaro::charting
