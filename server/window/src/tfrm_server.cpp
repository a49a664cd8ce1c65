/*
 * The server's main window holds two tab pages, one with live command counters and one with
 * database tools, and a tray icon whose menu shows info, shows the window or shuts down. Polling
 * timers read ServerApp and run only while the window is visible and serverRunning_ holds;
 * hideEvent stops them and showEvent restarts them. Server messages, sent from any thread, are
 * dispatched in serverMessage to backupStarted, importStarted or FormClose. FormClose stops
 * everything, waits for a running backup and then lets finishClose end the app and the event loop.
 * The database page shows exactly one of three panels at a time.
 */
#include "server/tfrm_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/config.h"
#include "controls/spin_edit.h"
#include "controls/tray_icon.h"
#include "gui/form_parts.h"
#include "gui/gui_callback.h"
#include "gui/help.h"
#include "platform/message_box.h"
#include "server/server_app.h"
#include "server/server_pictures.h"
#include "server/tfrm_import.h"

namespace tessaro {

using gui::captionLabel;
using gui::displayField;
using gui::namedButton;

namespace {

constexpr int kStatistikIntervalMs = 500;
constexpr int kUpdMainDisplayIntervalMs = 2000;
// FormClose polls the backup at this interval while the end of the server waits for the backup.
constexpr int kCloseWaitPollMs = 100;
constexpr int kBackUpProgressIntervalMs = 1000;
constexpr int kCheckIntervalMs = 500;
constexpr int kServerHelpContext = 1;

// QString::fromStdString reads the bytes as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// directories_ starts from the configured Kurs and BackUp directories and gets three actions: save
// the Kurs directory, save the BackUp directory, and switch the app to a new BackUp directory. The
// lambdas hold app by reference, so the app must outlive this window.
TfrmServer::TfrmServer(ServerApp& app, QWidget* parent)
    : QWidget(parent, Qt::Window),
      app_(app),
      directories_(app.config().kursDir, app.config().backUpDir,
                   {[&app](const std::string& dir) { return config::saveKursDir(app.settings(), dir); },
                    [&app](const std::string& dir) { return config::saveBackUpDir(app.settings(), dir); },
                    [&app](const std::string& dir) { app.useBackUpDir(dir); }}) {
    setObjectName(QStringLiteral("frmServer"));
    setWindowTitle(QString::fromLatin1(kServerTitle));
    // The directory dialog is held as a member function object, so btnShowDirTreeClick calls it
    // through picker_ and the call can be exchanged.
    picker_ = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };

    Tab_ = new QTabWidget(this);
    Tab_->setObjectName(QStringLiteral("Tab"));
    tabStatistik_ = buildStatistik();
    tabDat_ = buildDatenbank();
    // The order of the pages matters only for display. currentPage tells them apart by comparing
    // with tabDat_.
    Tab_->addTab(tabStatistik_, QStringLiteral("Server Statistik"));
    Tab_->addTab(tabDat_, QStringLiteral("Datenbank"));
    btnMainHelp_ = namedButton(this, "btnMainHelp", QStringLiteral("Hilfe"));
    Tab_->setCornerWidget(btnMainHelp_, Qt::TopRightCorner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(Tab_);

    TimerStatistik_ = new QTimer(this);
    TimerStatistik_->setObjectName(QStringLiteral("TimerStatistik"));
    TimerStatistik_->setInterval(kStatistikIntervalMs);
    TimerUpdMainDisplay_ = new QTimer(this);
    TimerUpdMainDisplay_->setObjectName(QStringLiteral("TimerUpdMainDisplay"));
    TimerUpdMainDisplay_->setInterval(kUpdMainDisplayIntervalMs);
    connect(TimerStatistik_, &QTimer::timeout, this, [this] { TimerStatistikTimer(); });
    connect(TimerUpdMainDisplay_, &QTimer::timeout, this, [this] { TimerUpdMainDisplayTimer(); });
    connect(Tab_, &QTabWidget::currentChanged, this, [this] { TabChange(); });
    connect(btnMainHelp_, &QPushButton::clicked, this, [this] { btnMainHelpClick(); });

    buildTray();

    // The server's messages: told on any thread, handled here.
    app_.setWindowMessageHandler(gui::guiCallback<ServerApp::WindowMessage>(
        this, [this](ServerApp::WindowMessage message) { serverMessage(message); }));

    // Every page is as wide as the widest needs; the height follows the page shown.
    for (QWidget* page : {tabStatistik_, tabDat_})
        page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // At this point every page ignores its height but not its width, so sizeHint gives the widest
    // page's width. Fixing the width, with at least 460 pixels, keeps tab changes from resizing
    // the window sideways.
    setFixedWidth(std::max(460, sizeHint().width()));
    // TabChange sets the height for the page shown. The two ticks then fill every field before the
    // window first shows.
    TabChange();
    TimerStatistikTimer();
    TimerUpdMainDisplayTimer();
}

// Clearing the handler stops messages from other threads reaching a window being destroyed. The
// import window is not given this window as parent, so it is not deleted with it; frmImport_ is
// tested first because that window deletes itself when it closes.
TfrmServer::~TfrmServer() {
    app_.setWindowMessageHandler({});
    if (frmImport_) delete frmImport_.data();
}

// ---- build ------------------------------------------------------------------------------------------

QWidget* TfrmServer::buildStatistik() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabStatistik"));
    // Row 0 holds the column captions "Empfangen" and "Ausgeführt" over columns 1 and 2.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->addWidget(captionLabel(page, QStringLiteral("Empfangen")), 0, 1, Qt::AlignHCenter);
    grid->addWidget(captionLabel(page, QStringLiteral("Ausgeführt")), 0, 2, Qt::AlignHCenter);
    int row = 1;
    // Each call puts its caption in column 0 and creates one display field per pair in columns 1,
    // 2 and so on. It stores each field into the member named by the pointer, then moves to the
    // next row. "CmdNum / WKN / R" lands in row 4 and fills columns 1 to 3.
    auto addRow = [&](const QString& caption,
                      std::initializer_list<std::pair<QLabel**, const char*>> fields) {
        grid->addWidget(captionLabel(page, caption), row, 0);
        int column = 1;
        for (const auto& [field, name] : fields) {
            *field = displayField(page, name);
            grid->addWidget(*field, row, column++);
        }
        ++row;
    };
    addRow(QStringLiteral("Clients active"), {{&disAnzLogged_, "disAnzLogged"}});
    addRow(QStringLiteral("Write-Commands"),
           {{&disAnzWriteRec_, "disAnzWriteRec"}, {&disAnzWriteDone_, "disAnzWriteDone"}});
    addRow(QStringLiteral("Read-Commands"),
           {{&disAnzReadRec_, "disAnzReadRec"}, {&disAnzReadDone_, "disAnzReadDone"}});
    addRow(QStringLiteral("CmdNum / WKN / R"),
           {{&disCmdNum_, "disCmdNum"}, {&disAktWKN_, "disAktWKN"}, {&disLastRes_, "disLastRes"}});
    addRow(QStringLiteral("Einträge im Write-Buffer"), {{&disAnzEntrysBuffer_, "disAnzEntrysBuffer"}});
    addRow(QStringLiteral("Pending Tranaktions"), {{&disPendingTransakt_, "disPendingTransakt"}});
    // The empty column 4 takes the spare width, so the fields keep their own sizes.
    grid->setColumnStretch(4, 1);

