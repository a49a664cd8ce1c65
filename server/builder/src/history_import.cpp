// The second step of the history import: the store's years, what each row does to them, the
// engine's transaction for the current year, the copies of the older year files and the journal
// that ties both together (import_journal.h).
#include "server/history_import.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <system_error>

#include "import_journal.h"
#include "store_files.h"

namespace tessaro {

using namespace builder_detail;

namespace {

std::string seriesName(std::uint32_t wkn, std::uint16_t platz) {
    return "WKN " + std::to_string(wkn) + " at Platz " + std::to_string(platz);
}

// One older year: its file as found (read-only; absent for a year the import adds) and what the
// import does to it.
struct OlderYear {
    int year = 0;
    bool added = false;  // no file yet
    MappedStoreFile file;
    std::uint64_t size = 0;
    std::array<std::uint16_t, kSlotTableWords> slots{};
    struct Write {
        std::uint32_t block = 0;
        std::uint16_t slot = 0;
        const std::uint8_t* record = nullptr;
    };
    std::vector<Write> writes;
    std::uint64_t newSize = 0;

    // The block offset of `day`'s slot by this year's slot table, 0 when it has none.
    [[nodiscard]] std::uint16_t slotOf(DayNumber day) const {
        const std::int64_t k = std::int64_t{day} - slots[0];
        const std::uint16_t last = slots[kLastSlotWord];
        if (k < 1 || k >= static_cast<std::int64_t>(kSlotTableWords) || last > kMaxLastSlot) return 0;
        const std::uint16_t s = slots[static_cast<std::size_t>(k)];
        return s >= kFirstDaySlot && s <= last && s % kSlotSize == 0 ? s : 0;
    }
    [[nodiscard]] bool holdsBlock(std::uint64_t offset) const {
        return !added && offset + kBlockSize <= size;
    }
};

struct SeriesPlan {
    const PreparedSeries* series = nullptr;
    bool exists = false;
    IndexEntry entry{};                // as found, when it exists
    std::vector<std::size_t> current;  // indices of the days written through the engine
    struct Older {
        int year;
        std::uint16_t slot;
        std::size_t day;
    };
    std::vector<Older> older;  // days written into older year files, ascending
    std::uint32_t blockOffset = 0;

    [[nodiscard]] bool writes() const { return !current.empty() || !older.empty(); }
    [[nodiscard]] DayNumber olderFirst() const { return series->days[older.front().day].day; }
    [[nodiscard]] DayNumber olderLast() const { return series->days[older.back().day].day; }
};

BuildResult openFailure(const std::filesystem::path& dir, const StoreStatus& st, int year) {
    std::error_code ec;
    if (st.code == store::kOpenWorkFileCreate && st.systemError == EWOULDBLOCK)
        return BuildResult::failure(BuildStatus::IoError,
                                    "a price server has the store in " + dir.string() +
                                        " open; end it first (tessaro-storeinfo --shutdown)");
    for (int y : {year, year - 1})
        if (!std::filesystem::exists(yearFilePath(dir, y), ec))
            return BuildResult::failure(
                BuildStatus::FileMissing,
                "the store in " + dir.string() + " has no file for " + std::to_string(y) +
                    (y == year ? " (the current year; add it with kursdb new-year, or start "
                                 "the price server once)"
                               : ""));
    return BuildResult::failure(BuildStatus::IoError, "cannot open the store in " + dir.string() +
                                                          " (error " + std::to_string(st.code) + ", " +
                                                          std::strerror(st.systemError) + ")");
}

BuildResult openEngine(StoreEngine& engine, const std::filesystem::path& dir) {
    const StoreStatus st = engine.open(dir.string());
    return st.ok() ? BuildResult::success() : openFailure(dir, st, engine.clock().currentYear());
}

class Importer {
  public:
    Importer(StoreEngine& engine, const std::filesystem::path& dir, const PreparedHistory& history,
             const HistoryImportOptions& options, HistoryImportSummary& summary,
             const ImportProgress& progress, const ImportStepHook& hook)
        : engine_(engine),
          dir_(dir),
          history_(history),
          options_(options),
          summary_(summary),
          progress_(progress),
          hook_(hook) {}

    BuildResult run() {
        if (BuildResult r = loadYears(); !r.ok()) return r;
        if (BuildResult r = loadIndex(); !r.ok()) return r;
        if (BuildResult r = classify(); !r.ok()) return r;
        if (BuildResult r = checkCapacity(); !r.ok()) return r;
        if (summary_.written == 0) return done();
        if (BuildResult r = writeThroughEngine(); !r.ok()) return r;
        placeNewBlocks();
        if (BuildResult r = writeCopies(); !r.ok()) {
            removeCopies();
            return r;
        }
        return commit();
    }

