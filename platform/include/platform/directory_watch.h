// A change notification on one directory: the price server's import thread sleeps on it until price
// files arrive in the mail import directory.
//
// What counts as a change: a file created in the directory, written (its content changed, or a
// writer closed it), or moved in from elsewhere. Subdirectories and what happens inside them, files
// removed, read or given other permissions do not count. Changes are collected from the moment the
// watch is made: a change that happens while nobody waits makes the next wait() return at once, and
// a wait() that returns Changed takes every change collected so far (many changes, one return).
//
// The end: stop() may be called from any thread at any time; the wait that runs, and every later
// one, returns Stopped at once. When the directory itself is removed, moved away or its file system
// unmounted (or the system fails the wait), wait() returns Gone (after a last Changed for changes collected
// before), and so does every later wait: the watch cannot be armed again, and its owner ends or makes a new
// one.
//
// Threads: one thread waits at a time; stop() from any other. The object must outlive the waiting
// thread (stop it, join the thread, then destroy the watch).
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace tessaro {

class DirectoryWatch {
  public:
    enum class Result { Changed, TimedOut, Stopped, Gone };

    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;
    ~DirectoryWatch();

    // Arms the watch on directory. nullptr with the errno in *error when it cannot be watched
    // (ENOENT missing, ENOTDIR no directory, EACCES, or the system's limit of watches reached).
    static std::unique_ptr<DirectoryWatch> open(const std::string& directory, int* error = nullptr);

    // Waits until a change was collected, stop() was called or timeoutMs passed (negative: no limit).
    [[nodiscard]] Result wait(int timeoutMs);
    // Ends the wait that runs and every later one.
    void stop();

    [[nodiscard]] const std::string& directory() const { return directory_; }

  private:
    DirectoryWatch(std::string directory, int notify, int wake)
        : directory_(std::move(directory)), notify_(notify), wake_(wake) {}
    // Reads every event that waits; true when one of them is a change.
    bool collect();

    std::string directory_;
    int notify_;  // inotify
    int wake_;    // eventfd that stop() writes
    std::atomic<bool> stopped_{false};
    bool gone_ = false;
};

}  // namespace tessaro