    btnReset_ = namedButton(page, "btnReset", QStringLiteral("Reset"));
    cbTermIfNoClient_ = new QCheckBox(QStringLiteral("Beenden wenn kein Client."), page);
    cbTermIfNoClient_->setObjectName(QStringLiteral("cbTermIfNoClient"));
    // The box is set before its signal is connected, so building the page does not write the
    // setting back to the channel.
    cbTermIfNoClient_->setChecked(app_.channel().termIfNoClient());
    connect(btnReset_, &QPushButton::clicked, this, [this] { btnResetClick(); });
    connect(cbTermIfNoClient_, &QCheckBox::toggled, this, [this] { cbTermIfNoClientClick(); });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnReset_);
    bottom->addSpacing(12);
    bottom->addWidget(cbTermIfNoClient_);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(bottom);
    return page;
}

// Builds a header with the last update and backup days, the backup button and its hidden progress
// bar. Under it sit the check and info buttons, then the directory, check and statistics panels.
// Only the directory panel starts visible; showPanel switches among the three.
QWidget* TfrmServer::buildDatenbank() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabDat"));
    disLastUpdDate_ = displayField(page, "disLastUpdDate");
    disLastBackUpDate_ = displayField(page, "disLastBackUpDate");
    for (QLabel* day : {disLastUpdDate_, disLastBackUpDate_}) day->setAlignment(Qt::AlignCenter);
    btnMakeBackUp_ = namedButton(page, "btnMakeBackUp", QStringLiteral("BackUp"));
    btnRunCheck_ = namedButton(page, "btnRunCheck", QStringLiteral("Kursdatenbank prüfen"));
    btnShowDataStatistik_ = namedButton(page, "btnShowDataStatistik", QStringLiteral("Kursdatenbank INFO"));

    // The tool bar that shows while a backup runs: a red "BackUp läuft" and the stepping picture.
    toolBarBackUp_ = new QWidget(page);
    toolBarBackUp_->setObjectName(QStringLiteral("toolBarBackUp"));
    auto* running = captionLabel(toolBarBackUp_, QString::fromUtf8(kBackupRunningText));
    QPalette red = running->palette();
    red.setColor(QPalette::WindowText, QColor(200, 0, 0));
    running->setPalette(red);
    btnBackUpProgress_ = new QToolButton(toolBarBackUp_);
    btnBackUpProgress_->setObjectName(QStringLiteral("btnBackUpProgress"));
    btnBackUpProgress_->setAutoRaise(true);
    btnBackUpProgress_->setIconSize(QSize(16, 16));
    auto* bar = new QHBoxLayout(toolBarBackUp_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(btnBackUpProgress_);
    bar->addWidget(running);
    // The bar stays hidden until backupStarted shows it.
    toolBarBackUp_->hide();
    timerBackUpProgress_ = new QTimer(this);
    timerBackUpProgress_->setObjectName(QStringLiteral("timerBackUpProgress"));
    // The timer is only created here; backupStarted starts it and timerBackUpProgressTimer stops
    // it.
    timerBackUpProgress_->setInterval(kBackUpProgressIntervalMs);

    auto* head = new QGridLayout;
    head->setHorizontalSpacing(8);
    head->setVerticalSpacing(4);
    head->addWidget(captionLabel(page, QStringLiteral("Letzte Aktualisierung")), 0, 0);
    head->addWidget(disLastUpdDate_, 0, 1);
    head->addWidget(captionLabel(page, QStringLiteral("Letztes BackUp")), 1, 0);
    head->addWidget(disLastBackUpDate_, 1, 1);
    head->addWidget(btnMakeBackUp_, 1, 2);
    // The progress bar appears in the cell next to the backup button, in the row of the last
    // backup day.
    head->addWidget(toolBarBackUp_, 1, 3);
    head->setColumnStretch(4, 1);
    auto* store = new QHBoxLayout;
    store->addWidget(btnRunCheck_);
    store->addWidget(btnShowDataStatistik_);
    store->addStretch(1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);
    layout->addLayout(head);
    layout->addLayout(store);
    layout->addWidget(buildVerzeichniss());
    layout->addWidget(buildCheck());
    layout->addWidget(buildDatabaseStatistik());
    layout->addStretch(1);

    connect(btnMakeBackUp_, &QPushButton::clicked, this, [this] { btnMakeBackUpClick(); });
    connect(timerBackUpProgress_, &QTimer::timeout, this, [this] { timerBackUpProgressTimer(); });
    connect(btnRunCheck_, &QPushButton::clicked, this, [this] { btnRunCheckClick(); });
    connect(btnShowDataStatistik_, &QPushButton::clicked, this, [this] { btnShowDataStatistikClick(); });
    return page;
}

