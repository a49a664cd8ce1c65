// TSTV0206: the main program. The data module, then the main window, whose start-up timer connects to
// the price server, opens the tables and restores the list tree.
//
//   TSTV0206                  the program (with a display)
//   TSTV0206 --bilder DIR     without a display: starts up offscreen on the installation of the
//                             settings, opens the first list with securities in a chart window and
//                             writes pictures of the windows into DIR
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/program_parts.h"
#include "client/operations.h"
#include "gui/application.h"
#include "platform/message_box.h"
#include "platform/settings.h"

using namespace tessaro;

namespace {

// An exception that escapes an event handler is shown, then the program ends.
class TessaroApplication final : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            report(e.what());
        } catch (...) {
            report("Unbekannter Fehler");
        }
        return false;
    }

  private:
    void report(const char* what) {
        (void)messageBox("", "Exeption handled by VCL");
        (void)messageBox("", what, MsgIcon::Error);
        exit(1);
    }
};

int usage() {
    std::cerr << "Aufruf: TSTV0206 [--bilder VERZEICHNIS]\n";
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bilder" && i + 1 < argc)
            pictures = argv[++i];
        else
            return usage();
    }
    if (!pictures.empty()) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!gui::displayAvailable()) {
        std::cerr
            << "TSTV0206: keine Anzeige (DISPLAY) vorhanden; Bilder ohne Anzeige: TSTV0206 --bilder DIR\n";
        return 1;
    }
    TessaroApplication application(argc, argv);
    gui::startApplication(application, QStringLiteral("Tessaro"));
    QApplication::setQuitOnLastWindowClosed(true);

    Settings settings;
    app::ProgramParts parts(settings);
    const int rc = pictures.empty() ? parts.run() : parts.renderPictures(pictures);
    (void)client::SrvDisconnect();
    return rc;
}
