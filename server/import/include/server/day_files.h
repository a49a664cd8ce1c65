// Day files: the price files the server imports from its mail import directory.
//
// A day comes as a pair of files named after the day: the day number as five decimal digits
// (right-aligned, spaces on the left), "000" and the extension, "37256000.DAT" and "37256000.IND".
//   - The data file (".DAT"): an 11-byte header (its first 32-bit word is not used; a package's
//     serial number may sit in its first 16 bits), then one stored day record of 11 bytes (the
//     store's layout, flags included) per entry.
//   - The index file (".IND"): a 5-byte header, then one 5-byte entry per record: 32-bit WKN,
//     8-bit Platz. Entry i belongs to record i of the data file.
// Packages ("*.TSK") are zip archives of such files.
//
// The files come from outside: parseDayFilePair() accepts only a pair whose sizes are whole
// (11 + 11 k and 5 + 5 n bytes), whose counts agree (n == k) and that fits one commit; anything else
// is refused whole, with the fault, so that no record is ever written under another entry's WKN.
// All functions are pure and safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/day_number.h"
#include "server/store_format.h"

namespace tessaro {

inline constexpr const char* kDayDataExtension = ".DAT";
inline constexpr const char* kDayIndexExtension = ".IND";
inline constexpr const char* kPackageExtension = ".TSK";

inline constexpr std::size_t kDayDataHeaderSize = 11;
inline constexpr std::size_t kDayIndexHeaderSize = 5;
inline constexpr std::size_t kDayIndexEntrySize = 5;
// The most entries one day may hold: every record of a day goes into one commit, and the store's
// pending writes take at most this many (less the day's summary record).
inline constexpr std::size_t kMaxDayEntries = store::kMaxPendingEntries - 1;
// The largest data and index files worth reading.
inline constexpr std::size_t kMaxDayDataFileSize = kDayDataHeaderSize + kMaxDayEntries * store::kSlotSize;
inline constexpr std::size_t kMaxDayIndexFileSize = kDayIndexHeaderSize + kMaxDayEntries * kDayIndexEntrySize;

// "37256000.DAT" for day 37256 and ".DAT"; days below 10000 get leading spaces, as the senders
// write them. Days outside 0..99999 have no file name (empty).
[[nodiscard]] std::string dayFileName(DayNumber day, std::string_view extension);

// The day a file name names ("37256000.DAT", in any case, with the given extension); false for any
// other name.
[[nodiscard]] bool parseDayFileName(std::string_view fileName, std::string_view extension, DayNumber& day);

enum class DayFileFault {
    None,
    DataSize,       // the data file is not 11 + 11 k bytes long
    IndexSize,      // the index file is not 5 + 5 n bytes long
    CountMismatch,  // n index entries against k records
    TooLarge,       // more entries than one commit can take
};

// The reason in words (German, for the server's log on standard error).
[[nodiscard]] const char* dayFileFaultText(DayFileFault fault);

// One entry of a day: where its record goes and the record as stored.
struct DayFileEntry {
    std::uint32_t wkn = 0;
    std::uint8_t platz = 0;
    store::DayRecord record{};
};

// A checked pair; its entries are read from the bytes it was made from (which must outlive it).
class DayFilePair {
  public:
    [[nodiscard]] std::size_t size() const { return count_; }
    // Entry i (0-based), i < size().
    [[nodiscard]] DayFileEntry entry(std::size_t i) const;

  private:
    friend DayFileFault parseDayFilePair(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                         DayFilePair&);
    const std::uint8_t* data_ = nullptr;
    const std::uint8_t* index_ = nullptr;
    std::size_t count_ = 0;
};

// Checks the pair (see the top of this file). On success `out` names its entries.
[[nodiscard]] DayFileFault parseDayFilePair(std::span<const std::uint8_t> data,
                                            std::span<const std::uint8_t> index, DayFilePair& out);

// True for the name of a day data file, package, ... by extension, in any case ("x.tsk").
[[nodiscard]] bool hasExtension(std::string_view fileName, std::string_view extension);

}  // namespace tessaro