// Builds the directory panel: one editable path with a picker button for each of Kursdaten and
// BackUp, the auto-backup setting, the Übernehmen and Undo buttons, and a note shown after a
// change of directory. The edit state lives in directories_, and showDirectoryPanel mirrors it
// into the buttons and the note.
QWidget* TfrmServer::buildVerzeichniss() {
    panVerzeichniss_ = new QFrame;
    panVerzeichniss_->setObjectName(QStringLiteral("panVerzeichniss"));
    panVerzeichniss_->setFrameShape(QFrame::StyledPanel);

    edtKursDir_ = new QLineEdit(panVerzeichniss_);
    edtKursDir_->setObjectName(QStringLiteral("edtKursDir"));
    edtBackUpDir_ = new QLineEdit(panVerzeichniss_);
    edtBackUpDir_->setObjectName(QStringLiteral("edtBackUpDir"));
    btnShowKursDirTree_ = namedButton(panVerzeichniss_, "btnShowKursDirTree", QStringLiteral("…"));
    btnShowBackUpDirTree_ = namedButton(panVerzeichniss_, "btnShowBackUpDirTree", QStringLiteral("…"));
    for (QPushButton* b : {btnShowKursDirTree_, btnShowBackUpDirTree_}) {
        b->setToolTip(QStringLiteral("Verzeichnis auswählen"));
        // Each picker button is made about as wide as it is high.
        b->setFixedWidth(b->sizeHint().height() + 4);
    }
    // The fields are filled before textChanged is connected below, so the initial texts do not
    // count as edits.
    edtKursDir_->setText(qs(directories_.directoryInUse(DirectoryPanel::Field::Kurs)));
    edtBackUpDir_->setText(qs(directories_.directoryInUse(DirectoryPanel::Field::BackUp)));
    // Entering a field puts the cursor at its end (position 250 of the short fields of old).
    for (QLineEdit* e : {edtKursDir_, edtBackUpDir_}) e->installEventFilter(this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->addWidget(captionLabel(panVerzeichniss_, QStringLiteral("Kursdaten")), 0, 0);
    grid->addWidget(edtKursDir_, 0, 1);
    grid->addWidget(btnShowKursDirTree_, 0, 2);
    grid->addWidget(captionLabel(panVerzeichniss_, QStringLiteral("BackUp")), 1, 0);
    grid->addWidget(edtBackUpDir_, 1, 1);
    grid->addWidget(btnShowBackUpDirTree_, 1, 2);

    cbAutoBackUp_ = new QCheckBox(QStringLiteral("Automatisches BackUp alle"), panVerzeichniss_);
    cbAutoBackUp_->setObjectName(QStringLiteral("cbAutoBackUp"));
    // Automatic backup is on only when the configured value is exactly 1.
    cbAutoBackUp_->setChecked(app_.config().autoBackUp == 1);
    udAutoBackUp_ = new controls::TMySpinEdit(panVerzeichniss_);
    udAutoBackUp_->setObjectName(QStringLiteral("udAutoBackUp"));
    // The backup interval is kept between 1 and 365 days.
    udAutoBackUp_->SetMinValue(1);
    udAutoBackUp_->SetMaxValue(365);
    udAutoBackUp_->SetValue(app_.config().autoBackUpTage);
    udAutoBackUp_->setFixedWidth(60);
    btnUebernehmen_ = namedButton(panVerzeichniss_, "btnUebernehmen", QStringLiteral("Übernehmen"));
    btnUndo_ = namedButton(panVerzeichniss_, "btnUndo", QStringLiteral("Undo"));
    // Both buttons stay disabled until directories_ reports something to apply or undo.
    btnUebernehmen_->setEnabled(false);
    btnUndo_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbAutoBackUp_);
    buttons->addWidget(udAutoBackUp_);
    buttons->addWidget(captionLabel(panVerzeichniss_, QStringLiteral("Tage")));
    buttons->addStretch(1);
    buttons->addWidget(btnUebernehmen_);
    buttons->addWidget(btnUndo_);

    // A boxed, pale yellow note, hidden until directories_ says it should show.
    paChangDirMessage_ = new QFrame(panVerzeichniss_);
    paChangDirMessage_->setObjectName(QStringLiteral("paChangDirMessage"));
    paChangDirMessage_->setFrameShape(QFrame::Box);
    paChangDirMessage_->setAutoFillBackground(true);
    QPalette note = paChangDirMessage_->palette();
    note.setColor(QPalette::Window, QColor(255, 250, 205));
    paChangDirMessage_->setPalette(note);
    auto* message1 = new QLabel(QString::fromUtf8(DirectoryPanel::kChangeMessage1), paChangDirMessage_);
    auto* message2 = new QLabel(QString::fromUtf8(DirectoryPanel::kChangeMessage2), paChangDirMessage_);
    for (QLabel* l : {message1, message2}) l->setWordWrap(true);
    btnOKChangeMessage_ = namedButton(paChangDirMessage_, "btnOKChangeMessage", QStringLiteral("OK"));
    auto* messageLayout = new QGridLayout(paChangDirMessage_);
    messageLayout->setContentsMargins(8, 6, 8, 6);
    messageLayout->addWidget(message1, 0, 0);
    messageLayout->addWidget(message2, 1, 0);
    messageLayout->addWidget(btnOKChangeMessage_, 0, 1, 2, 1, Qt::AlignVCenter);
    messageLayout->setColumnStretch(0, 1);
    paChangDirMessage_->hide();

    auto* layout = new QVBoxLayout(panVerzeichniss_);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(paChangDirMessage_);

    connect(edtKursDir_, &QLineEdit::textChanged, this,
            [this] { edtDirChange(DirectoryPanel::Field::Kurs); });
    connect(edtBackUpDir_, &QLineEdit::textChanged, this,
            [this] { edtDirChange(DirectoryPanel::Field::BackUp); });
    connect(btnShowKursDirTree_, &QPushButton::clicked, this,
            [this] { btnShowDirTreeClick(DirectoryPanel::Field::Kurs); });
    connect(btnShowBackUpDirTree_, &QPushButton::clicked, this,
            [this] { btnShowDirTreeClick(DirectoryPanel::Field::BackUp); });
    connect(btnUebernehmen_, &QPushButton::clicked, this, [this] { btnUebernehmenClick(); });
    connect(btnUndo_, &QPushButton::clicked, this, [this] { btnUndoClick(); });
    // OK clears the note in directories_. showDirectoryPanel then hides the frame and fits the
    // height to it.
    connect(btnOKChangeMessage_, &QPushButton::clicked, this, [this] {
        directories_.hideChangeMessage();
        showDirectoryPanel();
    });
    return panVerzeichniss_;
}

