// The reads of the store engine: single days, quote and field series, places and entries.
#include <algorithm>
#include <limits>

#include "store_engine_impl.h"

namespace tessaro {

namespace {

// Handed to a visitor in place of a record address for any day that has no readable record.
constexpr const std::uint8_t* kNoRecord = nullptr;
// A readSeries or readFieldSeries request that reaches further back than this many years is
// refused as a bad request.
constexpr std::uint32_t kMaxYearsBack = 1000;

}  // namespace

// Takes the year file's own last usable slot when that file is present; otherwise it computes
// kSlotSize times the year's weekdays, so a year of 261 weekdays gives 261 × kSlotSize.
std::uint16_t StoreEngine::Impl::lastSlotOf(std::size_t yearsBack) const {
    if (const YearFile* y = yearFile(yearsBack)) return y->lastSlot;
    return static_cast<std::uint16_t>(
        kSlotSize * static_cast<std::size_t>(weekdaysInYear(year - static_cast<int>(yearsBack))));
}

// Visits `n` consecutive slots of the series' blocks, from slot offset `start` in year file
// `yearsBack`, with the record's address or null (no block, no file, past the current year).
// A window that runs past a year's last usable slot goes on at slot 1 of the next younger year.
// Years in which the series did not exist yet are skipped whole: every slot from the start up to
// and including the year's last usable slot counts as a missing day.
template <class Visit>
StoreEngine::Impl::Walk StoreEngine::Impl::walk(const IndexEntry& e, std::uint32_t n, std::uint32_t yearsBack,
                                                std::uint32_t start, Visit&& visit) const {
    // Signed, because the walk moves to younger years by decrementing, and y < 0 marks the point
    // past the current year (year file 0).
    std::int64_t y = yearsBack;
    const auto firstDayOf = [&](std::int64_t i) { return dayFromDate(year - static_cast<int>(i), 1, 1); };
    const auto lastDayOf = [&](std::int64_t i) { return dayFromDate(year - static_cast<int>(i), 12, 31); };
    // If the series ended before the first year of the window, nothing is visited at all, and
    // callers read Ended as no data.
    if (DayNumber{e.lastDay} < firstDayOf(y)) return Walk::Ended;

    std::uint32_t s = start;
    std::uint32_t left = n;
    // The y > 0 guard means the current year is never skipped here, even if the series starts
    // after its end.
    while (y > 0 && DayNumber{e.firstDay} > lastDayOf(y) && left > 0) {
        const std::uint32_t last = lastSlotOf(static_cast<std::size_t>(y));
        // Counts the slots from s to last inclusive, one per kSlotSize bytes: s == last gives 1,
        // and s past last gives 0.
        const std::uint32_t skip =
            std::min(left, s <= last ? static_cast<std::uint32_t>((last - s) / kSlotSize + 1) : 0u);
        for (std::uint32_t k = 0; k < skip; ++k) visit(kNoRecord);
        left -= skip;
        --y;
        s = kFirstDaySlot;
    }
    while (left > 0) {
        // The window runs past the current year, so every remaining day is visited as missing.
        if (y < 0) {
            for (; left > 0; --left) visit(kNoRecord);
            break;
        }
        const YearFile* yf = yearFile(static_cast<std::size_t>(y));
        const std::uint32_t last = lastSlotOf(static_cast<std::size_t>(y));
        // The start already lies beyond this year's last usable slot, so the walk continues at the
        // first day slot of the next younger year.
        if (s > last) {
            --y;
            s = kFirstDaySlot;
            continue;
        }
        // The run is cut at the year's last usable slot. Whatever is left over makes s exceed last
        // on the next pass, which moves the walk on to the next year.
        const std::uint32_t run = std::min(left, static_cast<std::uint32_t>((last - s) / kSlotSize + 1));
        // The block must exist and end within that year's blocks. Otherwise the whole run is
        // reported as missing, not read.
        const bool hasBlock = yf != nullptr && std::uint64_t{e.blockOffset} + kBlockSize <=
                                                   blocksEnd(static_cast<std::size_t>(y));
        if (hasBlock) {
            // s is a byte offset inside the block, which is why callers must pass a slot offset
            // that is a multiple of kSlotSize.
            const std::uint8_t* rec = yf->file.data() + e.blockOffset + s;
            for (std::uint32_t k = 0; k < run; ++k, rec += kSlotSize) visit(rec);
        } else {
            for (std::uint32_t k = 0; k < run; ++k) visit(kNoRecord);
        }
        s += run * kSlotSize;
        left -= run;
    }
    // Walked is returned even when every visited slot was null; callers check for that themselves.
    return Walk::Walked;
}

// ---------------------------------------------------------------------------------------------
// reads

// The committed record of a day of a series (all zero while its block awaits the commit).
StoreStatus StoreEngine::Impl::recordOfDay(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                           std::uint32_t beforeBase, DayRecord& out) const {
    // Cleared first, so every failure path leaves an all-zero record.
    out = DayRecord{};
    if (!opened()) return fail(kStatusNotOpen);
    std::uint32_t pos = 0;
    if (!findSeries(key, platz, pos)) return fail(kStatusNoSeries);
    std::uint16_t offset = 0;
    // beforeBase is passed on to slotOf, so each caller chooses the status returned there;
    // dayQuote and readStoredRecord pass different ones.
    if (const std::uint32_t st = slotOf(day, offset, beforeBase); st != kStatusOk) return fail(st);
    // Only the current year's file (years[0]) is read.
    const std::uint64_t block = load32(entry(pos) + kEntBlockOffset);
    // The bound is dataSize, so a block lying past it is not read and out stays zero.
    if (block + kBlockSize <= dataSize) out = loadRecord<DayRecord>(years[0].file.data() + block + offset);
    return okStatus();
}

StoreStatus StoreEngine::Impl::dayQuote(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                        Quote& out) const {
    DayRecord r{};
    // Any failure from recordOfDay is returned unchanged, and out is not touched.
    if (StoreStatus st = recordOfDay(key, platz, day, kStatusBeforeBase, r); !st.ok()) return st;
    // Neither a quote nor a not-traded mark: no quote that day (a High of 0 may leave volume bits).
    if ((r.flags & (kFlagQuote | kFlagNotTraded)) == 0) {
        // Only the volume is cleared here; the prices in out keep whatever they held before.
        out.volume = 0;
        return fail(kStatusNoQuote);
    }
    // A day marked not traded is decoded too, with whatever prices its record stores.
    out = decodeRecord(r);
    return okStatus();
}

StoreStatus StoreEngine::readDayQuote(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                      Quote& out) const {
    // Each public read holds lock_ for its whole run, so the Impl calls it makes see one
    // consistent state.
    std::lock_guard guard(lock_);
    return impl_->dayQuote(key, platz, day, out);
}

StoreStatus StoreEngine::readLastQuote(std::uint32_t key, std::uint16_t platz, DayNumber& day,
                                       Quote& out) const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    std::uint32_t pos = 0;
    if (!s.findSeries(key, platz, pos)) return fail(kStatusNoSeries);
    // The entry's last day is looked up, then dayQuote finds the series again under the same lock.
    day = load16(s.entry(pos) + kEntLastDay);
    return s.dayQuote(key, platz, day, out);
}

