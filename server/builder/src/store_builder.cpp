// Creating an empty store and the file of a new year.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "store_files.h"

namespace tessaro {

using namespace builder_detail;

namespace {

// Fills a fresh year file: header (taken from `header` when given, else zero) without its size fields,
// the year's slot table and the frame of one block per index entry.
void fillYearFile(MappedStoreFile& file, int year, const std::vector<IndexEntry>& entries,
                  const std::uint8_t* header) {
    // Any header bytes copied from `header` include the commit flag, and it is cleared here in
    // both cases, so a new year file never starts out marked as being in a commit.
    std::uint8_t* p = file.data();
    if (header != nullptr) std::memcpy(p, header, kHeaderSize);
    store16(p + kHdrCommitFlag, 0);
    const auto table = makeSlotTable(year);
    // The table is stored as 512 consecutive 16-bit words from kSlotTableOffset; word k gives the
    // slot offset of the k-th day after the table's base day.
    for (std::size_t k = 0; k < table.size(); ++k) store16(p + kSlotTableOffset + 2 * k, table[k]);
    // A frame is written at each entry's own blockOffset, so the file must already reach past
    // every such offset. With no entries, as in createStore, no frames are written and the file
    // stays at its created size.
    for (const IndexEntry& e : entries) writeBlockFrame(p + e.blockOffset, e, table[kLastSlotWord]);
}

// Removal errors go into a local error_code and are ignored, so cleanup goes on to every remaining
// path and never throws.
void removeCreated(const std::vector<std::filesystem::path>& created) {
    for (const auto& path : created) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

}  // namespace

// Creates the index and one year file for each year from currentYear down to
// currentYear-1-olderYears, so olderYears 0 gives two year files and olderYears 3 gives five.
BuildResult createStore(const std::filesystem::path& dir, int currentYear, int olderYears) {
    if (olderYears < 0 || olderYears > kMaxOlderYears)
        return BuildResult::failure(BuildStatus::BadYear, "older years must be 0.." +
                                                              std::to_string(kMaxOlderYears) + ", not " +
                                                              std::to_string(olderYears));
    // Both ends of the year range are tested, because validYear may accept currentYear but not a
    // year this far back.
    const int oldest = currentYear - 1 - olderYears;
    if (!validYear(currentYear)) return yearOutOfRange(currentYear);
    if (!validYear(oldest)) return yearOutOfRange(oldest);
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;

    // Refuse before creating anything when any file is there already.
    std::vector<std::filesystem::path> targets{indexFilePath(dir)};
    for (int y = currentYear; y >= oldest; --y) targets.push_back(yearFilePath(dir, y));
    for (const auto& path : targets) {
        std::error_code ec;
        // symlink_status does not follow links, so even a dangling link at a target path blocks
        // creation.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
            return BuildResult::failure(BuildStatus::FileExists,
                                        path.string() + " exists already; nothing was changed");
    }

    std::vector<std::filesystem::path> created;
    // On any failure, every file made so far is removed, so a failed call leaves the directory as
    // it found it.
    auto fail = [&](BuildResult r) {
        removeCreated(created);
        return r;
    };
    MappedStoreFile index;
    // The index starts at kIndexEntriesOffset bytes: a header with no entries.
    if (BuildResult r = index.createNew(indexFilePath(dir), kIndexEntriesOffset); !r.ok()) return fail(r);
    created.push_back(index.path());
    for (int y = currentYear; y >= oldest; --y) {
        MappedStoreFile data;
        // Each year file starts at kFirstBlockOffset bytes: header and slot table, with no blocks.
        if (BuildResult r = data.createNew(yearFilePath(dir, y), kFirstBlockOffset); !r.ok()) return fail(r);
        created.push_back(data.path());
        fillYearFile(data, y, {}, nullptr);
        // The year file records the index's present size as its partner size; the index's own size
        // fields are written only after the loop.
        setSizes(data, index.size());
        if (BuildResult r = data.sync(); !r.ok()) return fail(r);
    }
    // kFirstBlockOffset is the size of each fresh year file, and so of the current one. The index
    // records it as its partner size, and the entry count is set to zero.
    setSizes(index, kFirstBlockOffset);
    store32(index.data() + kIndexCountOffset, 0);
    // The index is synced last, after every year file; a failed sync here still removes all
    // created files.
    if (BuildResult r = index.sync(); !r.ok()) return fail(r);
    return BuildResult::success();
}

BuildResult createYearFile(const std::filesystem::path& dir, int year) {
    // year-1 is tested as well, because that year's file is opened below as the template.
    if (!validYear(year) || !validYear(year - 1)) return yearOutOfRange(year);
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    const auto path = yearFilePath(dir, year);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return BuildResult::failure(BuildStatus::FileExists,
                                    path.string() + " exists already; nothing was changed");
    int current = 0;
    if (BuildResult r = findCurrentYear(dir, current); !r.ok()) return r;
    // Only the year right after the current one can be added, so years are never skipped.
    if (current != year - 1)
        return BuildResult::failure(BuildStatus::BadYear,
                                    "the store's current year is " + std::to_string(current) + "; only " +
                                        std::to_string(current + 1) + " can be added as a new year");

    StoreDirectoryLock lock;
    if (BuildResult r = lock.acquire(dir); !r.ok()) return r;
    // A crash in the old year's last commit: its batch belongs to the old year and is settled first.
    if (BuildResult r = settleInterruptedCommit(dir, current); !r.ok()) return r;
    MappedStoreFile index, previous;
    // The index is opened writable because its partner size is updated at the end; the previous
    // year's file is only read.
    if (BuildResult r = index.openExisting(indexFilePath(dir), true); !r.ok()) return r;
    if (BuildResult r = previous.openExisting(yearFilePath(dir, year - 1), false); !r.ok()) return r;
    if (const int failure = consistencyFailure(index, previous); failure != 0)
        return BuildResult::failure(BuildStatus::Inconsistent,
                                    "the store in " + dir.string() + " fails a consistency test (" +
                                        std::to_string(failure) + ": " + consistencyText(failure) +
                                        "); nothing was changed");
    std::vector<IndexEntry> entries;
    if (BuildResult r = readIndexEntries(index, entries); !r.ok()) return r;
    // The new file gets the previous file's size and a frame at each entry's offset. Any offset
    // that is not a whole block inside that size is refused, before anything is written.
    for (const IndexEntry& e : entries) {
        if (e.blockOffset < kFirstBlockOffset || (e.blockOffset - kFirstBlockOffset) % kBlockSize != 0 ||
            e.blockOffset + kBlockSize > previous.size())
            return BuildResult::failure(BuildStatus::Inconsistent, "index entry " + std::to_string(e.key) +
                                                                       "/" + std::to_string(e.platz) +
                                                                       " has a block offset outside " +
                                                                       previous.path().string());
    }

    MappedStoreFile data;
    if (BuildResult r = data.createNew(path, previous.size()); !r.ok()) return r;
    // The header is copied from the previous year's file.
    fillYearFile(data, year, entries, previous.data());
    setSizes(data, index.size());
    // The index is still untouched at this point, so closing and removing the new file on failure
    // undoes the call.
    if (BuildResult r = data.sync(); !r.ok()) {
        data.close();
        std::filesystem::remove(path, ec);
        return r;
    }
    // The index's partner size is pointed at the new file only after that file is synced. From
    // then on the header test treats the new year as current.
    store32(index.data() + kHdrPartnerSize, static_cast<std::uint32_t>(data.size()));
    return index.sync();
}

}  // namespace tessaro
