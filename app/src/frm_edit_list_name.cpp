/*
 * Defines a modal tool dialog that asks for the name of a new list inside a rubric. Ask sets the
 * caption and rubric path, clears the name, and runs the dialog. It returns true when OK is
 * clicked or Enter is pressed in the name field. Afterwards ListName reads the typed text. The
 * "aktuell" group is built but disabled and is read by nothing shown here.
 */
#include "app/frm_edit_list_name.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/list_tree.h"

namespace tessaro::app {

TfrmEditListName::TfrmEditListName(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName(QStringLiteral("frmEditListName"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* rubricRow = new QHBoxLayout;
    rubricRow->addWidget(new QLabel(QStringLiteral("In Rubrik :"), this));
    lblRubricName = new QLabel(this);
    lblRubricName->setObjectName(QStringLiteral("lblRubricName"));
    QFont bold = lblRubricName->font();
    bold.setBold(true);
    lblRubricName->setFont(bold);
    rubricRow->addWidget(lblRubricName, 1);
    layout->addLayout(rubricRow);

    auto* form = new QFormLayout;
    edtListName = new QLineEdit(this);
    edtListName->setObjectName(QStringLiteral("edtListName"));
    // kMaxListNameChars caps what can be typed, so ListName never returns a longer string.
    edtListName->setMaxLength(kMaxListNameChars);
    edtListName->setMinimumWidth(220);
    form->addRow(QStringLiteral("Bezeichnung"), edtListName);
    layout->addLayout(form);

    // Shown as designed; it has no function.
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("grpAktuell"));
    auto* g = new QVBoxLayout(group);
    auto* check = new QCheckBox(QStringLiteral("Diese Liste soll immer die aktuellen "), group);
    check->setObjectName(QStringLiteral("cbAktuell"));
    g->addWidget(check);
    auto* indexRow = new QHBoxLayout;
    indexRow->addWidget(new QLabel(QStringLiteral("Wertpapiere des "), group));
    auto* index = new QComboBox(group);
    index->setObjectName(QStringLiteral("cbloIndex"));
    index->setMinimumWidth(90);
    indexRow->addWidget(index, 1);
    g->addLayout(indexRow);
    g->addWidget(new QLabel(QStringLiteral("enthalten."), group));
    // Disabling the group box also disables every control inside it.
    group->setEnabled(false);
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbruch"), this);
    cancel->setObjectName(QStringLiteral("btnAbbruch"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter accepts even an empty field, so a caller can get true from Ask together with an empty
    // ListName.
    connect(edtListName, &QLineEdit::returnPressed, this, &QDialog::accept);
}

// The field is cleared on each call, so the same dialog object can be reused without showing the
// previous name.
bool TfrmEditListName::Ask(const QString& caption, const QString& rubricPath) {
    setWindowTitle(caption);
    lblRubricName->setText(rubricPath);
    edtListName->clear();
    return exec() == QDialog::Accepted;
}

QString TfrmEditListName::ListName() const { return edtListName->text(); }

void TfrmEditListName::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus is set on every show, so typing goes straight into the name field.
    edtListName->setFocus();
}

}  // namespace tessaro::app
