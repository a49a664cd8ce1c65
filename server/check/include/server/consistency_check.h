// The consistency check of the price server: a walk over every block of the current year's data file
// that looks each block's series up in the index.
//   - no index entry names the block's (key, Platz): an orphan block;
//   - the entry names another block: an orphan index entry;
//   - the entry's last day lies before the reference day: a series no longer traded.
// A store with orphan blocks or orphan index entries is damaged ("F"), otherwise sound ("OK").
// "Missing quotes" is shown beside them but no test raises it.
//
// The walk itself (walkBlocks) reads through a CheckSource, so that a store in memory can be walked
// by the same rules as the engine's files. ConsistencyCheck runs it on a thread of its own while the
// server serves: it holds the write channel (no write command starts while the check runs; see
// WriteGate) and publishes its counters for the window as it goes.
//
// Threads: start(), stop() and the destructor belong to one thread (the window's, or the program's
// main thread); counters() and running() may be read from any thread at any time (display values,
// no locks). The walk takes the store lock once per lookup, never across blocks, so clients keep
// reading and the import keeps importing during a check.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/day_number.h"
#include "server/store_engine.h"
#include "server/store_format.h"

namespace tessaro {

// The phases as the window names them: 1 "Teste Größe", 2 "Teste Block Nr.:", 3 "Test Index" (not
// used), 4 "Test fertig".
enum class CheckPhase : std::uint32_t { Idle = 0, SizeTest = 1, BlockTest = 2, IndexTest = 3, Finished = 4 };

// One look at the counters.
struct CheckCounters {
    CheckPhase phase = CheckPhase::Idle;
    std::uint32_t blocksTested = 0;
    std::uint32_t blocksToTest = 0;
    std::uint32_t orphanBlocks = 0;
    std::uint32_t orphanIndexEntries = 0;
    std::uint32_t missingQuotes = 0;
    std::uint32_t notTraded = 0;

    [[nodiscard]] bool damaged() const { return orphanBlocks != 0 || orphanIndexEntries != 0; }
    // "F" for a damaged store, else "OK" (the result labels of the window).
    [[nodiscard]] const char* resultText() const { return damaged() ? "F" : "OK"; }
};

// The counters while a walk runs: written by the walk's thread, read by any.
class CheckProgress {
  public:
    void reset();
    [[nodiscard]] CheckCounters snapshot() const;

    void setPhase(CheckPhase phase) { phase_.store(static_cast<std::uint32_t>(phase)); }
    void setBlocksToTest(std::uint32_t n) { toTest_.store(n, std::memory_order_relaxed); }
    void countTested() { bump(tested_); }
    void countOrphanBlock() { bump(orphanBlocks_); }
    void countOrphanIndexEntry() { bump(orphanEntries_); }
    void countNotTraded() { bump(notTraded_); }

  private:
    // One writer: a plain load and store, no locked instruction per block.
    static void bump(std::atomic<std::uint32_t>& c) {
        c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    std::atomic<std::uint32_t> phase_{0}, tested_{0}, toTest_{0}, orphanBlocks_{0}, orphanEntries_{0},
        missingQuotes_{0}, notTraded_{0};
};

// What the walk reads.
class CheckSource {
  public:
    virtual ~CheckSource() = default;
    // Blocks in the current year's data file (committed state).
    [[nodiscard]] virtual std::uint32_t blockCount() const = 0;
    // Slot 0 of block i; false when it cannot be read (the walk then ends).
    [[nodiscard]] virtual bool blockHeader(std::uint32_t i, store::BlockHeader& out) const = 0;
    // The index entry of (key, Platz); false when there is none.
    [[nodiscard]] virtual bool lookup(std::uint32_t key, std::uint16_t platz,
                                      store::IndexEntry& out) const = 0;
};

// The engine's open store: its committed blocks and its working index.
class EngineCheckSource final : public CheckSource {
  public:
    explicit EngineCheckSource(const StoreEngine& engine) : engine_(engine) {}
    [[nodiscard]] std::uint32_t blockCount() const override { return engine_.dataBlockCount(); }
    [[nodiscard]] bool blockHeader(std::uint32_t i, store::BlockHeader& out) const override {
        return engine_.readBlockHeader(i, out).ok();
    }
    [[nodiscard]] bool lookup(std::uint32_t key, std::uint16_t platz, store::IndexEntry& out) const override {
        return engine_.lookupEntry(key, platz, out);
    }

  private:
    const StoreEngine& engine_;
};

// Walks every block of `source` (phase 2, then 4) and counts into `progress` by the rules at the
// top; a set `stop` ends the walk after the block in hand (the phase still becomes 4). The counters
// are not reset here.
void walkBlocks(const CheckSource& source, DayNumber referenceDay, CheckProgress& progress,
                const std::atomic<bool>& stop);

// The check's hold on the write channel. hold() waits until no write command runs and keeps new ones
// from starting (false when `stop` was set first or the channel is ending: nothing is held then);
// release() lets them start again.
class WriteGate {
  public:
    virtual ~WriteGate() = default;
    [[nodiscard]] virtual bool hold(const std::atomic<bool>& stop) = 0;
    virtual void release() = 0;
};

class ConsistencyCheck {
  public:
    // The engine must outlive the check; `gate` may be null (no channel: a store no server serves).
    ConsistencyCheck(StoreEngine& engine, WriteGate* gate);
    ~ConsistencyCheck();  // stop()
    ConsistencyCheck(const ConsistencyCheck&) = delete;
    ConsistencyCheck& operator=(const ConsistencyCheck&) = delete;

    // Starts a check with the given reference day (the window passes today - 7): a running one is
    // stopped first, the counters start at 0. False when the thread could not be made (nothing runs).
    [[nodiscard]] bool start(DayNumber referenceDay);
    // The stop request: ends a running check and waits for its thread. Safe when none runs.
    void stop();
    // True from start() until the walk has finished (phase 4) or was stopped.
    [[nodiscard]] bool running() const { return running_.load(); }
    [[nodiscard]] CheckCounters counters() const { return progress_.snapshot(); }

    // The whole check on the calling thread, without a gate (a store no server serves).
    [[nodiscard]] static CheckCounters runNow(const StoreEngine& engine, DayNumber referenceDay);

  private:
    void run(DayNumber referenceDay);

    StoreEngine& engine_;
    WriteGate* gate_;
    CheckProgress progress_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The sizes the window shows beside a check: the current year's data file and the index, and the
// entries their sizes give room for ((size - 1056) / 2904 blocks, (size - 48) / 16 index entries).
struct StoreFileFacts {
    std::uint64_t dataSize = 0;
    std::uint64_t indexSize = 0;
    std::uint64_t dataEntries = 0;
    std::uint64_t indexEntries = 0;
};
// False when the store is not open or a file cannot be looked at.
[[nodiscard]] bool storeFileFacts(const StoreEngine& engine, StoreFileFacts& out);

// "1.234.567": a number with a point between groups of three digits, as the window shows the sizes.
[[nodiscard]] std::string groupedNumber(std::uint64_t value);

}  // namespace tessaro
