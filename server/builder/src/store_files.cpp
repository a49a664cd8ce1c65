#include "store_files.h"

#include <charconv>
#include <system_error>

#include "server/store_recovery.h"

namespace tessaro::builder_detail {

BuildResult checkDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return BuildResult::failure(BuildStatus::MissingDirectory, "no such directory: " + dir.string());
    return BuildResult::success();
}

bool validYear(int year) { return year >= kFirstStoreYear && year <= kLastStoreYear; }

BuildResult yearOutOfRange(int year) {
    return BuildResult::failure(BuildStatus::BadYear, "year " + std::to_string(year) + " is outside " +
                                                          std::to_string(kFirstStoreYear) + ".." +
                                                          std::to_string(kLastStoreYear));
}

BuildResult findCurrentYear(const std::filesystem::path& dir, int& year) {
    year = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != 8 || name.substr(4) != ".DAT") continue;
        int y = 0;
        const auto [ptr, err] = std::from_chars(name.data(), name.data() + 4, y);
        if (err != std::errc() || ptr != name.data() + 4 || !validYear(y)) continue;
        if (y > year) year = y;
    }
    if (ec) return systemFailure("cannot list", dir, ec.value());
    if (year == 0)
        return BuildResult::failure(BuildStatus::FileMissing, "no year file (YYYY.DAT) in " + dir.string());
    return BuildResult::success();
}

BuildResult readIndexEntries(const MappedStoreFile& index, std::vector<IndexEntry>& out) {
    out.clear();
    if (index.size() < kIndexEntriesOffset)
        return BuildResult::failure(BuildStatus::Inconsistent,
                                    index.path().string() + " is shorter than its header");
    const std::uint32_t count = load32(index.data() + kIndexCountOffset);
    if (count > kMaxIndexEntries || kIndexEntriesOffset + std::size_t{count} * kIndexEntrySize > index.size())
        return BuildResult::failure(
            BuildStatus::Inconsistent,
            index.path().string() + " names " + std::to_string(count) + " entries but is too short for them");
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(readIndexEntry(index.data() + kIndexEntriesOffset + std::size_t{i} * kIndexEntrySize));
    return BuildResult::success();
}

int consistencyFailure(const MappedStoreFile& index, const MappedStoreFile& currentYear) {
    // A header cut short cannot hold the size field it is tested on.
    if (index.size() < kHeaderSize) return 510000;
    const std::uint8_t* ih = index.data();
    if (load16(ih + kHdrCommitFlag) != 0) return 500000;
    if (load32(ih + kHdrOwnSize) != index.size()) return 510000;
    if (load32(ih + kHdrPartnerSize) != currentYear.size()) return 520000;
    if (currentYear.size() < kHeaderSize) return 530000;
    const std::uint8_t* dh = currentYear.data();
    if (load32(dh + kHdrOwnSize) != currentYear.size()) return 530000;
    if (load32(dh + kHdrPartnerSize) != index.size()) return 540000;
    return 0;
}

const char* consistencyText(int failure) {
    switch (failure) {
        case 0:
            return "all tests pass";
        case 500000:
            return "index commit flag is set (a commit did not finish)";
        case 510000:
            return "index size field differs from the index file's size";
        case 520000:
            return "index partner field differs from the current year file's size";
        case 530000:
            return "current year's size field differs from its file's size";
        case 540000:
            return "current year's partner field differs from the index file's size";
        default:
            return "unknown failure";
    }
}

BuildResult settleInterruptedCommit(const std::filesystem::path& dir, int currentYear) {
    const store::RecoveryOutcome r = store::recoverInterruptedCommit(dir.string() + "/", currentYear);
    if (r.what == Recovery::Failed)
        return BuildResult::failure(BuildStatus::Inconsistent, "the store in " + dir.string() +
                                                                   " has an unfinished commit that cannot be "
                                                                   "settled; nothing was changed: " +
                                                                   r.text);
    return BuildResult::success();
}

void setSizes(MappedStoreFile& file, std::uint64_t partnerSize) {
    store32(file.data() + kHdrOwnSize, static_cast<std::uint32_t>(file.size()));
    store32(file.data() + kHdrPartnerSize, static_cast<std::uint32_t>(partnerSize));
}

}  // namespace tessaro::builder_detail
