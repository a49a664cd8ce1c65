// Test-only: day file pairs as a sender drops them into the price server's mail import directory
// (layout in server/day_files.h). Link tessaro_priceimport for dayFileName().
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/day_number.h"
#include "server/day_files.h"
#include "server/store_format.h"

namespace tessaro::testing {

// One entry of a day: a quote of `close` (High close + 10, Low close - 10, volume 500, quote flag).
struct DroppedQuote {
    std::uint32_t wkn;
    std::uint8_t platz;
    std::uint16_t close;
};

[[nodiscard]] inline store::DayRecord droppedRecord(std::uint16_t close) {
    return {static_cast<std::uint16_t>(close + 10), close, close,
            static_cast<std::uint16_t>(close - 10), 500,   0x80};
}

// The data file's bytes for `entries`, and the index file's into `index`.
[[nodiscard]] inline std::string dayFileBytes(const std::vector<DroppedQuote>& entries, std::string& index) {
    std::string data(kDayDataHeaderSize, '\0');
    data[0] = 7;  // a serial number the import ignores
    index.assign(kDayIndexHeaderSize, '\0');
    for (const DroppedQuote& e : entries) {
        const store::DayRecord r = droppedRecord(e.close);
        data.append(reinterpret_cast<const char*>(&r), sizeof r);
        index.append(reinterpret_cast<const char*>(&e.wkn), 4);
        index.push_back(static_cast<char>(e.platz));
    }
    return data;
}

// Writes the pair of `day` into `dir`.
inline void writeDayFilePair(const std::filesystem::path& dir, DayNumber day,
                             const std::vector<DroppedQuote>& entries) {
    std::string index;
    const std::string data = dayFileBytes(entries, index);
    std::ofstream(dir / dayFileName(day, kDayDataExtension), std::ios::binary) << data;
    std::ofstream(dir / dayFileName(day, kDayIndexExtension), std::ios::binary) << index;
}

}  // namespace tessaro::testing
