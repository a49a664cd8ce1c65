// The second step of the history import: the store's years, what each row does to them, the
// engine's transaction for the current year, the copies of the older year files and the journal
// that ties both together (import_journal.h).
#include "server/history_import.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <system_error>

#include "import_journal.h"
#include "store_files.h"
#include "year_copies.h"

namespace tessaro {

using namespace builder_detail;

namespace {

// Formats a series for messages: wkn 123 and platz 7 give "WKN 123 at Platz 7"; blockOf() and
// writeThroughEngine() use it.
std::string seriesName(std::uint32_t wkn, std::uint16_t platz) {
    return "WKN " + std::to_string(wkn) + " at Platz " + std::to_string(platz);
}

// What one series' rows do. Its days from `begin` on lie in the years the import writes (those
// before it are too old); the days from `currentFrom` on are the current year's and go through the
// engine, the others into older year files. `skipped` lists the days in between that are not
// written (weekend days, days the store holds), so a plan needs no list of the millions written.
struct SeriesPlan {
    const PreparedSeries* series = nullptr;
    // Set in classify() from engine_.lookupEntry(). When it is false, entry stays zeroed and no
    // day counts as held, so every non-weekend day from begin on is written.
    bool exists = false;
    IndexEntry entry{};  // as found, when it exists
    std::uint32_t begin = 0;
    std::uint32_t currentFrom = 0;
    std::vector<std::uint32_t> skipped;
    // Counts the days before currentFrom that are written. Its first increment also sets
    // olderFirst, so olderFirst and olderLast mean something only when this is above zero.
    std::uint32_t olderWritten = 0;
    std::uint32_t currentWritten = 0;
    DayNumber olderFirst = 0;  // the first and the last older day written
    DayNumber olderLast = 0;
    // Filled in only by placeNewBlocks(): from entry for an existing series, or from the engine's
    // new entry otherwise. An OlderDays built before that, as in writeThroughEngine(), carries 0
    // here.
    std::uint32_t blockOffset = 0;

    [[nodiscard]] bool writes() const { return olderWritten + currentWritten > 0; }
    // Hands over the half-open index range [from, to) of series->days together with the whole skip
    // list; the receiver leaves out the skipped indices inside that range.
    [[nodiscard]] OlderDays daysIn(std::uint32_t from, std::uint32_t to) const {
        return {blockOffset, series, from, to, skipped};
    }
};

// Turns a failed open into a message. EWOULDBLOCK while creating the work file means another
// process holds the store. Otherwise the current year and then last year are checked for a file,
// and the first one missing is named, with a hint only for the current year. Any other failure
// reports the status code and the system error text.
BuildResult openFailure(const std::filesystem::path& dir, const StoreStatus& st, int year) {
    std::error_code ec;
    if (st.code == store::kOpenWorkFileCreate && st.systemError == EWOULDBLOCK)
        return BuildResult::failure(BuildStatus::IoError,
                                    "a price server has the store in " + dir.string() +
                                        " open; end it first (tessaro-storeinfo --shutdown)");
    // Last year is checked as well because loadYears() counts on the engine having opened that
    // file.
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
    // The year named in a failure message comes from the engine's clock, the one importHistory()
    // built the engine with.
    return st.ok() ? BuildResult::success() : openFailure(dir, st, engine.clock().currentYear());
}

// Runs the second step as a fixed series of stages, each reading what the earlier ones left in the
// members. It keeps only references to the caller's objects, so it must not outlive them;
// importHistory() uses it as a temporary.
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