StoreStatus StoreEngine::readStoredRecord(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                          DayRecord& out) const {
    std::lock_guard guard(lock_);
    return impl_->recordOfDay(key, platz, day, kStatusStoredBeforeBase, out);
}

StoreStatus StoreEngine::readSeries(std::uint32_t key, std::uint16_t platz, std::uint32_t count,
                                    std::uint32_t yearsBack, std::uint32_t slotOffset,
                                    protocol::SeriesHeader& header, std::span<protocol::DayQuote> out) const {
    // Zeroed before locking, so the bad-request and not-open failures also return a cleared
    // header.
    header = protocol::SeriesHeader{0, 0, 0, 0, 0};
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    // out must hold count days, slotOffset must fall on a slot boundary, and yearsBack must stay
    // within kMaxYearsBack.
    if (out.size() < count || slotOffset % kSlotSize != 0 || yearsBack > kMaxYearsBack)
        return fail(kStatusBadRequest);
    std::uint32_t pos = 0;
    // An unknown series is not an error here: the output is zeroed, Status is set to -2, and the
    // call still succeeds.
    if (!s.findSeries(key, platz, pos)) {
        std::fill_n(out.begin(), count, protocol::DayQuote{0, 0, 0, 0, 0});
        header.Status = -2;
        return okStatus();
    }
    const IndexEntry e = s.entryAt(pos);
    bool have = false;
    std::uint32_t i = 0;
    // min starts at the largest value, so the first quoted low always replaces it.
    std::uint32_t max = 0, min = std::numeric_limits<std::uint32_t>::max();
    std::int32_t maxCode = std::numeric_limits<std::int32_t>::min();
    std::int32_t minCode = std::numeric_limits<std::int32_t>::max();
    // The last quote's prices stay in locals: every day is written field by field, never copied
    // from a DayQuote just written (which would stall on store forwarding once per day).
    std::uint32_t high = 0, open = 0, close = 0, low = 0;
    // Writes the current prices held in the locals, together with the given volume code, into slot
    // at of the output.
    const auto put = [&](std::uint32_t at, std::int32_t code) {
        protocol::DayQuote& d = out[at];
        d.High = high;
        d.Open = open;
        d.Close = close;
        d.Low = low;
        d.VolumeCode = code;
    };
    const auto walked = s.walk(e, count, yearsBack, slotOffset, [&](const std::uint8_t* rec) {
        // A missing record reads as flags 0, so it is handled exactly like a day without a quote.
        const std::uint8_t flags = rec != nullptr ? rec[kRecFlags] : 0;
        if ((flags & kFlagQuote) != 0) {
            const std::uint32_t f = priceFactor(flags);
            high = load16(rec + kRecHigh) * f;
            open = load16(rec + kRecOpen) * f;
            close = load16(rec + kRecClose) * f;
            low = load16(rec + kRecLow) * f;
            const std::uint32_t volume = load16(rec + kRecVolume);
            // A scaled volume becomes volume × factor. An unscaled one becomes volume + 1, so 41
            // gives 42 and 0 gives 1; codes 0 and -1 stay free for days without a quote.
            const std::int32_t code = (flags & kFlagVolumeScaled) != 0
                                          ? static_cast<std::int32_t>(volume * volumeFactor(flags))
                                          : static_cast<std::int32_t>(volume) + 1;
            if (!have) {
                // The days before the window's first quote become copies of it.
                for (std::uint32_t j = 0; j < i; ++j) put(j, 0);
                have = true;
            }
            put(i, code);
            max = std::max(max, high);
            min = std::min(min, low);
            maxCode = std::max(maxCode, code);
            minCode = std::min(minCode, code);
        } else if (have) {
            put(i, (flags & kFlagNotTraded) != 0 ? -1 : 0);
        }
        // i counts every visited slot, and walk visits exactly count of them, so out[i] stays in
        // range.
        ++i;
    });
    // No data in the window still counts as success: the output is zeroed and Status is set to -1.
    if (walked == Impl::Walk::Ended || !have) {
        std::fill_n(out.begin(), count, protocol::DayQuote{0, 0, 0, 0, 0});
        header.Status = -1;
        return okStatus();
    }
    // max and min come only from quoted days; the carried copies repeat those values and cannot
    // change them.
    header = protocol::SeriesHeader{max, min, maxCode, minCode, 0};
    return okStatus();
}

