// Web price packages: the files the import downloads from the vendor's host and writes into the store.
//
// Package "<ddddd><suffix>.DAT" (ddddd: the package's day number, five digits; suffix: the
// subscription's file suffix, three characters): 11-byte records. Record 0 is the header; its first
// two bytes are the package's serial number n (unsigned 16-bit, little-endian). Records 1 .. N-1 are
// day records in the store's stored layout (prices and volume as 16-bit words, then the flags), one
// per series, all for the package's day. N = file size / 11, rounded down.
//
// Index "<n><suffix>.IND" (n in decimal, no leading zeros): 5-byte records. Record 0 is a header;
// record i (i >= 1) names the series of package record i: a 32-bit little-endian WKN, then an 8-bit
// Platz. Packages of several days share one index as long as they list the same series.
//
// Both files come from outside. The day of a package comes from its name (our own list), never from
// its contents; the index file's name is formed from the serial number alone. Pairing never trusts
// either file's size for the other: a record is written only when the package holds all of its 11
// bytes and the index all 5 bytes of its entry. A package record without such an entry, an index
// entry beyond the package, and an entry naming Platz 0 (the store keeps a place's own entry under
// (place, 0); a day record there would land in that entry) are refused one by one and counted.
// All functions are pure and safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/day_number.h"

namespace tessaro::fetch {

inline constexpr std::size_t kPackageRecordSize = 11;
inline constexpr std::size_t kIndexRecordSize = 5;
// Day records one package may hold. Each record may create a series, which takes three of the
// store's 1,398,101 pending writes (block header, end marker, record): a larger package could not
// be committed whole.
inline constexpr std::size_t kMaxPackageRecords = 400'000;
// The largest file worth reading or receiving: a package of kMaxPackageRecords records and its
// header; and the most of an index file worth reading (its header and an entry for each of them).
inline constexpr std::size_t kMaxPackageBytes = kPackageRecordSize * (kMaxPackageRecords + 1);
inline constexpr std::size_t kMaxIndexBytes = kIndexRecordSize * (kMaxPackageRecords + 1);

inline constexpr std::string_view kPackageExtension = ".DAT";
inline constexpr std::string_view kIndexExtension = ".IND";

// A suffix names files: one to three ASCII letters or digits.
[[nodiscard]] bool isValidSuffix(std::string_view suffix);

// "45000FFM.DAT" for day 45000 and suffix "FFM"; empty for a day outside 0..99999 or a bad suffix.
[[nodiscard]] std::string packageFileName(DayNumber day, std::string_view suffix);
// "17FFM.IND" for serial 17 and suffix "FFM"; empty for a bad suffix.
[[nodiscard]] std::string indexFileName(std::uint16_t serial, std::string_view suffix);
// The day of a package name: its characters 1 to 5 as a decimal number; nullopt when they are not
// five digits.
[[nodiscard]] std::optional<DayNumber> packageDay(std::string_view fileName);
// The suffix of a package name: characters 6 to 8 (fewer when the name is shorter).
[[nodiscard]] std::string packageSuffix(std::string_view fileName);

// The serial number of a package: its first two bytes; nullopt when it has fewer.
[[nodiscard]] std::optional<std::uint16_t> packageSerial(std::span<const std::uint8_t> package);

// N: the package's whole 11-byte records, the header included.
[[nodiscard]] inline std::size_t packageRecordCount(std::size_t packageSize) {
    return packageSize / kPackageRecordSize;
}

enum class PackageFault {
    None,
    NoHeader,  // shorter than its 11-byte header: no serial, no records
    TooLarge,  // more than kMaxPackageRecords day records
};

[[nodiscard]] PackageFault checkPackage(std::size_t packageSize);

// One day record paired with its index entry.
struct PackageRecord {
    std::uint32_t wkn = 0;
    std::uint8_t platz = 0;
    std::array<std::uint8_t, kPackageRecordSize> stored{};
};

struct PackagePairing {
    std::vector<PackageRecord> records;  // in package order
    std::size_t dayRecords = 0;          // N - 1
    // Day records and index entries that were not paired; the rest of a record cut off at the end
    // of the package counts as one record.
    std::size_t refused = 0;
};

// Pairs package records 1 .. N-1 with index entries 1 .. (as described at the top of this file).
// The package must pass checkPackage.
[[nodiscard]] PackagePairing pairPackage(std::span<const std::uint8_t> package,
                                         std::span<const std::uint8_t> index);

// The bytes of a package (header with the serial, then each record's stored bytes) and of its
// index (a zero header, then each record's WKN and Platz), for the tools that cut packages.
[[nodiscard]] std::string packageFileBytes(std::uint16_t serial, std::span<const PackageRecord> records);
[[nodiscard]] std::string indexFileBytes(std::span<const PackageRecord> records);

}  // namespace tessaro::fetch