    // The order matters. classify() needs years_ and the index; checkCapacity() needs classify()'s
    // counts; placeNewBlocks() needs the entries the engine made in writeThroughEngine();
    // writeCopies() needs the block offsets placeNewBlocks() fills in. endTransaction() is reached
    // only through commit(), so a failure before it commits nothing.
    BuildResult run() {
        if (BuildResult r = loadYears(); !r.ok()) return r;
        if (BuildResult r = loadIndex(); !r.ok()) return r;
        if (BuildResult r = classify(); !r.ok()) return r;
        if (BuildResult r = checkCapacity(); !r.ok()) return r;
        // With nothing to write, no transaction is begun and no file is touched.
        if (summary_.written == 0) return done();
        if (BuildResult r = writeThroughEngine(); !r.ok()) return r;
        placeNewBlocks();
        // A failed copy write can leave copies beside the year files, so they are removed before
        // the error goes back.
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
        // Walks back one year at a time while the file before exists, so a gap stops it and files
        // behind the gap are left out. The span from oldest to the current year never passes
        // kYearFiles. For example, with current_ 2024 and files for 2021 to 2023, oldest ends at
        // 2021 if kYearFiles allows four years.
        while (current_ - oldest + 1 < kYearFiles && validYear(oldest - 1) &&
               std::filesystem::exists(yearFilePath(dir_, oldest - 1), ec))
            --oldest;
        // Without addYears the import writes only into year files that exist. With it, the target
        // goes back to the earliest first day of any series, but not further than kYearFiles years
        // including the current one, nor before kFirstStoreYear.
        int target = oldest;
        if (options_.addYears) {
            for (const PreparedSeries& s : history_.series)
                if (!s.days.empty()) target = std::min(target, dateFromDay(s.days.front().day).year);
            target = std::max({target, current_ - kYearFiles + 1, kFirstStoreYear});
        }
        oldestFile_ = oldest;
        summary_.currentYear = current_;
        summary_.oldestYear = target;
        // Holds one entry for each year from target up to last year. Years before oldest have no
        // file yet; they get a fresh slot table and are created only if writeCopies() finds an
        // entry reaching them.
        years_.resize(static_cast<std::size_t>(current_ - target));
        for (int y = target; y < current_; ++y) {
            OlderYear& o = years_[static_cast<std::size_t>(y - target)];
            o.year = y;
            o.added = y < oldest;
            if (o.added) {
                o.slots = makeSlotTable(y);
                continue;
            }
            if (BuildResult r = o.file.openExisting(yearFilePath(dir_, y), false); !r.ok()) return r;
            o.size = o.file.size();
            // The file must be the header part plus whole blocks, and small enough for 32-bit
            // block offsets; anything else stops the import before any write.
            if (o.size < kFirstBlockOffset || (o.size - kFirstBlockOffset) % kBlockSize != 0 ||
                o.size > 0xFFFFFFFFu)
                return BuildResult::failure(
                    BuildStatus::Inconsistent,
                    o.file.path().string() + " does not hold whole blocks; nothing was written");
            std::memcpy(o.slots.data(), o.file.data() + kSlotTableOffset, kSlotTableBytes);
            // Every day of the year must have its slot (the rows then need no look of their own).
            for (DayNumber d = dayFromDate(y, 1, 1), last = dayFromDate(y, 12, 31); d <= last; ++d)
                if (isTradingDay(d) && o.slotOf(d) == 0)
                    return BuildResult::failure(BuildStatus::Inconsistent,
                                                o.file.path().string() + ": its slot table has no slot for " +
                                                    formatDay(d, "dd.mm.yyyy") + "; nothing was written");
        }
        return BuildResult::success();
    }

    BuildResult loadIndex() {
        MappedStoreFile index;
        if (BuildResult r = index.openExisting(indexFilePath(dir_), false); !r.ok()) return r;
        if (BuildResult r = readIndexEntries(index, entries_); !r.ok()) return r;
        // The index header's record total is taken before the engine changes anything; commit()
        // puts it into the journal.
        totalBefore_ = load32(index.data() + kHdrTotalRecords);
        // Entries with platz 0 are place entries whose key is the Platz number, the same form that
        // lookupEntry(platz, 0, ...) and moveBack(platz, 0, ...) use below.
        for (const IndexEntry& e : entries_)
            if (e.platz == 0) places_.insert(e.key);
        return BuildResult::success();
    }

