/*
 * Provides a modal dialog that edits one master record of a table passed by reference. The
 * constructor fills read-only WKN, symbol and name edits and three lookup boxes from the record's
 * fields. Save writes Sym, Name, Land, Index1 and Branche back with setValue and accepts only if
 * every write succeeds, while Cancel rejects. Posting or cancelling the record is left to the
 * caller, and focus skips from the WKN to the name.
 */
#include "charting/tfrm_wkn_stamm_edit.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tessaro::charting {

namespace {

// The edit's limit: the dialog's own, or the field's width when that is smaller.
int widthOf(const db::TTable& t, const char* field, int dialogLimit) {
    if (const db::TableDef* def = t.definition())
        for (const db::FieldDef& f : def->fields)
            if (f.name == field && f.width > 0) return std::min(dialogLimit, f.width);
    return dialogLimit;
}

QComboBox* lookupBox(QWidget* parent, const char* name, const db::TMemTable& table, std::int64_t current) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxVisibleItems(20);
    // The leading empty item with data 0 stands for no value. A current ID not in the table
    // selects it.
    box->addItem(QString(), 0);
    for (int r = 0; r < table.recordCount(); ++r)
        box->addItem(QString::fromStdString(table.value(r, "Text").asString()),
                     QVariant::fromValue<qlonglong>(table.value(r, "ID").asInt()));
    box->setCurrentIndex(std::max(box->findData(QVariant::fromValue<qlonglong>(current)), 0));
    return box;
}

}  // namespace

TfrmWKNStammEdit::TfrmWKNStammEdit(db::TTable& record, const db::TMemTable& loLand,
                                   const db::TMemTable& loIndex, const db::TMemTable& loBranche,
                                   QWidget* parent)
    : QDialog(parent,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint),
      record_(record) {
    setObjectName(QStringLiteral("frmWKNStammEdit"));
    setWindowTitle(QStringLiteral("Wertpapier Stammdaten"));
    setModal(true);
    auto* form = new QFormLayout;
    edtWKN_ = new QLineEdit(QString::fromStdString(record.value("WKN").asString()), this);
    edtWKN_->setObjectName(QStringLiteral("edtWKN"));
    edtWKN_->setReadOnly(true);
    // The filter lets eventFilter catch focus arriving on the read-only number.
    edtWKN_->installEventFilter(this);
    edtSym_ = new QLineEdit(QString::fromStdString(record.value("Sym").asString()), this);
    edtSym_->setObjectName(QStringLiteral("edtSym"));
    // The lengths cap typing at the table's field widths, so a saved value should not exceed the
    // field.
    edtSym_->setMaxLength(widthOf(record, "Sym", 8));
    edtWKNName_ = new QLineEdit(QString::fromStdString(record.value("Name").asString()), this);
    edtWKNName_->setObjectName(QStringLiteral("edtWKNName"));
    edtWKNName_->setMaxLength(widthOf(record, "Name", 40));
    cbLand_ = lookupBox(this, "cbLand", loLand, record.value("Land").asInt());
    cbIndex_ = lookupBox(this, "cbIndex", loIndex, record.value("Index1").asInt());
    cbBranche_ = lookupBox(this, "cbBranche", loBranche, record.value("Branche").asInt());
    form->addRow(QStringLiteral("WKN"), edtWKN_);
    form->addRow(QStringLiteral("Symbol"), edtSym_);
    form->addRow(QStringLiteral("Name"), edtWKNName_);
    form->addRow(QStringLiteral("Land"), cbLand_);
    form->addRow(QStringLiteral("Index"), cbIndex_);
    form->addRow(QStringLiteral("Branche"), cbBranche_);

    auto* memo =
        new QPlainTextEdit(QStringLiteral("Hier eine kurze Beschreibung des \nGeschäftszweckes."), this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setMaximumHeight(60);

    auto* save = new QPushButton(QStringLiteral("Speichern"), this);
    save->setObjectName(QStringLiteral("btnSpeichern"));
    // As default button, Save is triggered by Enter in the edits.
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &TfrmWKNStammEdit::btnSpeichernClick);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("btnAbbrechen"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(memo);
    layout->addLayout(buttons);
    // Opens with the cursor in the name, the field there is to fill.
    edtWKNName_->setFocus();
}

bool TfrmWKNStammEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtWKN_ && event->type() == QEvent::FocusIn) {
        // The number is given: the name is what there is to type.
        edtWKNName_->setFocus();
        // Swallowing FocusIn moves tab or click focus on to the name.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmWKNStammEdit::btnSpeichernClick() {
    // && stops at the first failing setValue, which leaves later fields unwritten and the dialog
    // open. Earlier writes stay in the record.
    const bool ok = db::ok(record_.setValue("Sym", edtSym_->text().toStdString())) &&
                    db::ok(record_.setValue("Name", edtWKNName_->text().toStdString())) &&
                    db::ok(record_.setValue("Land", cbLand_->currentData().toInt())) &&
                    db::ok(record_.setValue("Index1", cbIndex_->currentData().toInt())) &&
                    db::ok(record_.setValue("Branche", cbBranche_->currentData().toInt()));
    if (ok) accept();
}

}  // namespace tessaro::charting
