// TfrmEinstellungen ("Tessaro Einstellungen"): the main program's settings dialog, modal, on top,
// centred; it frees itself when closed. Three pages: price sources ("Kursquellen"), directories
// ("Verzeichnisse", shown first) and the price subscription key.
//
// Directories go only through the data module's SaveDirectory (kind 3 user data, 4 master data) and
// take effect at the next program start. A field is marked changed while its text names another
// directory than the one in use (ignoring case and the trailing '/'; see settings_rules.h).
// "Kopieren" copies the data of the directories in use since the start into the new ones.
//
// The subscription key is typed masked, saved in lower case as the key of record 0 of "abo.dat" (a
// file readable by its owner only) and shown in capitals. "Einstellungen" of the source "Internet"
// starts the import program on its settings page ("/3") and waits for it.
// GUI thread only.
#pragma once

#include <QDialog>
#include <functional>

#include "app/program_runner.h"
#include "app/tdm.h"

class QFrame;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tessaro::app {

class TfrmEinstellungen final : public QDialog {
    Q_OBJECT

  public:
    struct Services {
        ProgramFinder findProgram;  // empty: the suite's findProgram
        std::function<void(int context)> showHelp;
        // The directory picker (caption, start directory): the chosen directory or empty.
        std::function<QString(const QString& caption, const QString& start)> pickDirectory;
    };
    TfrmEinstellungen(Tdm& dm, Services services, QWidget* parent = nullptr);

    QTabWidget* pages;
    QWidget *pageKursquellen, *pageVerzeichnisse, *pageAbo;
    QPushButton *btnInternet, *btnVTPlus, *btnWinBis, *btnEinstellungenQuelle;
    QLineEdit *edtUserDatDir, *edtStammDatDir;
    QPushButton *btnShowUserDatTree, *btnShowStammDatTree, *btnUndo, *btnUebernehmen;
    QFrame* paChangeDirMessage;
    QPushButton *btnCopyDat, *btnDoNotCopy;
    QLineEdit* edtAboKey;
    QPushButton* btnSaveAboKey;
    QPushButton *btnCloseDialog, *btnHelp;

    [[nodiscard]] bool UserDirMarked() const { return userMarked_; }
    [[nodiscard]] bool StammDirMarked() const { return stammMarked_; }

  public Q_SLOTS:
    void reject() override;

  private:
    void FormShow();
    void dirChange(bool user);
    void btnUebernehmenClick();
    void btnUndoClick();
    void btnCopyDatClick();
    void pickDirectory(bool user);
    void btnSaveAboKeyClick();
    void btnEinstellungenQuelleClick();
    void sourceChosen(QPushButton* source);
    void askAboutMarkedFields();

    Tdm& dm_;
    Services services_;
    bool userMarked_ = false;
    bool stammMarked_ = false;
};

}  // namespace tessaro::app
