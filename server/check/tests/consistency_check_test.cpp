// The consistency check: its counts on a sound and on a damaged store, the thread with its hold on
// the write channel, the stop request and fresh counters for every start.
#include "server/consistency_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/open_store.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
using store::kBlockSize;

constexpr int kYear = 2026;

void patch32(const std::filesystem::path& file, std::uint64_t at, std::uint32_t v) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(&v), 4);
    ASSERT_TRUE(f.good());
}

class ConsistencyCheckTest : public ::testing::Test {
  protected:
    // Three series at place 10 (blocks in the order written: A, place 10, B, C) with their last
    // quotes on different days, committed.
    void SetUp() override {
        store_.open();
        StoreEngine& e = store_.engine();
        const store::Quote q{120, 100, 110, 90, 1000};
        ASSERT_TRUE(e.writeQuote(kA, 10, day(5), q).ok());
        ASSERT_TRUE(e.writeQuote(kB, 10, day(20), q).ok());
        ASSERT_TRUE(e.writeQuote(kC, 10, day(40), q).ok());
        ASSERT_TRUE(e.commit().ok());
    }
    static DayNumber day(int n) { return tradingDayOnOrAfter(dayFromDate(kYear, 1, 1)) + n; }
    std::uint64_t blockOf(std::uint32_t key, std::uint16_t platz) {
        store::IndexEntry entry{};
        EXPECT_TRUE(store_.engine().lookupEntry(key, platz, entry));
        return entry.blockOffset;
    }

    static constexpr std::uint32_t kA = 710000, kB = 710001, kC = 710002;
    testing::OpenStore store_{kYear, dayFromDate(kYear, 6, 1)};
};

TEST_F(ConsistencyCheckTest, SoundStoreCountsBlocksAndSeriesNoLongerTraded) {
    // Reference day between B's and C's last day: A, B and the place (last day 40) ... A and B only.
    const CheckCounters c = ConsistencyCheck::runNow(store_.engine(), day(30));
    EXPECT_EQ(c.phase, CheckPhase::Finished);
    EXPECT_EQ(c.blocksToTest, 4u);
    EXPECT_EQ(c.blocksTested, 4u);
    EXPECT_EQ(c.orphanBlocks, 0u);
    EXPECT_EQ(c.orphanIndexEntries, 0u);
    EXPECT_EQ(c.notTraded, 2u);
    EXPECT_EQ(c.missingQuotes, 0u);
    EXPECT_STREQ(c.resultText(), "OK");

    StoreFileFacts facts;
    ASSERT_TRUE(storeFileFacts(store_.engine(), facts));
    EXPECT_EQ(facts.dataEntries, 4u);
    EXPECT_EQ(facts.indexEntries, 4u);  // a sound store shows the same number twice
    EXPECT_EQ(facts.dataSize, store::dataFileSize(4));
}

TEST_F(ConsistencyCheckTest, DamagedStoreShowsOrphanBlockAndOrphanIndexEntry) {
    const std::uint64_t blockA = blockOf(kA, 10), blockC = blockOf(kC, 10);
    std::uint32_t entryB = 0;  // B's index entry
    for (std::uint32_t i = 0; i < store_.engine().entryCount(); ++i)
        if (store_.engine().keyOfEntry(i) == kB) entryB = i;
    store_.engine().close();
    // A's block now names a series no entry has; B's entry names C's block.
    patch32(store_.yearFile(), blockA, 999999);
    patch32(store_.indexFile(), store::kIndexEntriesOffset + entryB * store::kIndexEntrySize + 12,
            static_cast<std::uint32_t>(blockC));
    store_.open();

    const CheckCounters c = ConsistencyCheck::runNow(store_.engine(), day(0));
    EXPECT_EQ(c.blocksTested, 4u);
    EXPECT_EQ(c.orphanBlocks, 1u);
    EXPECT_EQ(c.orphanIndexEntries, 1u);
    EXPECT_STREQ(c.resultText(), "F");
}

// A gate that records what the check does with the write channel and can keep it waiting.
class FakeGate final : public WriteGate {
  public:
    bool hold(const std::atomic<bool>& stop) override {
        std::unique_lock lk(m_);
        ++holds;
        while (!open_ && !stop.load()) cv_.wait_for(lk, 1ms);
        return open_;
    }
    void release() override {
        std::lock_guard lk(m_);
        ++releases;
    }
    void setOpen(bool open) {
        {
            std::lock_guard lk(m_);
            open_ = open;
        }
        cv_.notify_all();
    }
    std::atomic<int> holds{0}, releases{0};

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
};

bool waitUntil(const std::function<bool()>& what) {
    for (int i = 0; i < 500; ++i) {
        if (what()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return what();
}

TEST_F(ConsistencyCheckTest, ThreadHoldsWriteChannelAndStartsAfreshEachTime) {
    FakeGate gate;
    ConsistencyCheck check(store_.engine(), &gate);
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(check.start(day(30)));
        ASSERT_TRUE(waitUntil([&] { return !check.running(); }));
        const CheckCounters c = check.counters();
        EXPECT_EQ(c.phase, CheckPhase::Finished);
        EXPECT_EQ(c.blocksTested, 4u) << "run " << run;  // not 8: the counters start at 0 again
        EXPECT_EQ(c.notTraded, 2u) << "run " << run;
        EXPECT_EQ(gate.holds.load(), run);
        EXPECT_EQ(gate.releases.load(), run);
    }
    EXPECT_FALSE(store_.engine().checkRunning());
}

TEST_F(ConsistencyCheckTest, StopWhileWaitingForWriteChannelHoldsNothing) {
    FakeGate gate;
    gate.setOpen(false);  // a write command that does not end
    ConsistencyCheck check(store_.engine(), &gate);
    ASSERT_TRUE(check.start(day(30)));
    ASSERT_TRUE(waitUntil([&] { return gate.holds.load() == 1; }));
    EXPECT_EQ(check.counters().phase, CheckPhase::SizeTest);
    check.stop();
    EXPECT_FALSE(check.running());
    EXPECT_EQ(gate.releases.load(), 0);  // nothing was held, nothing is given back
    EXPECT_EQ(check.counters().blocksTested, 0u);
    EXPECT_EQ(check.counters().phase, CheckPhase::Finished);
}

// A source of many sound blocks that raises the stop request while block 2 is read.
class StoppingSource final : public CheckSource {
  public:
    explicit StoppingSource(std::atomic<bool>& stop) : stop_(stop) {}
    std::uint32_t blockCount() const override { return 100; }
    bool blockHeader(std::uint32_t i, store::BlockHeader& out) const override {
        if (i == 2) stop_.store(true);
        out = store::makeBlockHeader(i + 1, 1, 0, 1);
        return true;
    }
    bool lookup(std::uint32_t key, std::uint16_t platz, store::IndexEntry& out) const override {
        out = {key, platz, 50000, 1, 0, static_cast<std::uint32_t>(store::blockOffset(key - 1))};
        return true;
    }

  private:
    std::atomic<bool>& stop_;
};

TEST(CheckWalk, StopRequestEndsWalkAfterBlockInHand) {
    std::atomic<bool> stop{false};
    StoppingSource source(stop);
    CheckProgress progress;
    walkBlocks(source, 40000, progress, stop);
    const CheckCounters c = progress.snapshot();
    EXPECT_EQ(c.blocksTested, 3u);
    EXPECT_EQ(c.phase, CheckPhase::Finished);
    EXPECT_FALSE(c.damaged());
}

}  // namespace
}  // namespace tessaro
