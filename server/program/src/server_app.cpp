#include "server/server_app.h"

#include <filesystem>
#include <iostream>
#include <utility>

#include "platform/ipc.h"
#include "platform/message_box.h"
#include "server/history_import.h"
#include "server/store_builder.h"

namespace tessaro {

namespace {

constexpr const char* kCaption = "Tessaro";

// A second server of a namespace ends quietly: clients racing to start one must see no error box.
int alreadyRunning() {
    std::cerr << "TSRServ: ein Kurs-Server l\xC3\xA4uft bereits (" << ipcPrefix() << ")\n";
    return kExitAlreadyRunning;
}

// An import of price history that was interrupted is finished or undone before the engine opens
// the store, so that the server never serves half of one.
void settleInterruptedImport(const std::string& kursDir, const Clock& clock) {
    InterruptedImport outcome = InterruptedImport::None;
    const BuildResult r = finishInterruptedImport(kursDir, clock, outcome);
    if (!r.ok())
        std::cerr << "TSRServ: unterbrochener Kursimport nicht bereinigt: " << r.message << "\n";
    else if (outcome == InterruptedImport::Completed)
        std::cerr << "TSRServ: unterbrochener Kursimport abgeschlossen\n";
    else if (outcome == InterruptedImport::Undone)
        std::cerr << "TSRServ: unterbrochener Kursimport r\xC3\xBC"
                     "ckg\xC3\xA4ngig gemacht\n";
}

}  // namespace

ServerApp::ServerApp(Settings& settings, const Clock& clock, std::string programDir)
    : settings_(settings),
      clock_(clock),
      programDir_(std::move(programDir)),
      engine_(clock),
      channel_(engine_) {
    channel_.setCloseHandler([this] { requestClose(); });
    // The store may be opened by the write channel's thread (a directory switch): its warning waits
    // for the main thread.
    engine_.setConsistencyWarning([this](std::uint32_t failure) {
        postBox({"", consistencyWarningText(failure, engine_.consistencyText()), MsgIcon::Warning,
                 MsgButtons::Ok, MsgAnswer::Ok});
    });
    // The automatic backup after an update, write command 24, and a failed backup's box.
    engine_.setBackupHook([this] { (void)backup_.request(); });
    channel_.setBackupStarter([this](const std::string& dir) { return backup_.requestInto(dir); });
    backup_.setFailureHandler([this](const std::string& text) {
        postBox({"", text, MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok});
    });
    backup_.setStartedHandler([this] { tellWindow(WindowMessage::BackupStarted); });
    import_.setStartHandler([this] { tellWindow(WindowMessage::ImportStarted); });
}

ServerApp::~ServerApp() { end(); }

std::string ServerApp::consistencyWarningText(std::uint32_t failure, const std::string& found) {
    return std::string(store::kInconsistentStoreText) + "\r\n\r\n" + found +
           "\r\n\r\nFehler Nr:  " + std::to_string(failure);
}

std::string ServerApp::startFailureText(const StoreStatus& failure) {
    return "Fehler bei Initialisierung\ndes Servers\n\nFehler Nr:  " + std::to_string(failure.code) + "   " +
           std::to_string(failure.systemError);
}

int ServerApp::start() {
    // A second server of this namespace would only find the channel taken: it ends quietly.
    if (ServerLock::isHeld(channel::kServerLockName)) return alreadyRunning();
    if (const config::ConfigStatus read = config::readServerConfig(settings_, programDir_, config_);
        read != config::ConfigStatus::Complete) {
        for (const MessageBoxRequest& box : config::configFailureBoxes(read)) messageBox(box);
        return kExitConfiguration;
    }

    targetDay_ = lastCompleteDay(clock_.now());
    createNewYearFileIfDue();
    settleInterruptedImport(config_.kursDir, clock_);

    StoreSettings storeSettings;
    storeSettings.autoBackup = config_.autoBackUp == 1;
    storeSettings.autoBackupDays = config_.autoBackUpTage;
    storeSettings.backupDir = config_.backUpDir + "Archive/";
    storeSettings.importDir = config_.mailImpDir;
    storeSettings.importTargetDay = targetDay_;
    engine_.setSettings(storeSettings);

    const StoreStatus started = channel_.start(config_.kursDir);
    const std::string refusal = ipcRefusalText();  // a channel object that is not this user's own
    showPostedBoxes();
    if (!started.ok()) {
        if (started.code == channel::kStartRegionCreate && started.systemError == EWOULDBLOCK) {
            std::cerr << "TSRServ: ein Kurs-Server l\xC3\xA4uft bereits (" << ipcPrefix() << ")\n";
            return kExitAlreadyRunning;  // lost the race against another server's start
        }
        messageBox(kCaption, startFailureText(started) + (refusal.empty() ? "" : "\n\n" + refusal),
                   MsgIcon::Warning);
        return kExitStartFailed;
    }
    started_ = true;

    // The backup and the import thread, then the directories they work in.
    int threadError = backup_.start();
    if (threadError == 0) threadError = import_.start();
    if (threadError != 0) {
        end();
        messageBox(kCaption, startFailureText({kStartWorkerThread, threadError}), MsgIcon::Warning);
        return kExitStartFailed;
    }
    (void)import_.setImportDirectory(config_.mailImpDir);  // a directory it cannot watch is said there
    return kExitOk;
}

bool ServerApp::startCheck() { return check_.start(clock_.today() - 7); }

bool ServerApp::storeInformation(std::vector<PlaceInformation>& rows, std::string& error) const {
    rows.clear();
    PlaceNames names;
    if (!readPlaceNames(config_.stammDir, names, error)) return false;
    rows = tessaro::storeInformation(engine_, names);
    return true;
}

// A new year has begun when the current year's file is missing but last year's exists.
void ServerApp::createNewYearFileIfDue() {
    namespace fs = std::filesystem;
    const int year = clock_.currentYear();
    std::error_code ec;
    const fs::path dir = config_.kursDir;
    if (fs::exists(yearFilePath(dir, year), ec) || !fs::exists(yearFilePath(dir, year - 1), ec)) return;
    const BuildResult made = createYearFile(dir, year);
    if (made.ok()) {
        std::cerr << "TSRServ: neues Jahr, Kursdatei angelegt: " << yearFilePath(dir, year).string() << "\n";
    } else {
        std::cerr << "TSRServ: Kursdatei des neuen Jahres nicht angelegt: " << made.message << "\n";
    }
}

void ServerApp::requestClose() {
    {
        std::lock_guard<std::mutex> lk(closeLock_);
        closeRequested_ = true;
    }
    closeCv_.notify_all();
    tellWindow(WindowMessage::Requests);
}

void ServerApp::postBox(MessageBoxRequest box) {
    {
        std::lock_guard<std::mutex> lk(closeLock_);
        postedBoxes_.push_back(std::move(box));
    }
    closeCv_.notify_all();
    tellWindow(WindowMessage::Requests);
}

void ServerApp::setWindowMessageHandler(std::function<void(WindowMessage)> handler) {
    std::lock_guard<std::mutex> lk(closeLock_);
    windowMessages_ = std::move(handler);
}

void ServerApp::tellWindow(WindowMessage message) {
    std::function<void(WindowMessage)> handler;
    {
        std::lock_guard<std::mutex> lk(closeLock_);
        handler = windowMessages_;
    }
    if (handler) handler(message);
}

bool ServerApp::serviceRequests() {
    showPostedBoxes();
    std::lock_guard<std::mutex> lk(closeLock_);
    return closeRequested_;
}

void ServerApp::setAutoBackUp(std::int32_t autoBackUp, std::int32_t autoBackUpTage) {
    config_.autoBackUp = autoBackUp;
    config_.autoBackUpTage = autoBackUpTage;
}

void ServerApp::useBackUpDir(const std::string& dir) {
    config_.backUpDir = dir;
    StoreSettings s = engine_.settings();
    s.backupDir = dir + "Archive/";
    engine_.setSettings(s);
}

void ServerApp::showPostedBoxes() {
    std::unique_lock<std::mutex> lk(closeLock_);
    while (!postedBoxes_.empty()) {
        const MessageBoxRequest box = std::move(postedBoxes_.front());
        postedBoxes_.pop_front();
        lk.unlock();  // a box may wait for a click; requests and posts go on meanwhile
        messageBox(box);
        lk.lock();
    }
}

void ServerApp::waitForClose() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(closeLock_);
            closeCv_.wait(lk, [this] { return closeRequested_ || !postedBoxes_.empty(); });
            if (postedBoxes_.empty()) return;
        }
        showPostedBoxes();
    }
}

void ServerApp::end() {
    if (!started_) return;
    started_ = false;
    check_.stop();
    import_.stop();
    backup_.stop();
    channel_.stop();
    // What the window writes when it is destroyed; without a window the values are those read.
    (void)config::saveAutoBackUp(settings_, config_.autoBackUp, config_.autoBackUpTage);
}

bool ServerApp::shutDownFromMenu() {
    if (const std::int32_t clients = channel_.clientCount(); clients > 0) {
        const std::string question = "Der Server wird noch von  " + std::to_string(clients) +
                                     "  Clients ben\xC3\xB6tigt\n\nWollen Sie den Server wirklich beenden?";
        if (messageBox("Server beenden", question, MsgIcon::Warning, MsgButtons::OkCancel, MsgAnswer::Ok) !=
            MsgAnswer::Ok) {
            return false;
        }
    }
    if (backup_.busy()) {
        messageBox("", "Bitte warten Sie, bis das BackUp\nder Kursdatenbank abgeschlossen ist",
                   MsgIcon::Warning);
        return false;
    }
    requestClose();
    return true;
}

}  // namespace tessaro
