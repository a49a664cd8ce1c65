#include "server/tfrm_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/config.h"
#include "controls/spin_edit.h"
#include "controls/tray_icon.h"
#include "gui/form_parts.h"
#include "gui/gui_callback.h"
#include "gui/help.h"
#include "platform/message_box.h"
#include "server/server_app.h"

namespace tessaro {

using gui::captionLabel;
using gui::displayField;
using gui::namedButton;

namespace {

constexpr int kStatistikIntervalMs = 500;
constexpr int kUpdMainDisplayIntervalMs = 2000;
constexpr int kCloseWaitPollMs = 100;
constexpr int kServerHelpContext = 1;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TfrmServer::TfrmServer(ServerApp& app, QWidget* parent)
    : QWidget(parent, Qt::Window),
      app_(app),
      directories_(app.config().kursDir, app.config().backUpDir,
                   {[&app](const std::string& dir) { return config::saveKursDir(app.settings(), dir); },
                    [&app](const std::string& dir) { return config::saveBackUpDir(app.settings(), dir); },
                    [&app](const std::string& dir) { app.useBackUpDir(dir); }}) {
    setObjectName(QStringLiteral("frmServer"));
    setWindowTitle(QString::fromLatin1(kServerTitle));
    picker_ = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };

    Tab_ = new QTabWidget(this);
    Tab_->setObjectName(QStringLiteral("Tab"));
    tabStatistik_ = buildStatistik();
    tabDat_ = buildDatenbank();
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

    // The server's notices: posted by any thread, handled here.
    app_.setWakeHandler(gui::guiCallback<>(this, [this] { serverWake(); }));

    // Every page is as wide as the widest needs; the height follows the page shown.
    for (QWidget* page : {tabStatistik_, tabDat_})
        page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    setFixedWidth(std::max(460, sizeHint().width()));
    TabChange();
    TimerStatistikTimer();
    TimerUpdMainDisplayTimer();
}

TfrmServer::~TfrmServer() { app_.setWakeHandler({}); }

// ---- build ------------------------------------------------------------------------------------------

QWidget* TfrmServer::buildStatistik() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabStatistik"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->addWidget(captionLabel(page, QStringLiteral("Empfangen")), 0, 1, Qt::AlignHCenter);
    grid->addWidget(captionLabel(page, QStringLiteral("Ausgeführt")), 0, 2, Qt::AlignHCenter);
    int row = 1;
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
    grid->setColumnStretch(4, 1);

    btnReset_ = namedButton(page, "btnReset", QStringLiteral("Reset"));
    cbTermIfNoClient_ = new QCheckBox(QStringLiteral("Beenden wenn kein Client."), page);
    cbTermIfNoClient_->setObjectName(QStringLiteral("cbTermIfNoClient"));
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

QWidget* TfrmServer::buildDatenbank() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabDat"));
    disLastUpdDate_ = displayField(page, "disLastUpdDate");
    disLastBackUpDate_ = displayField(page, "disLastBackUpDate");
    auto* days = new QGridLayout;
    days->setHorizontalSpacing(8);
    days->addWidget(captionLabel(page, QStringLiteral("Letzte Aktualisierung")), 0, 0);
    days->addWidget(disLastUpdDate_, 0, 1);
    days->addWidget(captionLabel(page, QStringLiteral("Letztes BackUp")), 1, 0);
    days->addWidget(disLastBackUpDate_, 1, 1);
    days->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    layout->addLayout(days);
    layout->addWidget(buildVerzeichniss());
    layout->addStretch(1);
    return page;
}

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
        b->setFixedWidth(b->sizeHint().height() + 4);
    }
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
    cbAutoBackUp_->setChecked(app_.config().autoBackUp == 1);
    udAutoBackUp_ = new controls::TMySpinEdit(panVerzeichniss_);
    udAutoBackUp_->setObjectName(QStringLiteral("udAutoBackUp"));
    udAutoBackUp_->SetMinValue(1);
    udAutoBackUp_->SetMaxValue(365);
    udAutoBackUp_->SetValue(app_.config().autoBackUpTage);
    udAutoBackUp_->setFixedWidth(60);
    btnUebernehmen_ = namedButton(panVerzeichniss_, "btnUebernehmen", QStringLiteral("Übernehmen"));
    btnUndo_ = namedButton(panVerzeichniss_, "btnUndo", QStringLiteral("Undo"));
    btnUebernehmen_->setEnabled(false);
    btnUndo_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbAutoBackUp_);
    buttons->addWidget(udAutoBackUp_);
    buttons->addWidget(captionLabel(panVerzeichniss_, QStringLiteral("Tage")));
    buttons->addStretch(1);
    buttons->addWidget(btnUebernehmen_);
    buttons->addWidget(btnUndo_);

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
    connect(btnOKChangeMessage_, &QPushButton::clicked, this, [this] {
        directories_.hideChangeMessage();
        showDirectoryPanel();
    });
    return panVerzeichniss_;
}

