// The price server's own import: day files and packages dropped into the mail import directory
// (StoreSettings::importDir) are imported by a thread of the server, one commit per day.
//
// A run:
//   1. Nothing to do when the store's last update day has reached the import target day
//      (StoreSettings::importTargetDay, the last complete trading day when the server started).
//   2. Every package ("*.TSK", any case) is unpacked into the directory (platform/archive.h refuses a
//      package with an entry that would leave it: an absolute name, "..", a link) and deleted when
//      that worked; a damaged package stays for the next run.
//   3. Without a day data file ("*.DAT") the run ends here.
//   4. The state word goes to 0, the import-running flag up (a backup waits for it), and the start
//      handler is called (the window opens its progress window).
//   5. The days from the last update day on: the next day (Saturday and Sunday skipped) while it is
//      not after the target day. A day's pair (dayFileName) is read and added to the current backup
//      archive; a day without its files is skipped. A pair that is not well-formed (day_files.h),
//      a day outside the store's year and entries at Platz 0 are skipped and said on standard
//      error. Otherwise, in one write transaction: every entry's record, then the day's summary
//      record for key 0 at Platz 0 (High = series created during the day, Volume = entries + 1,
//      nothing else, so normal reads see no quote); the commit; the last update day raised to the
//      day (this may start the automatic backup); the day's data file deleted (its index stays).
//   6. The state word goes to 9999, the flag down.
//   7. The data files of the days the run passed (up to the target day) that are left are deleted:
//      weekend days, days before the last update day, days that could not be imported. Data files
//      of later days stay for a later run, and so does everything when the run had to stop early, and
//      every file that arrived after the run had listed the directory.
// A commit that fails ends the run: the day's writes stay pending for the next commit, the last
// update day is not raised and the files stay, so that a later run imports the day again (writing
// the same records once more changes nothing).
//
// The import thread runs a run when the directory is set, then sleeps on a change notification of the
// directory (platform/directory_watch.h) and runs again after a change. Every run waits until the
// directory has been quiet for the settle time, so that a file still being copied in is not read
// half-written. When the directory cannot be watched, the thread ends after
// its first run (said on standard error).
//
// Threads: start(), setImportDirectory() (the window at start), stop() and the destructor belong to
// the program's main thread. The run itself happens on the import thread (runOnce() may be called on
// any thread while the import thread is not started: tests, benchmarks). progress() and the
// engine's import-running flag may be read from any thread at any time (display values). The start
// handler runs on the import thread: a window must post it to its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/day_number.h"
#include "platform/directory_watch.h"
#include "server/store_engine.h"

namespace tessaro {

inline constexpr std::uint32_t kImportRunning = 0;      // the state word while a run imports
inline constexpr std::uint32_t kImportFinished = 9999;  // ... once it is over (also before the first)

// What the progress window shows, written by the import thread, read by any thread.
struct FileImportProgress {
    std::atomic<DayNumber> currentDay{0};
    std::atomic<std::uint32_t> toDo{0};  // entries of the running day + 1
    std::atomic<std::uint32_t> done{0};  // entries written so far
    std::atomic<std::uint32_t> state{kImportFinished};
};

// What one run did (for the log and the tests).
struct ImportRunSummary {
    bool ran = false;      // files were there and the day loop ran
    int daysImported = 0;  // days committed
    int daysSkipped = 0;   // days in the loop whose files were missing, unreadable or refused
    int packagesUnpacked = 0;
    int packagesKept = 0;       // packages that could not be unpacked
    int filesDeleted = 0;       // data files deleted (imported ones and the rest of step 7)
    bool stoppedEarly = false;  // a failed commit or a stop request ended the day loop
};

class PriceFileImport {
  public:
    // The engine must outlive the import.
    explicit PriceFileImport(StoreEngine& engine);
    ~PriceFileImport();  // stop()
    PriceFileImport(const PriceFileImport&) = delete;
    PriceFileImport& operator=(const PriceFileImport&) = delete;

    // Called on the import thread when a run begins to import (step 4).
    void setStartHandler(std::function<void()> handler);
    // Where the run's messages go (one line each, without the line feed); standard error by default.
    void setLog(std::function<void(const std::string&)> log);
    // How long the directory must have been quiet before the thread runs (1000 ms).
    void setSettleTime(std::chrono::milliseconds settle);

    [[nodiscard]] const FileImportProgress& progress() const { return progress_; }

    // Starts the import thread; it waits for setImportDirectory(). 0, or the system's error code when
    // the thread could not be made.
    [[nodiscard]] int start();
    // Sets the import directory (once): the engine's StoreSettings::importDir, the change notification
    // on it, and the thread woken for its first run. 0, or the errno of a notification that could not
    // be armed (the thread then runs once and ends); EALREADY for a second call.
    [[nodiscard]] int setImportDirectory(const std::string& directory);
    // Ends the thread: a running run ends after the day it imports (its files stay for the next start).
    void stop();

    // One run (steps 1 to 7) on the calling thread, in StoreSettings::importDir.
    ImportRunSummary runOnce();

  private:
    struct Run;
    void threadMain();
    enum class DayOutcome { Imported, Skipped, Stop };
    struct DayFiles {
        std::string dataPath, indexPath;
        std::vector<std::uint8_t> data, index;
        int indexError = 0;  // errno of the index file's reading (ENOENT: not there)
    };
    bool importDay(Run& run, DayNumber day);
    DayOutcome importPair(DayNumber day, const DayFiles& files);
    void say(const std::string& line) const;

    StoreEngine& engine_;
    std::function<void()> startHandler_;
    std::function<void(const std::string&)> log_;
    std::atomic<std::int64_t> settleMs_{1000};
    FileImportProgress progress_;
    std::atomic<bool> stop_{false};

    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    bool directorySet_ = false;              // guarded by lock_
    std::unique_ptr<DirectoryWatch> watch_;  // set once with the directory; lives until the thread ended
};

}  // namespace tessaro
