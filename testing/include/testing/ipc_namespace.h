// Test-only: a TESSARO_IPC namespace of the running test's own, so that its shared memory, events and
// message sockets never meet another test's or a running suite's.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace tessaro::testing
