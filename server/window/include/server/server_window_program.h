// TSRServ with its window: the Qt application around the price server. The program makes it before the
// server starts (so that the start's message boxes are dialogs), starts the server, then run() shows
// the tray icon (or the window, where the desktop has no notification area) and runs the event loop
// until the server ends. Without a display the program serves headless and never makes one.
//
// Threads: the program's main thread is the GUI thread; everything here runs on it.
#pragma once

#include <memory>

class QApplication;

namespace tessaro {

class ServerApp;

class ServerWindowProgram {
  public:
    // Whether windows can be shown here (a display, or a platform named in QT_QPA_PLATFORM).
    [[nodiscard]] static bool available();

    // The application: Fusion style where the desktop gives none, German texts, message boxes as
    // dialogs, the server's icon.
    ServerWindowProgram(int& argc, char** argv);
    ~ServerWindowProgram();
    ServerWindowProgram(const ServerWindowProgram&) = delete;
    ServerWindowProgram& operator=(const ServerWindowProgram&) = delete;

    // Runs TfrmServer over the started server until the server has ended (it has, on return).
    // Returns the program's exit code.
    [[nodiscard]] int run(ServerApp& app);

  private:
    std::unique_ptr<QApplication> qapp_;
};

}  // namespace tessaro
