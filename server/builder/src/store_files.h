// Small pieces shared by the builder's operations: directory checks, finding the current year,
// reading the index and the consistency tests the engine runs at open.
#pragma once

#include <filesystem>
#include <vector>

#include "mapped_store_file.h"
#include "store_layout.h"

namespace tessaro::builder_detail {

[[nodiscard]] BuildResult checkDirectory(const std::filesystem::path& dir);
[[nodiscard]] bool validYear(int year);
[[nodiscard]] BuildResult yearOutOfRange(int year);

// The highest year in 1900..2078 that has a "YYYY.DAT" file in dir; FileMissing when there is none.
[[nodiscard]] BuildResult findCurrentYear(const std::filesystem::path& dir, int& year);

// The entries of a mapped index file; Inconsistent when its size does not fit its entry count.
[[nodiscard]] BuildResult readIndexEntries(const MappedStoreFile& index, std::vector<IndexEntry>& out);

// The engine's open-time tests in its order: 500000 commit flag, 510000 index size field, 520000
// index partner field, 530000 data size field, 540000 data partner field; 0 when all pass.
[[nodiscard]] int consistencyFailure(const MappedStoreFile& index, const MappedStoreFile& currentYear);
[[nodiscard]] const char* consistencyText(int failure);

// Finishes or discards a commit of the engine that a crash interrupted (the caller holds the store
// directory's lock): the builder writes only on a store whose last commit is settled, or a later
// replay would overwrite what it wrote. Inconsistent when that cannot be done.
[[nodiscard]] BuildResult settleInterruptedCommit(const std::filesystem::path& dir, int currentYear);

// Writes the header fields "size" and "partner" of a mapped store file.
void setSizes(MappedStoreFile& file, std::uint64_t partnerSize);

}  // namespace tessaro::builder_detail
