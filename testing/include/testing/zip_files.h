// Zip archives written and read directly with the library, so that tests can hold entries our packer
// never makes (names that leave the directory, links, encryption) and look into what it wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::testing {

struct ZipEntry {
    ZipEntry(std::string name, std::string data, std::optional<unsigned> unixMode = std::nullopt,
             bool encrypted = false, bool stored = false)
        : name(std::move(name)),
          data(std::move(data)),
          unixMode(unixMode),
          encrypted(encrypted),
          stored(stored) {}
    std::string name;
    std::string data;
    std::optional<unsigned> unixMode;  // type and permission bits, as a Unix zip tool stores them
    bool encrypted;
    bool stored;  // no compression, so the data bytes stand in the file as they are
};

// Writes the archive (a failure is a test failure).
void makeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The entries of an archive as (name, data), sorted by name; empty when it cannot be read.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> zipEntries(const std::filesystem::path& path);

}  // namespace tessaro::testing
