// TfrmImport: the small progress window of the server's own price file import ("Kursdaten Import").
// TfrmServer opens it when the import reports the start of a run; it closes itself (and is deleted)
// once the run is finished.
//
// What it shows, every 200 ms by UpdateTimer (importDisplay in server_display.h): the day being
// imported (disDatum), what is being done (disCurrentAction) by the commit phase the store engine
// publishes in the channel region, the entries done and to do (disAnzDone, disAnzToDo) and the
// progress bar (progress). Both values come in through the functions given at construction, which
// read display values the import and the engine publish lock-free; disPlatzName stays empty (an
// import day holds every place).
//
// Threads: GUI thread only; the functions are called on it.
#pragma once

#include <QWidget>
#include <functional>

#include "server/server_display.h"
#include "server/store_engine.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace tessaro {

class TfrmImport : public QWidget {
    Q_OBJECT

  public:
    using ImportSource = std::function<ImportSnapshot()>;
    using CommitSource = std::function<CommitProgressValues()>;

    TfrmImport(ImportSource import, CommitSource commit, QWidget* parent = nullptr);

    // One tick of UpdateTimer.
    void UpdateTimerTimer();

  private:
    void showValues(const ImportDisplay& display);

    ImportSource import_;
    CommitSource commit_;
    QLabel* disPlatzName_ = nullptr;
    QLabel* disDatum_ = nullptr;
    QLabel* disCurrentAction_ = nullptr;
    QLabel* disAnzDone_ = nullptr;
    QLabel* disAnzToDo_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* UpdateTimer_ = nullptr;
};

}  // namespace tessaro
