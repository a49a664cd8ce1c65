// A throw-away installation for the tests and benchmarks that talk to the real TSRServ: its own root
// directory with the data directories and an empty price store for the current year, its own settings
// file (TESSARO_REGISTRY) holding the installation's defaults, and its own channel namespace
// (TESSARO_IPC), so that it never meets a running suite or another test.
//
// create() sets both variables in this process's environment (every server this process starts
// inherits them; it also removes DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, so those servers
// serve without windows) and changes the current directory to the folder of the built programs (env
// TESSARO_BIN, else "../bin/" beside this program), where a client's connect finds TSRServ. One
// installation per process at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tessaro::testing {

class TempInstallation {
  public:
    // nullptr with a reason in `error` when anything fails.
    [[nodiscard]] static std::unique_ptr<TempInstallation> create(std::string& error);
    // The demo installation instead (library tessaro_demo_testing): securities with prices of the
    // current year and `historyYears` before it, lists in rubrics with their "TREE.DAT", models, the
    // quick and limit lists, as tessaro-setup demo builds it.
    [[nodiscard]] static std::unique_ptr<TempInstallation> createDemo(std::string& error,
                                                                      int securities = 120,
                                                                      int historyYears = 1);
    // Ends a server of this namespace that still runs (through the channel; a started child that does
    // not end within 5 s is killed), removes whatever a killed server left in the namespace, then the
    // tree.
    ~TempInstallation();
    TempInstallation(const TempInstallation&) = delete;
    TempInstallation& operator=(const TempInstallation&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] std::string kursDir() const { return (root_ / "Daten/KursDat/").string(); }
    [[nodiscard]] std::string registryPath() const { return (root_ / "registry.ini").string(); }
    [[nodiscard]] std::string programDir() const { return binDir_; }
    [[nodiscard]] std::string serverProgram() const { return binDir_ + "TSRServ"; }

    // True while a live server holds this namespace's region.
    [[nodiscard]] static bool serverRunning();
    // Waits at most timeoutMs for the server to come up (true) or to be gone (false).
    [[nodiscard]] static bool waitForServer(bool running, int timeoutMs);
    // Starts TSRServ (with `args`) as a child of this process and waits until its region is there;
    // nullptr when it does not come up within 5 s. The installation owns the child.
    [[nodiscard]] ChildProcess* startServer(const std::vector<std::string>& args = {});

  private:
    TempInstallation() = default;
    // The directory, the namespace and the settings path in the environment.
    [[nodiscard]] static std::unique_ptr<TempInstallation> prepare(std::string& error);
    // Into the folder of the built programs.
    [[nodiscard]] bool enterProgramDir(std::string& error);
    std::filesystem::path root_;
    std::string binDir_;
    std::filesystem::path previousDir_;
    std::vector<std::unique_ptr<ChildProcess>> children_;
};

}  // namespace tessaro::testing
