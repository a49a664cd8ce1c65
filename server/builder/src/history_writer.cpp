// Writing day records straight into the year files, for generated history and test fixtures.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "import_journal.h"
#include "store_files.h"

namespace tessaro {

using namespace builder_detail;

// Everything the writer holds between open and close: the directory lock, the mapped index and
// year files, and the index entries kept in memory. Entry changes reach the index file only in
// close.
struct StoreHistoryWriter::State {
    std::filesystem::path dir;
    StoreDirectoryLock lock;  // released last
    MappedStoreFile index;
    std::vector<IndexEntry> entries;       // sorted by key, then Platz
    std::map<int, MappedStoreFile> years;  // opened as needed; the current year always
    int oldestYear = 0;                    // the oldest of the files the engine would read
    // Counts every record passed to writeRecords, whether or not its slot held data before. close
    // adds it to the record totals of the current year file and of the index.
    std::uint32_t recordsWritten = 0;
    // Set once the index's commit flag has been raised and synced. While it is false, close writes
    // nothing back.
    bool changed = false;
};

namespace {

// Orders by key, then by Platz. Both the lookup and the insertion in writeRecords use it, so
// entries found and entries inserted follow the same order.
bool entryLess(const IndexEntry& e, std::uint32_t key, std::uint16_t platz) {
    return e.key != key ? e.key < key : e.platz < platz;
}

// For example, wkn 710000 at Platz 3 gives "710000/3".
std::string seriesName(std::uint32_t wkn, std::uint16_t platz) {
    return std::to_string(wkn) + "/" + std::to_string(platz);
}

// The block offset of `day`'s slot by the year file's own slot table; Inconsistent when the table
// puts it on the block header or past the last usable slot.
BuildResult slotOf(const MappedStoreFile& f, DayNumber day, std::uint16_t& slot) {
    // k counts days from the base day stored at kSlotTableOffset, and table word k (from 1) holds
    // the slot. With a base of 100, day 103 gives k = 3, so the word at kSlotTableOffset + 6 is
    // read.
    const DayNumber k = day - load16(f.data() + kSlotTableOffset);
    const std::uint16_t lastSlot = load16(f.data() + kLastSlotFileOffset);
    // A day outside the table gets slot 0, and the range test below judges that like any other
    // offset below kFirstDaySlot.
    slot = k >= 1 && k < static_cast<DayNumber>(kSlotTableWords) ? load16(f.data() + kSlotTableOffset + 2 * k)
                                                                 : 0;
    // Also rejects a file whose own lastSlot exceeds kMaxLastSlot. A damaged header therefore
    // cannot let a record land outside its block.
    if (slot < kFirstDaySlot || slot > lastSlot || lastSlot > kMaxLastSlot)
        return BuildResult::failure(
            BuildStatus::Inconsistent,
            f.path().string() + ": its slot table has no slot for " + formatDay(day, "dd.mm.yyyy"));
    return BuildResult::success();
}

}  // namespace

StoreHistoryWriter::StoreHistoryWriter() = default;

// close's result is dropped here. Call close explicitly to learn whether writing back succeeded.
StoreHistoryWriter::~StoreHistoryWriter() {
    if (state_ != nullptr) (void)close();
}

// Checks run in this order: directory, current year, lock, settling of an interrupted engine
// commit, refusal when an import journal waits, then mapping and validating the index and the
// current year. state_ is set only at the end. On any failure the partly built State is destroyed,
// which releases the lock, and the writer stays closed.
BuildResult StoreHistoryWriter::open(const std::filesystem::path& dir) {
    if (state_ != nullptr)
        return BuildResult::failure(BuildStatus::IoError, "the history writer is open already");
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    int current = 0;
    if (BuildResult r = findCurrentYear(dir, current); !r.ok()) return r;
    auto state = std::make_unique<State>();
    state->dir = dir;
    if (BuildResult r = state->lock.acquire(dir); !r.ok()) return r;
    // Runs under the lock and before the index is mapped, so the entries read below come from a
    // settled store.
    if (BuildResult r = settleInterruptedCommit(dir, current); !r.ok()) return r;
    // Its copies of the older year files would replace what is written here.
    std::error_code ec;
    if (std::filesystem::exists(importJournalPath(dir), ec))
        return BuildResult::failure(BuildStatus::IoError, "an interrupted import waits to be finished in " +
                                                              dir.string() + " (kursdb recover)");
    if (BuildResult r = state->index.openExisting(indexFilePath(dir), true); !r.ok()) return r;
    MappedStoreFile& cur = state->years[current];
    if (BuildResult r = cur.openExisting(yearFilePath(dir, current), true); !r.ok()) return r;
    if (const int failure = consistencyFailure(state->index, cur); failure != 0)
        return BuildResult::failure(BuildStatus::Inconsistent,
                                    "the store in " + dir.string() + " fails a consistency test (" +
                                        std::to_string(failure) + ": " + consistencyText(failure) + ")");
    // A valid size is kFirstBlockOffset plus a whole number of blocks.
    if (cur.size() < kFirstBlockOffset || (cur.size() - kFirstBlockOffset) % kBlockSize != 0)
        return BuildResult::failure(BuildStatus::Inconsistent,
                                    cur.path().string() + " does not hold whole blocks");
    if (BuildResult r = readIndexEntries(state->index, state->entries); !r.ok()) return r;
    // Each entry's block must be block-aligned and lie wholly inside the current year file. Writes
    // later address f.data() + blockOffset + slot and rely on this.
    for (const IndexEntry& e : state->entries)
        if (e.blockOffset < kFirstBlockOffset || (e.blockOffset - kFirstBlockOffset) % kBlockSize != 0 ||
            e.blockOffset + kBlockSize > cur.size())
            return BuildResult::failure(BuildStatus::Inconsistent,
                                        "index entry " + seriesName(e.key, e.platz) +
                                            " has a block offset outside " + cur.path().string());
    // Walks back one year at a time and stops at the first gap. For example, with current 2024 and
    // files for 2023 and 2022 but not 2021, oldest becomes 2022, provided kYearFiles is at least
    // 3.
    int oldest = current;
    while (current - oldest + 1 < kYearFiles && validYear(oldest - 1) &&
           std::filesystem::exists(yearFilePath(dir, oldest - 1), ec))
        --oldest;
    state->oldestYear = oldest;
    currentYear_ = current;
    state_ = std::move(state);
    return BuildResult::success();
}

BuildResult StoreHistoryWriter::writeQuotes(std::uint32_t wkn, std::uint16_t platz,
                                            std::span<const HistoryQuote> quotes) {
    std::vector<HistoryRecord> records;
    records.reserve(quotes.size());
    for (const HistoryQuote& q : quotes) {
        HistoryRecord r;
        r.day = q.day;
        // encodeQuote takes the fields in the order high, open, close, low, volume.
        storeRecord(r.bytes.data(), encodeQuote({q.high, q.open, q.close, q.low, q.volume}));
        records.push_back(r);
    }
    return writeRecords(wkn, platz, records);
}

BuildResult StoreHistoryWriter::writeRecords(std::uint32_t wkn, std::uint16_t platz,
                                             std::span<const HistoryRecord> records) {
    if (state_ == nullptr)
        return BuildResult::failure(BuildStatus::IoError, "the history writer is not open");
    State& s = *state_;
    // An empty batch returns before the commit flag is touched, so nothing is marked as changed.
    if (records.empty()) return BuildResult::success();

    // Check every record, the year files it goes to and their slot tables before anything changes.
    DayNumber minDay = records.front().day, maxDay = records.front().day;
    for (const HistoryRecord& r : records) {
        const int year = dateFromDay(r.day).year;
        // Days are stored in 16 bits, so 0xFFFF bounds them.
        if (r.day <= 0 || r.day > 0xFFFF || !isTradingDay(r.day))
            return BuildResult::failure(BuildStatus::BadRecord,
                                        "series " + seriesName(wkn, platz) + ": day " +
                                            std::to_string(r.day) +
                                            " is not a Monday-to-Friday day of a store year");
        if (year > currentYear_ || year < s.oldestYear)
            return BuildResult::failure(
                BuildStatus::FileMissing,
                "series " + seriesName(wkn, platz) + ": day " + formatDay(r.day, "dd.mm.yyyy") + " lies in " +
                    std::to_string(year) + ", which has no year file the server reads");
        minDay = std::min(minDay, r.day);
        maxDay = std::max(maxDay, r.day);
    }
    const int firstYear = dateFromDay(minDay).year;
    // Every year from the earliest record's year onward is opened, including years with no
    // records. The block extension below resizes each of them.
    for (int y = firstYear; y <= currentYear_; ++y)
        if (BuildResult r = openYear(y); !r.ok()) return r;
    // All slots are checked before anything is written, so a bad slot table fails the batch with
    // the files' contents unchanged.
    for (const HistoryRecord& r : records) {
        std::uint16_t slot = 0;
        if (BuildResult res = slotOf(s.years[dateFromDay(r.day).year], r.day, slot); !res.ok()) return res;
    }

    // Binary search over the sorted entries, giving end() when absent. Iterators are not kept
    // across inserts because inserting into the vector invalidates them; find is called afresh
    // instead.
    auto find = [&](std::uint32_t key, std::uint16_t pl) {
        auto it = std::lower_bound(
            s.entries.begin(), s.entries.end(), std::pair{key, pl},
            [](const IndexEntry& e, const auto& k) { return entryLess(e, k.first, k.second); });
        return it != s.entries.end() && it->key == key && it->platz == pl ? it : s.entries.end();
    };
    const bool create = find(wkn, platz) == s.entries.end();
    // A place entry has the Platz as its key and Platz 0. Writing wkn 710000 at Platz 3 with
    // neither (710000, 3) nor (3, 0) present creates both.
    const bool newPlace = create && find(platz, 0) == s.entries.end();
    // Only creation is refused for Platz 0. Records for an existing place entry pass.
    if (create && platz == 0)
        return BuildResult::failure(BuildStatus::NoSuchSeries, "place entry " + std::to_string(wkn) +
                                                                   " does not exist (Platz 0 is no series)");
    MappedStoreFile& cur = s.years[currentYear_];
    const std::size_t newEntries = create ? (newPlace ? 2 : 1) : 0;
    // Block offsets are stored as 32 bits, so the current file may not grow past 0xFFFFFFFF.
    if (s.entries.size() + newEntries > kMaxIndexEntries ||
        cur.size() + newEntries * kBlockSize > 0xFFFFFFFFu)
        return BuildResult::failure(
            BuildStatus::TooManyEntries,
            "the index holds " + std::to_string(kMaxIndexEntries) + " entries at most");

    // The flag is synced before the first change. It is cleared only at the end of close.
    if (!s.changed) {
        // A store left half-written shows up as a failed commit at the next open.
        store16(s.index.data() + kHdrCommitFlag, 1);
        if (BuildResult r = s.index.sync(); !r.ok()) return r;
        s.changed = true;
    }

    // New entries get their blocks at the end of the current year's file, in the engine's order.
    if (create) {
        // The series block goes at the old end of the file, and a new place block directly after
        // it.
        const std::size_t at = cur.size();
        if (BuildResult r = cur.resize(at + newEntries * kBlockSize); !r.ok()) return r;
        // Read after the resize, through data() called again, because the file is remapped.
        const std::uint16_t lastSlot = load16(cur.data() + kLastSlotFileOffset);
        // Frames the block, then inserts the entry at its sorted position.
        auto insert = [&](const IndexEntry& e) {
            writeBlockFrame(cur.data() + e.blockOffset, e, lastSlot);
            s.entries.insert(std::lower_bound(s.entries.begin(), s.entries.end(), e,
                                              [](const IndexEntry& a, const IndexEntry& b) {
                                                  return entryLess(a, b.key, b.platz);
                                              }),
                             e);
        };
        // minDay has been checked to be at most 0xFFFF, so the narrowing keeps it whole.
        const auto day16 = static_cast<std::uint16_t>(minDay);
        insert(IndexEntry{wkn, platz, 0, day16, 0, static_cast<std::uint32_t>(at)});
        if (newPlace)
            insert(IndexEntry{platz, 0, 0, day16, 1, static_cast<std::uint32_t>(at + kBlockSize)});
        else
            ++find(platz, 0)->count;
    }

    // Every year file from the oldest written year up to the current one holds a block for every entry.
    for (int y = firstYear; y < currentYear_; ++y) {
        MappedStoreFile& f = s.years[y];
        if (f.size() >= cur.size()) continue;
        const std::size_t oldSize = f.size();
        if (BuildResult r = f.resize(cur.size()); !r.ok()) return r;
        const std::uint16_t lastSlot = load16(f.data() + kLastSlotFileOffset);
        for (const IndexEntry& e : s.entries)
            if (e.blockOffset >= oldSize) writeBlockFrame(f.data() + e.blockOffset, e, lastSlot);
    }

    // As in the engine, the place entry's last day follows the latest day written at the place.
    if (platz != 0) {
        auto place = find(platz, 0);
        place->lastDay = static_cast<std::uint16_t>(std::max<DayNumber>(place->lastDay, maxDay));
    }
    // Looked up after the inserts, since earlier iterators may be stale.
    auto entry = find(wkn, platz);
    entry->firstDay = static_cast<std::uint16_t>(std::min<DayNumber>(entry->firstDay, minDay));
    entry->lastDay = static_cast<std::uint16_t>(std::max<DayNumber>(entry->lastDay, maxDay));
    // When two records share a day, the later one overwrites the earlier in the same slot.
    for (const HistoryRecord& r : records) {
        MappedStoreFile& f = s.years[dateFromDay(r.day).year];
        std::uint16_t slot = 0;
        (void)slotOf(f, r.day, slot);  // checked above
        std::memcpy(f.data() + entry->blockOffset + slot, r.bytes.data(), kSlotSize);
    }
    s.recordsWritten += static_cast<std::uint32_t>(records.size());
    return BuildResult::success();
}

// Idempotent per year. The map creates a closed file on first access, and a failed size check
// closes the file again so it does not count as open.
BuildResult StoreHistoryWriter::openYear(int year) {
    MappedStoreFile& f = state_->years[year];
    if (f.isOpen()) return BuildResult::success();
    if (BuildResult r = f.openExisting(yearFilePath(state_->dir, year), true); !r.ok()) return r;
    if (f.size() < kFirstBlockOffset || (f.size() - kFirstBlockOffset) % kBlockSize != 0) {
        f.close();
        return BuildResult::failure(BuildStatus::Inconsistent,
                                    yearFilePath(state_->dir, year).string() + " does not hold whole blocks");
    }
    return BuildResult::success();
}

// State is moved out first, so the writer counts as closed whatever happens next. A failure in the
// middle leaves the commit flag set, and the next open settles it as a failed commit. Order: year
// files are synced, then the index contents, then the cleared flag.
BuildResult StoreHistoryWriter::close() {
    if (state_ == nullptr) return BuildResult::success();
    std::unique_ptr<State> state = std::move(state_);
    State& s = *state;
    if (!s.changed) return BuildResult::success();

    const std::size_t indexSize = indexFileSize(s.entries.size());
    MappedStoreFile& cur = s.years[currentYear_];
    // Only years opened in this session are resized and synced. setSizes gives each the new index
    // size.
    for (auto& [year, f] : s.years) {
        if (!f.isOpen()) continue;
        setSizes(f, indexSize);
        // Only the current year's header carries the added record count.
        if (year == currentYear_)
            store32(f.data() + kHdrTotalRecords, load32(f.data() + kHdrTotalRecords) + s.recordsWritten);
        if (BuildResult r = f.sync(); !r.ok()) return r;
    }
    if (BuildResult r = s.index.resize(indexSize); !r.ok()) return r;
    std::uint8_t* ix = s.index.data();
    store32(ix + kIndexCountOffset, static_cast<std::uint32_t>(s.entries.size()));
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        writeIndexEntry(ix + kIndexEntriesOffset + i * kIndexEntrySize, s.entries[i]);
    store32(ix + kHdrTotalRecords, load32(ix + kHdrTotalRecords) + s.recordsWritten);
    setSizes(s.index, cur.size());
    if (BuildResult r = s.index.sync(); !r.ok()) return r;
    // Cleared only after the rewritten index has reached the disk, so a flag of 0 never sits
    // beside a half-written index.
    store16(ix + kHdrCommitFlag, 0);
    return s.index.sync();
}

// Writes one series in a single session. When writing fails, close still writes back what was
// changed and clears the flag; the write error is returned and close's result is dropped.
BuildResult writeHistory(const std::filesystem::path& dir, std::uint32_t wkn, std::uint16_t platz,
                         std::span<const HistoryQuote> quotes) {
    StoreHistoryWriter writer;
    if (BuildResult r = writer.open(dir); !r.ok()) return r;
    if (BuildResult r = writer.writeQuotes(wkn, platz, quotes); !r.ok()) {
        (void)writer.close();
        return r;
    }
    return writer.close();
}

}  // namespace tessaro
