// A temporary directory per test and small helpers for reading store files in tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "server/store_builder.h"
#include "server/store_format.h"
#include "testing/temp_dir.h"

namespace tessaro::testing {

// Gives each test its own store directory, removed with the fixture, and reads the files there as
// raw bytes.
class TempStoreDir : public ::testing::Test {
  protected:
    // A file that cannot be opened reads as an empty vector.
    [[nodiscard]] std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    [[nodiscard]] std::vector<std::uint8_t> yearBytes(int year) const {
        return bytesOf(yearFilePath(dir, year));
    }
    [[nodiscard]] std::vector<std::uint8_t> indexBytes() const { return bytesOf(indexFilePath(dir)); }

    testing::TempDir tmp_{"storebuilder"};
    // Declared after tmp_, so it is initialized from a directory that already exists.
    const std::filesystem::path dir = tmp_.path();
};

}  // namespace tessaro::testing
