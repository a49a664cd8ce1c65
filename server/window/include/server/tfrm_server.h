// TfrmServer: the price server's window, with the tray icon and its menu. The pattern every window of
// the suite follows: built in code, the controls named as the program knows them (objectName), every
// rule that needs no widget in a plain function beside the engine (server_display.h,
// directory_panel.h), the window only shows and forwards.
//
// What it shows, and where each value comes from:
//   page "Server Statistik" (tabStatistik, window height 250): client count, channel counters, last
//     command, key and field-series status from the command channel, pending entries and the open
//     transaction from the store engine (readServerStatistics), every 500 ms by TimerStatistik while
//     the page shows and the server runs. btnReset zeroes the command counters; cbTermIfNoClient is
//     the channel's option to end with the last client.
//   page "Datenbank" (tabDat, height 345): last update and last backup day from the engine's header
//     copies, every 2000 ms by TimerUpdMainDisplay while the window shows; "BackUp" asks the backup
//     service for a backup, and while one runs the tool bar toolBarBackUp shows, its picture stepped
//     every 1000 ms by timerBackUpProgress. Below, one of three panels:
//     - panVerzeichniss: the directories (DirectoryPanel: the fields, "Übernehmen", "Undo", the change
//       message) and the automatic backup (cbAutoBackUp, udAutoBackUp: written back at the end);
//     - panCheck: "Kursdatenbank prüfen" runs the consistency check on its thread; the file sizes
//       (checkFileTexts) and, every 500 ms by TimerCheck, its counters (checkDisplay);
//     - paDatabaseStatistik: "Kursdatenbank INFO", the places with data (storeInformation).
//   TfrmImport: opened when the import begins a run, closes itself at its end.
//   tray icon MyTrayIcon1 with the menu PopupTray ("Info", "Anzeige", "Beenden"); a left click opens
//     the menu. Without a notification area the window shows at start, its close box runs "Beenden"
//     and the same menu is its context menu, so that the server is never out of reach.
// Closing the window (close box) only hides it into the tray; the program ends when the server is
// asked to (a client's shut-down, the last disconnect, "Beenden", a signal): then FormClose waits for
// a running backup (the caption says so) and ends the server.
//
// Threads: everything here runs on the GUI thread. The timers read display values that the channel
// and engine threads publish lock-free. The server's notices reach the window as callbacks wrapped by
// gui::guiCallback, queued into the GUI thread's event loop and dropped once the window is gone. No
// other thread ever touches a widget. The messages: a close request or a posted box (read thread, write
// thread, signal watcher), a backup begins (backup thread), an import run begins (import thread).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "server/directory_panel.h"
#include "server/server_app.h"
#include "server/server_display.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace tessaro {

namespace controls {
class TMySpinEdit;
class TMyTrayIcon;
}  // namespace controls

class TfrmServer : public QWidget {
    Q_OBJECT

  public:
    // The directory picker: the window, the picker's title and the directory to start in; returns the
    // chosen directory, or an empty text when the user cancelled (a dialog by default).
    using DirectoryPicker =
        std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

    // The server must have started and must outlive the window.
    explicit TfrmServer(ServerApp& app, QWidget* parent = nullptr);
    ~TfrmServer() override;

    // After the server's start: the tray icon, or the window when the desktop has no notification area.
    void FormCreate();
    // The end of the program (see the top): stops the timers, waits for a running backup, ends the
    // server and quits the event loop. Safe to call twice.
    void FormClose();
    // True once FormClose() has ended the server.
    [[nodiscard]] bool ended() const { return ended_; }

    void setDirectoryPicker(DirectoryPicker picker) { picker_ = std::move(picker); }

    [[nodiscard]] ServerPage currentPage() const;
    void showPage(ServerPage page);

    // The tray menu's entries.
    void cmdShowInfoClick();
    void cmdAnzeigeClick();
    void cmdShutDownClick();

