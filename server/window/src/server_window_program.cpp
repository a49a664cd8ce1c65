#include "server/server_window_program.h"

#include <QApplication>

#include "gui/application.h"
#include "server/server_app.h"
#include "server/server_display.h"
#include "server/server_pictures.h"
#include "server/tfrm_server.h"

namespace tessaro {

bool ServerWindowProgram::available() { return gui::displayAvailable(); }

ServerWindowProgram::ServerWindowProgram(int& argc, char** argv)
    : qapp_(std::make_unique<QApplication>(argc, argv)) {
    gui::startApplication(*qapp_, QString::fromLatin1(kServerTitle));
    QApplication::setWindowIcon(serverIcon());
    // The window only hides into the tray; the program ends when the server does.
    QApplication::setQuitOnLastWindowClosed(false);
}

ServerWindowProgram::~ServerWindowProgram() = default;

int ServerWindowProgram::run(ServerApp& app) {
    TfrmServer frmServer(app);
    frmServer.FormCreate();
    // A close requested or a box posted before the window existed (during the start) is handled now;
    // later ones reach the window through the event loop.
    if (app.serviceRequests()) frmServer.FormClose();
    if (!frmServer.ended()) QApplication::exec();
    if (!frmServer.ended()) app.end();  // the event loop was left some other way
    return kExitOk;
}

}  // namespace tessaro