  private:
    // ---- the store as found ----

    BuildResult loadYears() {
        current_ = engine_.currentYear();
        int oldest = current_ - 1;  // the engine opened it, so it is there
        std::error_code ec;
        while (current_ - oldest + 1 < kYearFiles && validYear(oldest - 1) &&
               std::filesystem::exists(yearFilePath(dir_, oldest - 1), ec))
            --oldest;
        int target = oldest;
        if (options_.addYears) {
            for (const PreparedSeries& s : history_.series)
                if (!s.days.empty()) target = std::min(target, dateFromDay(s.days.front().day).year);
            target = std::max({target, current_ - kYearFiles + 1, kFirstStoreYear});
        }
        oldestFile_ = oldest;
        summary_.currentYear = current_;
        summary_.oldestYear = target;
        for (int y = target; y < current_; ++y) {
            OlderYear& o = years_[y];
            o.year = y;
            o.added = y < oldest;
            if (o.added) {
                o.slots = makeSlotTable(y);
                continue;
            }
            if (BuildResult r = o.file.openExisting(yearFilePath(dir_, y), false); !r.ok()) return r;
            o.size = o.file.size();
            if (o.size < kFirstBlockOffset || (o.size - kFirstBlockOffset) % kBlockSize != 0 ||
                o.size > 0xFFFFFFFFu)
                return BuildResult::failure(
                    BuildStatus::Inconsistent,
                    o.file.path().string() + " does not hold whole blocks; nothing was written");
            std::memcpy(o.slots.data(), o.file.data() + kSlotTableOffset, kSlotTableBytes);
        }
        return BuildResult::success();
    }

    BuildResult loadIndex() {
        MappedStoreFile index;
        if (BuildResult r = index.openExisting(indexFilePath(dir_), false); !r.ok()) return r;
        if (BuildResult r = readIndexEntries(index, entries_); !r.ok()) return r;
        totalBefore_ = load32(index.data() + kHdrTotalRecords);
        for (const IndexEntry& e : entries_)
            if (e.platz == 0) places_.insert(e.key);
        return BuildResult::success();
    }

    // What every row does: too old, weekend, kept, or written (to the engine or an older year).
    BuildResult classify() {
        plans_.reserve(history_.series.size());
        for (const PreparedSeries& s : history_.series) {
            SeriesPlan& p = plans_.emplace_back();
            p.series = &s;
            p.exists = engine_.lookupEntry(s.wkn, s.platz, p.entry);
            for (std::size_t i = 0; i < s.days.size(); ++i) {
                const PreparedDay& d = s.days[i];
                const int year = dateFromDay(d.day).year;
                if (year < summary_.oldestYear) {
                    ++summary_.tooOld;
                    continue;
                }
                if (!isTradingDay(d.day)) {
                    ++summary_.weekend;
                    continue;
                }
                bool held = false;
                std::uint16_t slot = 0;
                if (year == current_) {
                    store::DayRecord r{};
                    held =
                        p.exists && engine_.readStoredRecord(s.wkn, s.platz, d.day, r).ok() && r.hasQuote();
                } else if (year < current_) {
                    const OlderYear& o = years_[year];
                    slot = o.slotOf(d.day);
                    if (slot == 0)
                        return BuildResult::failure(
                            BuildStatus::Inconsistent,
                            yearFilePath(dir_, year).string() + ": its slot table has no slot for " +
                                formatDay(d.day, "dd.mm.yyyy") + "; nothing was written");
                    if (p.exists && o.holdsBlock(p.entry.blockOffset)) {
                        const std::uint8_t* block = o.file.data() + p.entry.blockOffset;
                        const auto header = loadRecord<BlockHeader>(block);
                        if (header.key != s.wkn || header.platz != s.platz)
                            return BuildResult::failure(
                                BuildStatus::Inconsistent,
                                o.file.path().string() + ": the block at offset " +
                                    std::to_string(p.entry.blockOffset) + " belongs to " +
                                    seriesName(header.key, header.platz) + ", not to " +
                                    seriesName(s.wkn, s.platz) + "; nothing was written");
                        held = (block[slot + kRecFlags] & kFlagQuote) != 0;
                    }
                } else {
                    return BuildResult::failure(BuildStatus::BadRecord,
                                                history_.files[d.file] + ", line " + std::to_string(d.line) +
                                                    ": the date lies after the store's current year " +
                                                    std::to_string(current_) + "; nothing was written");
                }
                if (held && !options_.replace) {
                    ++summary_.kept;
                    continue;
                }
                if (held) ++summary_.replaced;
                if ((d.record[kRecFlags] & kFlagClipped) != 0) ++summary_.clipped;
                ++summary_.written;
                if (year == current_) {
                    p.current.push_back(i);
                    ++summary_.writtenCurrentYear;
                } else {
                    p.older.push_back({year, slot, i});
                }
            }
            if (p.writes()) {
                ++summary_.series;
                if (!p.exists) {
                    ++summary_.newSeries;
                    if (places_.insert(s.platz).second) newPlaces_.push_back(s.platz);
                }
            }
        }
        return BuildResult::success();
    }

