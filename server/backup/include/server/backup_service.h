// Backups of the price store: the current year's data file and the index packed into one archive in
// the backup directory (the engine's StoreSettings::backupDir, "<BackUpDir>/Archive/"), named after
// the store's last update day: five digits, spaces on the left, and "KDB" ("37256KDB").
//
// A backup is started by the window's button, by the automatic rule after an update (the engine's
// backup hook) or by write command 24, and runs on the backup thread:
//   1. wait while an import runs (polling);
//   2. tell the window (the started handler);
//   3. raise the engine's backup-running flag: from here on every commit waits (the engine polls the
//      flag) and a commit that was running has ended before the files are read, so the archive holds
//      the files as one commit left them;
//   4. pack the files, stored as they are (they hardly shrink, and every commit waits meanwhile); a
//      commit that failed after its journal was made durable leaves the batch in the journal beside
//      the store (the store refuses writes until it is opened again and the batch is replayed), so
//      the journal, when it holds anything, is packed with them: restored together, the files open
//      into the committed state;
//   5. only when the archive was written completely (platform/archive.h: temporary name, flush,
//      rename), the day the archive is named after becomes the last backup day in both headers. A
//      failed run (disk full, directory gone) keeps the old archive, or none, under the name, leaves
//      the last backup day as it was and is reported (standard error and the failure handler);
//   6. lower the flag.
// Packing runs in the archive directory take turns with the import's and other programs' (see
// platform/shared_archive.h).
//
// Threads: start(), stop() and the destructor belong to the program's main thread; request() and
// requestInto() may be called from any thread (the window, the write channel, the engine's backup
// hook on the import or write channel thread) and never wait. The handlers run on the backup thread
// (or on the thread of runNow()) and must not touch widgets: a window posts to its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/archive.h"
#include "platform/day_number.h"
#include "server/store_engine.h"

namespace tessaro {

// "37256KDB" for day 37256 (five digits, spaces on the left).
[[nodiscard]] std::string backupArchiveName(DayNumber day);

// The archive the day files imported after the last backup are added to: the last backup's archive
// (backup directory + backupArchiveName(last backup day)), so that it and its day files restore the
// store up to the newest imported day.
[[nodiscard]] std::string currentBackupArchive(const StoreEngine& engine);

struct BackupOutcome {
    bool ok = false;
    std::string archive;  // the archive's path
    DayNumber day = 0;    // the day it is named after (the last backup day when ok)
    std::string failure;  // what went wrong, in words (German), when not ok
};

class BackupService {
  public:
    // The engine must outlive the service.
    explicit BackupService(StoreEngine& engine);
    ~BackupService();  // stop()
    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

    // Called on the backup thread when a backup starts (after the wait for the import).
    void setStartedHandler(std::function<void()> handler);
    // Called with the text of a failed backup (it is on standard error as well).
    void setFailureHandler(std::function<void(const std::string&)> handler);
    // How often the wait for a running import looks at the flag (1000 ms).
    void setPollInterval(std::chrono::milliseconds interval);

    // Starts the backup thread, which sleeps until a request comes. 0, or the system's error code
    // when the thread could not be made.
    [[nodiscard]] int start();
    // Lets a requested or running backup finish, then ends the thread. Later requests are refused.
    void stop();

    // Starts a backup: kStatusOk when the thread was woken, kStatusBackupRunning while one is
    // requested or runs (nothing more is done), kStatusNotAvailable without a running thread.
    [[nodiscard]] std::uint32_t request();
    // Write command 24: `directory` (absolute, a trailing '/' added when missing) becomes the backup
    // directory first; kStatusBadRequest for one that is empty, not absolute or holds a zero byte
    // (nothing changes then). Otherwise as request().
    [[nodiscard]] std::uint32_t requestInto(const std::string& directory);
    // True from a request until the backup has ended.
    [[nodiscard]] bool busy() const { return requested_.load() || engine_.backupRunning(); }
    [[nodiscard]] BackupOutcome lastOutcome() const;

    // The backup (steps 1 to 6 above) on the calling thread: for the thread, and for a store that no
    // server serves.
    [[nodiscard]] BackupOutcome runNow();

  private:
    void threadMain();
    [[nodiscard]] std::uint32_t requestWith(const std::string* directory);
    [[nodiscard]] std::vector<std::string> filesToPack() const;

    StoreEngine& engine_;
    std::function<void()> started_;
    std::function<void(const std::string&)> failed_;
    std::atomic<std::int64_t> pollMs_{1000};

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    bool threadRunning_ = false;  // guarded by lock_
    bool stopping_ = false;       // guarded by lock_
    std::atomic<bool> requested_{false};
    BackupOutcome last_;  // guarded by lock_
};

}  // namespace tessaro
