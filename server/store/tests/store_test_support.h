// Helpers of the store tests: a temporary price directory with a store built for a chosen year, an
// engine standing on a chosen day, and byte access to the files for damaging them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/store_builder.h"
#include "server/store_engine.h"
#include "server/store_format.h"
#include "testing/temp_dir.h"

namespace tessaro::store_test {

using testing::TempDir;

inline std::filesystem::path yearPath(const TempDir& d, int year) { return yearFilePath(d.path(), year); }
inline std::filesystem::path indexPath(const TempDir& d) { return indexFilePath(d.path()); }

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t fileU32(const std::filesystem::path& p, std::size_t at) {
    const auto b = readFile(p);
    return at + 4 <= b.size() ? store::load32(b.data() + at) : 0xDEADBEEFu;
}

inline std::uint16_t fileU16(const std::filesystem::path& p, std::size_t at) {
    const auto b = readFile(p);
    return at + 2 <= b.size() ? store::load16(b.data() + at) : 0xBEEF;
}

inline void patchU32(const std::filesystem::path& p, std::size_t at, std::uint32_t v) {
    auto b = readFile(p);
    ASSERT_LE(at + 4, b.size());
    store::store32(b.data() + at, v);
    writeFile(p, b);
}

inline void patchU16(const std::filesystem::path& p, std::size_t at, std::uint16_t v) {
    auto b = readFile(p);
    ASSERT_LE(at + 2, b.size());
    store::store16(b.data() + at, v);
    writeFile(p, b);
}

// The i-th Monday-to-Friday day of a year (i from 1).
inline DayNumber tradingDay(int year, int i) {
    DayNumber d = tradingDayOnOrAfter(dayFromDate(year, 1, 1));
    for (int k = 1; k < i; ++k) d = nextTradingDay(d);
    return d;
}

// Records every progress report of a commit.
class ProgressLog final : public CommitProgress {
  public:
    void update(const CommitProgressValues& v) override { values.push_back(v); }
    std::vector<CommitProgressValues> values;
};

// An empty store for `year` (and its previous year, plus `older` years) and an engine whose clock
// stands on `today`.
class StoreTest : public ::testing::Test {
  protected:
    static constexpr int kYear = 2026;

    void makeStore(int year = kYear, int older = 0) {
        const BuildResult r = createStore(dir_.path(), year, older);
        ASSERT_TRUE(r.ok()) << r.message;
    }
    void openEngine(DayNumber today) {
        clock_.set(today);
        engine_ = std::make_unique<StoreEngine>(clock_);
        engine_->setCommitProgress(&progress_);
        engine_->setConsistencyWarning([this](std::uint32_t f) { warnings_.push_back(f); });
        const StoreStatus st = engine_->open(dir_.dir());
        ASSERT_TRUE(st.ok()) << st.code << " errno " << st.systemError;
    }
    void makeAndOpen(int year = kYear) {
        makeStore(year);
        openEngine(dayFromDate(year, 6, 15));
    }
    static store::Quote quote(std::uint32_t close, std::uint32_t volume = 1000) {
        return {close + 10, close - 5, close, close - 10, volume};
    }

    TempDir dir_{"store_test"};
    FixedClock clock_{0};
    ProgressLog progress_;
    std::vector<std::uint32_t> warnings_;
    std::unique_ptr<StoreEngine> engine_;
};

}  // namespace tessaro::store_test