    // The progress window of the running import run (null while none shows).
    [[nodiscard]] QWidget* importWindow() const { return frmImport_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Panel { Verzeichniss, Check, DatabaseStatistik };

    QWidget* buildStatistik();
    QWidget* buildDatenbank();
    QWidget* buildVerzeichniss();
    QWidget* buildCheck();
    QWidget* buildDatabaseStatistik();
    void buildTray();
    void showPanel(Panel panel);

    void TabChange();
    void applyHeight();
    void TimerStatistikTimer();
    void TimerUpdMainDisplayTimer();
    void btnResetClick();
    void btnMainHelpClick();
    void cbTermIfNoClientClick();
    void btnShowDirTreeClick(DirectoryPanel::Field field);
    void edtDirChange(DirectoryPanel::Field field);
    void btnUebernehmenClick();
    void btnUndoClick();
    void showDirectoryPanel();
    void saveAutoBackUp();

    void btnMakeBackUpClick();
    void timerBackUpProgressTimer();
    void backupStarted();  // the backup thread began a backup
    void importStarted();  // the import thread began a run

    void btnRunCheckClick();
    void TimerCheckTimer();
    void btnStopCheckClick();
    void btnVerzeichnissClick();
    void btnShowDataStatistikClick();

    // A message of the server, delivered on the GUI thread.
    void serverMessage(ServerApp::WindowMessage message);
    void finishClose();

    ServerApp& app_;
    DirectoryPanel directories_;
    DirectoryPicker picker_;
    bool serverRunning_ = true;
    bool closing_ = false;
    bool ended_ = false;
    bool settingFields_ = false;  // the panel itself puts texts into the fields

    QTabWidget* Tab_ = nullptr;
    QWidget* tabStatistik_ = nullptr;
    QWidget* tabDat_ = nullptr;
    QPushButton* btnMainHelp_ = nullptr;

    QLabel* disAnzLogged_ = nullptr;
    QLabel* disAnzWriteRec_ = nullptr;
    QLabel* disAnzWriteDone_ = nullptr;
    QLabel* disAnzReadRec_ = nullptr;
    QLabel* disAnzReadDone_ = nullptr;
    QLabel* disCmdNum_ = nullptr;
    QLabel* disAktWKN_ = nullptr;
    QLabel* disLastRes_ = nullptr;
    QLabel* disAnzEntrysBuffer_ = nullptr;
    QLabel* disPendingTransakt_ = nullptr;
    QPushButton* btnReset_ = nullptr;
    QCheckBox* cbTermIfNoClient_ = nullptr;
    QTimer* TimerStatistik_ = nullptr;

    QLabel* disLastUpdDate_ = nullptr;
    QLabel* disLastBackUpDate_ = nullptr;
    QTimer* TimerUpdMainDisplay_ = nullptr;

    QFrame* panVerzeichniss_ = nullptr;
    QLineEdit* edtKursDir_ = nullptr;
    QLineEdit* edtBackUpDir_ = nullptr;
    QPushButton* btnShowKursDirTree_ = nullptr;
    QPushButton* btnShowBackUpDirTree_ = nullptr;
    QPushButton* btnUebernehmen_ = nullptr;
    QPushButton* btnUndo_ = nullptr;
    QFrame* paChangDirMessage_ = nullptr;
    QPushButton* btnOKChangeMessage_ = nullptr;
    QCheckBox* cbAutoBackUp_ = nullptr;
    controls::TMySpinEdit* udAutoBackUp_ = nullptr;

    QPushButton* btnMakeBackUp_ = nullptr;
    QWidget* toolBarBackUp_ = nullptr;
    QToolButton* btnBackUpProgress_ = nullptr;
    QTimer* timerBackUpProgress_ = nullptr;
    int backUpImage_ = kNoBackupImage;
    QPushButton* btnRunCheck_ = nullptr;
    QPushButton* btnShowDataStatistik_ = nullptr;

    QFrame* panCheck_ = nullptr;
    QLabel* disDatSize_ = nullptr;
    QLabel* disDatEntrys_ = nullptr;
    QLabel* disIndSize_ = nullptr;
    QLabel* disIndEntrys_ = nullptr;
    QLabel* disCurrentAction_ = nullptr;
    QLabel* disBlocksTested_ = nullptr;
    QProgressBar* progressCheck_ = nullptr;
    QLabel* disOrphanBlocks_ = nullptr;
    QLabel* disOrphanIndex_ = nullptr;
    QLabel* disMissingKurs_ = nullptr;
    QLabel* disNotTraded_ = nullptr;
    QLabel* lblResultDat_ = nullptr;
    QLabel* lblResultInd_ = nullptr;
    QPushButton* btnStopCheck_ = nullptr;
    QPushButton* btnVerzeichniss_ = nullptr;
    QTimer* TimerCheck_ = nullptr;

    QFrame* paDatabaseStatistik_ = nullptr;
    QTreeWidget* lstStatistikPlaetze_ = nullptr;
    QPushButton* btnRefreshStatistik_ = nullptr;
    QPushButton* btnHideDataStatistik_ = nullptr;

    controls::TMyTrayIcon* MyTrayIcon1_ = nullptr;
    QMenu* PopupTray_ = nullptr;
    QPointer<QWidget> frmImport_;
};

}  // namespace tessaro