// Builds the check panel: sizes and entry counts of the DAT and IND files, a verdict for each, the
// current action with a progress bar, four counters, and Stop and OK buttons. TimerCheck_
// refreshes it while a check runs. The panel starts hidden.
QWidget* TfrmServer::buildCheck() {
    panCheck_ = new QFrame;
    panCheck_->setObjectName(QStringLiteral("panCheck"));
    panCheck_->setFrameShape(QFrame::StyledPanel);
    // The second argument is passed on to displayField as a width in characters.
    auto field = [this](const char* name, int chars) { return displayField(panCheck_, name, chars); };
    disDatSize_ = field("disDatSize", 11);
    disDatEntrys_ = field("disDatEntrys", 7);
    disIndSize_ = field("disIndSize", 11);
    disIndEntrys_ = field("disIndEntrys", 7);
    disCurrentAction_ = new QLabel(panCheck_);
    disCurrentAction_->setObjectName(QStringLiteral("disCurrentAction"));
    disBlocksTested_ = field("disBlocksTested", 7);
    progressCheck_ = new QProgressBar(panCheck_);
    progressCheck_->setObjectName(QStringLiteral("progressCheck"));
    progressCheck_->setRange(0, 100);
    progressCheck_->setTextVisible(false);
    progressCheck_->setFixedHeight(12);
    disOrphanBlocks_ = field("disOrphanBlocks", 5);
    disOrphanIndex_ = field("disOrphanIndex", 5);
    disMissingKurs_ = field("disMissingKurs", 5);
    disNotTraded_ = field("disNotTraded", 5);
    // Both verdict labels start with kCheckPendingResult, in bold and centred, at least 28 pixels
    // wide. TimerCheckTimer later replaces the text and the colour.
    auto result = [this](const char* name) {
        auto* label = new QLabel(QString::fromLatin1(kCheckPendingResult), panCheck_);
        label->setObjectName(QString::fromLatin1(name));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(28);
        return label;
    };
    lblResultDat_ = result("lblResultDat");
    lblResultInd_ = result("lblResultInd");
    btnStopCheck_ = namedButton(panCheck_, "btnStopCheck", QStringLiteral("Test abbrechen"));
    btnVerzeichniss_ = namedButton(panCheck_, "btnVerzeichniss", QStringLiteral("OK"));
    TimerCheck_ = new QTimer(this);
    TimerCheck_->setObjectName(QStringLiteral("TimerCheck"));
    TimerCheck_->setInterval(kCheckIntervalMs);

    // The two files with their sizes and what they give room for, and the verdict of each.
    auto* files = new QGridLayout;
    files->setHorizontalSpacing(8);
    files->setVerticalSpacing(3);
    files->addWidget(captionLabel(panCheck_, QStringLiteral("Größe")), 0, 1, Qt::AlignHCenter);
    files->addWidget(captionLabel(panCheck_, QStringLiteral("Einträge")), 0, 2, Qt::AlignHCenter);
    files->addWidget(captionLabel(panCheck_, QStringLiteral("DAT-File")), 1, 0);
    files->addWidget(disDatSize_, 1, 1);
    files->addWidget(disDatEntrys_, 1, 2);
    files->addWidget(lblResultDat_, 1, 3);
    files->addWidget(captionLabel(panCheck_, QStringLiteral("IND-File")), 2, 0);
    files->addWidget(disIndSize_, 2, 1);
    files->addWidget(disIndEntrys_, 2, 2);
    files->addWidget(lblResultInd_, 2, 3);
    files->setColumnStretch(4, 1);

    auto* action = new QHBoxLayout;
    action->addWidget(disCurrentAction_);
    action->addWidget(disBlocksTested_);
    action->addWidget(progressCheck_, 1);

    auto* counters = new QGridLayout;
    counters->setHorizontalSpacing(8);
    counters->setVerticalSpacing(3);
    counters->addWidget(captionLabel(panCheck_, QStringLiteral("Verwaiste Blöcke")), 0, 0);
    counters->addWidget(disOrphanBlocks_, 0, 1);
    counters->addWidget(captionLabel(panCheck_, QStringLiteral("Verwaiste Indexeinträge")), 0, 3);
    counters->addWidget(disOrphanIndex_, 0, 4);
    counters->addWidget(captionLabel(panCheck_, QStringLiteral("Fehlende Kurse")), 1, 0);
    counters->addWidget(disMissingKurs_, 1, 1);
    counters->addWidget(captionLabel(panCheck_, QStringLiteral("Nicht mehr gehandelte")), 1, 3);
    counters->addWidget(disNotTraded_, 1, 4);
    // The 12-pixel empty column 2 separates the two pairs of counters.
    counters->setColumnMinimumWidth(2, 12);
    counters->setColumnStretch(5, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnStopCheck_);
    buttons->addWidget(btnVerzeichniss_);

    auto* layout = new QVBoxLayout(panCheck_);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(5);
    layout->addLayout(files);
    layout->addLayout(action);
    layout->addLayout(counters);
    layout->addLayout(buttons);
    panCheck_->hide();

    connect(TimerCheck_, &QTimer::timeout, this, [this] { TimerCheckTimer(); });
    connect(btnStopCheck_, &QPushButton::clicked, this, [this] { btnStopCheckClick(); });
    connect(btnVerzeichniss_, &QPushButton::clicked, this, [this] { btnVerzeichnissClick(); });
    return panCheck_;
}

