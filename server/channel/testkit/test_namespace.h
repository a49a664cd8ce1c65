// Test-only: a namespace prefix and a temporary directory of the running test's own, so that tests
// never meet each other or a running suite.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessaro::testkit {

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

// A fresh directory below the system's temporary directory, removed with everything in it.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::string& tag) {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScopedTempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tessaro::testkit
