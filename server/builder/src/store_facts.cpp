// Looking inside a store: its facts and the records of one series.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "store_files.h"

namespace tessaro {

using namespace builder_detail;

namespace {

std::string dayText(DayNumber day) { return day == 0 ? std::string("-") : formatDay(day, "dd.mm.yyyy"); }

// The year files the engine would read: the current year and the years before it up to the first
// missing file, ten at most.
std::vector<int> engineYears(const std::filesystem::path& dir, int current) {
    std::vector<int> years{current};
    std::error_code ec;
    for (int y = current - 1; y > current - kYearFiles && validYear(y); --y) {
        if (!std::filesystem::exists(yearFilePath(dir, y), ec)) break;
        years.push_back(y);
    }
    return years;
}

// The record of `day` in the block at blockOffset of a mapped year file; false when the day has no
// usable slot in that file.
bool recordOfDay(const MappedStoreFile& data, std::uint32_t blockOffset, DayNumber day, DayRecord& out) {
    const std::uint8_t* p = data.data();
    const DayNumber base = load16(p + kSlotTableOffset);
    const std::uint16_t lastSlot = load16(p + kLastSlotFileOffset);
    const DayNumber k = day - base;
    if (!isTradingDay(day) || k < 1 || k >= static_cast<DayNumber>(kSlotTableWords)) return false;
    const std::uint16_t slot = load16(p + kSlotTableOffset + 2 * k);
    if (slot < kFirstDaySlot || slot > lastSlot || lastSlot > kMaxLastSlot) return false;
    out = loadRecord<DayRecord>(p + blockOffset + slot);
    return true;
}

}  // namespace

BuildResult readStoreFacts(const std::filesystem::path& dir, StoreFacts& out) {
    out = StoreFacts{};
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    if (BuildResult r = findCurrentYear(dir, out.currentYear); !r.ok()) return r;
    MappedStoreFile index;
    if (BuildResult r = index.openExisting(indexFilePath(dir), false); !r.ok()) return r;
    for (int year : engineYears(dir, out.currentYear)) {
        MappedStoreFile data;
        if (BuildResult r = data.openExisting(yearFilePath(dir, year), false); !r.ok()) return r;
        StoreYearFacts y;
        y.year = year;
        y.fileSize = data.size();
        if (data.size() >= kFirstBlockOffset) {
            const std::uint8_t* h = data.data();
            y.sizeField = load32(h + kHdrOwnSize);
            y.partnerField = load32(h + kHdrPartnerSize);
            y.totalRecords = load32(h + kHdrTotalRecords);
            y.blocks = static_cast<std::uint32_t>((data.size() - kFirstBlockOffset) / kBlockSize);
            y.baseDay = load16(h + kSlotTableOffset);
            y.lastUsableSlot = load16(h + kLastSlotFileOffset);
            if (year == out.currentYear) {
                out.lastUpdateDay = load16(h + kHdrLastUpdateDay);
                out.lastBackupDay = load16(h + kHdrLastBackupDay);
                out.consistencyFailure = consistencyFailure(index, data);
            }
        } else if (year == out.currentYear) {
            out.consistencyFailure = consistencyFailure(index, data);
        }
        out.years.push_back(y);
    }
    out.indexFileSize = index.size();
    if (index.size() < kIndexEntriesOffset) {
        if (out.consistencyFailure == 0) out.consistencyFailure = 510000;
        return BuildResult::success();
    }
    const std::uint8_t* ih = index.data();
    out.indexSizeField = load32(ih + kHdrOwnSize);
    out.indexPartnerField = load32(ih + kHdrPartnerSize);
    out.totalRecords = load32(ih + kHdrTotalRecords);
    out.commitFlag = load16(ih + kHdrCommitFlag);
    // Facts are shown even for an index whose count lies: only the entries the file holds are read.
    const std::size_t held = (index.size() - kIndexEntriesOffset) / kIndexEntrySize;
    out.entries = load32(ih + kIndexCountOffset);
    const std::size_t n = std::min<std::size_t>(out.entries, held);
    for (std::size_t i = 0; i < n; ++i) {
        const IndexEntry e = readIndexEntry(ih + kIndexEntriesOffset + i * kIndexEntrySize);
        if (e.platz != 0)
            ++out.series;
        else
            out.places.push_back({static_cast<std::uint16_t>(e.key), e.count, e.lastDay});
    }
    return BuildResult::success();
}

void printStoreFacts(const StoreFacts& f, std::ostream& out) {
    out << "current year: " << f.currentYear << "\n";
    out << "years:";
    for (const auto& y : f.years) out << " " << y.year;
    out << "\n";
    for (const auto& y : f.years) {
        out << "  " << y.year << ".DAT: " << y.fileSize << " bytes, " << y.blocks << " blocks, size field "
            << y.sizeField << ", partner field " << y.partnerField << ", records " << y.totalRecords
            << ", base day " << dayText(y.baseDay) << ", last usable slot " << y.lastUsableSlot << "\n";
    }
    out << "0000.IND: " << f.indexFileSize << " bytes, size field " << f.indexSizeField << ", partner field "
        << f.indexPartnerField << ", commit flag " << f.commitFlag << "\n";
    out << "entries: " << f.entries << "\n";
    out << "series: " << f.series << "\n";
    out << "places: " << f.places.size() << "\n";
    for (const auto& p : f.places)
        out << "  Platz " << p.platz << ": " << p.series << " series, last day " << dayText(p.lastDay)
            << "\n";
    out << "records written: " << f.totalRecords << "\n";
    out << "last update: " << dayText(f.lastUpdateDay) << "\n";
    out << "last backup: " << dayText(f.lastBackupDay) << "\n";
    out << "consistency: ";
    if (f.consistencyFailure == 0)
        out << "ok\n";
    else
        out << f.consistencyFailure << " (" << consistencyText(f.consistencyFailure) << ")\n";
}

BuildResult dumpSeries(const std::filesystem::path& dir, std::uint32_t wkn, std::uint16_t platz, int year,
                       std::ostream& out) {
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    int current = 0;
    if (BuildResult r = findCurrentYear(dir, current); !r.ok()) return r;
    std::vector<int> years = engineYears(dir, current);
    if (year != 0) {
        if (std::find(years.begin(), years.end(), year) == years.end())
            return BuildResult::failure(BuildStatus::BadYear,
                                        "the store in " + dir.string() + " has no year file " +
                                            std::to_string(year) + " that the server reads");
        years = {year};
    }
    MappedStoreFile index;
    if (BuildResult r = index.openExisting(indexFilePath(dir), false); !r.ok()) return r;
    std::vector<IndexEntry> entries;
    if (BuildResult r = readIndexEntries(index, entries); !r.ok()) return r;
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const IndexEntry& e) { return e.key == wkn && e.platz == platz; });
    if (it == entries.end())
        return BuildResult::failure(BuildStatus::NoSuchSeries, "no series " + std::to_string(wkn) +
                                                                   " at Platz " + std::to_string(platz) +
                                                                   " in " + dir.string());
    std::reverse(years.begin(), years.end());  // oldest first
    for (int y : years) {
        MappedStoreFile data;
        if (BuildResult r = data.openExisting(yearFilePath(dir, y), false); !r.ok()) return r;
        // A series has no block in a year before it existed, nor in a file too short to hold it.
        if (it->firstDay > dayFromDate(y, 12, 31) || it->blockOffset + kBlockSize > data.size()) continue;
        for (DayNumber day = dayFromDate(y, 1, 1); day <= dayFromDate(y, 12, 31); ++day) {
            DayRecord rec{};
            if (!recordOfDay(data, it->blockOffset, day, rec) || rec.empty()) continue;
            const Quote q = decodeRecord(rec);
            char flags[8];
            std::snprintf(flags, sizeof flags, "0x%02X", rec.flags);
            out << wkn << '\t' << platz << '\t' << formatDay(day, "dd.mm.yyyy") << '\t' << q.high << '\t'
                << q.open << '\t' << q.close << '\t' << q.low << '\t' << q.volume << '\t' << flags << '\n';
        }
    }
    return BuildResult::success();
}