StoreStatus StoreEngine::readFieldSeries(std::uint32_t key, std::uint16_t platz, std::uint32_t count,
                                         std::uint32_t yearsBack, std::uint32_t slotOffset,
                                         std::uint32_t fieldOffset, std::uint32_t& max, std::uint32_t& min,
                                         std::span<std::uint32_t> out) const {
    // Cleared before locking, so every early failure returns 0 for both.
    max = min = 0;
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    // fieldOffset picks one 16-bit field of the record, so it must be even and no greater than the
    // volume field's offset.
    if (out.size() < count || slotOffset % kSlotSize != 0 || yearsBack > kMaxYearsBack ||
        fieldOffset > kRecVolume || fieldOffset % 2 != 0) {
        return fail(kStatusBadRequest);
    }
    // Zero-filled before the lookup, so an unknown series also returns zeros. Unlike readSeries,
    // that case fails with kStatusNoSeries.
    std::fill_n(out.begin(), count, 0u);
    std::uint32_t pos = 0;
    if (!s.findSeries(key, platz, pos)) return fail(kStatusNoSeries);
    const IndexEntry e = s.entryAt(pos);
    bool have = false;
    std::uint32_t i = 0;
    std::uint32_t hi = 0, lo = std::numeric_limits<std::uint32_t>::max();
    const auto walked = s.walk(e, count, yearsBack, slotOffset, [&](const std::uint8_t* rec) {
        const std::uint8_t flags = rec != nullptr ? rec[kRecFlags] : 0;
        if ((flags & kFlagQuote) != 0) {
            const std::uint32_t raw = load16(rec + fieldOffset);
            const std::uint32_t factor = fieldFactor(flags, fieldOffset);
            // A raw 0 with factor 1 reads as 1, so an unscaled field of a quoted day is never 0.
            // With any other factor, 0 stays 0.
            const std::uint32_t value = raw == 0 && factor == 1 ? 1u : raw * factor;
            if (!have) {
                // The days before the first quote take its value.
                std::fill_n(out.begin(), i, value);
                have = true;
            }
            out[i] = value;
            hi = std::max(hi, value);
            lo = std::min(lo, value);
        } else if (have) {
            // i > 0 always holds here, because have was set at an earlier day; the previous day's
            // value is carried forward.
            out[i] = out[i - 1];
        }
        ++i;
    });
    // Unlike readSeries, an empty window is reported as a failure with kStatusNoQuote.
    if (walked == Impl::Walk::Ended || !have) {
        std::fill_n(out.begin(), count, 0u);
        return fail(kStatusNoQuote);
    }
    max = hi;
    min = lo;
    return okStatus();
}

