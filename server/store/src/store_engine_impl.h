// The engine's state behind StoreEngine, shared by the engine's source files (not a public header).
#pragma once

#include <cstdio>
#include <string>

#include "commit_journal.h"
#include "durable_file.h"
#include "platform/mapped_file.h"
#include "server/store_engine.h"

namespace tessaro {

namespace engine_detail {

inline StoreStatus fail(std::uint32_t code, int systemError = 0) { return {code, systemError}; }
inline StoreStatus okStatus() { return {}; }
inline StoreStatus commitFailure(int err) {
    return fail(store::kStatusCommitFailed + static_cast<std::uint32_t>(err), err);
}

inline std::string yearName(int year) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d", year);
    return name;
}

}  // namespace engine_detail

using namespace store;
using namespace engine_detail;

// One year file of the table: entry i holds year Y - i.
struct YearFile {
    int year = 0;
    MappedFile file;
    bool usable = false;         // mapped with a sound word 509
    std::uint16_t lastSlot = 0;  // word 509
};

// What the engine is wired with; kept across a directory switch.
struct EngineWiring {
    CommitProgress* progress = nullptr;
    std::function<void(std::uint32_t)> warning;
    std::function<void()> backupHook;
    std::function<void(CommitStep)> stepHook;
    StoreSettings settings;
    std::chrono::milliseconds poll{1000};
    std::uint32_t capacity = kMaxIndexEntries;
    bool prefaultWorkFile = true;
};

struct StoreEngine::Impl {
    Impl(StoreEngine& o, EngineWiring& w) : owner(o), wiring(w) {}

    StoreEngine& owner;
    EngineWiring& wiring;
    std::string dir;
    int year = 0;
    int yearCount = 0;  // year files present without a gap, from the current year back
    std::array<YearFile, kYearFiles> years;
    std::array<std::uint16_t, kSlotTableWords> slots{};
    DayNumber base = 0;
    DayNumber yearLast = 0;  // 31 December of the current year

    MappedFile work;
    MappedFile index;
    store::DurableFile journalFile;     // empty between commits
    std::uint8_t* workIndex = nullptr;  // the index file's byte 0 inside the work file
    std::uint8_t* pendingBase = nullptr;

    std::uint64_t dataSize = 0;   // committed size of the current year's file
    std::uint64_t dataEnd = 0;    // dataSize + 2904 per block created since the commit
    std::uint64_t indexSize = 0;  // committed size of the index file
    std::uint32_t newEntries = 0;
    std::uint32_t uncommittedRecords = 0;  // for the headers' totals (not reset by resetCounters)

    mutable std::uint32_t seriesHint = 0;
    mutable std::uint32_t placeHint = 0;

    StoreStatus lastError;
    std::uint32_t consistency = 0;
    Recovery recovered = Recovery::None;
    std::string conditionText;
    StoreStatus refusal;  // why writes are refused, 0 when they are taken

    // ---- working index ----
    [[nodiscard]] std::uint32_t count() const { return load32(workIndex + kIndexCountOffset); }
    void setCount(std::uint32_t n) { store32(workIndex + kIndexCountOffset, n); }
    [[nodiscard]] std::uint8_t* entry(std::uint32_t i) const {
        return workIndex + kIndexEntriesOffset + std::size_t{i} * kIndexEntrySize;
    }
    [[nodiscard]] std::uint32_t keyAt(std::uint32_t i) const { return load32(entry(i) + kEntKey); }
    [[nodiscard]] std::uint16_t platzAt(std::uint32_t i) const { return load16(entry(i) + kEntPlatz); }
    [[nodiscard]] IndexEntry entryAt(std::uint32_t i) const { return loadRecord<IndexEntry>(entry(i)); }

    [[nodiscard]] bool matches(std::uint32_t i, std::uint32_t key, std::uint16_t platz) const {
        return i < count() && keyAt(i) == key && platzAt(i) == platz;
    }

