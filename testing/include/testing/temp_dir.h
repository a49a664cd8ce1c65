// Test-only: a fresh directory below the system's temporary directory (TMPDIR, else /tmp) that a test
// owns alone, removed with everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace tessaro::testing {

class TempDir {
  public:
    // "<tag>-XXXXXX" made by mkdtemp. A directory that cannot be made throws std::system_error, so that
    // the test fails before it touches any other place.
    explicit TempDir(const std::string& tag = "tessaro-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = pattern;
    }
    // Gives the owner its rights back first: a test may have taken them to provoke a refusal.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The path as text with a trailing '/', the form the suite's directory settings take.
    [[nodiscard]] std::string dir() const { return path_.string() + "/"; }
    // Makes the subdirectory `name` (with its parents) and returns it in the form of dir().
    [[nodiscard]] std::string sub(const std::string& name) const {
        std::filesystem::create_directories(path_ / name);
        return (path_ / name).string() + "/";
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tessaro::testing
