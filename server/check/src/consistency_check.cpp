/*
 * Runs the consistency walk and measures the store files. The walk's thread writes CheckProgress's
 * separate atomic counters while any thread reads them. walkBlocks fills those counters from a
 * CheckSource. ConsistencyCheck runs the walk either on its own thread after taking the WriteGate
 * hold, or through runNow on the caller's thread with no gate and no stop.
 */
#include "server/consistency_check.h"

#include <sys/stat.h>

#include <system_error>

namespace tessaro {

void CheckProgress::reset() {
    for (auto* c :
         {&phase_, &tested_, &toTest_, &orphanBlocks_, &orphanEntries_, &missingQuotes_, &notTraded_})
        c->store(0);
}

// Each counter is loaded on its own, so during a walk the values may come from slightly different
// moments, e.g. blocksTested already including a block whose verdict is not counted yet.
CheckCounters CheckProgress::snapshot() const {
    CheckCounters c;
    c.phase = static_cast<CheckPhase>(phase_.load());
    c.blocksTested = tested_.load(std::memory_order_relaxed);
    c.blocksToTest = toTest_.load(std::memory_order_relaxed);
    c.orphanBlocks = orphanBlocks_.load(std::memory_order_relaxed);
    c.orphanIndexEntries = orphanEntries_.load(std::memory_order_relaxed);
    c.missingQuotes = missingQuotes_.load(std::memory_order_relaxed);
    c.notTraded = notTraded_.load(std::memory_order_relaxed);
    return c;
}

void walkBlocks(const CheckSource& source, DayNumber referenceDay, CheckProgress& progress,
                const std::atomic<bool>& stop) {
    progress.setPhase(CheckPhase::BlockTest);
    const std::uint32_t blocks = source.blockCount();
    for (std::uint32_t i = 0; i < blocks && !stop.load(std::memory_order_relaxed); ++i) {
        store::BlockHeader header{};
        if (!source.blockHeader(i, header)) break;  // the file shrank under the walk (another store)
        progress.countTested();
        store::IndexEntry entry{};
        // The three outcomes exclude each other: a block counts as not traded only when its entry
        // exists and points back at this very block.
        if (!source.lookup(header.key, header.platz, entry)) {
            progress.countOrphanBlock();
        } else if (entry.blockOffset != store::blockOffset(i)) {
            progress.countOrphanIndexEntry();
        } else if (DayNumber{entry.lastDay} < referenceDay) {
            progress.countNotTraded();
        }
    }
    progress.setPhase(CheckPhase::Finished);
}

ConsistencyCheck::ConsistencyCheck(StoreEngine& engine, WriteGate* gate) : engine_(engine), gate_(gate) {}

ConsistencyCheck::~ConsistencyCheck() { stop(); }

// stop() joins any earlier thread before the flags and counters are reset, so an old walk cannot
// count into the fresh counters. running_ is set before the thread exists, so running() is already
// true when start returns.
bool ConsistencyCheck::start(DayNumber referenceDay) {
    stop();
    progress_.reset();
    stop_.store(false);
    running_.store(true);
    try {
        thread_ = std::thread([this, referenceDay] { run(referenceDay); });
    } catch (const std::system_error&) {
        running_.store(false);  // nothing was held yet
        return false;
    }
    return true;
}

void ConsistencyCheck::stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    running_.store(false);
}

void ConsistencyCheck::run(DayNumber referenceDay) {
    progress_.setPhase(CheckPhase::SizeTest);
    // The hold comes first, on this thread: a write command that runs (a commit may take a while)
    // is waited for here, not in the window.
    const bool held = gate_ == nullptr || gate_->hold(stop_);
    // When the hold fails (stop requested or channel ending), no block is read and nothing is
    // released, but the phase still ends at Finished.
    if (held) {
        engine_.setCheckRunning(true);
        const EngineCheckSource source(engine_);
        progress_.setBlocksToTest(source.blockCount());
        walkBlocks(source, referenceDay, progress_, stop_);
        engine_.setCheckRunning(false);
        if (gate_ != nullptr) gate_->release();
    } else {
        progress_.setPhase(CheckPhase::Finished);
    }
    running_.store(false);
}

// The same walk as run(), but with a local stop flag that is never set, so it only ends at
// blockCount or at the first unreadable header.
CheckCounters ConsistencyCheck::runNow(const StoreEngine& engine, DayNumber referenceDay) {
    CheckProgress progress;
    progress.setPhase(CheckPhase::SizeTest);
    const EngineCheckSource source(engine);
    progress.setBlocksToTest(source.blockCount());
    const std::atomic<bool> never{false};
    walkBlocks(source, referenceDay, progress, never);
    return progress.snapshot();
}

bool storeFileFacts(const StoreEngine& engine, StoreFileFacts& out) {
    out = {};
    const std::string data = engine.currentYearFilePath();
    if (data.empty()) return false;
    struct stat ds {};
    struct stat is {};
    if (::stat(data.c_str(), &ds) != 0 || ::stat(engine.indexFilePath().c_str(), &is) != 0) return false;
    out.dataSize = static_cast<std::uint64_t>(ds.st_size);
    out.indexSize = static_cast<std::uint64_t>(is.st_size);
    // Sizes no larger than the header offset leave the count at 0 instead of wrapping the unsigned
    // subtraction.
    if (out.dataSize > store::kFirstBlockOffset)
        out.dataEntries = (out.dataSize - store::kFirstBlockOffset) / store::kBlockSize;
    if (out.indexSize > store::kIndexEntriesOffset)
        out.indexEntries = (out.indexSize - store::kIndexEntriesOffset) / store::kIndexEntrySize;
    return true;
}

}  // namespace tessaro

namespace tessaro {

std::string groupedNumber(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A point goes before each digit whose remaining digit count is a multiple of three:
        // 1234567 has 7 digits, so points go before index 1 and index 4, giving 1.234.567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

}  // namespace tessaro