    // First entry whose key is not below `key`.
    [[nodiscard]] std::uint32_t lowerBound(std::uint32_t key) const {
        std::uint32_t lo = 0, n = count();
        while (n > 0) {
            const std::uint32_t half = n / 2;
            if (keyAt(lo + half) < key) {
                lo += half + 1;
                n -= half + 1;
            } else {
                n = half;
            }
        }
        return lo;
    }

    // Binary search on the key, then through the entries of that key to the Platz. On a miss `pos`
    // is where the entry belongs. `hint` remembers the last hit: daily imports write the series in
    // index order, so the next one is usually the hint or the entry after it.
    bool find(std::uint32_t key, std::uint16_t platz, std::uint32_t& pos, std::uint32_t& hint) const {
        if (matches(hint, key, platz)) {
            pos = hint;
            return true;
        }
        if (matches(hint + 1, key, platz)) {
            pos = hint = hint + 1;
            return true;
        }
        const std::uint32_t n = count();
        std::uint32_t i = lowerBound(key);
        std::uint32_t insertAt = n;
        bool insertSet = false;
        for (; i < n && keyAt(i) == key; ++i) {
            const std::uint16_t p = platzAt(i);
            if (p == platz) {
                pos = hint = i;
                return true;
            }
            if (p > platz && !insertSet) {
                insertAt = i;
                insertSet = true;
            }
        }
        pos = insertSet ? insertAt : i;
        return false;
    }
    bool findSeries(std::uint32_t key, std::uint16_t platz, std::uint32_t& pos) const {
        return find(key, platz, pos, seriesHint);
    }
    bool findPlace(std::uint32_t platzNumber, std::uint32_t& pos) const {
        return find(platzNumber, 0, pos, placeHint);
    }

    void insertEntry(std::uint32_t pos, const IndexEntry& e) {
        const std::uint32_t n = count();
        std::memmove(entry(pos + 1), entry(pos), std::size_t{n - pos} * kIndexEntrySize);
        storeRecord(entry(pos), e);
        setCount(n + 1);
    }

    // The working index as the index file holds it; for a damaged index, no more entries than the
    // file holds (reads stay inside it; writes are refused).
    void loadWorkingIndex() {
        std::memcpy(workIndex, index.data(), static_cast<std::size_t>(indexSize));
        const std::uint64_t held = (indexSize - kIndexEntriesOffset) / kIndexEntrySize;
        if (count() > held) setCount(static_cast<std::uint32_t>(held));
        seriesHint = placeHint = 0;
    }

    // ---- pending buffer ----
    void appendPending(std::uint32_t& pending, std::uint64_t target, const void* bytes) {
        std::uint8_t* p = pendingBase + std::size_t{pending} * kPendingEntrySize;
        store32(p, static_cast<std::uint32_t>(target));
        std::memcpy(p + 4, bytes, kSlotSize);
        ++pending;
    }

    // ---- slots ----
    // The slot offset of `day` in the current year's blocks, or the refusal.
    [[nodiscard]] std::uint32_t slotOf(DayNumber day, std::uint16_t& offset, std::uint32_t beforeBase) const {
        const std::int64_t k = std::int64_t{day} - base;  // any 32-bit day from a client, no overflow
        if (k <= 0) return beforeBase;
        if (day > yearLast || k >= static_cast<std::int64_t>(kLastSlotWord)) return kStatusNoSlot;
        offset = slots[static_cast<std::size_t>(k)];
        if (offset < kFirstDaySlot || offset > years[0].lastSlot || offset % kSlotSize != 0)
            return kStatusNoSlot;
        return kStatusOk;
    }

