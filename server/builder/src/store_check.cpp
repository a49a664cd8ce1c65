/*
 * Checks a store directory: the index and its year files, newest first. checkStore maps the index
 * and up to kYearFiles year files from the current year downward, stopping at the first absent
 * one, and passes them as views to checkStoreImage. Checker::run resets the report, reads the
 * index and tests its order, then compares the header size fields, walks the current year's
 * blocks, checks each entry's block and each place's series count, and finally tests the older
 * years. Each problem raises a counter for its kind, but only the first kMaxProblems texts are
 * kept. printStoreCheck writes the counters and the texts.
 */
#include "server/store_check.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <system_error>

#include "import_journal.h"
#include "store_files.h"

namespace tessaro {

using namespace builder_detail;

namespace {

// This caps the stored texts only; the counters keep counting past it.
constexpr std::size_t kMaxProblems = 20;

// platz 0 marks a place entry; any other value names a series of the place whose number is the
// key.
std::string entryName(std::uint32_t key, std::uint16_t platz) {
    return platz == 0 ? "place entry " + std::to_string(key)
                      : "series " + std::to_string(key) + "/" + std::to_string(platz);
}

class Checker {
  public:
    Checker(const StoreImage& image, StoreCheckReport& out) : image_(image), out_(out) {}

    void run() {
        out_ = StoreCheckReport{};
        // Without a readable index, nothing else is tested; with no year files, only the index
        // order is tested.
        if (!readIndex()) return;
        if (image_.years.empty()) return;
        testHeaders();
        walkCurrentYear();
        checkEntries();
        checkPlaces();
        for (std::size_t i = 1; i < image_.years.size(); ++i) checkOlderYear(image_.years[i]);
    }

  private:
    // The counter is always raised, even once the text list is full.
    void problem(std::uint32_t& counter, const std::string& text) {
        ++counter;
        if (out_.problems.size() < kMaxProblems) out_.problems.push_back(text);
    }

    bool readIndex() {
        const auto ix = image_.index;
        if (ix.size() < kIndexEntriesOffset) {
            problem(out_.damagedBlocks, "the index is shorter than its header");
            return false;
        }
        const std::uint32_t n = load32(ix.data() + kIndexCountOffset);
        // The size is checked before any entry is read, so the loop below stays inside the index.
        if (indexFileSize(n) > ix.size()) {
            problem(out_.damagedBlocks,
                    "the index names " + std::to_string(n) + " entries but is too short for them");
            return false;
        }
        entries_.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            entries_.push_back(
                readIndexEntry(ix.data() + kIndexEntriesOffset + std::size_t{i} * kIndexEntrySize));
            if (i > 0) {
                const IndexEntry& a = entries_[i - 1];
                const IndexEntry& b = entries_[i];
                // The index must be strictly ascending by (key, platz), so a repeated pair is
                // flagged too. The faulty entries are kept, and find's binary search may then miss
                // them.
                if (a.key > b.key || (a.key == b.key && a.platz >= b.platz))
                    problem(out_.indexOrder, "index entry " + std::to_string(i) + " (" +
                                                 entryName(b.key, b.platz) +
                                                 ") is out of order or named twice");
            }
        }
        return true;
    }

    void testHeaders() {
        const auto ix = image_.index;
        const auto cur = image_.years[0].data;
        const std::uint8_t* ih = ix.data();
        int failure = 0;
        // Only the first failing test is reported; the codes run from 500000 to 540000 in test
        // order.
        if (load16(ih + kHdrCommitFlag) != 0)
            failure = 500000;
        else if (load32(ih + kHdrOwnSize) != ix.size())
            failure = 510000;
        else if (load32(ih + kHdrPartnerSize) != cur.size())
            failure = 520000;
        else if (cur.size() < kHeaderSize || load32(cur.data() + kHdrOwnSize) != cur.size())
            failure = 530000;
        else if (load32(cur.data() + kHdrPartnerSize) != ix.size())
            failure = 540000;
        out_.consistencyFailure = failure;
        if (failure != 0 && out_.problems.size() < kMaxProblems)
            out_.problems.push_back("consistency test " + std::to_string(failure) + ": " +
                                    consistencyText(failure));
    }

    [[nodiscard]] const IndexEntry* find(std::uint32_t key, std::uint16_t platz) const {
        // The binary search relies on entries_ being sorted as readIndex requires.
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair{key, platz},
                                         [](const IndexEntry& e, const auto& k) {
                                             return e.key != k.first ? e.key < k.first : e.platz < k.second;
                                         });
        return it != entries_.end() && it->key == key && it->platz == platz ? &*it : nullptr;
    }

