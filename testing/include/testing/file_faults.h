// Test-only: conditions under which file writes fail or take other permissions, for tests of the
// code that writes files whole.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tessaro::testing {

// Sets the process's umask for the lifetime of the object (the umask is process-wide: tests of one
// binary run one after the other, so a test may change it for its own duration).
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

// Runs write in a child process in which no file may grow beyond maxBytes (a full disk, as far as the
// writer can tell: write fails with EFBIG, also for root) and returns what write returned (0 to 255),
// or -1 when the child did not end normally.
inline int runWithFileSizeLimit(rlim_t maxBytes, const std::function<int()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxBytes, maxBytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(255);
        ::_exit(write() & 0xFF);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace tessaro::testing
