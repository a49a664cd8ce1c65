// Test support of the channel tests: a real engine on a temporary store, clients speaking the
// handshake over the shared objects (testing/raw_client.h), and requests composed from the commands'
// fields.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "protocol/channel.h"
#include "protocol/commands.h"
#include "server/command_channel.h"
#include "server/store_builder.h"
#include "testing/ipc_namespace.h"
#include "testing/raw_client.h"
#include "testing/temp_dir.h"

namespace tessaro::channel_test {

namespace fs = std::filesystem;
namespace cmd = protocol::cmd;
using protocol::ReadRequest;
using protocol::WriteRequest;
using testing::RawClient;
using namespace std::chrono_literals;

// The store is built for this year (makeStore), and the fixture's clock stands in the same year,
// so kMon and kTue fall inside the store.
constexpr int kYear = 2026;
constexpr std::uint32_t kKey = 4711;
constexpr std::uint32_t kPlatz = 5;
// Monday and Tuesday of the first June week, and the Wednesday after (no quote).
inline const DayNumber kMon = dayFromDate(kYear, 6, 1);
inline const DayNumber kTue = dayFromDate(kYear, 6, 2);
inline const DayNumber kWed = dayFromDate(kYear, 6, 3);

// Turns a day into the unsigned 32-bit word that request fields and expectations compare against.
inline std::uint32_t u(DayNumber d) { return static_cast<std::uint32_t>(d); }

// Requests composed from the commands' fields.
template <class C>
inline ReadRequest keyed(std::uint32_t code, std::uint32_t key, std::uint32_t platz, DayNumber day) {
    // C must provide Key, Platz and Day fields; each set returns the request, so the three calls
    // chain.
    ReadRequest r(code);
    r.set(C::Key, key).set(C::Platz, platz).set(C::Day, day);
    return r;
}
inline ReadRequest dayQuote(std::uint32_t key, std::uint32_t platz, DayNumber day) {
    return keyed<cmd::ReadDayQuote>(protocol::kReadDayQuote, key, platz, day);
}
inline ReadRequest storedRecord(std::uint32_t key, std::uint32_t platz, DayNumber day) {
    return keyed<cmd::ReadStoredRecord>(protocol::kReadStoredRecord, key, platz, day);
}
inline ReadRequest lastQuote(std::uint32_t key, std::uint32_t platz) {
    ReadRequest r(protocol::kReadLastQuote);
    r.set(cmd::ReadLastQuote::Key, key).set(cmd::ReadLastQuote::Platz, platz);
    return r;
}
// Reads 28 and 32 (a field offset only for 32).
inline ReadRequest series(std::uint32_t code, std::uint32_t key, std::uint32_t platz, std::uint32_t count,
                          std::uint32_t yearsBack, std::uint32_t slot, std::uint32_t field = 0) {
    using C = cmd::ReadFieldSeries;
    // Reads 28 and 32 share one field layout, so the same C serves both codes.
    ReadRequest r(code);
    // Platz and Count are cut to 16 bits before they are set, so a platz or count above 65535
    // wraps rather than being refused here.
    r.set(C::Key, key)
        .set(C::Platz, static_cast<std::uint16_t>(platz))
        .set(C::Count, static_cast<std::uint16_t>(count))
        .set(C::YearsBack, yearsBack)
        .set(C::SlotOffset, slot);
    // For any other code, FieldOffset keeps whatever value the constructor gave it.
    if (code == protocol::kReadFieldSeries) r.set(C::FieldOffset, field);
    return r;
}
inline ReadRequest withWord(std::uint32_t code, protocol::Field<std::uint32_t> field, std::uint32_t value) {
    ReadRequest r(code);
    r.set(field, value);
    return r;
}
inline WriteRequest quoteWrite(std::uint32_t key, std::uint32_t platz, DayNumber day,
                               const protocol::Prices& p) {
    using C = cmd::WriteQuote;
    WriteRequest r(protocol::kWriteQuote);
    r.set(C::Key, key).set(C::Platz, platz).set(C::Day, day).set(C::Quote, p);
    return r;
}
// With terminate false, no terminator is written, so switchPriceDirectory's getTerminated check
// can be driven to its bad-request path.
inline WriteRequest pathWrite(std::uint32_t code, protocol::Text field, const std::string& path,
                              bool terminate) {
    WriteRequest r(code);
    // A path too long for the field fails the test here, but the request is still returned and
    // sent.
    EXPECT_TRUE(r.setText(field, path, terminate));
    return r;
}

// The close handler runs on the read thread after the reply went out: give it a moment.
template <typename Pred>
inline bool eventually(Pred pred) {
    // Polls up to 400 times, 5 ms apart (about 2 s). The final call on the next line lets a
    // predicate that turns true on the last wait still count.
    for (int i = 0; i < 400 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pred();
}

class ChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // ScopedTempDir leaves the path empty when mkdtemp fails, so every test stops here instead
        // of writing elsewhere.
        ASSERT_FALSE(root_.empty());
        storeA_ = makeStore("a");
        channel_.setCloseHandler([this] { ++closeCalls_; });
    }
    // Stops the channel's threads before engine_ and the temporary store are destroyed.
    void TearDown() override { channel_.stop(); }

    std::string makeStore(const std::string& name) {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        const BuildResult made = createStore(dir, kYear);
        EXPECT_TRUE(made.ok()) << made.message;
        // The trailing slash is kept in the directory string handed to start().
        return dir.string() + "/";
    }

    void startAndConnect() {
        const StoreStatus s = channel_.start(storeA_);
        ASSERT_TRUE(s.ok()) << s.code << " " << s.systemError;
        client_ = RawClient::open();
        ASSERT_NE(client_, nullptr);
    }

    // Writes one quote (High Open Close Low Volume derived from `base`) without a transaction.
    int writeQuote(RawClient& c, std::uint32_t key, std::uint32_t platz, DayNumber day, std::uint32_t base) {
        // Base 1000 gives High 1030, Open 1010, Close 1020, Low 1000 and Volume 1000, so each
        // day's quote can be told apart by its base.
        return c.write(quoteWrite(key, platz, day, {base + 30, base + 10, base + 20, base, 1000}));
    }

    void writeSample() {
        ASSERT_EQ(client_->write({protocol::kWriteBegin}), 0);
        ASSERT_EQ(writeQuote(*client_, kKey, kPlatz, kMon, 1000), 0);
        ASSERT_EQ(writeQuote(*client_, kKey, kPlatz, kTue, 2000), 0);
        ASSERT_EQ(client_->write({protocol::kWriteCommit}), 0);
        // A commit that is answered can still fail; the status word tells whether the batch was
        // stored.
        ASSERT_EQ(client_->writeStatus(), 0u);
    }

    // Declaration order matters: TESSARO_IPC is set before channel_ opens its objects, and clock_
    // and engine_ are built before, and destroyed after, the members that refer to them.
    testing::ScopedIpcNamespace ns_{"tessaro-channel-test"};
    // prefix_ refers into ns_, which is declared first and so is constructed before it.
    const std::string& prefix_ = ns_.prefix();
    testing::TempDir tmp_{"channel-test"};
    const fs::path& root_ = tmp_.path();
    std::string storeA_;
    FixedClock clock_{dayFromDate(kYear, 6, 15)};
    StoreEngine engine_{clock_};
    CommandChannel channel_{engine_};
    std::unique_ptr<RawClient> client_;
    std::atomic<int> closeCalls_{0};
};

}  // namespace tessaro::channel_test