    BuildResult checkCapacity() const {
        const std::uint64_t newEntries = summary_.newSeries + newPlaces_.size();
        std::uint64_t dataSize = 0;
        std::error_code ec;
        dataSize = std::filesystem::file_size(yearFilePath(dir_, current_), ec);
        if (entries_.size() + newEntries > kMaxIndexEntries ||
            dataSize + newEntries * kBlockSize > 0xFFFFFFFFu)
            return BuildResult::failure(BuildStatus::TooManyEntries,
                                        "the store's index cannot take " + std::to_string(newEntries) +
                                            " more entries (" + std::to_string(kMaxIndexEntries) +
                                            " at most); nothing was written");
        if (summary_.writtenCurrentYear + 2 * newEntries > kMaxPendingEntries)
            return BuildResult::failure(
                BuildStatus::TooManyEntries,
                std::to_string(summary_.writtenCurrentYear) + " days of " + std::to_string(current_) +
                    " are more than one transaction of the store takes; import the files in smaller groups; "
                    "nothing was written");
        return BuildResult::success();
    }

    // ---- writing ----

    // The current year's days and every series' span go to the engine; nothing reaches the files yet.
    BuildResult writeThroughEngine() {
        const auto refused = [](const PreparedSeries& s, const StoreStatus& st) {
            return BuildResult::failure(BuildStatus::IoError,
                                        "the store refused " + seriesName(s.wkn, s.platz) + " (status " +
                                            std::to_string(st.code) + "); nothing was written");
        };
        if (StoreStatus st = engine_.beginTransaction(); !st.ok())
            return BuildResult::failure(
                BuildStatus::IoError,
                "cannot begin a transaction (status " + std::to_string(st.code) + "); nothing was written");
        for (const SeriesPlan& p : plans_) {
            const PreparedSeries& s = *p.series;
            if (!p.older.empty())
                if (StoreStatus st = engine_.coverHistory(s.wkn, s.platz, p.olderFirst(), p.olderLast());
                    !st.ok())
                    return refused(s, st);
            for (std::size_t i : p.current) {
                const PreparedDay& d = s.days[i];
                if (StoreStatus st = engine_.writeStoredRecord(s.wkn, s.platz, d.day,
                                                               loadRecord<store::DayRecord>(d.record));
                    !st.ok())
                    return refused(s, st);
            }
        }
        report(ImportProgressValues::Phase::Writing, summary_.writtenCurrentYear);
        return BuildResult::success();
    }

    // The blocks the engine gave the new series and places, and the index as the commit will leave
    // it: first days of series and places moved back as coverHistory() moves them.
    void placeNewBlocks() {
        const auto byKey = [](const IndexEntry& a, const IndexEntry& b) {
            return a.key != b.key ? a.key < b.key : a.platz < b.platz;
        };
        std::sort(entries_.begin(), entries_.end(), byKey);  // as the index keeps them
        const auto moveBack = [&](std::uint32_t key, std::uint16_t platz, DayNumber day) {
            IndexEntry probe{};
            probe.key = key;
            probe.platz = platz;
            auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, byKey);
            if (it != entries_.end() && it->key == key && it->platz == platz && day < it->firstDay)
                it->firstDay = static_cast<std::uint16_t>(day);
        };
        std::vector<IndexEntry> added;
        for (SeriesPlan& p : plans_) {
            if (!p.writes()) continue;
            if (!p.older.empty()) moveBack(p.series->platz, 0, p.olderFirst());
            if (!p.exists) {
                IndexEntry e{};
                (void)engine_.lookupEntry(p.series->wkn, p.series->platz, e);  // created above
                p.blockOffset = e.blockOffset;
                added.push_back(e);
                journal_.newSeries.push_back({e.key, e.platz, e.blockOffset});
                continue;
            }
            p.blockOffset = p.entry.blockOffset;
            if (p.older.empty() || p.olderFirst() >= p.entry.firstDay) continue;
            journal_.movedBack.push_back(
                {p.series->wkn, p.series->platz, static_cast<std::uint16_t>(p.olderFirst())});
            moveBack(p.series->wkn, p.series->platz, p.olderFirst());
        }
        for (std::uint16_t platz : newPlaces_) {
            IndexEntry e{};
            (void)engine_.lookupEntry(platz, 0, e);
            added.push_back(e);
        }
        entries_.insert(entries_.end(), added.begin(), added.end());
        std::sort(entries_.begin(), entries_.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return a.blockOffset < b.blockOffset; });
    }

