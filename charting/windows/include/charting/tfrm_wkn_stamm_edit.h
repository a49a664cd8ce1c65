// TfrmWKNStammEdit ("Wertpapier Stammdaten"): the small dialog that fills a new master record the
// caller has appended to WKNStamm (see beginMasterRecord): the WKN (read only; entering it moves the
// focus to the name), "Symbol" (Sym), "Name" (edtWKNName), "Land", "Index" (Index1) and "Branche" as
// lookup boxes over loLand, loIndex and loBranche, and a note on the business purpose. "Speichern"
// writes the fields into the record and accepts, "Abbrechen" rejects; the caller posts or cancels.
// Texts longer than the table's fields are not accepted by the edits, so nothing typed is cut off.
// User-interface thread only.
#pragma once

#include <QDialog>

#include "db/mem_table.h"
#include "db/table.h"

class QComboBox;
class QLineEdit;

namespace tessaro::charting {

class TfrmWKNStammEdit final : public QDialog {
    Q_OBJECT

  public:
    // `record` stands in insert state on the new record and must outlive the dialog.
    TfrmWKNStammEdit(db::TTable& record, const db::TMemTable& loLand, const db::TMemTable& loIndex,
                     const db::TMemTable& loBranche, QWidget* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void btnSpeichernClick();

    db::TTable& record_;
    QLineEdit* edtWKN_;
    QLineEdit* edtSym_;
    QLineEdit* edtWKNName_;
    QComboBox* cbLand_;
    QComboBox* cbIndex_;
    QComboBox* cbBranche_;
};

}  // namespace tessaro::charting