// Builds the statistics panel, a flat single-select list with a row per Platz. The first column
// takes the spare width and the other three fit their contents. Aktualisieren reloads the list
// through btnShowDataStatistikClick, and Schließen returns to the directory panel.
QWidget* TfrmServer::buildDatabaseStatistik() {
    paDatabaseStatistik_ = new QFrame;
    paDatabaseStatistik_->setObjectName(QStringLiteral("paDatabaseStatistik"));
    paDatabaseStatistik_->setFrameShape(QFrame::StyledPanel);
    lstStatistikPlaetze_ = new QTreeWidget(paDatabaseStatistik_);
    lstStatistikPlaetze_->setObjectName(QStringLiteral("lstStatistikPlaetze"));
    lstStatistikPlaetze_->setHeaderLabels({QStringLiteral("Platz"), QStringLiteral("Ältester"),
                                           QStringLiteral("Neuester"), QStringLiteral("AnzWP")});
    lstStatistikPlaetze_->setRootIsDecorated(false);
    lstStatistikPlaetze_->setUniformRowHeights(true);
    lstStatistikPlaetze_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstStatistikPlaetze_->header()->setStretchLastSection(false);
    lstStatistikPlaetze_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        lstStatistikPlaetze_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    lstStatistikPlaetze_->setMinimumHeight(120);
    btnRefreshStatistik_ =
        namedButton(paDatabaseStatistik_, "btnRefreshStatistik", QStringLiteral("Aktualisieren"));
    btnHideDataStatistik_ =
        namedButton(paDatabaseStatistik_, "btnHideDataStatistik", QStringLiteral("Schließen"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnRefreshStatistik_);
    buttons->addWidget(btnHideDataStatistik_);
    auto* layout = new QVBoxLayout(paDatabaseStatistik_);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(5);
    layout->addWidget(lstStatistikPlaetze_, 1);
    layout->addLayout(buttons);
    paDatabaseStatistik_->hide();

    connect(btnRefreshStatistik_, &QPushButton::clicked, this, [this] { btnShowDataStatistikClick(); });
    connect(btnHideDataStatistik_, &QPushButton::clicked, this, [this] { showPanel(Panel::Verzeichniss); });
    return paDatabaseStatistik_;
}

void TfrmServer::buildTray() {
    PopupTray_ = new QMenu(this);
    PopupTray_->setObjectName(QStringLiteral("PopupTray"));
    // Each entry gets an object name and calls the given member function when triggered.
    auto addEntry = [this](const char* name, const QString& text, void (TfrmServer::*handler)()) {
        QAction* action = PopupTray_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
    };
    addEntry("cmdShowInfo", QStringLiteral("Info"), &TfrmServer::cmdShowInfoClick);
    addEntry("cmdAnzeige", QStringLiteral("Anzeige"), &TfrmServer::cmdAnzeigeClick);
    PopupTray_->addSeparator();
    addEntry("cmdShutDown", QStringLiteral("Beenden"), &TfrmServer::cmdShutDownClick);

    // The tray icon is configured fully before Loaded is called, and it is made visible only in
    // FormCreate.
    MyTrayIcon1_ = new controls::TMyTrayIcon(this);
    MyTrayIcon1_->setObjectName(QStringLiteral("MyTrayIcon1"));
    MyTrayIcon1_->SetMainWindow(this);
    MyTrayIcon1_->SetHint(QString::fromLatin1(kTrayHint));
    MyTrayIcon1_->SetPopupMenu(PopupTray_);
    MyTrayIcon1_->SetRestoreOn(controls::TTrayIconMessage::imNone);
    MyTrayIcon1_->SetPopupMenuOn(controls::TTrayIconMessage::imLeftClickUp);
    MyTrayIcon1_->Loaded();
}

// Runs once after construction, before the event loop starts. A backup or import that began before
// the message handler existed is shown first. Then the window type depends on whether the tray
// icon is present.
void TfrmServer::FormCreate() {
    // What began before the window could be told.
    if (app_.engine().backupRunning()) backupStarted();
    // The import state is read atomically, since the import's own thread writes it.
    if (app_.priceImport().progress().state.load() == kImportRunning) importStarted();

    MyTrayIcon1_->SetVisible(true);
    // Changing the window flags hides a widget. Here the window is not yet shown, so with a tray
    // it stays hidden until Anzeige.
    if (MyTrayIcon1_->Present()) {
        // The server lives in the tray; "Anzeige" shows this small tool window.
        setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        return;
    }
    // No notification area: the window is the only way to reach the server, so it shows now, can be
    // minimised into the task bar, and offers the tray's menu as its context menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupTray_->popup(mapToGlobal(at)); });
    cmdAnzeigeClick();
}

// ---- pages and timers -------------------------------------------------------------------------------

ServerPage TfrmServer::currentPage() const {
    // Any page other than tabDat_ counts as Statistik.
    return Tab_->currentWidget() == tabDat_ ? ServerPage::Datenbank : ServerPage::Statistik;
}

void TfrmServer::showPage(ServerPage page) {
    Tab_->setCurrentWidget(page == ServerPage::Datenbank ? tabDat_ : tabStatistik_);
}

// Only the page shown keeps a vertical size policy, so the window's height follows that page
// alone. The statistics timer runs only while its page shows, the server runs and the window is
// visible. An immediate tick before the start avoids 500 ms of stale numbers.
void TfrmServer::TabChange() {
    const bool statistik = currentPage() == ServerPage::Statistik;
    // Only the page shown counts for the window's size.
    tabStatistik_->setSizePolicy(QSizePolicy::Preferred,
                                 statistik ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    tabDat_->setSizePolicy(QSizePolicy::Preferred, statistik ? QSizePolicy::Ignored : QSizePolicy::Preferred);
    applyHeight();
    if (statistik && serverRunning_ && isVisible()) {
        TimerStatistikTimer();
        TimerStatistik_->start();
    } else {
        TimerStatistik_->stop();
    }
}

// Invalidating and activating the layout first makes minimumSizeHint reflect the panels and
// policies just changed. serverWindowHeight then turns that minimum and the page into the fixed
// height.
void TfrmServer::applyHeight() {
    layout()->invalidate();
    layout()->activate();
    setFixedHeight(serverWindowHeight(currentPage(), minimumSizeHint().height()));
}

// Reads one snapshot of the channel and engine counters. QLabel::setNum has only int and double
// overloads, so the wider counters pass through double, which shows whole values exactly up to
// 2^53.
void TfrmServer::TimerStatistikTimer() {
    const ServerStatistics s = readServerStatistics(app_.channel(), app_.engine());
    disAnzLogged_->setNum(s.clients);
    disAnzWriteRec_->setNum(static_cast<double>(s.writeReceived));
    disAnzWriteDone_->setNum(static_cast<double>(s.writeAnswered));
    disAnzReadRec_->setNum(static_cast<double>(s.readReceived));
    disAnzReadDone_->setNum(static_cast<double>(s.readAnswered));
    disCmdNum_->setNum(static_cast<double>(s.lastCommand));
    disAktWKN_->setNum(static_cast<double>(s.lastKey));
    disLastRes_->setNum(static_cast<double>(s.lastFieldSeriesStatus));
    disAnzEntrysBuffer_->setNum(static_cast<double>(s.pendingEntries));
    disPendingTransakt_->setNum(static_cast<double>(s.pendingTransactions));
}

// Refreshes the last update and backup days every 2 s while shown.
void TfrmServer::TimerUpdMainDisplayTimer() {
    disLastUpdDate_->setText(qs(headerDayText(app_.engine().lastUpdateDay())));
    disLastBackUpDate_->setText(qs(headerDayText(app_.engine().lastBackupDay())));
    // A backup asked for but ended without its start message (refused, or over before the message
    // came) must not leave the button disabled.
    if (!timerBackUpProgress_->isActive()) btnMakeBackUp_->setEnabled(!app_.backup().busy());
}

// The counters are redrawn at once instead of waiting up to 500 ms for the next tick.
void TfrmServer::btnResetClick() {
    app_.channel().resetCounters();
    TimerStatistikTimer();
}

void TfrmServer::cbTermIfNoClientClick() { app_.channel().setTermIfNoClient(cbTermIfNoClient_->isChecked()); }

// The result of showing the help is ignored.
void TfrmServer::btnMainHelpClick() {
    (void)gui::showHelp(qs(config::rootFromProgramDir(app_.programDir())), QStringLiteral("Server"),
                        kServerHelpContext);
}

// TabChange restarts the statistics timer now that the window is visible. Once the server stops
// running, no timer starts again.
void TfrmServer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    TabChange();
    if (!serverRunning_) return;
    TimerUpdMainDisplayTimer();
    TimerUpdMainDisplay_->start();
    // A visible check panel with an enabled Stop button means a check is still running. The tick
    // runs first, and it may see the end and disable Stop, so the timer starts only if Stop is
    // still enabled.
    if (panCheck_->isVisibleTo(this) && btnStopCheck_->isEnabled()) {  // a check runs
        TimerCheckTimer();
        if (btnStopCheck_->isEnabled()) TimerCheck_->start();
    }
}

// The three display timers stop while hidden. timerBackUpProgress_ keeps running, since it is what
// re-enables the backup button when a backup ends.
void TfrmServer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    TimerStatistik_->stop();
    TimerUpdMainDisplay_->stop();
    TimerCheck_->stop();
}

