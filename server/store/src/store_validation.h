// What the engine checks when it opens a store, before it lets a write touch it: every fact a write
// relies on to land in the right place. A store that fails one of them opens for reading (every read
// is bounds-checked) and refuses writes with the failure number; the text names the fault for the
// user (German, as every message of the server). Pure functions over the mapped bytes: no file is
// touched here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tessaro::store {

struct StoreFault {
    std::uint32_t code = 0;  // 0 when sound
    std::string text;

    [[nodiscard]] bool ok() const { return code == 0; }
};

// A year file other than the current one: its size and its first bytes (header and slot table, or
// the whole file when it is shorter).
struct YearFileView {
    int year = 0;
    std::uint64_t size = 0;
    std::span<const std::uint8_t> head;
};

// The first failing check, in this order:
//   500000  commit flag set in the index (an interrupted commit that recovery could not finish)
//   510000  index size field != index file size       520000  index partner field != data size
//   530000  data size field != data file size         540000  data partner field != index size
//   560000  current year: not whole blocks; base day before 31 December of the year before or after
//           the year; a slot word of a day that is not that day's slot (11 x Monday-to-Friday days
//           from 1 January up to the day; a weekend day may only take its Friday's slot or none);
//           word 509 != 11 x Monday-to-Friday days of the year
//   550000  index: size not 48 + 16 x count; more than `capacity` entries; entries not strictly
//           ascending by key, then Platz (an entry twice); a block offset that is no block of the
//           data file; blocks in the data file != entries; a block whose header slot names another
//           key or Platz than its entry
//   560000  an older year: not whole blocks; size field != file size; word 509 != 11 x weekdays
// `index` and `data` are the whole index and current-year files; the caller guarantees that the index
// holds its 48-byte head and the data file its header and slot table.
[[nodiscard]] StoreFault validateStore(int year, std::span<const std::uint8_t> index,
                                       std::span<const std::uint8_t> data,
                                       std::span<const YearFileView> olderYears, std::uint32_t capacity);

// "<year>.DAT" for the texts.
[[nodiscard]] std::string yearFileName(int year);

}  // namespace tessaro::store
