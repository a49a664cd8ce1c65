// The older year files of a history import. Each one that changes is written whole as a copy beside
// it ("<year>.DAT.import", synced): its old bytes (or, for a year the import adds, a header and the
// year's slot table), the frame of every block the file grows by, and the imported days. A copy is
// streamed through a small buffer with read() and write(), never mapped: mapping a file of tens of
// megabytes costs a page fault per 4 KB. The copies of several years are written on threads of
// their own; import_journal.h tells how they take the year files' places.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "mapped_store_file.h"
#include "server/history_import.h"
#include "store_layout.h"

namespace tessaro::builder_detail {

// One older year as found, and the size its file will have.
struct OlderYear {
    int year = 0;
    bool added = false;    // the import creates its file
    MappedStoreFile file;  // read-only as found; not open for an added year
    std::uint64_t size = 0;
    std::array<std::uint16_t, kSlotTableWords> slots{};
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

// Days of one series written into the store: days [from, to) of the series but those listed in
// `skipped` (ascending), and where the series' block lies.
struct OlderDays {
    std::uint32_t blockOffset = 0;
    const PreparedSeries* series = nullptr;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::span<const std::uint32_t> skipped;
};

// Calls f(day) for every day of `w` that is written, in order.
template <class F>
void forWritten(const OlderDays& w, F&& f) {
    auto skip = std::lower_bound(w.skipped.begin(), w.skipped.end(), w.from);
    for (std::uint32_t i = w.from; i < w.to; ++i) {
        if (skip != w.skipped.end() && *skip == i) {
            ++skip;
            continue;
        }
        f(w.series->days[i]);
    }
}

struct YearCopy {
    const OlderYear* year = nullptr;
    std::vector<OlderDays> writes;  // in any order
};

// Writes the copies, each with the frames of `entries` (the index as the commit leaves it, sorted
// by block offset) in its grown part and headers naming `indexSize`. The first failure in the
// order of `copies` is the result; the copies written stay for the caller to remove.
[[nodiscard]] BuildResult writeYearCopies(const std::filesystem::path& dir, std::span<const YearCopy> copies,
                                          std::span<const IndexEntry> entries, std::uint64_t indexSize);

}  // namespace tessaro::builder_detail