// ---- directories ------------------------------------------------------------------------------------

bool TfrmServer::eventFilter(QObject* watched, QEvent* event) {
    // Only focus entering one of the two path fields is acted on, and the event is always passed
    // on, never consumed.
    if (event->type() == QEvent::FocusIn && (watched == edtKursDir_ || watched == edtBackUpDir_)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        // After the edit's own handling, which may select or place the cursor.
        QTimer::singleShot(0, edit,
                           [edit] { edit->setCursorPosition(static_cast<int>(edit->text().size())); });
    }
    return QWidget::eventFilter(watched, event);
}

// The dialog starts at the field's current text and carries a spaced-out title for the field. A
// chosen directory gets a trailing slash before it replaces the text, which then reaches
// edtDirChange like a typed edit.
void TfrmServer::btnShowDirTreeClick(DirectoryPanel::Field field) {
    const bool kurs = field == DirectoryPanel::Field::Kurs;
    QLineEdit* edit = kurs ? edtKursDir_ : edtBackUpDir_;
    const QString chosen = picker_(
        this, kurs ? QStringLiteral("K u r s d a t e n") : QStringLiteral("B a c k U p"), edit->text());
    if (chosen.isEmpty()) return;  // cancelled: the field stays as it is
    edit->setText(qs(withTrailingSlash(chosen.toStdString())));
}

// settingFields_ is set while apply and undo write the fields, so their own texts are not reported
// back to directories_ as user edits.
void TfrmServer::edtDirChange(DirectoryPanel::Field field) {
    if (settingFields_) return;
    directories_.fieldChanged(
        field, (field == DirectoryPanel::Field::Kurs ? edtKursDir_ : edtBackUpDir_)->text().toStdString());
    showDirectoryPanel();
}