    // What every row does: too old, weekend, kept, or written (to the engine or an older year).
    BuildResult classify() {
        // Both bounds are day numbers of 1 January. Because a series' days are sorted, lower_bound
        // turns them into index positions.
        const DayNumber oldestStart = dayFromDate(summary_.oldestYear, 1, 1);
        const DayNumber currentStart = dayFromDate(current_, 1, 1);
        const auto before = [](const PreparedDay& d, DayNumber day) { return d.day < day; };
        // The too-old count starts with the rows the first step found before the first store day,
        // and grows by each series' begin.
        summary_.tooOld = history_.beforeStore;
        plans_.reserve(history_.series.size());
        for (const PreparedSeries& s : history_.series) {
            SeriesPlan& p = plans_.emplace_back();
            p.series = &s;
            p.exists = engine_.lookupEntry(s.wkn, s.platz, p.entry);
            p.begin = static_cast<std::uint32_t>(
                std::lower_bound(s.days.begin(), s.days.end(), oldestStart, before) - s.days.begin());
            p.currentFrom = static_cast<std::uint32_t>(
                std::lower_bound(s.days.begin() + p.begin, s.days.end(), currentStart, before) -
                s.days.begin());
            summary_.tooOld += p.begin;
            int year = 0;
            // yearEnd starts below every day, so the first older day loads its year's block. After
            // that a block is looked up again only when the sorted days cross into a later year.
            DayNumber yearEnd = std::numeric_limits<DayNumber>::min();
            const std::uint8_t* block = nullptr;  // the series' block in that year, when it has one
            for (std::uint32_t i = p.begin; i < s.days.size(); ++i) {
                const PreparedDay& d = s.days[i];
                const bool older = i < p.currentFrom;
                // Day 1 is 31 December 1899, a Sunday, so a remainder of 1 means Sunday and 0
                // means Saturday. Day 7 (6 January 1900) gives 0 and is skipped; day 2, a Monday,
                // gives 2.
                bool skip = DayNumber{d.day} % 7 <= 1;  // Saturday or Sunday
                if (skip) {
                    ++summary_.weekend;
                } else if (p.exists) {
                    bool held = false;
                    if (!older) {
                        store::DayRecord r{};
                        // A current-year day counts as held only when the engine reads it and it
                        // has a quote; a failed read counts as not held.
                        held = engine_.readStoredRecord(s.wkn, s.platz, d.day, r).ok() && r.hasQuote();
                    } else {
                        if (d.day > yearEnd) {
                            year = dateFromDay(d.day).year;
                            yearEnd = dayFromDate(year, 12, 31);
                            if (BuildResult r = blockOf(p, year, block); !r.ok()) return r;
                        }
                        // An older day is held when the series' block in that year's file has the
                        // quote flag set in the day's slot. If there is no block, nothing is held.
                        held = block != nullptr &&
                               (block[yearOf(year).slotOf(d.day) + kRecFlags] & kFlagQuote) != 0;
                    }
                    // Held days are kept unless replace is set; with replace they are written over
                    // and counted as replaced.
                    if (held && !options_.replace) {
                        ++summary_.kept;
                        skip = true;
                    } else if (held) {
                        ++summary_.replaced;
                    }
                }
                if (skip) {
                    // Indices are pushed in rising order, so skipped stays sorted; writeCopies()
                    // relies on that for its binary searches.
                    p.skipped.push_back(i);
                    continue;
                }
                // Clipped records are only counted; they are still written.
                if ((d.record[kRecFlags] & kFlagClipped) != 0) ++summary_.clipped;
                if (older) {
                    if (p.olderWritten++ == 0) p.olderFirst = d.day;
                    p.olderLast = d.day;
                } else {
                    ++p.currentWritten;
                }
            }
            summary_.written += p.olderWritten + p.currentWritten;
            summary_.writtenCurrentYear += p.currentWritten;
            if (p.writes()) {
                ++summary_.series;
                if (!p.exists) {
                    ++summary_.newSeries;
                    // A new series whose Platz has no place entry yet adds one. places_ turns
                    // duplicates away, so two new series at one new Platz add a single place
                    // entry.
                    if (places_.insert(s.platz).second) newPlaces_.push_back(s.platz);
                }
            }
        }
        return BuildResult::success();
    }

    // Valid only for years from summary_.oldestYear up to last year. Its callers ask only for
    // years of days between begin and currentFrom, which lie in that range.
    [[nodiscard]] const OlderYear& yearOf(int year) const {
        return years_[static_cast<std::size_t>(year - summary_.oldestYear)];
    }

    // The block of an existing series in an older year's file as found (null when the file does not
    // reach it); a block that names another series is damage, and nothing is written.
    BuildResult blockOf(const SeriesPlan& p, int year, const std::uint8_t*& block) const {
        // Cleared first, so the caller sees null on every path that finds no block, the error path
        // included.
        block = nullptr;
        const OlderYear& o = yearOf(year);
        if (!p.exists || !o.holdsBlock(p.entry.blockOffset)) return BuildResult::success();
        block = o.file.data() + p.entry.blockOffset;
        const auto header = loadRecord<BlockHeader>(block);
        // The block header must name the same WKN and Platz; otherwise the index and this year
        // file disagree.
        if (header.key == p.series->wkn && header.platz == p.series->platz) return BuildResult::success();
        return BuildResult::failure(BuildStatus::Inconsistent,
                                    o.file.path().string() + ": the block at offset " +
                                        std::to_string(p.entry.blockOffset) + " belongs to " +
                                        seriesName(header.key, header.platz) + ", not to " +
                                        seriesName(p.series->wkn, p.series->platz) + "; nothing was written");
    }

