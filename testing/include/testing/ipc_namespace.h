// Test-only: a TESSARO_IPC namespace of the running test's own, so that its shared memory, events and
// message sockets never meet another test's or a running suite's.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ipc.h"

namespace tessaro::testing {

// Sets TESSARO_IPC to "<tag>-<pid>-<test name>" for its lifetime.
class ScopedIpcNamespace {
  public:
    explicit ScopedIpcNamespace(const std::string& tag) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        prefix_ = tag + "-" + std::to_string(::getpid()) + "-" + (info ? info->name() : "none");
        ::setenv("TESSARO_IPC", prefix_.c_str(), 1);
    }
    ~ScopedIpcNamespace() { ::unsetenv("TESSARO_IPC"); }
    ScopedIpcNamespace(const ScopedIpcNamespace&) = delete;
    ScopedIpcNamespace& operator=(const ScopedIpcNamespace&) = delete;
    [[nodiscard]] const std::string& prefix() const { return prefix_; }

  private:
    std::string prefix_;
};

// Leaves the object `name` of the current namespace as a stranger could: owned by another user
// (this one + 1000), world-writable, of `size` bytes. Needs root (fchown), as the tests run. True
// when it was made.
[[nodiscard]] inline bool makeStrangersObject(const std::string& name, std::size_t size) {
    const std::string path = ipcObjectPath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    const bool made = ::fchmod(fd, 0666) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                      ::fchown(fd, ::geteuid() + 1000, static_cast<gid_t>(-1)) == 0;
    ::close(fd);
    return made;
}

}  // namespace tessaro::testing