    // Whole blocks and a sound last slot, else the file's blocks are not looked at.
    bool soundYear(const StoreImage::Year& y, std::uint16_t& lastSlot) {
        const std::string name = std::to_string(y.year) + ".DAT";
        // The file must be kFirstBlockOffset plus a whole number of kBlockSize blocks.
        if (y.data.size() < kFirstBlockOffset || (y.data.size() - kFirstBlockOffset) % kBlockSize != 0) {
            problem(out_.damagedBlocks, name + " does not hold whole blocks");
            return false;
        }
        lastSlot = load16(y.data.data() + kLastSlotFileOffset);
        // The last slot must lie between kFirstDaySlot and kMaxLastSlot and be a multiple of
        // kSlotSize, so the end-marker read below stays inside the block.
        if (lastSlot < kFirstDaySlot || lastSlot > kMaxLastSlot || lastSlot % kSlotSize != 0) {
            problem(out_.damagedBlocks, name + ": its slot table has no sound last slot");
            return false;
        }
        return true;
    }

    void checkEndMarker(const StoreImage::Year& y, std::size_t at, std::uint16_t lastSlot) {
        // The end marker lies right after the last slot, at block offset + lastSlot + kSlotSize.
        const auto m = loadRecord<EndMarker>(y.data.data() + at + lastSlot + kSlotSize);
        if (m.a != kEndMarkerA || m.b != kEndMarkerB)
            problem(out_.damagedBlocks, std::to_string(y.year) + ".DAT: the block at offset " +
                                            std::to_string(at) + " has no end marker");
    }

    // As the server's check: each block's series looked up in the index.
    void walkCurrentYear() {
        const StoreImage::Year& y = image_.years[0];
        std::uint16_t lastSlot = 0;
        if (!soundYear(y, lastSlot)) return;
        for (std::size_t at = kFirstBlockOffset; at + kBlockSize <= y.data.size(); at += kBlockSize) {
            ++out_.blocksTested;
            const auto h = loadRecord<BlockHeader>(y.data.data() + at);
            // A block with no entry is counted as an orphan block; an entry that names another
            // offset is counted as an orphan entry.
            const IndexEntry* e = find(h.key, h.platz);
            if (e == nullptr)
                problem(out_.orphanBlocks, std::to_string(y.year) + ".DAT: the block at offset " +
                                               std::to_string(at) + " belongs to " +
                                               entryName(h.key, h.platz) + ", which has no index entry");
            else if (e->blockOffset != at)
                problem(out_.orphanEntries, entryName(h.key, h.platz) + " names offset " +
                                                std::to_string(e->blockOffset) + ", but its block lies at " +
                                                std::to_string(at));
            // The end marker is checked whatever the index lookup found.
            checkEndMarker(y, at, lastSlot);
        }
    }

    // Entries whose block is not in the current year's file, or is another series' block.
    void checkEntries() {
        const auto cur = image_.years[0].data;
        for (const IndexEntry& e : entries_) {
            // 64 bits keep at + kBlockSize from wrapping for offsets near the 32-bit limit.
            const std::uint64_t at = e.blockOffset;
            if (at < kFirstBlockOffset || (at - kFirstBlockOffset) % kBlockSize != 0 ||
                at + kBlockSize > cur.size()) {
                problem(out_.orphanEntries, entryName(e.key, e.platz) + " names offset " +
                                                std::to_string(at) + ", which is no block of " +
                                                std::to_string(image_.years[0].year) + ".DAT");
                // The header is not read when the offset is outside the file.
                continue;
            }
            const auto h = loadRecord<BlockHeader>(cur.data() + at);
            if (h.key != e.key || h.platz != e.platz)
                problem(out_.orphanEntries,
                        entryName(e.key, e.platz) + ": its block holds " + entryName(h.key, h.platz));
        }
    }

    void checkPlaces() {
        // Counts the series of each place; place entries themselves are not counted.
        std::map<std::uint16_t, std::uint32_t> series;
        for (const IndexEntry& e : entries_)
            if (e.platz != 0) ++series[e.platz];
        for (const auto& [platz, n] : series) {
            const IndexEntry* place = find(platz, 0);
            if (place == nullptr)
                problem(out_.placeMismatches, "Platz " + std::to_string(platz) + " has " + std::to_string(n) +
                                                  " series but no place entry");
            else if (place->count != std::min<std::uint32_t>(n, 0xFFFF))
                problem(out_.placeMismatches, "the place entry of Platz " + std::to_string(platz) +
                                                  " counts " + std::to_string(place->count) +
                                                  " series, the index holds " + std::to_string(n));
        }
    }