    BuildResult checkCapacity() const {
        // Each new series and each new place needs one index entry and one block of kBlockSize in
        // the current year's file.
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
        // One transaction must hold the current year's days plus two items for each new entry. For
        // example, 1000 days and 3 new entries need room for 1006.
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
        // Everything up to endTransaction() in commit() stays inside this transaction.
        if (StoreStatus st = engine_.beginTransaction(); !st.ok())
            return BuildResult::failure(
                BuildStatus::IoError,
                "cannot begin a transaction (status " + std::to_string(st.code) + "); nothing was written");
        for (const SeriesPlan& p : plans_) {
            const PreparedSeries& s = *p.series;
            // coverHistory() gets only the span of the older days, because their prices go into
            // the year-file copies instead.
            if (p.olderWritten > 0)
                if (StoreStatus st = engine_.coverHistory(s.wkn, s.platz, p.olderFirst, p.olderLast);
                    !st.ok())
                    return refused(s, st);
            StoreStatus st;
            forWritten(p.daysIn(p.currentFrom, static_cast<std::uint32_t>(s.days.size())),
                       [&](const PreparedDay& d) {
                           if (st.ok())
                               st = engine_.writeStoredRecord(s.wkn, s.platz, d.day,
                                                              loadRecord<store::DayRecord>(d.record));
                       });
            if (!st.ok()) return refused(s, st);
        }
        // Only the current year's rows are reported here; writeCopies() later reports the whole
        // count.
        report(ImportProgressValues::Phase::Writing, summary_.writtenCurrentYear);
        return BuildResult::success();
    }

    // The blocks the engine gave the new series and places, and the index as the commit will leave
    // it: first days of series and places moved back as coverHistory() moves them.
    void placeNewBlocks() {
        const auto byKey = [](const IndexEntry& a, const IndexEntry& b) {
            return a.key != b.key ? a.key < b.key : a.platz < b.platz;
        };
        // Sorting by key and then Platz lets moveBack() find an entry by binary search.
        std::sort(entries_.begin(), entries_.end(), byKey);  // as the index keeps them
        const auto moveBack = [&](std::uint32_t key, std::uint16_t platz, DayNumber day) {
            IndexEntry probe{};
            probe.key = key;
            probe.platz = platz;
            auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, byKey);
            // firstDay only ever moves earlier. The cast fits because the first step limits days
            // to 16 bits.
            if (it != entries_.end() && it->key == key && it->platz == platz && day < it->firstDay)
                it->firstDay = static_cast<std::uint16_t>(day);
        };
        std::vector<IndexEntry> added;
        for (SeriesPlan& p : plans_) {
            if (!p.writes()) continue;
            // The place entry (key Platz, platz 0) moves back as well. A new place is not in
            // entries_ yet, so it is not found here; its entry is taken from the engine further
            // down.
            if (p.olderWritten > 0) moveBack(p.series->platz, 0, p.olderFirst);
            if (!p.exists) {
                IndexEntry e{};
                (void)engine_.lookupEntry(p.series->wkn, p.series->platz, e);  // created above
                p.blockOffset = e.blockOffset;
                added.push_back(e);
                journal_.newSeries.push_back({e.key, e.platz, e.blockOffset});
                continue;
            }
            p.blockOffset = p.entry.blockOffset;
            // Only an existing series whose first written older day lies before its recorded first
            // day is journalled and moved back.
            if (p.olderWritten == 0 || p.olderFirst >= p.entry.firstDay) continue;
            journal_.movedBack.push_back(
                {p.series->wkn, p.series->platz, static_cast<std::uint16_t>(p.olderFirst)});
            moveBack(p.series->wkn, p.series->platz, p.olderFirst);
        }
        for (std::uint16_t platz : newPlaces_) {
            IndexEntry e{};
            (void)engine_.lookupEntry(platz, 0, e);
            added.push_back(e);
        }
        entries_.insert(entries_.end(), added.begin(), added.end());
        // From here on entries_ is in block order, the order writeYearCopies() receives;
        // moveBack() can no longer search it.
        std::sort(entries_.begin(), entries_.end(),
                  [](const IndexEntry& a, const IndexEntry& b) { return a.blockOffset < b.blockOffset; });
    }

