/*
 * Watches one directory through inotify for files created, written or moved in, and notices when
 * the directory itself goes away. wait drains pending events through collect, then sleeps in poll
 * on the inotify descriptor and an eventfd until events come, time runs out or stop writes the
 * eventfd from another thread. collect sets gone_ and stop sets stopped_, and wait checks both on
 * every turn.
 */
#include "platform/directory_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace tessaro {
namespace {

// Created, written (every change of content, and the close after writing), moved in; and the ends
// of the directory itself.
constexpr std::uint32_t kChanges = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO;
// inotify also reports IN_UNMOUNT and IN_IGNORED unasked, so this set covers both the requested
// self-events and a dropped watch.
constexpr std::uint32_t kEnds = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

}  // namespace

DirectoryWatch::~DirectoryWatch() {
    ::close(notify_);
    ::close(wake_);
}

std::unique_ptr<DirectoryWatch> DirectoryWatch::open(const std::string& directory, int* error) {
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Any failure closes what was opened and reports errno; IN_ONLYDIR makes a path that is not a
    // directory fail.
    if (wake < 0 ||
        ::inotify_add_watch(notify, directory.c_str(),
                            kChanges | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK) < 0) {
        if (error) *error = errno;
        if (wake >= 0) ::close(wake);
        ::close(notify);
        return nullptr;
    }
    return std::unique_ptr<DirectoryWatch>(new DirectoryWatch(directory, notify, wake));
}

bool DirectoryWatch::collect() {
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(notify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return changed;  // EAGAIN: nothing more waits
        // Records vary in length, a fixed header followed by len name bytes; memcpy copies the
        // header out so it need not be aligned at that offset.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) changed = true;  // events were lost: assume a change
            if (event.mask & kEnds) gone_ = true;
            // Events about subdirectories themselves are ignored; only entries that are not
            // directories count.
            if ((event.mask & kChanges) && !(event.mask & IN_ISDIR)) changed = true;
        }
    }
}

DirectoryWatch::Result DirectoryWatch::wait(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (stopped_.load(std::memory_order_acquire)) return Result::Stopped;
        // A change is reported ahead of gone even from the same batch; gone_ stays set, so the
        // next call returns Gone.
        if (collect()) return Result::Changed;
        if (gone_) return Result::Gone;
        int left = -1;
        if (timeoutMs >= 0) {
            // Rounded up so that 0.3 ms left still waits 1 ms instead of timing out early; a
            // negative timeoutMs leaves left at -1, and poll waits without limit.
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (rest <= 0) return Result::TimedOut;
            left = static_cast<int>(rest);
        }
        pollfd fds[2] = {{notify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // The eventfd is never read, so after stop it stays readable and poll returns at once; the
        // stopped check at the top then ends the loop.
        if (::poll(fds, 2, left) < 0 && errno != EINTR) return Result::Gone;
    }
}

void DirectoryWatch::stop() {
    stopped_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    // The counter only fills up after 2^64 - 2 stops; a failed write leaves the flag, seen at the
    // next look.
    (void)!::write(wake_, &one, sizeof one);
}

}  // namespace tessaro