    // Every block belongs to the entry that names its offset; every series that existed in the year
    // has its block there.
    void checkOlderYear(const StoreImage::Year& y) {
        std::uint16_t lastSlot = 0;
        if (!soundYear(y, lastSlot)) return;
        std::map<std::uint32_t, const IndexEntry*> byOffset;
        // If two entries name one offset, the later one in index order is kept in the map.
        for (const IndexEntry& e : entries_) byOffset[e.blockOffset] = &e;
        const std::string name = std::to_string(y.year) + ".DAT";
        for (std::size_t at = kFirstBlockOffset; at + kBlockSize <= y.data.size(); at += kBlockSize) {
            const auto h = loadRecord<BlockHeader>(y.data.data() + at);
            const auto it = byOffset.find(static_cast<std::uint32_t>(at));
            if (it == byOffset.end() || it->second->key != h.key || it->second->platz != h.platz)
                problem(out_.orphanBlocks, name + ": the block at offset " + std::to_string(at) + " holds " +
                                               entryName(h.key, h.platz) +
                                               ", which the index does not place there");
            checkEndMarker(y, at, lastSlot);
        }
        const DayNumber yearEnd = dayFromDate(y.year, 12, 31);
        // An entry existed in year y when its first day is not after 31 December of y. Its block
        // must then fit inside that year's file.
        for (const IndexEntry& e : entries_)
            if (DayNumber{e.firstDay} <= yearEnd && std::uint64_t{e.blockOffset} + kBlockSize > y.data.size())
                problem(out_.missingBlocks,
                        name + " has no block for " + entryName(e.key, e.platz) + ", which existed then");
    }

    // Checker keeps references to the image and the report, so both must outlive it.
    const StoreImage& image_;
    StoreCheckReport& out_;
    std::vector<IndexEntry> entries_;
};

}  // namespace

void checkStoreImage(const StoreImage& image, StoreCheckReport& out) { Checker(image, out).run(); }

BuildResult checkStore(const std::filesystem::path& dir, StoreCheckReport& out) {
    // The report is reset even when the call fails before checking.
    out = StoreCheckReport{};
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    int current = 0;
    if (BuildResult r = findCurrentYear(dir, current); !r.ok()) return r;
    MappedStoreFile index;
    if (BuildResult r = index.openExisting(indexFilePath(dir), false); !r.ok()) return r;
    std::vector<MappedStoreFile> files;
    // The loop adds at most kYearFiles files, so the vector never reallocates while image holds
    // views of their mappings.
    files.reserve(kYearFiles);
    StoreImage image{{index.data(), index.size()}, {}};
    std::error_code ec;
    // Stops at kYearFiles files, at the first invalid year, or at the first year file that is
    // absent.
    for (int y = current; y > current - kYearFiles && validYear(y); --y) {
        if (!std::filesystem::exists(yearFilePath(dir, y), ec)) break;
        MappedStoreFile& f = files.emplace_back();
        if (BuildResult r = f.openExisting(yearFilePath(dir, y), false); !r.ok()) return r;
        image.years.push_back({y, {f.data(), f.size()}});
    }
    checkStoreImage(image, out);
    // An import journal left in the directory means an import was interrupted; it is reported but
    // does not stop the check.
    out.importPending = std::filesystem::exists(importJournalPath(dir), ec);
    if (out.importPending && out.problems.size() < kMaxProblems)
        out.problems.push_back("an interrupted import waits to be finished (kursdb recover)");
    return BuildResult::success();
}

void printStoreCheck(const StoreCheckReport& r, std::ostream& out) {
    out << "consistency tests: "
        << (r.consistencyFailure == 0 ? std::string("pass") : std::to_string(r.consistencyFailure)) << "\n"
        << "blocks tested: " << r.blocksTested << "\n"
        << "orphan blocks: " << r.orphanBlocks << "\n"
        << "orphan index entries: " << r.orphanEntries << "\n"
        << "missing blocks in older years: " << r.missingBlocks << "\n"
        << "damaged blocks: " << r.damagedBlocks << "\n"
        << "index order faults: " << r.indexOrder << "\n"
        << "place entry faults: " << r.placeMismatches << "\n"
        << "interrupted import: " << (r.importPending ? "yes" : "no") << "\n";
    for (const std::string& p : r.problems) out << "  " << p << "\n";
    // The verdict comes from the report's clean() test.
    out << "result: " << (r.clean() ? "OK" : "F") << "\n";
}

}  // namespace tessaro
