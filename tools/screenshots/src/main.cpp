// tessaro-screenshots: pictures of the suite's windows, drawn on Qt's offscreen platform into PNG files.
//
//   tessaro-screenshots OUTDIR
//
// It works on the installation named by TESSARO_REGISTRY (a demo installation: tessaro-setup demo
// ROOT) and runs the price server inside itself, in a channel namespace of its own, so that the
// windows show real values: a few client commands for the statistics, the store's days. No other
// server may have that installation's store open. Exit code 0 when every picture was written, 1
// otherwise.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "client/operations.h"
#include "gui/application.h"
#include "gui/render.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "server/server_app.h"
#include "server/server_display.h"
#include "server/server_pictures.h"
#include "server/tfrm_import.h"
#include "server/tfrm_server.h"

namespace {

using namespace tessaro;

// Lets the event loop run for a while (timers tick, posted calls arrive).
void settle(int milliseconds) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class Pictures {
  public:
    explicit Pictures(QString dir) : dir_(std::move(dir)) {}
    void take(QWidget& widget, const char* name) {
        const QString path = dir_ + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
        if (gui::renderToPng(widget, path)) {
            std::printf("%s\n", path.toLocal8Bit().constData());
        } else {
            std::fprintf(stderr, "tessaro-screenshots: %s not written\n", path.toLocal8Bit().constData());
            failed_ = true;
        }
    }
    [[nodiscard]] bool failed() const { return failed_; }

  private:
    QString dir_;
    bool failed_ = false;
};

// A client's usual questions, so that the statistics show traffic.
void clientTraffic() {
    if (client::SrvConnect() != 1) return;
    for (std::uint32_t i = 0; i < 40; ++i) {
        const std::uint32_t key = client::SrvIndexKey(i);
        if (key == 0) break;
        std::vector<std::uint32_t> places;
        if (client::SrvListPlaces(key, places) != 0) continue;
        for (std::uint32_t platz : places) {
            if (platz == 0) continue;
            protocol::QuoteRecord record{};
            record.WKN = key;
            record.Platz = platz;
            (void)client::SrvReadLastQuote(record);
        }
    }
    (void)client::SrvLastUpdateDate();
}

void serverWindows(ServerApp& server, Pictures& pictures) {
    TfrmServer frm(server);
    frm.FormCreate();  // no tray offscreen: the window shows
    clientTraffic();
    settle(700);
    pictures.take(frm, "server-statistik");

    frm.showPage(ServerPage::Datenbank);
    settle(100);

    if (auto* menu = frm.findChild<QMenu*>(QStringLiteral("PopupTray")))
        pictures.take(*menu, "server-traymenu");

    // A new price directory applied: the message that it waits for the next start. Undone afterwards,
    // so the installation keeps its directory.
    auto* kurs = frm.findChild<QLineEdit*>(QStringLiteral("edtKursDir"));
    const QString startKurs = kurs->text();
    kurs->setText(QDir::cleanPath(startKurs + QStringLiteral("/..")));
    frm.findChild<QPushButton*>(QStringLiteral("btnUebernehmen"))->click();
    settle(50);
    pictures.take(frm, "server-verzeichnis");
    frm.findChild<QPushButton*>(QStringLiteral("btnUndo"))->click();

    // The consistency check of the store, finished.
    frm.findChild<QPushButton*>(QStringLiteral("btnRunCheck"))->click();
    auto* ok = frm.findChild<QPushButton*>(QStringLiteral("btnVerzeichniss"));
    for (int i = 0; i < 300 && !ok->isEnabled(); ++i) settle(20);
    pictures.take(frm, "server-pruefung");
    ok->click();

    // The places with data.
    frm.findChild<QPushButton*>(QStringLiteral("btnShowDataStatistik"))->click();
    settle(50);
    pictures.take(frm, "server-info");
    frm.findChild<QPushButton*>(QStringLiteral("btnHideDataStatistik"))->click();

    // A backup running: its tool bar.
    frm.findChild<QPushButton*>(QStringLiteral("btnMakeBackUp"))->click();
    auto* bar = frm.findChild<QWidget*>(QStringLiteral("toolBarBackUp"));
    for (int i = 0; i < 100 && !bar->isVisible(); ++i) settle(5);
    pictures.take(frm, "server-backup");
    while (server.backup().busy()) settle(20);

    // The import's progress window, as it shows in the middle of a day.
    const DayNumber day = server.engine().lastUpdateDay();
    auto* import = new TfrmImport(
        [day] {
            return ImportSnapshot{day, 2541, 1270, kImportRunning};
        },
        [] { return CommitProgressValues{}; });
    import->show();
    settle(50);
    pictures.take(*import, "server-import");
    import->close();

    client::SrvDisconnect();
    frm.FormClose();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessaro-screenshots OUTDIR\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A namespace of its own: never the one a running suite uses.
    ::setenv("TESSARO_IPC", ("tessaro-screenshots-" + std::to_string(::getpid())).c_str(), 1);
    gui::quietOffscreenNotes();
    QApplication app(argc, argv);
    gui::startApplication(app, QString::fromLatin1(kServerTitle));
    QApplication::setWindowIcon(serverIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "tessaro-screenshots: cannot make %s\n", argv[1]);
        return 1;
    }

    Pictures pictures(out);
    Settings settings;
    ServerApp server(settings, SystemClock::instance(), programDirectory());
    if (server.start() != kExitOk) return 1;
    serverWindows(server, pictures);
    server.end();
    return pictures.failed() ? 1 : 0;
}