    // ---- year files ----
    [[nodiscard]] static bool soundLastSlot(std::uint16_t w) {
        return w >= kFirstDaySlot && w <= kMaxLastSlot && w % kSlotSize == 0;
    }
    // Year file i, or null when it is absent or unusable.
    [[nodiscard]] const YearFile* yearFile(std::size_t i) const {
        if (i >= static_cast<std::size_t>(yearCount)) return nullptr;
        return years[i].usable ? &years[i] : nullptr;
    }
    // The size up to which year file i holds committed blocks.
    [[nodiscard]] std::uint64_t blocksEnd(std::size_t i) const {
        return i == 0 ? dataSize : years[i].file.mappedSize();
    }

    void release() {
        for (YearFile& y : years) {
            y.file.close();
            y.usable = false;
            y.lastSlot = 0;
        }
        index.close();
        journalFile.close();
        work.close();
        workIndex = pendingBase = nullptr;
        yearCount = 0;
        year = 0;
        dataSize = dataEnd = indexSize = 0;
        newEntries = uncommittedRecords = 0;
        seriesHint = placeHint = 0;
        refusal = {};
    }

    // ---- open, recovery, commit (store_engine.cpp, store_recovery.cpp, store_commit.cpp) ----
    [[nodiscard]] StoreStatus open(const std::string& dir, int currentYear);
    [[nodiscard]] StoreStatus openWorkFile();
    [[nodiscard]] StoreStatus openYearFiles();
    [[nodiscard]] StoreStatus openIndex();
    // The journal file, made once per store; without it the store refuses writes.
    void openJournal();
    // Finishes or discards a commit a crash interrupted, before the files are mapped.
    void recoverJournal();
    // Cuts off blocks beyond the committed size of a data file left by a commit that stopped before
    // its journal existed (the index and both header sizes agree on the committed size).
    void cutBackUncommittedBlocks();
    void validate();
    void step(CommitStep s) const {
        if (wiring.stepHook) wiring.stepHook(s);
    }

    // ---- operations (called with the store lock held) ----
    [[nodiscard]] bool opened() const { return work.isOpen(); }
    [[nodiscard]] StoreStatus findOrCreate(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                           std::uint32_t extraPending, std::uint32_t& pos);
    void raisePlaceLastDay(std::uint16_t platz, DayNumber day);
    // Fill writes the 11 bytes of the record at the address it is given.
    template <class Fill>
    [[nodiscard]] StoreStatus writeRecord(std::uint32_t key, std::uint16_t platz, DayNumber day, Fill&& fill);
    // 90000 when closed, the refusal when writes are refused, else 0.
    [[nodiscard]] StoreStatus writable() const {
        if (!opened()) return fail(kStatusNotOpen);
        return refusal;
    }
    [[nodiscard]] StoreStatus commit();
    [[nodiscard]] StoreStatus recordOfDay(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                          std::uint32_t beforeBase, DayRecord& out) const;
    [[nodiscard]] StoreStatus dayQuote(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                       Quote& out) const;
    [[nodiscard]] std::uint16_t lastSlotOf(std::size_t yearsBack) const;
    enum class Walk { Walked, Ended };
    template <class Visit>
    Walk walk(const IndexEntry& e, std::uint32_t n, std::uint32_t yearsBack, std::uint32_t start,
              Visit&& visit) const;

    void publish(const CommitProgressValues& v) const {
        if (wiring.progress != nullptr) wiring.progress->update(v);
    }
};

// Steps 3 to 5 of a commit (see commit_journal.h), shared by the commit and the replay at open: the
// journal's records and data header fields into `data` (mapped whole at the batch's new size), the
// data file made durable, the new index written and renamed over 0000.IND, the journal emptied. Returns
// 0 or errno; each step goes through `step` first.
[[nodiscard]] int applyJournal(const std::string& dir, const journal::Parsed& j, MappedFile& data,
                               store::DurableFile& journalFile, const std::function<void(CommitStep)>& step,
                               const std::function<void(std::uint32_t done)>& recordsDone);
// Step 5: the journal emptied and made durable.
[[nodiscard]] int clearJournal(store::DurableFile& journalFile, const std::function<void(CommitStep)>& step);

}  // namespace tessaro