StoreStatus StoreEngine::readPlaces(std::uint32_t key, std::span<std::uint32_t> out,
                                    std::uint32_t& count) const {
    count = 0;
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    const std::uint32_t n = s.count();
    // Relies on the index being sorted by key, then platz. Every match is counted, even past out's
    // capacity, so count returns the full number while only the first out.size() places are
    // written.
    for (std::uint32_t i = s.lowerBound(key); i < n && s.keyAt(i) == key; ++i, ++count) {
        if (count < out.size()) out[count] = s.platzAt(i);
    }
    return count == 0 ? fail(kStatusNoSeries) : okStatus();
}

StoreStatus StoreEngine::placeLastDay(std::uint32_t platz, DayNumber& day) const {
    day = 0;
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    std::uint32_t pos = 0;
    // The place is looked up by platz alone, through findPlace.
    if (!s.findPlace(platz, pos)) return fail(kStatusNoSeries);
    day = load16(s.entry(pos) + kEntLastDay);
    return okStatus();
}

std::uint32_t StoreEngine::keyOfEntry(std::uint32_t i) const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    // Returns 0 when the store is not open or i is past the last entry.
    if (!s.opened() || i >= s.count()) return 0;
    return s.keyAt(i);
}

StoreStatus StoreEngine::entryFacts(std::uint32_t key, std::uint16_t platz, EntryFacts& out) const {
    out = EntryFacts{};
    IndexEntry e{};
    // Takes no lock of its own; it goes through isOpen and lookupEntry rather than impl_.
    if (!isOpen()) return fail(kStatusNotOpen);
    if (!lookupEntry(key, platz, e)) return fail(kStatusNoSeries);
    out = EntryFacts{e.lastDay, e.firstDay, e.count};
    return okStatus();
}

}  // namespace tessaro
