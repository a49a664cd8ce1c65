/*
 * Sets up a throwaway installation for a test and removes it again. prepare makes a unique
 * temporary root, finds the program folder, and points the IPC prefix and the settings file at
 * this installation through the environment; create adds default settings, the data folders and an
 * empty store, then enters the program folder. startServer launches the server as a child and
 * waits until its shared region has a live owner. The destructor stops a running server, waits for
 * the children, removes the IPC objects once no server owns them, deletes the root and goes back
 * to the previous directory.
 */
#include "testing/temp_installation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "client/price_server.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "platform/settings.h"
#include "protocol/channel.h"
#include "server/store_builder.h"

namespace tessaro::testing {
namespace {

namespace fs = std::filesystem;

// TESSARO_BIN wins when it is set and non-empty, with a trailing slash added if it lacks one;
// otherwise it is the bin folder beside the program's own folder.
std::string binDirectory() {
    if (const char* bin = std::getenv("TESSARO_BIN"); bin && *bin) {
        std::string dir = bin;
        if (dir.back() != '/') dir += '/';
        return dir;
    }
    return programDirectory() + "../bin/";
}

}  // namespace

std::unique_ptr<TempInstallation> TempInstallation::prepare(std::string& error) {
    std::unique_ptr<TempInstallation> inst(new TempInstallation);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-inst.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = "cannot create a temporary directory";
        return nullptr;
    }
    inst->root_ = pattern;
    inst->binDir_ = fs::weakly_canonical(binDirectory()).string() + "/";

    // The counter keeps the prefix unique per installation within one process and the pid keeps it
    // unique across processes: the second installation in process 4242 gets "tst4242-1".
    static std::atomic<int> counter{0};
    const std::string prefix = "tst" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    ::setenv("TESSARO_IPC", prefix.c_str(), 1);
    ::setenv("TESSARO_REGISTRY", inst->registryPath().c_str(), 1);
    // Servers of a test serve headless: no window or tray icon on a desktop the tests may run on. A
    // test of the windows sets QT_QPA_PLATFORM=offscreen afterwards for the server it starts.
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(display);
    return inst;
}

bool TempInstallation::enterProgramDir(std::string& error) {
    std::error_code ec;
    // The directory to go back to is saved first; the destructor restores it whenever it is
    // non-empty.
    previousDir_ = fs::current_path(ec);
    fs::current_path(binDir_, ec);
    if (ec) {
        error = "no program folder " + binDir_;
        return false;
    }
    return true;
}

std::unique_ptr<TempInstallation> TempInstallation::create(std::string& error) {
    std::unique_ptr<TempInstallation> inst = prepare(error);
    if (!inst) return nullptr;
    Settings settings(inst->registryPath());
    if (config::writeInstallationDefaults(settings, inst->root_.string()) != SettingsStatus::Ok) {
        error = "cannot write the settings file";
        return nullptr;
    }
    std::error_code ec;
    for (const char* dir : {"Daten/KursDat", "Daten/UserDat", "Daten/StammDat", "Daten/Import",
                            "Daten/NetImport", "Daten/MailImport", "Daten/BackUp"})
        fs::create_directories(inst->root_ / dir, ec);
    if (ec) {
        error = "cannot create the data directories";
        return nullptr;
    }
    const BuildResult built = createStore(inst->kursDir(), SystemClock::instance().currentYear());
    if (!built.ok()) {
        error = "cannot create the store: " + built.message;
        return nullptr;
    }
    // Entering the program folder comes last, so a failure in any earlier step leaves the working
    // directory unchanged.
    if (!inst->enterProgramDir(error)) return nullptr;
    return inst;
}

TempInstallation::~TempInstallation() {
    if (serverRunning()) {
        if (client::SrvConnected() || client::SrvConnect() == 1) client::SrvShutdown();
        (void)waitForServer(false, 5000);
    } else {
        client::SrvDisconnect();
    }
    for (auto& child : children_) (void)child->wait(5000);
    children_.clear();  // kills what still runs
    // The IPC objects are removed only when no server owns the region any more, so a server that
    // did not stop in time keeps its objects.
    if (!serverRunning()) {
        for (const char* name : {protocol::kRegionName, protocol::kEvReadIdle, protocol::kEvReadCommand,
                                 protocol::kEvReadReady, protocol::kEvReadTaken, protocol::kEvWriteIdle,
                                 protocol::kEvWriteCommand, protocol::kEvWriteReady, "LCK"})
            ::unlink(ipcObjectPath(name).c_str());
    }
    std::error_code ec;
    if (!previousDir_.empty()) fs::current_path(previousDir_, ec);
    fs::remove_all(root_, ec);
}

bool TempInstallation::serverRunning() {
    auto region = SharedRegion::open(protocol::kRegionName, protocol::kRegionSize);
    return region && region->ownerAlive();
}

// Polls every 20 ms until the server's state matches `running`, and returns false when the
// deadline passes first.
bool TempInstallation::waitForServer(bool running, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (serverRunning() != running) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

ChildProcess* TempInstallation::startServer(const std::vector<std::string>& args) {
    auto child = ChildProcess::start(serverProgram(), args);
    if (!child) return nullptr;
    children_.push_back(std::move(child));
    // The child stays in children_ even when the server does not appear within five seconds, so
    // the destructor still waits for it.
    return waitForServer(true, 5000) ? children_.back().get() : nullptr;
}

}  // namespace tessaro::testing
