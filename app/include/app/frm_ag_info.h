// TfrmAGInfo ("Wertpapier Info"): the security information window of a list row: master data, the
// user's own note, the row's comparison list (WKNGM) and the stock split entry. Created once at start
// and reused: the caller sets the list cursor (the main window's tblListenWKN) and shows it.
//
//   showing   the row's WKN, name and place; index, sector and country texts from the lookup files
//             (empty when the security has no master record); the comparison list ("Automatisch",
//             the list's ShortName, or "Liste nicht gefunden"); the note or "Keine Anmerkungen"
//   closing   a modified note is saved: a note cut to two characters or fewer is deleted, another
//             one replaced, a new one appended
//   BitBtn1   the list picker (TfrmListTree) on selList with "Automatisch"; the chosen list becomes
//             the row's WKNGM
//   btnSplit  the split panel: "Split ausführen" appends "Aktiensplit  a : b   zum dd.mm.yy" to the
//             note (the prices themselves are not changed here)
// Losing the focus closes the window, except while the picker is open. Own cursors: one on
// "ListLayout" for list names and one on "WKNStamm" (the grids' cursors stay where they are).
// GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/tdm.h"
#include "db/table.h"
#include "db/tree_file.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QGroupBox;
class QFrame;

namespace tessaro::controls {
class TMySpinEdit;
}

namespace tessaro::app {

class TfrmAGInfo final : public QWidget {
    Q_OBJECT

  public:
    struct Services {
        std::function<db::TreeFile()> currentTree;  // what the list picker shows
        std::function<void(int context)> showHelp;
    };
    TfrmAGInfo(Tdm& dm, Services services, QWidget* parent = nullptr);
    ~TfrmAGInfo() override;

    void SetListCursor(db::TTable* cursor) { list_ = cursor; }

    QLabel *lblWKN, *lblAGName, *lblAGPlatz;
    QLabel *disIndex, *disBranche, *disLand;
    QGroupBox* grpGM;
    QLineEdit* selList;
    QToolButton* BitBtn1;
    QPlainTextEdit* DBTmpMemo;
    QPlainTextEdit* Memo1;
    QPushButton* btnSplit;
    QToolButton* SpeedButton1;
    QFrame* paSplit;
    QDateEdit* edtDatumSplit;
    controls::TMySpinEdit* seAnzBeforeSplit;
    controls::TMySpinEdit* seAnzAfterSplit;
    QPushButton *btnSplitAusfuehren, *btnSplitAbbrechen;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void FormShow();
    void saveNote();
    void btnListTreeDropClick();
    void selListChange();
    void runSplit();
    [[nodiscard]] std::string lookupText(const db::TMemTable& table, int id, const char* field) const;

    Tdm& dm_;
    Services services_;
    db::TTable* list_ = nullptr;
    std::unique_ptr<db::TTable> layouts_;
    std::unique_ptr<db::TTable> stamm_;
    std::int32_t wkn_ = 0;
    bool noteFound_ = false;
    bool listChosen_ = false;
    bool pickerOpen_ = false;
};

}  // namespace tessaro::app
