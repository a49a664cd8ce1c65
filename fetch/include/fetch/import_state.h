// The state of one import run, as the import thread writes it and the window (or the progress line
// of the foreground mode) reads it every 200 ms.
//
// Threads: the import thread writes every field; any other thread may read them at any time. The
// numbers are atomics read without a lock (a display may show a counter one step behind another);
// the texts are copied out under a lock (texts()). AbortRequested is the one field another thread
// writes: the window sets it, the import thread reads it after each imported package.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "fetch/log_codes.h"
#include "platform/day_number.h"

namespace tessaro::fetch {

struct ImportTexts {
    std::string SubscriptionName;
    std::string Suffix;
    std::string FileName;
    // "/kurse/" + key + "/" of the subscription being downloaded, with the key masked: this state
    // is shown, and the key is a credential.
    std::string RequestPrefix;
};

class ImportState {
  public:
    std::atomic<bool> Silent{false};
    std::atomic<bool> AbortRequested{false};
    std::atomic<bool> Finished{false};
    std::atomic<int> RunResult{run::kCompleted};
    std::atomic<int> Phase{phase::kIdle};
    std::atomic<int> SubscriptionCount{0};
    std::atomic<int> SubscriptionsDone{0};
    std::atomic<int> DownloadTotal{0};
    std::atomic<int> DownloadDone{0};
    std::atomic<int> FilesTotal{0};
    std::atomic<int> FilesDone{0};
    std::atomic<int> RecordsTotal{0};
    std::atomic<int> RecordsWritten{0};
    std::atomic<DayNumber> PackageDay{0};
    std::atomic<DayNumber> LastImportedDay{0};

    [[nodiscard]] ImportTexts texts() const {
        std::lock_guard guard(lock_);
        return texts_;
    }
    void setSubscription(std::string name, std::string suffix) {
        std::lock_guard guard(lock_);
        texts_.SubscriptionName = std::move(name);
        texts_.Suffix = std::move(suffix);
    }
    void setSubscriptionName(std::string name) {
        std::lock_guard guard(lock_);
        texts_.SubscriptionName = std::move(name);
    }
    void setFileName(std::string name) {
        std::lock_guard guard(lock_);
        texts_.FileName = std::move(name);
    }
    void setRequestPrefix(std::string prefix) {
        std::lock_guard guard(lock_);
        texts_.RequestPrefix = std::move(prefix);
    }

  private:
    mutable std::mutex lock_;
    ImportTexts texts_;
};

}  // namespace tessaro::fetch
