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
// The end stops the channel (it waits for a running backup, ends the threads, releases the events,
// closes the store, releases the region) and writes AutoBackUp and AutoBackUpTage back.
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
#include <mutex>
#include <string>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "server/command_channel.h"
#include "server/store_engine.h"

namespace tessaro {

// Exit codes of TSRServ.
inline constexpr int kExitOk = 0;
inline constexpr int kExitConfiguration = 1;   // "Fehlender Registry-Eintrag" was shown
inline constexpr int kExitStartFailed = 2;     // "Fehler bei Initialisierung ..." was shown
inline constexpr int kExitAlreadyRunning = 3;  // a live server serves this namespace already
inline constexpr int kExitUsage = 64;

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

    Settings& settings_;
    const Clock& clock_;
    std::string programDir_;
    config::ServerConfig config_;
    DayNumber targetDay_ = 0;
    StoreEngine engine_;
    CommandChannel channel_;
    bool started_ = false;

    std::mutex closeLock_;
    std::condition_variable closeCv_;
    bool closeRequested_ = false;
    std::deque<MessageBoxRequest> postedBoxes_;  // guarded by closeLock_
};

}  // namespace tessaro