// apply takes both paths by reference and may change them, so the fields are rewritten with
// whatever apply left in them. The guard keeps this from counting as an edit.
void TfrmServer::btnUebernehmenClick() {
    std::string kurs = edtKursDir_->text().toStdString();
    std::string backUp = edtBackUpDir_->text().toStdString();
    directories_.apply(kurs, backUp);
    settingFields_ = true;
    edtKursDir_->setText(qs(kurs));
    edtBackUpDir_->setText(qs(backUp));
    settingFields_ = false;
    showDirectoryPanel();
}

// undo fills both strings with the paths to restore, and the guard keeps the rewrite from counting
// as an edit.
void TfrmServer::btnUndoClick() {
    std::string kurs, backUp;
    directories_.undo(kurs, backUp);
    settingFields_ = true;
    edtKursDir_->setText(qs(kurs));
    edtBackUpDir_->setText(qs(backUp));
    settingFields_ = false;
    showDirectoryPanel();
}

// isVisibleTo(this) is used because the window itself may be hidden. The height is recomputed only
// when the note actually appears or disappears.
void TfrmServer::showDirectoryPanel() {
    btnUebernehmen_->setEnabled(directories_.uebernehmenEnabled());
    btnUndo_->setEnabled(directories_.undoEnabled());
    const bool message = directories_.changeMessageVisible();
    if (message != paChangDirMessage_->isVisibleTo(this)) {
        paChangDirMessage_->setVisible(message);
        applyHeight();
    }
}

// ---- panels -----------------------------------------------------------------------------------------

void TfrmServer::showPanel(Panel panel) {
    // Exactly one of the three panels is visible after this call.
    panVerzeichniss_->setVisible(panel == Panel::Verzeichniss);
    panCheck_->setVisible(panel == Panel::Check);
    paDatabaseStatistik_->setVisible(panel == Panel::DatabaseStatistik);
    // While a check shows, it is the page's business; the other panels wait.
    btnRunCheck_->setEnabled(panel != Panel::Check);
    btnShowDataStatistik_->setEnabled(panel != Panel::Check);
    applyHeight();
}

// ---- backup -----------------------------------------------------------------------------------------

void TfrmServer::btnMakeBackUpClick() {
    // The button is disabled before the request so it cannot be pressed twice. If the server
    // refuses with kStatusNotAvailable, the button comes back and a warning says the server is
    // ending. Otherwise the button stays disabled until the backup ends; TimerUpdMainDisplayTimer
    // re-enables it if no start message ever comes.
    if (app_.backup().busy()) return;
    btnMakeBackUp_->setEnabled(false);
    if (app_.backup().request() == protocol::kStatusNotAvailable) {
        btnMakeBackUp_->setEnabled(true);
        messageBox("", "Das BackUp kann nicht gestartet werden: der Server endet.", MsgIcon::Warning);
    }
}

// This may run from FormCreate before serverRunning_ holds. In that case the bar shows but does
// not step until the progress timer is started.
void TfrmServer::backupStarted() {
    btnMakeBackUp_->setEnabled(false);
    toolBarBackUp_->show();
    backUpImage_ = 1;
    btnBackUpProgress_->setIcon(backupProgressImage(backUpImage_));
    if (serverRunning_) timerBackUpProgress_->start();
}

// When the backup is no longer busy, the bar goes, the button returns and the days are redrawn at
// once. Otherwise the picture moves one step on through nextBackupImage.
void TfrmServer::timerBackUpProgressTimer() {
    if (!app_.backup().busy()) {
        timerBackUpProgress_->stop();
        toolBarBackUp_->hide();
        btnMakeBackUp_->setEnabled(true);
        TimerUpdMainDisplayTimer();  // the new backup day at once
        return;
    }
    backUpImage_ = nextBackupImage(backUpImage_);
    btnBackUpProgress_->setIcon(backupProgressImage(backUpImage_));
}

// ---- check ------------------------------------------------------------------------------------------

void TfrmServer::btnRunCheckClick() {
    // The check panel shows first, which also disables the check and info buttons. The two file
    // sizes and entry counts are read once at the start. If the check cannot start, a warning
    // shows and the page goes back to the directory panel.
    showPanel(Panel::Check);
    btnVerzeichniss_->setEnabled(false);
    btnStopCheck_->setEnabled(true);
    const CheckFileTexts files = checkFileTexts(app_.engine());
    disDatSize_->setText(qs(files.datSize));
    disDatEntrys_->setText(qs(files.datEntrys));
    disIndSize_->setText(qs(files.indSize));
    disIndEntrys_->setText(qs(files.indEntrys));
    if (!app_.startCheck()) {
        messageBox("", "Die Prüfung der Kursdatenbank konnte nicht gestartet werden.", MsgIcon::Warning);
        btnVerzeichnissClick();
        return;
    }
    // Fresh counters and "?" at once. The timer first: a check quicker than this tick ends it here,
    // and the tick that sees the end stops the timer.
    if (serverRunning_) TimerCheck_->start();
    TimerCheckTimer();
}

