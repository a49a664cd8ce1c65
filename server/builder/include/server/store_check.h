// The consistency check of a whole store: the engine's open-time tests, the index against the
// blocks of every year file the server reads, and the place entries against their series. The
// current year's walk counts as the server's check does (a block whose series has no index entry
// is an orphan block; a block whose series' entry names another offset is an orphan index entry);
// the rest looks where the server's walk does not: entries without their block, the older years,
// end markers, the index's order and the place entries' counts.
//
// checkStoreImage() works on bytes in memory (the server may hand in its own mappings);
// checkStore() reads the files of a store that no server writes meanwhile (the current year is the
// highest year file). Both only read; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "server/store_builder.h"

namespace tessaro {

struct StoreCheckReport {
    int consistencyFailure = 0;         // the engine's failure number (500000..540000), 0 when all pass
    std::uint32_t blocksTested = 0;     // blocks of the current year's file
    std::uint32_t orphanBlocks = 0;     // blocks no index entry names (any year)
    std::uint32_t orphanEntries = 0;    // index entries whose block is elsewhere, missing or another's
    std::uint32_t missingBlocks = 0;    // an older year file too short for a series that existed then
    std::uint32_t damagedBlocks = 0;    // a block without its end marker, or a file of partial blocks
    std::uint32_t indexOrder = 0;       // entries out of order or twice
    std::uint32_t placeMismatches = 0;  // a series without its place entry, or a wrong series count
    bool importPending = false;         // an interrupted import waits to be finished (import.jnl)
    std::vector<std::string> problems;  // the first problems in words

    [[nodiscard]] bool clean() const {
        return consistencyFailure == 0 && orphanBlocks == 0 && orphanEntries == 0 && missingBlocks == 0 &&
               damagedBlocks == 0 && indexOrder == 0 && placeMismatches == 0 && !importPending;
    }
};

// A store in memory: the index file and the year files the server reads, current year first.
struct StoreImage {
    struct Year {
        int year = 0;
        std::span<const std::uint8_t> data;
    };
    std::span<const std::uint8_t> index;
    std::vector<Year> years;
};

void checkStoreImage(const StoreImage& image, StoreCheckReport& out);

[[nodiscard]] BuildResult checkStore(const std::filesystem::path& dir, StoreCheckReport& out);

// The report as lines of text, a count per line and the problems after them.
void printStoreCheck(const StoreCheckReport& report, std::ostream& out);

}  // namespace tessaro