void TfrmServer::buildTray() {
    PopupTray_ = new QMenu(this);
    PopupTray_->setObjectName(QStringLiteral("PopupTray"));
    auto addEntry = [this](const char* name, const QString& text, void (TfrmServer::*handler)()) {
        QAction* action = PopupTray_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
    };
    addEntry("cmdShowInfo", QStringLiteral("Info"), &TfrmServer::cmdShowInfoClick);
    addEntry("cmdAnzeige", QStringLiteral("Anzeige"), &TfrmServer::cmdAnzeigeClick);
    PopupTray_->addSeparator();
    addEntry("cmdShutDown", QStringLiteral("Beenden"), &TfrmServer::cmdShutDownClick);

    MyTrayIcon1_ = new controls::TMyTrayIcon(this);
    MyTrayIcon1_->setObjectName(QStringLiteral("MyTrayIcon1"));
    MyTrayIcon1_->SetMainWindow(this);
    MyTrayIcon1_->SetHint(QString::fromLatin1(kTrayHint));
    MyTrayIcon1_->SetPopupMenu(PopupTray_);
    MyTrayIcon1_->SetRestoreOn(controls::TTrayIconMessage::imNone);
    MyTrayIcon1_->SetPopupMenuOn(controls::TTrayIconMessage::imLeftClickUp);
    MyTrayIcon1_->Loaded();
}

void TfrmServer::FormCreate() {
    MyTrayIcon1_->SetVisible(true);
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
    return Tab_->currentWidget() == tabDat_ ? ServerPage::Datenbank : ServerPage::Statistik;
}

void TfrmServer::showPage(ServerPage page) {
    Tab_->setCurrentWidget(page == ServerPage::Datenbank ? tabDat_ : tabStatistik_);
}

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

void TfrmServer::applyHeight() {
    layout()->invalidate();
    layout()->activate();
    setFixedHeight(serverWindowHeight(currentPage(), minimumSizeHint().height()));
}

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

void TfrmServer::TimerUpdMainDisplayTimer() {
    disLastUpdDate_->setText(qs(headerDayText(app_.engine().lastUpdateDay())));
    disLastBackUpDate_->setText(qs(headerDayText(app_.engine().lastBackupDay())));
}

void TfrmServer::btnResetClick() {
    app_.channel().resetCounters();
    TimerStatistikTimer();
}

void TfrmServer::cbTermIfNoClientClick() { app_.channel().setTermIfNoClient(cbTermIfNoClient_->isChecked()); }

void TfrmServer::btnMainHelpClick() {
    (void)gui::showHelp(qs(config::rootFromProgramDir(app_.programDir())), QStringLiteral("Server"),
                        kServerHelpContext);
}

void TfrmServer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    TabChange();
    if (serverRunning_) {
        TimerUpdMainDisplayTimer();
        TimerUpdMainDisplay_->start();
    }
}

