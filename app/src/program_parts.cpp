/*
 * Builds and owns the program's main parts: the data module `Tdm`, the chart factory and the trial
 * main window, which it wires together through hook lambdas that capture `this`. The constructor
 * creates `Tdm` with hooks to open the settings dialog or stop the program. It then creates the
 * chart factory, whose hooks reach the main window only once it exists. `MakeMainWindow` fills a
 * `Services` bundle, lets the optional `adjust_` callback change it and builds the window. `run`
 * enters the Qt event loop, while `renderPictures` drives start-up synchronously and saves PNG
 * pictures of several windows. `stopped_` is set by the stop hook and turns either result into 1.
 */
#include "app/program_parts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <iostream>

#include "app/frm_ag_info.h"
#include "app/frm_einstellungen.h"
#include "app/multi_chart_bridge.h"
#include "client/operations.h"
#include "config/config.h"
#include "gui/gui_callback.h"
#include "gui/render.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/window_message.h"

namespace tessaro::app {

namespace {

// The launcher's splash (and, when start-up gives up, the launcher itself) is told to quit.
void tellLauncherToQuit() {
    // The message is posted only when a window of that class is found, so a program started
    // without the launcher posts nothing.
    if (findWindow("TfrmSplash")) (void)postMessage("TfrmSplash", kWmQuit, 1, 0);
}

}  // namespace

ProgramParts::ProgramParts(Settings& settings, Adjust adjust)
    : settings_(settings), adjust_(std::move(adjust)) {
    TdmHooks hooks;
    hooks.showSettingsDialog = [this] { ShowSettings(); };
    // The exit is queued, so it runs once control is back in the event loop rather than inside the
    // caller, such as `InitDatabase`. `stopped_` makes `run` report 1 whatever code `exec`
    // returns.
    hooks.stopProgram = [this] {
        stopped_ = true;
        tellLauncherToQuit();
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    };
    dm_ = std::make_unique<Tdm>(settings_, std::move(hooks));
    MultiChartFactory::Hooks chartHooks;
    // The factory exists before the main window, so each hook checks `main_` at call time and does
    // nothing while it is still empty.
    chartHooks.openQuickChart = [this](QChar c) {
        if (main_ && main_->Quick()) main_->Quick()->OpenWithKey(c);
    };
    chartHooks.showSecurityInfo = [this](std::int32_t listId, std::int32_t wkn) {
        if (main_) main_->ShowSecurityInfo(listId, wkn);
    };
    chartHooks.showHelp = [this](int context) { ShowHelp(context); };
    chartHooks.quitRequested = [this] {
        if (main_) main_->Terminate();
    };
    charts_ = std::make_unique<MultiChartFactory>(*dm_, prices_, clock_, std::move(chartHooks));
    // The main program shows only the failed start of the server; its time-outs are silent.
    client::SrvSetNoticeHandler(gui::guiCallback<client::ServerNotice>(qApp, [](client::ServerNotice n) {
        if (n == client::ServerNotice::StartFailed) (void)messageBox(client::serverNoticeBox(n));
    }));
}

// The window was given `*dm_`, `&prices_` and `charts_`, so it is reset first, before those
// members go. The notice handler is then replaced by an empty one.
ProgramParts::~ProgramParts() {
    main_.reset();
    client::SrvSetNoticeHandler({});
}

TfrmTrialMain& ProgramParts::MakeMainWindow() {
    TfrmTrialMain::Services s;
    s.prices = &prices_;
    // Before the window exists the handle passed is 0. Only a return of exactly 1 counts as
    // connected.
    s.connectServer = [this] {
        return client::SrvConnect(main_ ? static_cast<client::WindowHandle>(main_->winId()) : 0) == 1;
    };
    s.disconnectServer = [] { (void)client::SrvDisconnect(); };
    s.charts = charts_.get();
    s.makeQuickSearch = [this](MainWindowLink& link) { return makeQuickChartSearch(*dm_, prices_, link); };
    s.showHelp = [this](int context) { ShowHelp(context); };
    s.closeSplash = tellLauncherToQuit;
    s.showSettings = [this] { ShowSettings(); };
    // `adjust_` may replace any of the services just set, before the window is built from them.
    if (adjust_) adjust_(s);
    main_ = std::make_unique<TfrmTrialMain>(*dm_, std::move(s));
    return *main_;
}

// The root comes from the settings, or from the program directory when the value is missing or
// empty. It is joined to `Help/Tessaro/` without a separator: context 42 gives `root +
// "Help/Tessaro/42.html"`. A page that is not a file is silently not opened.
void ProgramParts::ShowHelp(int context) {
    std::string root;
    if (settings_.readString(config::kTessaroKey, "RootDir", root) != SettingsStatus::Ok || root.empty())
        root = config::rootFromProgramDir(programDirectory());
    const QString page = QString::fromStdString(root) + QStringLiteral("Help/Tessaro/%1.html").arg(context);
    if (QFileInfo(page).isFile()) QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

void ProgramParts::ShowSettings() {
    // The dialog is modal. Its parent is the main window, or none while `main_` is empty.
    auto* dialog = new TfrmEinstellungen(*dm_, {{}, [this](int c) { ShowHelp(c); }, {}}, main_.get());
    dialog->exec();
}

int ProgramParts::run() {
    MakeMainWindow();
    const int rc = QApplication::exec();
    // A stop through the `Tdm` hook wins over the event loop's own exit code.
    return stopped_ ? 1 : rc;
}

// Stopping the start-up timer and calling its slot directly runs start-up synchronously, so the
// window is usable before any picture is taken.
int ProgramParts::renderPictures(const std::string& dir) {
    TfrmTrialMain& w = MakeMainWindow();
    w.TimerStartUp->stop();
    w.TimerStartUpTimer();
    if (stopped_ || !w.StartedUp()) {
        std::cerr << "TSTV0206: die Installation kann nicht geöffnet werden\n";
        return 1;
    }
    QDir().mkpath(QString::fromStdString(dir));
    const QString base = QString::fromStdString(dir) + QLatin1Char('/');
    // The first user list with securities, shown with its charts.
    TreeItem* list = nullptr;
    for (TreeItem* n : w.Tree().inOrder())
        if (n->isList() && n->state < 1000 && images::hasSecurities(n->image)) {
            list = n;
            break;
        }
    w.btnListShow->click();

    ChartWindow* chart = nullptr;
    if (list) {
        // All ancestors are expanded so the list's node is visible when selected. Its `data`
        // pointer then holds the chart window that selecting it opened.
        for (TreeItem* p = list->parent(); p; p = p->parent()) p->expanded = true;
        w.SelectNodeForChart(nullptr);
        w.SelectNode(list);
        chart = static_cast<ChartWindow*>(list->data);
    }
    QElapsedTimer waited;
    waited.start();
    // The wait lasts up to 60 s, handling events every 5 ms. On time-out the chart is rendered as
    // far as it got.
    while (chart && !chart->ChartsReady() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    const QImage mainPicture = gui::renderWidget(w);
    // `ok` collects every save with `&& ok` after the call. Each picture is still attempted, and
    // one failure makes the result 1.
    bool ok = mainPicture.save(base + QStringLiteral("hauptfenster.png"), "PNG");
    QImage desktop;
    if (chart) {
        const QImage chartPicture = gui::renderWidget(*chart->Widget());
        ok = chartPicture.save(base + QStringLiteral("chartfenster.png"), "PNG") && ok;
        // For a main picture of 800×600 and a chart of 400×300, the canvas is 800+400+36 = 1236 by
        // 600+24 = 624. The main window is drawn at (12,12) and the chart at (824,12).
        const int gap = 12;
        desktop =
            QImage(mainPicture.width() + chartPicture.width() + 3 * gap,
                   std::max(mainPicture.height(), chartPicture.height()) + 2 * gap, QImage::Format_RGB32);
        desktop.fill(QColor(58, 110, 165));
        QPainter p(&desktop);
        p.drawImage(gap, gap, mainPicture);
        p.drawImage(2 * gap + mainPicture.width(), gap, chartPicture);
    } else {
        desktop = mainPicture;
    }
    ok = desktop.save(base + QStringLiteral("desktop.png"), "PNG") && ok;

    // The security information of the list's first row, the list being edited beside every security,
    // and the settings dialog at its directories.
    if (list && w.AGInfo() && !dm_->T().tblListenWKN.isEmpty()) {
        (void)dm_->T().tblListenWKN.first();
        // The info window is shown only for the picture and hidden again. Its cursor is left on
        // the list table's first row.
        w.AGInfo()->SetListCursor(&dm_->T().tblListenWKN);
        w.AGInfo()->show();
        ok = gui::renderToPng(*w.AGInfo(), base + QStringLiteral("wertpapierinfo.png")) && ok;
        w.AGInfo()->hide();
    }
    w.btnListEdit->click();
    w.btnExpand->click();
    QCoreApplication::processEvents();
    ok = gui::renderToPng(w, base + QStringLiteral("listenbearbeitung.png")) && ok;
    {
        // The settings dialog lives on the stack and is destroyed at the end of this block, right
        // after its picture.
        TfrmEinstellungen settings(*dm_, {}, &w);
        ok = gui::renderToPng(settings, base + QStringLiteral("einstellungen.png")) && ok;
    }
    // Only the files that were actually written are listed, one path per line on standard output.
    for (const char* name : {"hauptfenster.png", "chartfenster.png", "desktop.png", "wertpapierinfo.png",
                             "listenbearbeitung.png", "einstellungen.png"})
        if (QFileInfo::exists(base + QString::fromLatin1(name)))
            std::cout << (base + QString::fromLatin1(name)).toStdString() << "\n";
    // Terminating and then handling pending events lets the window's closing run before the result
    // is returned.
    w.Terminate();
    QCoreApplication::processEvents();
    return ok ? 0 : 1;
}

}  // namespace tessaro::app