    // Every older year file that changes, written whole as a synced copy beside it. A year file
    // holds the block of every entry that existed in that year (its first day lies in it or before).
    BuildResult writeCopies() {
        for (const SeriesPlan& p : plans_)
            for (const SeriesPlan::Older& w : p.older)
                years_[w.year].writes.push_back({p.blockOffset, w.slot, p.series->days[w.day].record});
        int firstAdded = oldestFile_;
        for (auto& [year, o] : years_) {
            const DayNumber end = dayFromDate(year, 12, 31);
            for (const IndexEntry& e : entries_)
                if (DayNumber{e.firstDay} <= end)
                    o.newSize = std::max<std::uint64_t>(o.newSize, e.blockOffset + std::uint64_t{kBlockSize});
            // A year the import adds needs every year between it and the oldest file as well.
            if (o.added && (!o.writes.empty() || o.newSize > 0)) firstAdded = std::min(firstAdded, year);
        }
        const std::uint64_t indexSize = indexFileSize(engine_.entryCount());
        for (auto& [year, o] : years_) {
            if (o.added && year < firstAdded) continue;
            o.newSize = std::max({o.newSize, o.size, std::uint64_t{kFirstBlockOffset}});
            if (!o.added && o.newSize == o.size && o.writes.empty()) continue;
            if (BuildResult r = writeCopy(o, indexSize); !r.ok()) return r;
            journal_.copies.push_back({year, o.newSize});
            if (o.added) summary_.yearsAdded.push_back(year);
            report(ImportProgressValues::Phase::Writing, summary_.written);
        }
        return BuildResult::success();
    }

    BuildResult writeCopy(const OlderYear& o, std::uint64_t indexSize) {
        const std::filesystem::path path = importCopyPath(dir_, o.year);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        MappedStoreFile copy;
        if (BuildResult r = copy.createNew(path, static_cast<std::size_t>(o.newSize)); !r.ok()) return r;
        std::uint8_t* p = copy.data();
        if (o.added) {
            for (std::size_t k = 0; k < kSlotTableWords; ++k)
                store16(p + kSlotTableOffset + 2 * k, o.slots[k]);
        } else {
            std::memcpy(p, o.file.data(), static_cast<std::size_t>(o.size));
        }
        const std::uint64_t frameFrom = o.added ? kFirstBlockOffset : o.size;
        const std::uint16_t lastSlot = o.slots[kLastSlotWord];
        for (const IndexEntry& e : entries_)
            if (e.blockOffset >= frameFrom && e.blockOffset + std::uint64_t{kBlockSize} <= o.newSize)
                writeBlockFrame(p + e.blockOffset, e, lastSlot);
        for (const OlderYear::Write& w : o.writes) std::memcpy(p + w.block + w.slot, w.record, kSlotSize);
        setSizes(copy, indexSize);
        return copy.sync();
    }

    void removeCopies() {
        std::error_code ec;
        for (const auto& [year, o] : years_) std::filesystem::remove(importCopyPath(dir_, year), ec);
    }

