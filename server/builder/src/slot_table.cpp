#include <algorithm>
#include <cstdio>

#include "server/store_builder.h"

namespace tessaro {

std::array<std::uint16_t, 512> makeSlotTable(int year) {
    std::array<std::uint16_t, 512> table{};
    const DayNumber base = dayFromDate(year, 1, 1) - 1;  // 31 December of the year before
    const DayNumber last = dayFromDate(year, 12, 31);
    const int lastUsable = 11 * weekdaysInYear(year);
    table[0] = static_cast<std::uint16_t>(base);
    for (std::size_t k = 1; k < table.size(); ++k) {
        const DayNumber day = base + static_cast<DayNumber>(k);
        // slotOffset() of a weekend day is its Friday's; a weekend before the first Monday of January
        // has none in this year and would land on the block header, so it takes the first slot.
        const int offset = day <= last ? std::max(11, slotOffset(day)) : lastUsable;
        table[k] = static_cast<std::uint16_t>(offset);
    }
    table[509] = static_cast<std::uint16_t>(lastUsable);
    return table;
}

std::filesystem::path yearFilePath(const std::filesystem::path& dir, int year) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.DAT", year);
    return dir / name;
}

std::filesystem::path indexFilePath(const std::filesystem::path& dir) { return dir / "0000.IND"; }

}  // namespace tessaro