    // Every older year file that changes, written whole as a synced copy beside it. A year file
    // holds the block of every entry that existed in that year (its first day lies in it or before).
    BuildResult writeCopies() {
        std::vector<YearCopy> copies(years_.size());
        for (std::size_t y = 0; y < years_.size(); ++y) copies[y].year = &years_[y];
        const auto before = [](const PreparedDay& d, DayNumber day) { return d.day < day; };
        for (const SeriesPlan& p : plans_) {
            if (p.olderWritten == 0) continue;
            const auto& days = p.series->days;
            // Splits the older days into one range per year. end is the first index in the next
            // year, or currentFrom.
            for (std::uint32_t at = p.begin; at < p.currentFrom;) {
                const int year = dateFromDay(days[at].day).year;
                const auto end = static_cast<std::uint32_t>(
                    std::lower_bound(days.begin() + at, days.begin() + p.currentFrom,
                                     dayFromDate(year + 1, 1, 1), before) -
                    days.begin());
                // Counts the skipped indices in [at, end) with two binary searches. A range is
                // passed on only if it writes at least one day: at 10, end 15 with skipped 11 and
                // 12 gives 5 > 2 and is kept, while skipped 10 to 14 gives 5 > 5 and is dropped.
                const auto skippedIn = std::lower_bound(p.skipped.begin(), p.skipped.end(), end) -
                                       std::lower_bound(p.skipped.begin(), p.skipped.end(), at);
                if (end - at > static_cast<std::uint32_t>(skippedIn))
                    copies[static_cast<std::size_t>(year - summary_.oldestYear)].writes.push_back(
                        p.daysIn(at, end));
                at = end;
            }
        }
        int firstAdded = oldestFile_;
        for (OlderYear& o : years_) {
            // Works out the size this year's file needs: the end of the highest block of any entry
            // whose first day falls on or before 31 December of that year. An entry at offset X
            // needs at least X + kBlockSize.
            const DayNumber end = dayFromDate(o.year, 12, 31);
            for (const IndexEntry& e : entries_)
                if (DayNumber{e.firstDay} <= end)
                    o.newSize = std::max<std::uint64_t>(o.newSize, e.blockOffset + std::uint64_t{kBlockSize});
            // A year the import adds needs every year between it and the oldest file as well.
            if (o.added && o.newSize > 0) firstAdded = std::min(firstAdded, o.year);
        }
        std::vector<YearCopy> changed;
        for (std::size_t y = 0; y < years_.size(); ++y) {
            OlderYear& o = years_[y];
            // Added years older than the oldest one any entry reaches are not created.
            if (o.added && o.year < firstAdded) continue;
            // A file never shrinks, and it is at least as large as its header part.
            o.newSize = std::max({o.newSize, o.size, std::uint64_t{kFirstBlockOffset}});
            // An existing year with an unchanged size and no ranges to write keeps its file; only
            // changed years get a copy and a journal line.
            if (!o.added && o.newSize == o.size && copies[y].writes.empty()) continue;
            changed.push_back(std::move(copies[y]));
            journal_.copies.push_back({o.year, o.newSize});
            if (o.added) summary_.yearsAdded.push_back(o.year);
        }
        const BuildResult r = writeYearCopies(dir_, changed, entries_, indexFileSize(engine_.entryCount()));
        // Progress is reported even when writing failed; run() then removes the copies.
        report(ImportProgressValues::Phase::Writing, summary_.written);
        return r;
    }

    // Removes any copy for each year in years_ and ignores errors, so a year without a copy costs
    // nothing.
    void removeCopies() {
        std::error_code ec;
        for (const OlderYear& o : years_) std::filesystem::remove(importCopyPath(dir_, o.year), ec);
    }

