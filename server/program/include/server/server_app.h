// The price server program without its window: start (configuration, target day, the file of a new
// year, engine and channel start), serving until a close request, and the end in the right order.
//
// Start, in this order:
//   1. Read the configuration; a missing entry shows "Fehlender Registry-Eintrag" and the program ends.
//   2. The import target day: the last complete trading day (today from 19:50 on, else the day
//      before, moved back to Friday from a weekend).
//   3. When the current year's file is missing but last year's exists, a new year has begun: the
//      current year's file is created with the store builder (said on standard error).
//   4. Start the channel on the price directory; a failure shows "Fehler bei Initialisierung\ndes
//      Servers\n\nFehler Nr:  <number>   <system error code>" and the program ends.
//   5. The backup thread and the import thread (a failure to make one is start failure 390000); the
//      backup directory is BackUpDir + "Archive/", the import directory MailImpDir (this arms the
//      change notification and wakes the import for its first run).
// The end stops a running check, ends the import thread (after the day it imports), lets a requested
// or running backup finish and ends its thread, stops the channel (ends its threads, releases the
// events, closes the store, releases the region) and writes AutoBackUp and AutoBackUpTage back.
//
// For the window: the backup (backup()), the import's progress and start handler (priceImport()),
// the consistency check (check(), startCheck()) and the store information (storeInformation()).
// A failed backup is also shown as a warning box on the main thread.
//
// Threads: start(), waitForClose(), end() and shutDownFromMenu() belong to the program's main thread,
// and every message box is shown there; requestClose() may be called from any thread (the channel's
// read thread, a signal watcher, a tray menu). The store's consistency warning (the engine calls it on
// the thread that opens the store: the main thread at start, the write channel's thread when a client
// switches the directory) is posted to the main thread, which shows it at the end of start() or while
// it waits in waitForClose().
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "server/backup_service.h"
#include "server/command_channel.h"
#include "server/consistency_check.h"
#include "server/price_file_import.h"
#include "server/store_engine.h"
#include "server/store_information.h"

namespace tessaro {

// Exit codes of TSRServ.
inline constexpr int kExitOk = 0;
inline constexpr int kExitConfiguration = 1;   // "Fehlender Registry-Eintrag" was shown
inline constexpr int kExitStartFailed = 2;     // "Fehler bei Initialisierung ..." was shown
inline constexpr int kExitAlreadyRunning = 3;  // a live server serves this namespace already
inline constexpr int kExitUsage = 64;

// The start failure of the backup and the import thread.
inline constexpr std::uint32_t kStartWorkerThread = 390000;

class ServerApp {
  public:
    // settings and clock must outlive the program; programDir is where TSRServ lies (ends with '/').
    ServerApp(Settings& settings, const Clock& clock, std::string programDir);
    ~ServerApp();
    ServerApp(const ServerApp&) = delete;
    ServerApp& operator=(const ServerApp&) = delete;

    // The start steps above; kExitOk when the server runs, else the exit code (the message was shown).
    [[nodiscard]] int start();
    // Blocks until a close request: a client's shut-down, the last disconnect, requestClose(). Shows
    // the boxes posted by other threads meanwhile.
    void waitForClose();
    // The close message; returns at once.
    void requestClose();
    // The program end (see above). Waits for a running backup.
    void end();
    // The tray menu's "Beenden": asks when clients are connected (Cancel: false), refuses with a
    // message while a backup runs (false); otherwise requests the close (true).
    [[nodiscard]] bool shutDownFromMenu();

    [[nodiscard]] CommandChannel& channel() { return channel_; }
    [[nodiscard]] StoreEngine& engine() { return engine_; }
    [[nodiscard]] const config::ServerConfig& config() const { return config_; }
    [[nodiscard]] DayNumber targetDay() const { return targetDay_; }
    [[nodiscard]] Settings& settings() { return settings_; }
    [[nodiscard]] const std::string& programDir() const { return programDir_; }

    // ---- a program with a window (its GUI thread is the main thread) ----
    // The window's messages: told on the thread that has something to tell (it must only post them to
    // its own thread, never block or touch a widget). Set it before start(), or check the state the
    // messages tell of once it is set (a backup or an import may have begun before).
    enum class WindowMessage {
        Requests,       // a close was requested or a box posted: call serviceRequests()
        BackupStarted,  // the backup thread begins a backup
        ImportStarted,  // the import thread begins an import run
    };
    void setWindowMessageHandler(std::function<void(WindowMessage)> handler);
    // Shows the boxes other threads posted; true once a close was requested. Main thread.
    [[nodiscard]] bool serviceRequests();
    // What end() writes back as AutoBackUp and AutoBackUpTage (the window's check box and spin edit;
    // without a window, the values read at start).
    void setAutoBackUp(std::int32_t autoBackUp, std::int32_t autoBackUpTage);
    // The backup directory from now on (ending with '/'); the archives go to its "Archive/".
    void useBackUpDir(const std::string& dir);

    // ---- what the window uses (see each class for its threads) ----
    [[nodiscard]] BackupService& backup() { return backup_; }
    [[nodiscard]] PriceFileImport& priceImport() { return import_; }
    [[nodiscard]] ConsistencyCheck& check() { return check_; }
    // The window's check: the reference day is today - 7. False when its thread could not be made.
    [[nodiscard]] bool startCheck();
    // The store information with the names from "loPlatz" of the master data directory; false with
    // the reason when that file cannot be read.
    [[nodiscard]] bool storeInformation(std::vector<PlaceInformation>& rows, std::string& error) const;

    // The text of the start failure message.
    [[nodiscard]] static std::string startFailureText(const StoreStatus& failure);
    // The store's warning after an open: the fixed warning, then what the engine found or did there
    // (for an interrupted commit: whether its batch is whole or absent), then the failure number.
    [[nodiscard]] static std::string consistencyWarningText(std::uint32_t failure, const std::string& found);

  private:
    void createNewYearFileIfDue();
    // A box for the main thread to show (any thread); showPostedBoxes() shows them (main thread).
    void postBox(MessageBoxRequest box);
    void showPostedBoxes();
    void tellWindow(WindowMessage message);

    Settings& settings_;
    const Clock& clock_;
    std::string programDir_;
    config::ServerConfig config_;
    DayNumber targetDay_ = 0;
    StoreEngine engine_;
    CommandChannel channel_;
    // The check's hold on the write channel.
    class ChannelGate final : public WriteGate {
      public:
        explicit ChannelGate(CommandChannel& channel) : channel_(channel) {}
        bool hold(const std::atomic<bool>& stop) override { return channel_.holdWrites(stop); }
        void release() override { channel_.releaseWrites(); }

      private:
        CommandChannel& channel_;
    };
    ChannelGate gate_{channel_};
    BackupService backup_{engine_};
    PriceFileImport import_{engine_};
    ConsistencyCheck check_{engine_, &gate_};
    bool started_ = false;

    std::mutex closeLock_;
    std::condition_variable closeCv_;
    bool closeRequested_ = false;
    std::deque<MessageBoxRequest> postedBoxes_;          // guarded by closeLock_
    std::function<void(WindowMessage)> windowMessages_;  // guarded by closeLock_
};

}  // namespace tessaro
