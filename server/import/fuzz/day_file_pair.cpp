// The day file pair reader on arbitrary bytes: the first two bytes (little-endian) say how many of
// the rest belong to the data file, the remainder is the index file. Every entry of an accepted pair
// is read as the import reads it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "server/day_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro;
    if (size < 2) return 0;
    std::uint16_t split = 0;
    std::memcpy(&split, data, 2);
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    const std::size_t dataSize = std::min<std::size_t>(split, rest.size());
    DayFilePair pair;
    if (parseDayFilePair(rest.first(dataSize), rest.subspan(dataSize), pair) != DayFileFault::None) return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < pair.size(); ++i) {
        const DayFileEntry e = pair.entry(i);
        sum += e.wkn + e.platz + e.record.flags;
    }
    DayNumber day = 0;
    const std::string_view name(reinterpret_cast<const char*>(rest.data()),
                                std::min<std::size_t>(rest.size(), 12));
    if (parseDayFileName(name, kDayDataExtension, day) && dayFileName(day, kDayDataExtension).size() != 12)
        __builtin_trap();  // a name that parses must come back the same length
    static volatile std::uint64_t sink;
    sink = sum;
    return 0;
}