BuildResult readPlaceDays(const std::filesystem::path& dir, std::uint16_t platz, DayNumber first,
                          DayNumber last, std::vector<PlaceDay>& out) {
    out.clear();
    if (platz == 0) return BuildResult::failure(BuildStatus::NoSuchSeries, "Platz 0 holds no series");
    if (BuildResult r = checkDirectory(dir); !r.ok()) return r;
    int current = 0;
    if (BuildResult r = findCurrentYear(dir, current); !r.ok()) return r;
    const std::vector<int> years = engineYears(dir, current);
    MappedStoreFile index;
    if (BuildResult r = index.openExisting(indexFilePath(dir), false); !r.ok()) return r;
    std::vector<IndexEntry> entries;
    if (BuildResult r = readIndexEntries(index, entries); !r.ok()) return r;
    std::erase_if(entries, [&](const IndexEntry& e) { return e.platz != platz; });
    // The index is ordered by key: the records of a day come out ordered by WKN.
    for (int y : years) {
        const DayNumber from = std::max(first, dayFromDate(y, 1, 1));
        const DayNumber to = std::min(last, dayFromDate(y, 12, 31));
        if (from > to) continue;
        MappedStoreFile data;
        if (BuildResult r = data.openExisting(yearFilePath(dir, y), false); !r.ok()) return r;
        for (DayNumber day = from; day <= to; ++day) {
            if (!isTradingDay(day)) continue;
            PlaceDay pd;
            pd.day = day;
            for (const IndexEntry& e : entries) {
                if (e.firstDay > dayFromDate(y, 12, 31) || e.blockOffset + kBlockSize > data.size()) continue;
                DayRecord rec{};
                if (!recordOfDay(data, e.blockOffset, day, rec) || rec.empty()) continue;
                PlaceRecord pr;
                pr.wkn = e.key;
                std::memcpy(pr.bytes.data(), &rec, pr.bytes.size());
                pd.records.push_back(pr);
            }
            if (!pd.records.empty()) out.push_back(std::move(pd));
        }
    }
    std::sort(out.begin(), out.end(), [](const PlaceDay& a, const PlaceDay& b) { return a.day < b.day; });
    return BuildResult::success();
}

}  // namespace tessaro