    BuildResult commit() {
        const bool journalled = !journal_.copies.empty();
        if (journalled) {
            journal_.totalBefore = totalBefore_;
            journal_.currentRecords = static_cast<std::uint32_t>(summary_.writtenCurrentYear);
            step(ImportStep::CopiesWritten);
            if (BuildResult r = writeImportJournal(dir_, journal_); !r.ok()) {
                removeCopies();
                return r;
            }
            step(ImportStep::JournalWritten);
        }
        if (StoreStatus st = engine_.endTransaction(); !st.ok()) {
            const std::string failed = "the store's commit failed (status " + std::to_string(st.code) + ", " +
                                       std::strerror(st.systemError) + ")";
            if (!journalled)
                return BuildResult::failure(BuildStatus::IoError, failed + "; nothing was written");
            // The journal decides what the store is: settle it as after an interruption.
            const Clock& clock = engine_.clock();
            engine_.close();
            InterruptedImport outcome = InterruptedImport::None;
            const BuildResult settled = finishInterruptedImport(dir_, clock, outcome);
            return BuildResult::failure(
                BuildStatus::IoError,
                failed + (!settled.ok()                             ? "; " + settled.message
                          : outcome == InterruptedImport::Completed ? "; the import was finished all the same"
                                                                    : "; nothing was written"));
        }
        step(ImportStep::Committed);
        if (journalled) {
            for (const ImportJournal::Copy& c : journal_.copies) {
                const auto copy = importCopyPath(dir_, c.year);
                if (std::rename(copy.c_str(), yearFilePath(dir_, c.year).c_str()) != 0)
                    return systemFailure(
                        "the prices are committed, but renaming failed (the next import or "
                        "`kursdb recover` finishes it):",
                        copy, errno);
                step(ImportStep::FileReplaced);
            }
            if (BuildResult r = syncDirectory(dir_); !r.ok()) return r;
            step(ImportStep::Finished);
            std::error_code ec;
            std::filesystem::remove(importJournalPath(dir_), ec);
            if (BuildResult r = syncDirectory(dir_); !r.ok()) return r;
        }
        return done();
    }

    BuildResult done() {
        report(ImportProgressValues::Phase::Done, summary_.written);
        return BuildResult::success();
    }

    void report(ImportProgressValues::Phase phase, std::uint64_t rows) const {
        if (progress_) progress_({phase, history_.files.size(), history_.files.size(), rows});
    }
    void step(ImportStep s) const {
        if (hook_) hook_(s);
    }

    StoreEngine& engine_;
    const std::filesystem::path& dir_;
    const PreparedHistory& history_;
    const HistoryImportOptions& options_;
    HistoryImportSummary& summary_;
    const ImportProgress& progress_;
    const ImportStepHook& hook_;

    int current_ = 0;
    int oldestFile_ = 0;
    std::map<int, OlderYear> years_;
    std::vector<IndexEntry> entries_;  // as the commit will leave the index (after placeNewBlocks)
    std::set<std::uint32_t> places_;   // Platz numbers with a place entry (new ones included)
    std::vector<std::uint16_t> newPlaces_;
    std::uint32_t totalBefore_ = 0;
    std::vector<SeriesPlan> plans_;
    ImportJournal journal_;
};

}  // namespace

BuildResult importHistory(const std::filesystem::path& dir, const PreparedHistory& history,
                          const HistoryImportOptions& options, const Clock& clock,
                          HistoryImportSummary& summary, const ImportProgress& progress,
                          const ImportStepHook& stepHook) {
    summary = HistoryImportSummary{};
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    StoreEngine engine(clock);
    if (BuildResult r = openEngine(engine, dir); !r.ok()) return r;
    ImportSettled settled = ImportSettled::Nothing;
    if (BuildResult r = settleInterruptedImport(engine, dir, settled); !r.ok()) return r;
    summary.settledEarlier = settled != ImportSettled::Nothing;
    if (settled == ImportSettled::Completed)
        if (BuildResult r = openEngine(engine, dir); !r.ok()) return r;  // it still mapped the old files
    if (const std::uint32_t failure = engine.consistencyFailure(); failure != 0)
        return BuildResult::failure(
            BuildStatus::Inconsistent,
            "the store in " + dir.string() + " fails a consistency test (" + std::to_string(failure) + ": " +
                consistencyText(static_cast<int>(failure)) + "); nothing was written");
    return Importer(engine, dir, history, options, summary, progress, stepHook).run();
}

BuildResult finishInterruptedImport(const std::filesystem::path& dir, const Clock& clock,
                                    InterruptedImport& outcome) {
    outcome = InterruptedImport::None;
    std::error_code ec;
    bool left = std::filesystem::exists(importJournalPath(dir), ec);
    for (std::filesystem::directory_iterator it(dir, ec), end; !left && !ec && it != end; it.increment(ec))
        left = it->path().filename().string().ends_with(kImportCopySuffix);
    if (!left) return BuildResult::success();
    StoreEngine engine(clock);
    if (BuildResult r = openEngine(engine, dir); !r.ok()) return r;
    ImportSettled settled = ImportSettled::Nothing;
    if (BuildResult r = settleInterruptedImport(engine, dir, settled); !r.ok()) return r;
    outcome = settled == ImportSettled::Completed ? InterruptedImport::Completed
              : settled == ImportSettled::Undone  ? InterruptedImport::Undone
                                                  : InterruptedImport::None;
    return BuildResult::success();
}

}  // namespace tessaro
