/*
 * Shows one security of the current list row list_ in a fixed-size tool window: its WKN, name and
 * place, the index, branch and country names from master data, the chosen comparison list, a
 * personal note and Geschäftszweck text. FormShow fills all of this on every show and returns
 * early unless the tables are open and list_ is set. Choosing a comparison list opens a
 * TfrmListTree picker on selList, and the next text change writes the chosen ID to WKNGM. The note
 * is written to tblAnmerk on close. The window closes itself when it loses activation, except
 * while the picker holds the focus.
 */
#include "app/frm_ag_info.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/frm_list_tree.h"
#include "app/main_window_rules.h"
#include "app/security_info_rules.h"
#include "controls/spin_edit.h"

namespace tessaro::app {

namespace {

// Builds a sunken label on the base background, used as a display field for a looked-up value.
QLabel* field(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAutoFillBackground(true);
    l->setBackgroundRole(QPalette::Base);
    l->setContentsMargins(3, 1, 3, 1);
    return l;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The split panel is a child of the window but not of its layout. It is therefore placed by hand
// and overlays the laid-out widgets beneath it.
TfrmAGInfo::TfrmAGInfo(Tdm& dm, Services services, QWidget* parent)
    : QWidget(parent, Qt::Tool), dm_(dm), services_(std::move(services)) {
    setObjectName(QStringLiteral("frmAGInfo"));
    setWindowTitle(QStringLiteral("Wertpapier Info"));
    setFixedSize(360, 374);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(5);

    auto* head = new QHBoxLayout;
    lblWKN = new QLabel(this);
    lblWKN->setObjectName(QStringLiteral("lblWKN"));
    lblAGName = new QLabel(this);
    lblAGName->setObjectName(QStringLiteral("lblAGName"));
    lblAGPlatz = new QLabel(this);
    lblAGPlatz->setObjectName(QStringLiteral("lblAGPlatz"));
    QFont bold = lblAGName->font();
    bold.setBold(true);
    for (QLabel* l : {lblWKN, lblAGName, lblAGPlatz}) l->setFont(bold);
    head->addWidget(lblWKN);
    head->addWidget(lblAGName, 1);
    head->addWidget(lblAGPlatz);
    layout->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    disIndex = field(this, "disIndex");
    disBranche = field(this, "disBranche");
    disLand = field(this, "disLand");
    grid->addWidget(new QLabel(QStringLiteral("Index"), this), 0, 0);
    grid->addWidget(disIndex, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Branche"), this), 1, 0);
    grid->addWidget(disBranche, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Land"), this), 2, 0);
    grid->addWidget(disLand, 2, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    grpGM = new QGroupBox(QStringLiteral("GM"), this);
    grpGM->setObjectName(QStringLiteral("grpGM"));
    auto* gm = new QHBoxLayout(grpGM);
    gm->setContentsMargins(6, 2, 6, 4);
    selList = new QLineEdit(grpGM);
    selList->setObjectName(QStringLiteral("selList"));
    selList->setReadOnly(true);
    BitBtn1 = new QToolButton(grpGM);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setArrowType(Qt::DownArrow);
    BitBtn1->setToolTip(QStringLiteral("Vergleichsliste wählen"));
    gm->addWidget(selList, 1);
    gm->addWidget(BitBtn1);
    layout->addWidget(grpGM);

    layout->addWidget(new QLabel(QStringLiteral("Eigene Bemerkungen:"), this));
    DBTmpMemo = new QPlainTextEdit(this);
    DBTmpMemo->setObjectName(QStringLiteral("DBTmpMemo"));
    layout->addWidget(DBTmpMemo, 3);
    layout->addWidget(new QLabel(QStringLiteral("Geschäftszweck"), this));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1, 2);

    auto* buttons = new QHBoxLayout;
    btnSplit = new QPushButton(QStringLiteral("Split"), this);
    btnSplit->setObjectName(QStringLiteral("btnSplit"));
    btnSplit->setAutoDefault(false);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Hilfe"));
    buttons->addWidget(btnSplit);
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton1);
    layout->addLayout(buttons);

    // The split panel lies over the lower part of the window while it is open.
    paSplit = new QFrame(this);
    paSplit->setObjectName(QStringLiteral("paSplit"));
    paSplit->setFrameStyle(QFrame::Panel | QFrame::Raised);
    paSplit->setAutoFillBackground(true);
    auto* sp = new QGridLayout(paSplit);
    auto* title = new QLabel(QStringLiteral("Aktienspliting  /  Reverse Spliting"), paSplit);
    title->setFont(bold);
    sp->addWidget(title, 0, 0, 1, 2);
    edtDatumSplit = new QDateEdit(QDate::currentDate(), paSplit);
    edtDatumSplit->setObjectName(QStringLiteral("edtDatumSplit"));
    edtDatumSplit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edtDatumSplit->setCalendarPopup(true);
    sp->addWidget(edtDatumSplit, 1, 0);
    sp->addWidget(new QLabel(QStringLiteral("Neuer Kurs ab Datum."), paSplit), 1, 1);
    seAnzBeforeSplit = new controls::TMySpinEdit(paSplit);
    seAnzBeforeSplit->setObjectName(QStringLiteral("seAnzBeforeSplit"));
    seAnzAfterSplit = new controls::TMySpinEdit(paSplit);
    seAnzAfterSplit->setObjectName(QStringLiteral("seAnzAfterSplit"));
    for (controls::TMySpinEdit* se : {seAnzBeforeSplit, seAnzAfterSplit}) {
        // Both counts are kept between 1 and 1000, so neither side of a split can be zero. The
        // defaults, 1 and 2, describe a one-to-two split.
        se->SetMinValue(1);
        se->SetMaxValue(1000);
        se->setFixedWidth(70);
    }
    seAnzBeforeSplit->SetValue(1);
    seAnzAfterSplit->SetValue(2);
    sp->addWidget(seAnzBeforeSplit, 2, 0);
    sp->addWidget(new QLabel(QStringLiteral("alte Aktien  werden zu"), paSplit), 2, 1);
    sp->addWidget(seAnzAfterSplit, 3, 0);
    sp->addWidget(new QLabel(QStringLiteral("neuen umgetauscht."), paSplit), 3, 1);
    auto* spButtons = new QHBoxLayout;
    btnSplitAusfuehren = new QPushButton(QStringLiteral("Split ausführen"), paSplit);
    btnSplitAusfuehren->setObjectName(QStringLiteral("btnSplitAusfuehren"));
    btnSplitAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), paSplit);
    btnSplitAbbrechen->setObjectName(QStringLiteral("btnSplitAbbrechen"));
    spButtons->addStretch(1);
    spButtons->addWidget(btnSplitAusfuehren);
    spButtons->addWidget(btnSplitAbbrechen);
    sp->addLayout(spButtons, 4, 0, 1, 2);
    // The panel spans x 8 to 352 and y 150 to 330 of the 360 x 374 window, which leaves an 8-pixel
    // margin on the sides.
    paSplit->setGeometry(8, 150, 344, 180);
    paSplit->hide();

    connect(BitBtn1, &QToolButton::clicked, this, &TfrmAGInfo::btnListTreeDropClick);
    connect(selList, &QLineEdit::textChanged, this, &TfrmAGInfo::selListChange);
    // raise() is needed so the panel is painted above the widgets it covers.
    connect(btnSplit, &QPushButton::clicked, this, [this] {
        paSplit->show();
        paSplit->raise();
    });
    connect(btnSplitAbbrechen, &QPushButton::clicked, paSplit, &QFrame::hide);
    connect(btnSplitAusfuehren, &QPushButton::clicked, this, &TfrmAGInfo::runSplit);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        if (services_.showHelp) services_.showHelp(help::kSecurityInfo);
    });
}

