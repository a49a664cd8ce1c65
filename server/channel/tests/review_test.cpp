// Command blocks from clients are outside input: whatever counts, offsets, days and lengths they
// hold, the server answers (or, for a write code it does not know, stays silent) and stays alive.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>

#include "protocol/channel.h"
#include "server/command_channel.h"
#include "server/store_builder.h"
#include "testing/ipc_namespace.h"
#include "testing/raw_client.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;

constexpr int kYear = 2026;

TEST(ChannelInputTest, RandomCommandBlocksNeverHurtTheServer) {
    testing::ScopedIpcNamespace ns{"tessaro-channel-review"};
    testing::TempDir tmp{"channel-review"};
    const fs::path dir = tmp.path() / "kurs";
    fs::create_directories(dir);
    ASSERT_TRUE(createStore(dir, kYear, 2).ok());
    FixedClock clock{dayFromDate(kYear, 6, 15)};
    StoreEngine engine{clock};
    CommandChannel channel{engine};
    channel.setTermIfNoClient(false);
    ASSERT_TRUE(channel.start(dir.string() + "/").ok());
    auto c = RawClient::open();
    ASSERT_NE(c, nullptr);

    // A few series, so that reads find blocks.
    const DayNumber monday = dayFromDate(kYear, 6, 1);
    ASSERT_EQ(c->write({protocol::kWriteBegin}), 0);
    for (std::uint32_t k = 0; k < 20; ++k)
        ASSERT_EQ(c->write({protocol::kWriteQuote, 1000 + k % 4, 1 + k % 3,
                            static_cast<std::uint32_t>(monday + k % 5), 900, 800, 850, 700, 12345}),
                  0);
    ASSERT_EQ(c->write({protocol::kWriteCommit}), 0);

    std::mt19937 rng(20261217);
    const std::uint32_t readCodes[] = {0,  4,  16, 20, 24, 28, 32, 36, 40, 44,
                                       48, 52, 56, 60, 64, 68, 72, 76, 80, 0xFFFFFFFFu};
    // Write 32 (directory switch) and 24 are left out: a random path would be a real one.
    const std::uint32_t writeCodes[] = {4, 8, 16, 20, 28, 36, 40};
    // Words that hit the edges of every field: keys, Platz/count pairs, days, years back, offsets.
    const std::uint32_t edges[] = {0,
                                   1,
                                   2,
                                   3,
                                   11,
                                   1000,
                                   1001,
                                   0xFFFF,
                                   0x10000,
                                   0xFFF5,
                                   4077,
                                   4078,
                                   20389,
                                   20390,
                                   0xFFFFFFFF,
                                   0x80000000,
                                   0x7FFFFFFF,
                                   static_cast<std::uint32_t>(monday),
                                   1000u | (4077u << 16),
                                   1000u | (0xFFFFu << 16),
                                   2u | (20389u << 16),
                                   2882,
                                   2893,
                                   2904,
                                   11u * 262,
                                   999,
                                   1000000};
    auto word = [&]() -> std::uint32_t {
        return rng() % 2 == 0 ? edges[rng() % std::size(edges)] : static_cast<std::uint32_t>(rng());
    };
    for (int round = 0; round < 600; ++round) {
        std::array<std::uint32_t, 16> block{};
        for (auto& w : block) w = word();
        if (round % 3 == 2) {
            block[0] = writeCodes[rng() % std::size(writeCodes)];
            ASSERT_EQ(c->writeBytes(block.data(), sizeof block), 0) << "write code " << block[0];
        } else {
            block[0] = readCodes[rng() % std::size(readCodes)];
            // Connects and disconnects only move the count; keep it from growing without end.
            if (block[0] == 4 || block[0] == 56 || block[0] == 60) block[0] = 8;
            ASSERT_EQ(c->readBytes(block.data(), sizeof block), 0) << "read code " << block[0];
        }
    }
    ASSERT_EQ(c->write({protocol::kWriteCommit}), 0);
    ASSERT_EQ(c->read({protocol::kReadLastUpdateDay}), 0);
    EXPECT_EQ(c->readStatus(), 0u);
    channel.stop();
}

}  // namespace
}  // namespace tessaro
