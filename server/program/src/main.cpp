// TSRServ: the price server. Serves the command channel until a client shuts it down, the last client
// disconnects (unless --no-term-if-no-client), the user ends it from its tray menu, or it receives
// SIGTERM, SIGINT or SIGHUP.
//
//   TSRServ [--no-window] [--no-term-if-no-client]
//   TSRServ --check | --backup | --info
//
// Where windows can be shown it lives in the desktop's tray with its window TfrmServer (or shows the
// window, where there is no tray); --no-window, or no display at all, serves headless. The option
// --no-term-if-no-client stands for the window's cleared check box "Beenden wenn kein Client.". The
// switches work on a store no server serves and end (server/offline_commands.h).

#include <pthread.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "server/offline_commands.h"
#include "server/server_app.h"
#ifdef TESSARO_SERVER_WINDOW
#include "server/server_window_program.h"
#endif

int main(int argc, char** argv) {
    using namespace tessaro;
    bool termIfNoClient = true;
    OfflineCommand command{};
    bool offline = false;
    bool noWindow = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-term-if-no-client" && !offline) {
            termIfNoClient = false;
        } else if (arg == "--no-window" && !offline) {
            noWindow = true;
        } else if (argc == 2 && offlineCommandOf(arg, command)) {
            offline = true;
        } else {
            std::cerr << "usage: TSRServ [--no-window] [--no-term-if-no-client]\n"
                         "       TSRServ --check | --backup | --info\n";
            return kExitUsage;
        }
    }
    setDefaultCaption("TessaServer");
    if (offline) {
        Settings settings;
        return runOfflineCommand(command, settings, SystemClock::instance(), programDirectory(), std::cout);
    }

    // The signals are taken by one watcher thread; every other thread has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

#ifdef TESSARO_SERVER_WINDOW
    // Made before the server starts, so that the start's message boxes are dialogs.
    std::unique_ptr<ServerWindowProgram> window;
    if (!noWindow && ServerWindowProgram::available())
        window = std::make_unique<ServerWindowProgram>(argc, argv);
#else
    (void)noWindow;
#endif

    Settings settings;
    ServerApp app(settings, SystemClock::instance(), programDirectory());
    app.channel().setTermIfNoClient(termIfNoClient);

    std::thread watcher([&app, signals] {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0) app.requestClose();
    });

    int rc = app.start();
    if (rc == kExitOk) {
#ifdef TESSARO_SERVER_WINDOW
        if (window) {
            rc = window->run(app);
        } else
#endif
        {
            app.waitForClose();
            app.end();
        }
    }
    // The watcher uses app, so it ends first: a signal of its own wakes it if no signal came.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    return rc;
}