TfrmAGInfo::~TfrmAGInfo() = default;

void TfrmAGInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // rect() is widget-relative, so subtracting its centre from the screen centre gives the
    // top-left position that centres the window.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    FormShow();
}

// Looks up the row whose ID matches and returns the named field. An unknown ID, including 0, gives
// an empty string, so the display field stays blank.
std::string TfrmAGInfo::lookupText(const db::TMemTable& table, int id, const char* fieldName) const {
    const auto row = table.locate("ID", {id});
    return row ? table.value(*row, fieldName).asString() : std::string();
}

void TfrmAGInfo::FormShow() {
    if (!dm_.TablesOpen() || !list_) return;
    // Both tables are opened once, on the first show that finds the tables open and a list row
    // set, and are then kept for later shows.
    if (!layouts_) {
        layouts_ = std::make_unique<db::TTable>(dm_.User());
        (void)layouts_->open("ListLayout.DB");
        stamm_ = std::make_unique<db::TTable>(dm_.Stamm());
        (void)stamm_->open("WKNStamm.DB");
    }
    // A split panel left open from an earlier show is closed again.
    paSplit->hide();
    wkn_ = static_cast<std::int32_t>(list_->value("WKN").asInt());
    lblWKN->setText(QString::number(wkn_));
    lblAGName->setText(q(list_->value("loName").asString()));
    lblAGPlatz->setText(q(list_->value("loPlatz").asString()));

    // The fields are cleared first, so a WKN with no master row shows blanks rather than the
    // previous security's values.
    disIndex->clear();
    disBranche->clear();
    disLand->clear();
    // locate moves stamm_ onto the matching row, and the value calls below read from that row.
    if (stamm_->locate("WKN", {wkn_})) {
        const int i1 = static_cast<int>(stamm_->value("Index1").asInt());
        const int i2 = static_cast<int>(stamm_->value("Index2").asInt());
        const int i3 = static_cast<int>(stamm_->value("Index3").asInt());
        disIndex->setText(
            q(indexText(lookupText(dm_.mdloIndex, i1, "Name"), i2, lookupText(dm_.mdloIndex, i2, "Name"), i3,
                        lookupText(dm_.mdloIndex, i3, "Name"))));
        disBranche->setText(
            q(lookupText(dm_.mdloBranche, static_cast<int>(stamm_->value("Branche").asInt()), "Text")));
        disLand->setText(
            q(lookupText(dm_.mdloLand, static_cast<int>(stamm_->value("Land").asInt()), "Text")));
    }

    // A WKNGM of 0 means no comparison list. The layout lookup is then skipped and shortName stays
    // empty.
    const int gm = static_cast<int>(list_->value("WKNGM").asInt());
    std::optional<std::string> shortName;
    if (gm != 0 && layouts_->locate("ID", {gm})) shortName = layouts_->value("ShortName").asString();
    // listChosen_ is cleared before setText. The textChanged signal it fires then reaches
    // selListChange, which returns at once, so loading a value never writes back to list_.
    listChosen_ = false;
    selList->setProperty(kTagProperty, gm);
    selList->setText(q(comparisonListText(gm, shortName)));

    db::TTable& notes = dm_.T().tblAnmerk;
    (void)notes.first();
    // noteFound_ records whether this WKN already has a note row, and saveNote uses it to choose
    // between replacing and appending.
    noteFound_ = notes.locate("WKN", {wkn_});
    DBTmpMemo->setPlainText(noteFound_ ? q(notes.value("Text").asString())
                                       : QString::fromLatin1(kNoNoteText));
    // Loading the text marks the document modified, so the flag is cleared; otherwise an unedited
    // note would be saved on close.
    DBTmpMemo->document()->setModified(false);
}

