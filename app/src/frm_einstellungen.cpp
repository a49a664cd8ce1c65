/*
 * Defines a modal, always-on-top settings dialog that deletes itself on close, with tabs for the
 * price source, the data directories and the subscription key. Edits to the directory fields set
 * userMarked_ and stammMarked_, which enable Übernehmen. Übernehmen saves the marked directories
 * through dm_ and offers to copy the old data. Cancelling with fields still marked asks whether to
 * save them. The key field is forced to capitals and can be saved once aboKeySavable accepts it.
 * It is then written to row ID 0 of mdAbos and saved to a file in StammDir.
 */
#include "app/frm_einstellungen.h"

#include <sys/stat.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "app/main_window_rules.h"
#include "app/settings_rules.h"
#include "db/schema.h"
#include "platform/message_box.h"

namespace tessaro::app {

namespace {

// autoDefault is off so that pressing Enter in a line edit does not click one of these buttons.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TfrmEinstellungen::TfrmEinstellungen(Tdm& dm, Services services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), dm_(dm), services_(std::move(services)) {
    setObjectName(QStringLiteral("frmEinstellungen"));
    setWindowTitle(QStringLiteral("Tessaro Einstellungen"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    layout->addWidget(pages, 1);

    // ---- Kursquellen ----
    pageKursquellen = new QWidget(pages);
    pageKursquellen->setObjectName(QStringLiteral("pageKursquellen"));
    {
        auto* v = new QVBoxLayout(pageKursquellen);
        auto* text = new QLabel(
            QStringLiteral("Wählen Sie bitte eine Kusquelle, und machen die nötigen Einstellungen"),
            pageKursquellen);
        text->setWordWrap(true);
        v->addWidget(text);
        auto* row = new QHBoxLayout;
        btnInternet = button(pageKursquellen, "btnInternet", QStringLiteral(" Internet     "));
        btnVTPlus = button(pageKursquellen, "btnVTPlus", QStringLiteral(" VT Plus"));
        btnWinBis = button(pageKursquellen, "btnWinBis", QStringLiteral(" WinBis"));
        auto* group = new QButtonGroup(pageKursquellen);
        group->setExclusive(true);
        for (QPushButton* b : {btnInternet, btnVTPlus, btnWinBis}) {
            b->setCheckable(true);
            group->addButton(b);
            row->addWidget(b);
            // b is captured by value, so each lambda passes its own button even though the loop
            // variable moves on.
            connect(b, &QPushButton::clicked, this, [this, b] { sourceChosen(b); });
        }
        row->addStretch(1);
        v->addLayout(row);
        btnEinstellungenQuelle =
            button(pageKursquellen, "btnEinstellungenQuelle", QStringLiteral("Einstellungen"));
        btnEinstellungenQuelle->setEnabled(false);
        auto* row2 = new QHBoxLayout;
        row2->addWidget(btnEinstellungenQuelle);
        row2->addStretch(1);
        v->addLayout(row2);
        v->addStretch(1);
        connect(btnEinstellungenQuelle, &QPushButton::clicked, this,
                &TfrmEinstellungen::btnEinstellungenQuelleClick);
    }

    // ---- Verzeichnisse ----
    pageVerzeichnisse = new QWidget(pages);
    pageVerzeichnisse->setObjectName(QStringLiteral("pageVerzeichnisse"));
    {
        auto* v = new QVBoxLayout(pageVerzeichnisse);
        auto* grid = new QGridLayout;
        edtUserDatDir = new QLineEdit(pageVerzeichnisse);
        edtUserDatDir->setObjectName(QStringLiteral("edtUserDatDir"));
        edtStammDatDir = new QLineEdit(pageVerzeichnisse);
        edtStammDatDir->setObjectName(QStringLiteral("edtStammDatDir"));
        btnShowUserDatTree =
            button(pageVerzeichnisse, "btnShowUserDatTree", QStringLiteral("Verzeichniss suchen"));
        btnShowStammDatTree =
            button(pageVerzeichnisse, "btnShowStammDatTree", QStringLiteral("Verzeichniss suchen"));
        int row = 0;
        // Each directory takes two grid rows: a label spanning both columns, then the edit field
        // and its browse button. The user pair uses rows 0 and 1, the master pair rows 2 and 3.
        for (auto [label, edit, pick] : {std::tuple{"Benutzerdaten", edtUserDatDir, btnShowUserDatTree},
                                         std::tuple{"Stammdaten", edtStammDatDir, btnShowStammDatTree}}) {
            edit->setMaxLength(259);
            edit->setMinimumWidth(300);
            grid->addWidget(new QLabel(QString::fromLatin1(label), pageVerzeichnisse), row, 0, 1, 2);
            grid->addWidget(edit, row + 1, 0);
            grid->addWidget(pick, row + 1, 1);
            row += 2;
        }
        v->addLayout(grid);
        auto* buttons = new QHBoxLayout;
        btnUndo = button(pageVerzeichnisse, "btnUndo", QStringLiteral("Undo"));
        btnUndo->setToolTip(QStringLiteral("Versichnisse wie beim Start des Severs."));
        btnUndo->setEnabled(false);
        btnUebernehmen = button(pageVerzeichnisse, "btnUebernehmen", QStringLiteral("Übernehmen"));
        btnUebernehmen->setEnabled(false);
        buttons->addWidget(btnUndo);
        buttons->addStretch(1);
        buttons->addWidget(btnUebernehmen);
        v->addLayout(buttons);

        paChangeDirMessage = new QFrame(pageVerzeichnisse);
        paChangeDirMessage->setObjectName(QStringLiteral("paChangeDirMessage"));
        paChangeDirMessage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        auto* m = new QVBoxLayout(paChangeDirMessage);
        auto* title = new QLabel(QStringLiteral("Verzeichnisse wurden geändert. "), paChangeDirMessage);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        m->addWidget(title);
        m->addWidget(
            new QLabel(QStringLiteral("Die neuen Verzeichnisse werden beim nächsten PRG-Start verwendet."),
                       paChangeDirMessage));
        m->addWidget(new QLabel(
            QStringLiteral("Sollen die vorhanden Daten in die neuen Verzeichnisse kopiert werden ?"),
            paChangeDirMessage));
        auto* mb = new QHBoxLayout;
        btnCopyDat = button(paChangeDirMessage, "btnCopyDat", QStringLiteral("Kopieren"));
        btnDoNotCopy = button(paChangeDirMessage, "btnDoNotCopy", QStringLiteral("Nicht Kopieren"));
        mb->addStretch(1);
        mb->addWidget(btnCopyDat);
        mb->addWidget(btnDoNotCopy);
        m->addLayout(mb);
        paChangeDirMessage->hide();
        v->addWidget(paChangeDirMessage);
        v->addStretch(1);

        // Each text change re-runs dirChange, which recomputes that field's mark and the state of
        // Übernehmen.
        connect(edtUserDatDir, &QLineEdit::textChanged, this, [this] { dirChange(true); });
        connect(edtStammDatDir, &QLineEdit::textChanged, this, [this] { dirChange(false); });
        connect(btnShowUserDatTree, &QPushButton::clicked, this, [this] { pickDirectory(true); });
        connect(btnShowStammDatTree, &QPushButton::clicked, this, [this] { pickDirectory(false); });
        connect(btnUebernehmen, &QPushButton::clicked, this, &TfrmEinstellungen::btnUebernehmenClick);
        connect(btnUndo, &QPushButton::clicked, this, &TfrmEinstellungen::btnUndoClick);
        connect(btnCopyDat, &QPushButton::clicked, this, &TfrmEinstellungen::btnCopyDatClick);
        connect(btnDoNotCopy, &QPushButton::clicked, paChangeDirMessage, &QFrame::hide);
    }

    // ---- subscription key ----
    pageAbo = new QWidget(pages);
    pageAbo->setObjectName(QStringLiteral("pageAbo"));
    {
        auto* v = new QVBoxLayout(pageAbo);
        v->addWidget(new QLabel(QStringLiteral("Passwort für Kurs-Abonement"), pageAbo));
        auto* row = new QHBoxLayout;
        edtAboKey = new QLineEdit(pageAbo);
        edtAboKey->setObjectName(QStringLiteral("edtAboKey"));
        edtAboKey->setMaxLength(kAboKeyChars);
        edtAboKey->setEchoMode(QLineEdit::Password);  // the key is a credential: never shown
        edtAboKey->setFixedWidth(140);
        btnSaveAboKey = button(pageAbo, "btnSaveAboKey", QStringLiteral("Übernehmen"));
        btnSaveAboKey->setEnabled(false);
        row->addWidget(edtAboKey);
        row->addWidget(btnSaveAboKey);
        row->addStretch(1);
        v->addLayout(row);
        v->addStretch(1);
        connect(edtAboKey, &QLineEdit::textChanged, this, [this](const QString& text) {
            const QString upper = text.toUpper();
            if (upper != text) {
                edtAboKey->setText(upper);  // shown in capitals (comes back here once)
                return;
            }
            // The button is enabled only once the capitalised text passes aboKeySavable.
            btnSaveAboKey->setEnabled(aboKeySavable(text.toStdString()));
        });
        connect(btnSaveAboKey, &QPushButton::clicked, this, &TfrmEinstellungen::btnSaveAboKeyClick);
    }

    pages->addTab(pageKursquellen, QStringLiteral("Kursquellen"));
    pages->addTab(pageVerzeichnisse, QStringLiteral("Verzeichnisse"));
    pages->addTab(pageAbo, QStringLiteral("Kurs-Abonnement"));
    // The first added tab is already current before this connection exists. The switch to
    // pageVerzeichnisse in the constructor therefore fires this handler, and Internet starts out
    // checked.
    connect(pages, &QTabWidget::currentChanged, this, [this](int) {
        // Leaving the price sources: "Internet" again.
        if (pages->currentWidget() != pageKursquellen) sourceChosen(btnInternet);
    });

    auto* bottom = new QHBoxLayout;
    btnHelp = button(this, "btnHelp", QStringLiteral("Hilfe"));
    btnCloseDialog = button(this, "btnCloseDialog", QStringLiteral("Abbrechen"));
    bottom->addWidget(btnHelp);
    bottom->addStretch(1);
    bottom->addWidget(btnCloseDialog);
    layout->addLayout(bottom);
    connect(btnCloseDialog, &QPushButton::clicked, this, &TfrmEinstellungen::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        if (services_.showHelp) services_.showHelp(help::kSettings);
    });

    // FormShow runs after the signals are connected, so its setText calls already trigger
    // dirChange and the key check. That is why it resets the marks and buttons after filling the
    // fields.
    FormShow();
    pages->setCurrentWidget(pageVerzeichnisse);
    adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// The fields are filled first and the marks and buttons reset afterwards, undoing what the
// textChanged handlers did during the fill.
void TfrmEinstellungen::FormShow() {
    edtUserDatDir->setText(q(dm_.UserDir));
    edtStammDatDir->setText(q(dm_.StammDir));
    userMarked_ = stammMarked_ = false;
    btnUebernehmen->setEnabled(false);
    // The key is shown only if the subscription table loads and has a row with ID 0; otherwise the
    // field keeps its text.
    if (dm_.LoadAbos()) {
        if (auto row = dm_.mdAbos.locate("ID", {0}))
            edtAboKey->setText(q(aboKeyShown(dm_.mdAbos.value(*row, "Key").asString())));
    }
    btnSaveAboKey->setEnabled(false);
    // Undo is offered when either directory differs from the one in use at program start.
    btnUndo->setEnabled(!sameDirectory(dm_.UserDir, dm_.UserDirAtStart) ||
                        !sameDirectory(dm_.StammDir, dm_.StammDirAtStart));
}

// TooShort disables Übernehmen whatever the other field's state. Same clears this field's mark but
// keeps the button enabled if the other field is still marked. Changed marks this field and
// enables the button.
void TfrmEinstellungen::dirChange(bool user) {
    QLineEdit* edit = user ? edtUserDatDir : edtStammDatDir;
    bool& mark = user ? userMarked_ : stammMarked_;
    const bool otherMarked = user ? stammMarked_ : userMarked_;
    switch (directoryFieldState(edit->text().toStdString(), user ? dm_.UserDir : dm_.StammDir)) {
        case DirField::TooShort:
            btnUebernehmen->setEnabled(false);
            return;
        case DirField::Changed:
            mark = true;
            btnUebernehmen->setEnabled(true);
            return;
        case DirField::Same:
            mark = false;
            btnUebernehmen->setEnabled(otherMarked);
            return;
    }
}

// Adding the missing slash fires textChanged, so both marks are recomputed against the slashed
// text before anything is saved.
void TfrmEinstellungen::btnUebernehmenClick() {
    for (QLineEdit* e : {edtUserDatDir, edtStammDatDir})
        if (!e->text().endsWith(QLatin1Char('/'))) e->setText(e->text() + QLatin1Char('/'));
    // mark is a reference, so clearing f.mark clears the member itself.
    struct Field {
        bool& mark;
        QLineEdit* edit;
        DirectoryKind kind;
    };
    for (Field f : {Field{userMarked_, edtUserDatDir, DirectoryKind::User},
                    Field{stammMarked_, edtStammDatDir, DirectoryKind::Master}}) {
        if (!f.mark) continue;
        const bool saved = dm_.SaveDirectory(f.kind, f.edit->text().toStdString());
        // The mark is cleared even when saving fails, so a failed field is not retried until it is
        // edited again.
        f.mark = false;
        if (saved) {
            paChangeDirMessage->show();
            btnUndo->setEnabled(true);
        }
    }
    // Übernehmen stays enabled only if a mark was set again during this click.
    if (!userMarked_ && !stammMarked_) btnUebernehmen->setEnabled(false);
}

// Restoring the start directories fires dirChange, which marks the fields that differ from the
// current ones, and Übernehmen then saves them. The copy question is hidden afterwards because
// that save shows it.
void TfrmEinstellungen::btnUndoClick() {
    edtStammDatDir->setText(q(dm_.StammDirAtStart));
    edtUserDatDir->setText(q(dm_.UserDirAtStart));
    btnUebernehmenClick();
    btnUndo->setEnabled(false);
    paChangeDirMessage->hide();
}

void TfrmEinstellungen::btnCopyDatClick() {
    // The databases are copied as files: everything committed goes into the main files first.
    for (db::TDatabase* d : {&dm_.User(), &dm_.Stamm()})
        if (d->isOpen()) (void)d->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // Only a directory that differs from its start value is copied, from the start directory to
    // the new one. Copy failures are not reported.
    if (!sameDirectory(dm_.UserDir, dm_.UserDirAtStart))
        (void)copyDirectoryTree(dm_.UserDirAtStart, dm_.UserDir);
    if (!sameDirectory(dm_.StammDir, dm_.StammDirAtStart))
        (void)copyDirectoryTree(dm_.StammDirAtStart, dm_.StammDir);
    paChangeDirMessage->hide();
}

void TfrmEinstellungen::pickDirectory(bool user) {
    QLineEdit* edit = user ? edtUserDatDir : edtStammDatDir;
    const QString caption =
        user ? QStringLiteral("B e n u t e r d a t e n") : QStringLiteral("S t a m m d a t e n");
    // An injected pickDirectory service takes the place of the file dialog when it is set.
    const QString chosen = services_.pickDirectory
                               ? services_.pickDirectory(caption, edit->text())
                               : QFileDialog::getExistingDirectory(this, caption, edit->text());
    // An empty result means the user cancelled, so the field keeps its text.
    if (!chosen.isEmpty()) edit->setText(q(withTrailingSlash(chosen.toStdString())));
    edit->setFocus();
    // end(false) puts the cursor at the end without selecting, so the tail of a long path is
    // visible.
    edit->end(false);
}

void TfrmEinstellungen::btnSaveAboKeyClick() {
    if (!dm_.LoadAbos()) return;
    // The key always lives in the row with ID 0, which is created if it does not exist yet.
    auto row = dm_.mdAbos.locate("ID", {0});
    if (!row) {
        row = dm_.mdAbos.append();
        (void)dm_.mdAbos.setValue(*row, "ID", 0);
    }
    (void)dm_.mdAbos.setValue(*row, "Key", aboKeyStored(edtAboKey->text().toStdString()));
    const std::string path = dm_.StammDir + std::string(db::kAboFile);
    // The key is a credential: the file is its owner's alone, also when it was readable before. The
    // old file is narrowed first, so the new one (which keeps its mode) is never readable by others.
    (void)::chmod(path.c_str(), S_IRUSR | S_IWUSR);
    if (!db::ok(dm_.mdAbos.save(path))) {
        (void)messageBox("", "Die Datei " + path + " kann nicht geschrieben werden.", MsgIcon::Warning);
        return;
    }
    btnSaveAboKey->setEnabled(false);
}

void TfrmEinstellungen::sourceChosen(QPushButton* source) {
    // The button group is exclusive, so checking this button unchecks the other two.
    source->setChecked(true);
    // Only the Internet source has settings; the other two stand for providers this suite does not read.
    btnEinstellungenQuelle->setEnabled(source == btnInternet);
}

// The main window is minimised and this dialog hidden while KursFetch runs with "/3". Both come
// back only when runProgramAndWait returns, and its result is ignored.
void TfrmEinstellungen::btnEinstellungenQuelleClick() {
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (main) main->showMinimized();
    hide();
    (void)runProgramAndWait(services_.findProgram, "KursFetch", {"/3"});
    show();
    if (main) main->showNormal();
}

void TfrmEinstellungen::askAboutMarkedFields() {
    // Nothing is asked when no directory field is marked.
    if (!userMarked_ && !stammMarked_) return;
    if (messageBox(
            "Tessaro",
            "Sie haben Verzeichnisse geändert.\n\nMöchten Sie die geänderten Einstellungen speichern?  ",
            MsgIcon::Question, MsgButtons::YesNo, MsgAnswer::Yes) != MsgAnswer::Yes)
        return;
    // Each marked field is saved with a trailing slash added. Answering No returns early and
    // leaves the marks set, which does not matter because the dialog is rejected right after.
    if (userMarked_)
        (void)dm_.SaveDirectory(DirectoryKind::User, withTrailingSlash(edtUserDatDir->text().toStdString()));
    if (stammMarked_)
        (void)dm_.SaveDirectory(DirectoryKind::Master,
                                withTrailingSlash(edtStammDatDir->text().toStdString()));
    userMarked_ = stammMarked_ = false;
}

void TfrmEinstellungen::reject() {
    // "Abbrechen", Escape and the close box all end here.
    askAboutMarkedFields();
    QDialog::reject();
}

}  // namespace tessaro::app
