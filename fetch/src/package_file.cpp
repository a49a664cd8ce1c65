/*
 * Defines the names and byte layout of day packages and their index files. A package is a header
 * record, whose first two bytes hold a little-endian serial, followed by fixed-size day records;
 * the index has a header entry followed by one entry per record, each a four-byte little-endian
 * key and a place byte. pairPackage matches record i with entry i and counts what cannot be
 * matched, while packageFileBytes and indexFileBytes build the same layout.
 */
#include "fetch/package_file.h"

#include <algorithm>
#include <cstring>

namespace tessaro::fetch {

// One to three ASCII letters or digits, so a suffix such as "../" can never form part of a path.
bool isValidSuffix(std::string_view suffix) {
    if (suffix.empty() || suffix.size() > 3) return false;
    return std::all_of(suffix.begin(), suffix.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// Day 123 with "FFM" gives "00123FFM" plus the package extension; an invalid day or suffix gives
// an empty name.
std::string packageFileName(DayNumber day, std::string_view suffix) {
    if (day < 0 || day > 99999 || !isValidSuffix(suffix)) return {};
    std::string digits = std::to_string(day);
    return std::string(5 - digits.size(), '0') + digits + std::string(suffix) +
           std::string(kPackageExtension);
}

std::string indexFileName(std::uint16_t serial, std::string_view suffix) {
    if (!isValidSuffix(suffix)) return {};
    // The serial is not padded: 7 and "FFM" give "7FFM" plus the index extension.
    return std::to_string(serial) + std::string(suffix) + std::string(kIndexExtension);
}

// Reverses packageFileName's day: "00123FFM..." gives 123.
std::optional<DayNumber> packageDay(std::string_view fileName) {
    if (fileName.size() < 5) return std::nullopt;
    DayNumber day = 0;
    for (char c : fileName.substr(0, 5)) {
        if (c < '0' || c > '9') return std::nullopt;
        day = day * 10 + (c - '0');
    }
    return day;
}

std::string packageSuffix(std::string_view fileName) {
    // Up to three characters after the day; a shorter name gives fewer.
    return fileName.size() <= 5 ? std::string() : std::string(fileName.substr(5, 3));
}

std::optional<std::uint16_t> packageSerial(std::span<const std::uint8_t> package) {
    if (package.size() < 2) return std::nullopt;
    // Bytes 0x07, 0x00 give serial 7.
    return static_cast<std::uint16_t>(package[0] | (package[1] << 8));
}

// n counts whole records including the header: 0 means less than a header, and more day records
// than kMaxPackageRecords is too large.
PackageFault checkPackage(std::size_t packageSize) {
    const std::size_t n = packageRecordCount(packageSize);
    if (n < 1) return PackageFault::NoHeader;
    if (n - 1 > kMaxPackageRecords) return PackageFault::TooLarge;
    return PackageFault::None;
}

// Both header slots, package record 0 and index entry 0, are skipped by starting at 1.
PackagePairing pairPackage(std::span<const std::uint8_t> package, std::span<const std::uint8_t> index) {
    PackagePairing out;
    const std::size_t n = packageRecordCount(package.size());
    out.dayRecords = n < 1 ? 0 : n - 1;
    const std::size_t entries = index.size() / kIndexRecordSize;
    const std::size_t indexEntries = entries < 1 ? 0 : entries - 1;
    const std::size_t paired = std::min(out.dayRecords, indexEntries);
    out.records.reserve(paired);
    for (std::size_t i = 1; i <= paired; ++i) {
        const std::uint8_t* e = index.data() + i * kIndexRecordSize;
        PackageRecord r;
        r.wkn = static_cast<std::uint32_t>(e[0]) | static_cast<std::uint32_t>(e[1]) << 8 |
                static_cast<std::uint32_t>(e[2]) << 16 | static_cast<std::uint32_t>(e[3]) << 24;
        r.platz = e[4];
        // An entry for place 0 is refused and its record not copied.
        if (r.platz == 0) {
            ++out.refused;
            continue;
        }
        std::memcpy(r.stored.data(), package.data() + i * kPackageRecordSize, kPackageRecordSize);
        out.records.push_back(r);
    }
    // Records without an entry, and entries without a record (an index longer than its package is
    // as suspect as a shorter one, so it shows in the count too); bytes after the last whole record
    // are the rest of a record that was cut off.
    const std::size_t records = out.dayRecords + (n >= 1 && package.size() % kPackageRecordSize != 0 ? 1 : 0);
    out.refused += std::max(records, indexEntries) - paired;
    return out;
}

std::string packageFileBytes(std::uint16_t serial, std::span<const PackageRecord> records) {
    // The header record is all zero bytes apart from the serial.
    std::string out(kPackageRecordSize, '\0');
    out[0] = static_cast<char>(serial & 0xFF);
    out[1] = static_cast<char>(serial >> 8);
    for (const PackageRecord& r : records)
        out.append(reinterpret_cast<const char*>(r.stored.data()), r.stored.size());
    return out;
}

std::string indexFileBytes(std::span<const PackageRecord> records) {
    // The first entry, all zero bytes, is the index's header slot.
    std::string out(kIndexRecordSize, '\0');
    for (const PackageRecord& r : records) {
        for (int b = 0; b < 4; ++b) out += static_cast<char>((r.wkn >> (8 * b)) & 0xFF);
        out += static_cast<char>(r.platz);
    }
    return out;
}

}  // namespace tessaro::fetch