// Runs on every close, including the self-close on deactivation, so edits to the note are never
// dropped by losing focus.
void TfrmAGInfo::closeEvent(QCloseEvent* event) {
    saveNote();
    QWidget::closeEvent(event);
}

// noteAction decides from the modified flag, whether a row exists and the text. The Replace and
// Append branches cancel the edit if a field cannot be set, which leaves the table row unchanged.
void TfrmAGInfo::saveNote() {
    if (!dm_.TablesOpen()) return;
    const std::string text = DBTmpMemo->toPlainText().toStdString();
    db::TTable& notes = dm_.T().tblAnmerk;
    switch (noteAction(DBTmpMemo->document()->isModified(), noteFound_, text)) {
        case NoteAction::None:
            return;
        case NoteAction::Delete:
            if (notes.locate("WKN", {wkn_})) (void)notes.remove();
            noteFound_ = false;
            break;
        case NoteAction::Replace:
            if (notes.locate("WKN", {wkn_}) && db::ok(notes.edit())) {
                if (db::ok(notes.setValue("Text", text)))
                    (void)notes.post();
                else
                    notes.cancel();
            }
            break;
        case NoteAction::Append:
            if (db::ok(notes.append())) {
                if (db::ok(notes.setValue("WKN", wkn_)) && db::ok(notes.setValue("Text", text)))
                    noteFound_ = db::ok(notes.post());
                else
                    notes.cancel();
            }
            break;
    }
    // Reached by every branch except None, so a second close with no new edits writes nothing.
    DBTmpMemo->document()->setModified(false);
}

void TfrmAGInfo::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only activation changes matter here. Becoming active again means the picker has given the
    // focus back, so the pickerOpen_ guard is dropped.
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow())
        pickerOpen_ = false;
    else if (isVisible() && !pickerOpen_)
        close();
}

// A new picker is created on each click as a child of this window. Its callback turns a list ID
// into its short name through layouts_, or gives nullopt when layouts_ is not open or has no such
// ID. Without a currentTree service it gets an empty TreeFile.
void TfrmAGInfo::btnListTreeDropClick() {
    selList->setFocus();
    auto* picker = new TfrmListTree(
        services_.currentTree ? services_.currentTree() : db::TreeFile{},
        [this](int id) -> std::optional<std::string> {
            if (layouts_ && layouts_->locate("ID", {id})) return layouts_->value("ShortName").asString();
            return std::nullopt;
        },
        this);
    picker->SetTarget(selList, true);
    // listChosen_ lets the next text change of selList be stored. pickerOpen_ stops changeEvent
    // from closing this window when the picker takes activation.
    listChosen_ = true;
    pickerOpen_ = true;
    picker->show();
    picker->activateWindow();
}

// Stores the ID held in selList's tag property as WKNGM of the current list row. listChosen_ is
// cleared first, so one pick leads to at most one write.
void TfrmAGInfo::selListChange() {
    if (!listChosen_ || !list_) return;
    listChosen_ = false;
    if (!db::ok(list_->edit())) return;
    if (db::ok(list_->setValue("WKNGM", selList->property(kTagProperty).toInt())))
        (void)list_->post();
    else
        list_->cancel();
}

// appendPlainText changes the note document, which marks it modified, so the split line is saved
// to the note when the window closes.
void TfrmAGInfo::runSplit() {
    paSplit->hide();
    const QDate d = edtDatumSplit->date();
    const std::string line = splitLine(seAnzBeforeSplit->GetValue(), seAnzAfterSplit->GetValue(),
                                       dayFromDate(d.year(), d.month(), d.day()));
    DBTmpMemo->appendPlainText(q(line));
}

}  // namespace tessaro::app
