// TfrmEditListName: the list name dialog of the tree commands "Neue Rubrik" and "Neue
// Wertpapierliste". The caller sets the caption and the rubric path, shows it modally and reads the
// name when it was accepted. Created once at start and reused.
//
//   "In Rubrik :" lblRubricName (bold)   "Bezeichnung" edtListName (at most 32 characters)
//   "Abbruch" / Escape: cancelled        "OK" / Enter: accepted (an empty name is accepted)
// The group "Diese Liste soll immer die aktuellen / Wertpapiere des / enthalten." with its check box
// and index box is shown and has no function.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace tessaro::app {

class TfrmEditListName final : public QDialog {
    Q_OBJECT

  public:
    explicit TfrmEditListName(QWidget* parent = nullptr);

    // Caption, path, cleared name; modal. True when the user accepted.
    bool Ask(const QString& caption, const QString& rubricPath);
    [[nodiscard]] QString ListName() const;

    QLabel* lblRubricName;
    QLineEdit* edtListName;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace tessaro::app