void TfrmServer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    TimerStatistik_->stop();
    TimerUpdMainDisplay_->stop();
}

// ---- directories ------------------------------------------------------------------------------------

bool TfrmServer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == edtKursDir_ || watched == edtBackUpDir_)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        // After the edit's own handling, which may select or place the cursor.
        QTimer::singleShot(0, edit,
                           [edit] { edit->setCursorPosition(static_cast<int>(edit->text().size())); });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmServer::btnShowDirTreeClick(DirectoryPanel::Field field) {
    const bool kurs = field == DirectoryPanel::Field::Kurs;
    QLineEdit* edit = kurs ? edtKursDir_ : edtBackUpDir_;
    const QString chosen = picker_(
        this, kurs ? QStringLiteral("K u r s d a t e n") : QStringLiteral("B a c k U p"), edit->text());
    if (chosen.isEmpty()) return;  // cancelled: the field stays as it is
    edit->setText(qs(withTrailingSlash(chosen.toStdString())));
}

void TfrmServer::edtDirChange(DirectoryPanel::Field field) {
    if (settingFields_) return;
    directories_.fieldChanged(
        field, (field == DirectoryPanel::Field::Kurs ? edtKursDir_ : edtBackUpDir_)->text().toStdString());
    showDirectoryPanel();
}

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

void TfrmServer::btnUndoClick() {
    std::string kurs, backUp;
    directories_.undo(kurs, backUp);
    settingFields_ = true;
    edtKursDir_->setText(qs(kurs));
    edtBackUpDir_->setText(qs(backUp));
    settingFields_ = false;
    showDirectoryPanel();
}

void TfrmServer::showDirectoryPanel() {
    btnUebernehmen_->setEnabled(directories_.uebernehmenEnabled());
    btnUndo_->setEnabled(directories_.undoEnabled());
    const bool message = directories_.changeMessageVisible();
    if (message != paChangDirMessage_->isVisibleTo(this)) {
        paChangDirMessage_->setVisible(message);
        applyHeight();
    }
}

// ---- tray menu --------------------------------------------------------------------------------------

void TfrmServer::cmdShowInfoClick() { messageBox(kInfoCaption, infoText(), MsgIcon::Information); }

void TfrmServer::cmdAnzeigeClick() {
    if (!isVisible()) {
        const QRect screen =
            QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect();
        if (screen.isValid()) move(screen.center() - rect().center());
    }
    MyTrayIcon1_->Restore();
    if (serverRunning_) TimerUpdMainDisplay_->start();
}

void TfrmServer::cmdShutDownClick() {
    if (closing_) return;
    (void)app_.shutDownFromMenu();  // a close request reaches serverWake()
}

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

void TfrmServer::serverWake() {
    if (app_.serviceRequests()) FormClose();
}

void TfrmServer::saveAutoBackUp() {
    app_.setAutoBackUp(cbAutoBackUp_->isChecked() ? 1 : 0, udAutoBackUp_->GetValue());
}

void TfrmServer::FormClose() {
    if (closing_) return;
    closing_ = true;
    serverRunning_ = false;
    TimerStatistik_->stop();
    TimerUpdMainDisplay_->stop();
    saveAutoBackUp();
    if (!app_.engine().backupRunning()) {
        finishClose();
        return;
    }
    // The server's end waits for the backup; the event loop goes on meanwhile, so that the window
    // shows why and boxes of other threads can still be answered.
    if (isVisible()) setWindowTitle(QString::fromUtf8(kWaitForBackupCaption));
    auto* wait = new QTimer(this);
    wait->setInterval(kCloseWaitPollMs);
    connect(wait, &QTimer::timeout, this, [this, wait] {
        if (app_.engine().backupRunning()) return;
        wait->stop();
        finishClose();
    });
    wait->start();
}

void TfrmServer::finishClose() {
    app_.end();
    ended_ = true;
    MyTrayIcon1_->SetVisible(false);
    close();
    QCoreApplication::quit();
}

}  // namespace tessaro