// Both verdict labels get the same text. The colour is the normal text colour while running, green
// when finished with "OK", and red when finished with anything else. On the end the timer stops,
// OK is enabled and Stop is disabled, which also keeps showEvent from restarting the timer.
void TfrmServer::TimerCheckTimer() {
    const CheckDisplay d = checkDisplay(app_.check().counters());
    disCurrentAction_->setText(qs(d.action));
    disBlocksTested_->setText(qs(d.blocksTested));
    progressCheck_->setValue(d.progress);
    disOrphanBlocks_->setText(qs(d.orphanBlocks));
    disOrphanIndex_->setText(qs(d.orphanIndex));
    disMissingKurs_->setText(qs(d.missingKurs));
    disNotTraded_->setText(qs(d.notTraded));
    lblResultDat_->setText(qs(d.result));
    lblResultInd_->setText(qs(d.result));
    const QColor colour = !d.finished        ? palette().color(QPalette::WindowText)
                          : d.result == "OK" ? QColor(0, 128, 0)
                                             : QColor(200, 0, 0);
    for (QLabel* label : {lblResultDat_, lblResultInd_}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
    if (d.finished) {
        TimerCheck_->stop();
        btnVerzeichniss_->setEnabled(true);
        btnStopCheck_->setEnabled(false);
    }
}

// The check is asked to stop and the directory panel returns at once, without a last update of the
// counters.
void TfrmServer::btnStopCheckClick() {
    app_.check().stop();
    TimerCheck_->stop();
    showPanel(Panel::Verzeichniss);
}

void TfrmServer::btnVerzeichnissClick() { showPanel(Panel::Verzeichniss); }

// ---- store information ------------------------------------------------------------------------------

void TfrmServer::btnShowDataStatistikClick() {
    std::vector<PlaceInformation> rows;
    std::string error;
    if (!app_.storeInformation(rows, error))
        messageBox("", "Die Namen der Börsenplätze konnten nicht gelesen werden.\n\n" + error,
                   MsgIcon::Warning);
    lstStatistikPlaetze_->clear();
    for (const PlaceInformation& place : rows) {
        const PlaceRowTexts t = placeRowTexts(place);
        auto* item = new QTreeWidgetItem(lstStatistikPlaetze_,
                                         {qs(t.name), qs(t.firstDay), qs(t.lastDay), qs(t.seriesCount)});
        for (int column = 1; column < 4; ++column)
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    showPanel(Panel::DatabaseStatistik);
}

// ---- import -----------------------------------------------------------------------------------------

void TfrmServer::importStarted() {
    // Only one import window exists at a time.
    if (frmImport_) return;  // still showing the last run
    const FileImportProgress& progress = app_.priceImport().progress();
    CommandChannel& channel = app_.channel();
    // The sources hold the progress and the channel by reference, so both must outlive the window.
    // The destructor deletes it if it is still open.
    auto* import = new TfrmImport([&progress] { return importSnapshot(progress); },
                                  [&channel] { return channel.commitProgress(); });
    frmImport_ = import;
    import->show();
}

// ---- tray menu --------------------------------------------------------------------------------------

void TfrmServer::cmdShowInfoClick() { messageBox(kInfoCaption, infoText(), MsgIcon::Information); }

// A hidden window is centred in the primary screen before it shows, while a visible one keeps its
// place. The main display timer starts only while the server runs.
void TfrmServer::cmdAnzeigeClick() {
    if (!isVisible()) {
        const QRect screen =
            QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect();
        if (screen.isValid()) move(screen.center() - rect().center());
    }
    MyTrayIcon1_->Restore();
    if (serverRunning_) TimerUpdMainDisplay_->start();
}

// After FormClose this does nothing. Otherwise the shutdown comes back later as a request message,
// and serverMessage passes it to FormClose.
void TfrmServer::cmdShutDownClick() {
    if (closing_) return;
    (void)app_.shutDownFromMenu();  // a close request reaches serverWake()
}

// A close is accepted only once closing_ is set, which holds for the close() in finishClose.
// Without a tray icon, closing the window means shutting the server down. With one, the display
// timers stop and the window goes to the tray.
void TfrmServer::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    if (!MyTrayIcon1_->Present()) {
        cmdShutDownClick();
        return;
    }
    TimerStatistik_->stop();
    TimerUpdMainDisplay_->stop();
    MyTrayIcon1_->Minimize();
}

// ---- the end ----------------------------------------------------------------------------------------

void TfrmServer::serverMessage(ServerApp::WindowMessage message) {
    // This runs on the GUI thread through the callback set in the constructor. After FormClose,
    // backup and import messages are ignored.
    switch (message) {
        case ServerApp::WindowMessage::Requests:
            if (app_.serviceRequests()) FormClose();
            break;
        case ServerApp::WindowMessage::BackupStarted:
            if (serverRunning_) backupStarted();
            break;
        case ServerApp::WindowMessage::ImportStarted:
            if (serverRunning_) importStarted();
            break;
    }
}

// Auto backup is stored as 1 or 0, together with the day count from the spin edit.
void TfrmServer::saveAutoBackUp() {
    app_.setAutoBackUp(cbAutoBackUp_->isChecked() ? 1 : 0, udAutoBackUp_->GetValue());
}

// A second call does nothing. Clearing serverRunning_ keeps showEvent, TabChange and backupStarted
// from restarting any timer. The auto-backup setting is saved before anything ends.
void TfrmServer::FormClose() {
    if (closing_) return;
    closing_ = true;
    serverRunning_ = false;
    TimerStatistik_->stop();
    TimerUpdMainDisplay_->stop();
    TimerCheck_->stop();
    timerBackUpProgress_->stop();
    saveAutoBackUp();
    if (!app_.backup().busy()) {
        finishClose();
        return;
    }
    // The server's end waits for the backup; the event loop goes on meanwhile, so that the window
    // shows why and boxes of other threads can still be answered.
    if (isVisible()) setWindowTitle(QString::fromUtf8(kWaitForBackupCaption));
    auto* wait = new QTimer(this);
    wait->setInterval(kCloseWaitPollMs);
    // Every 100 ms the timer checks the backup; the first tick that finds it idle stops the timer
    // and finishes the close. The timer is a child of this window.
    connect(wait, &QTimer::timeout, this, [this, wait] {
        if (app_.backup().busy()) return;
        wait->stop();
        finishClose();
    });
    wait->start();
}

// The app ends first, and ended_ tells run() not to enter, or not to end again, the event loop.
// The import window and the tray icon go away, close() is accepted because closing_ is set, and
// quit leaves a running event loop.
void TfrmServer::finishClose() {
    app_.end();
    ended_ = true;
    if (frmImport_) frmImport_->close();
    MyTrayIcon1_->SetVisible(false);
    close();
    QCoreApplication::quit();
}

}  // namespace tessaro
