// A store of its own for a test, built for a year, with an engine open on it whose clock stands on a
// chosen day: for the tests of the server's parts that work on the engine (import, backup, check).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/day_number.h"
#include "server/store_builder.h"
#include "server/store_engine.h"
#include "testing/temp_dir.h"

namespace tessaro::testing {

class OpenStore {
  public:
    // The store in `<tmp>/KursDat/` for `year` and the year before; the clock on `today`.
    OpenStore(int year, DayNumber today) : clock_(today), year_(year) {
        std::filesystem::create_directories(kursDir());
        const BuildResult made = createStore(kursDir(), year);
        EXPECT_TRUE(made.ok()) << made.message;
        engine_ = std::make_unique<StoreEngine>(clock_);
        engine_->setPollInterval(std::chrono::milliseconds(5));
    }
    // Opens the engine (ok expected).
    void open() {
        const StoreStatus st = engine_->open(kursDir());
        ASSERT_TRUE(st.ok()) << st.code << " errno " << st.systemError;
    }

    [[nodiscard]] StoreEngine& engine() { return *engine_; }
    [[nodiscard]] FixedClock& clock() { return clock_; }
    [[nodiscard]] int year() const { return year_; }
    [[nodiscard]] const TempDir& tmp() const { return tmp_; }
    [[nodiscard]] std::string kursDir() const { return tmp_.dir() + "KursDat/"; }
    // A directory next to the store, made on first use ("MailImport", "BackUp/Archive" ...).
    [[nodiscard]] std::string sub(const std::string& name) const { return tmp_.sub(name); }
    [[nodiscard]] std::filesystem::path yearFile() const { return yearFilePath(kursDir(), year_); }
    [[nodiscard]] std::filesystem::path indexFile() const { return indexFilePath(kursDir()); }

  private:
    TempDir tmp_{"openstore"};
    FixedClock clock_;
    int year_;
    std::unique_ptr<StoreEngine> engine_;
};

}  // namespace tessaro::testing