    BuildResult commit() {
        // Only older-year copies need a journal; an import of current-year days alone is settled
        // by the engine's commit.
        const bool journalled = !journal_.copies.empty();
        if (journalled) {
            journal_.totalBefore = totalBefore_;
            journal_.currentRecords = static_cast<std::uint32_t>(summary_.writtenCurrentYear);
            // The order is copies, journal, engine commit, renames, directory sync, journal
            // removal; step() tells the hook each point reached.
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
                // Each copy replaces its year file by rename. On a failure the journal is left in
                // place, so later settling can finish the rest.
                if (std::rename(copy.c_str(), yearFilePath(dir_, c.year).c_str()) != 0)
                    return systemFailure(
                        "the prices are committed, but renaming failed (the next import or "
                        "`kursdb recover` finishes it):",
                        copy, errno);
                step(ImportStep::FileReplaced);
            }
            // The directory is synced so that the renames are on disk before the journal is
            // removed.
            if (BuildResult r = syncDirectory(dir_); !r.ok()) return r;
            step(ImportStep::Finished);
            // Not synced: a journal that comes back after a power cut finds its copies renamed and
            // is only removed again.
            std::error_code ec;
            std::filesystem::remove(importJournalPath(dir_), ec);
        }
        return done();
    }

    // Reports the whole count of written rows as done; this is also the result when there was
    // nothing to write.
    BuildResult done() {
        report(ImportProgressValues::Phase::Done, summary_.written);
        return BuildResult::success();
    }

    // Reading is over by now, so files read and files in total are both the number of input files.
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
    // The oldest year with a file, as loadYears() found it, before any added years; writeCopies()
    // starts firstAdded from it.
    int oldestFile_ = 0;
    std::vector<OlderYear> years_;     // from the oldest year the import may write up to last year
    std::vector<IndexEntry> entries_;  // as the commit will leave the index (after placeNewBlocks)
    std::set<std::uint32_t> places_;   // Platz numbers with a place entry (new ones included)
    // New Platz numbers, in the order classify() met them; placeNewBlocks() looks up the entries
    // the engine made for them.
    std::vector<std::uint16_t> newPlaces_;
    std::uint32_t totalBefore_ = 0;
    std::vector<SeriesPlan> plans_;
    // Filled by placeNewBlocks() (new series and moved-back first days) and writeCopies() (copies
    // and their sizes), then written out in commit().
    ImportJournal journal_;
};

}  // namespace

BuildResult importHistory(const std::filesystem::path& dir, const PreparedHistory& history,
                          const HistoryImportOptions& options, const Clock& clock,
                          HistoryImportSummary& summary, const ImportProgress& progress,
                          const ImportStepHook& stepHook,
                          const std::function<void(CommitStep)>& commitStepHook) {
    // The summary is reset first, so a failure leaves no counts from an earlier call.
    summary = HistoryImportSummary{};
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    StoreEngine engine(clock);
    if (BuildResult r = openEngine(engine, dir); !r.ok()) return r;
    ImportSettled settled = ImportSettled::Nothing;
    // A journal or copies left by an earlier interrupted import are settled before anything new is
    // planned.
    if (BuildResult r = settleInterruptedImport(engine, dir, settled); !r.ok()) return r;
    summary.settledEarlier = settled != ImportSettled::Nothing;
    if (settled == ImportSettled::Completed)
        if (BuildResult r = openEngine(engine, dir); !r.ok()) return r;  // it still mapped the old files
    // A store the engine takes no writes for (damage found at its open, or a commit it could not
    // recover) gets no older years either.
    if (StoreStatus refused = engine.writeRefusal(); !refused.ok())
        return BuildResult::failure(BuildStatus::Inconsistent,
                                    "the store in " + dir.string() + " takes no writes (" +
                                        std::to_string(refused.code) + ": " + engine.consistencyText() +
                                        "); nothing was written");
    // The commit hook goes to the engine, while stepHook goes to the Importer for the import's own
    // steps.
    if (commitStepHook) engine.setCommitStepHook(commitStepHook);
    return Importer(engine, dir, history, options, summary, progress, stepHook).run();
}

BuildResult finishInterruptedImport(const std::filesystem::path& dir, const Clock& clock,
                                    InterruptedImport& outcome) {
    outcome = InterruptedImport::None;
    std::error_code ec;
    // Something is left over when the journal exists or any file in the directory ends with the
    // copy suffix. The scan stops at the first such file, and a directory error ends it as if none
    // were found.
    bool left = std::filesystem::exists(importJournalPath(dir), ec);
    for (std::filesystem::directory_iterator it(dir, ec), end; !left && !ec && it != end; it.increment(ec))
        left = it->path().filename().string().ends_with(kImportCopySuffix);
    // With nothing left over, no engine is opened and the store is not touched.
    if (!left) return BuildResult::success();
    StoreEngine engine(clock);
    if (BuildResult r = openEngine(engine, dir); !r.ok()) return r;
    ImportSettled settled = ImportSettled::Nothing;
    if (BuildResult r = settleInterruptedImport(engine, dir, settled); !r.ok()) return r;
    // Maps the settling result onto the caller's outcome; settling that had nothing to do gives
    // None.
    outcome = settled == ImportSettled::Completed ? InterruptedImport::Completed
              : settled == ImportSettled::Undone  ? InterruptedImport::Undone
                                                  : InterruptedImport::None;
    return BuildResult::success();
}

}  // namespace tessaro
