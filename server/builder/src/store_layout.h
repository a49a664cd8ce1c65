// The builder's view of the store layout. Placeholder until the store's format header is committed:
// then every name here becomes an alias of the format header's, and the numbers below go away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tessaro::builder_detail {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kHdrSize = 8;
inline constexpr std::size_t kHdrPartner = 12;
inline constexpr std::size_t kHdrTotalRecords = 16;
inline constexpr std::size_t kHdrLastBackup = 26;
inline constexpr std::size_t kHdrLastUpdate = 28;
inline constexpr std::size_t kHdrCommitFlag = 30;
inline constexpr std::size_t kSlotTableOffset = 32;
inline constexpr std::size_t kSlotTableWords = 512;
inline constexpr std::size_t kLastUsableWord = 509;
inline constexpr std::size_t kFirstBlockOffset = 1056;
inline constexpr std::size_t kBlockSize = 2904;
inline constexpr std::size_t kSlotSize = 11;
inline constexpr std::size_t kIndexCountOffset = 44;
inline constexpr std::size_t kIndexEntriesOffset = 48;
inline constexpr std::size_t kIndexEntrySize = 16;
inline constexpr std::size_t kMaxIndexEntries = 196608;

inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

struct IndexEntry {
    std::uint32_t key = 0;
    std::uint16_t platz = 0;
    std::uint16_t lastDay = 0;
    std::uint16_t firstDay = 0;
    std::uint16_t count = 0;
    std::uint32_t blockOffset = 0;
};

inline IndexEntry readIndexEntry(const std::uint8_t* p) {
    return {get32(p), get16(p + 4), get16(p + 6), get16(p + 8), get16(p + 10), get32(p + 12)};
}
inline void writeIndexEntry(std::uint8_t* p, const IndexEntry& e) {
    put32(p, e.key);
    put16(p + 4, e.platz);
    put16(p + 6, e.lastDay);
    put16(p + 8, e.firstDay);
    put16(p + 10, e.count);
    put32(p + 12, e.blockOffset);
}

struct Quote {
    std::uint32_t high = 0, open = 0, close = 0, low = 0, volume = 0;
};
void encodeQuote(const Quote& q, std::uint8_t out[11]);
Quote decodeRecord(const std::uint8_t rec[11]);

// Block header slot and end marker of a block at `block` (a pointer into a year file).
inline void writeBlockFrame(std::uint8_t* block, const IndexEntry& e, std::uint16_t lastUsableSlot) {
    std::memset(block, 0, kSlotSize);
    put32(block, e.key);
    put16(block + 4, e.platz);
    put16(block + 6, e.firstDay);
    put16(block + 8, e.platz);
    std::uint8_t* end = block + lastUsableSlot + kSlotSize;
    put32(end, 0xFFFFFFFFu);
    put32(end + 4, 0xEEEEEEEEu);
    end[8] = end[9] = end[10] = 0;
}

}  // namespace tessaro::builder_detail
