// The byte layout of the price store files, shared by the engine, the builder and every tool that
// looks inside a store. All integers are little-endian; a day is a DayNumber stored in 16 bits.
//
//   <year>.DAT  (one file per calendar year, e.g. 2026.DAT)
//     0      StoreHeader (32 bytes)
//     32     SlotTable: 512 16-bit words. Word 0 = base day (a day is written only after it);
//            word k >= 1 = byte offset inside every block of the slot of day base + k;
//            word 509 (file offset 0x41A) = offset of the last usable slot of that year.
//     1056   SeriesBlock i at 1056 + i * 2904; 264 slots of 11 bytes:
//              slot 0          BlockHeader (key, Platz, first day, Platz again or 0, zero byte)
//              slots 1 ...     one DayRecord per day at the SlotTable offsets
//              word509 + 11    end marker FFFFFFFF EEEEEEEE 00 00 00
//
//   0000.IND
//     0      StoreHeader (32 bytes)      32  12 bytes kept as found
//     44     entry count (32-bit)        48  IndexEntry[count], ascending by key, then Platz (unsigned)
//
//   xxxx.TMP  (the engine's work file, 24,117,632 bytes, created anew at every open)
//     256        working copy of the whole index file (its entries start at 304)
//     3,146,032  PendingBuffer: 15-byte entries (32-bit target offset in the data file + 11 bytes)
//
//   xxxx.JNL  the commit journal, empty between commits (layout: server/store/src/commit_journal.h);
//   xxxx.IND  the new index of a running commit before it is renamed over 0000.IND.
//
// StoreHeader (first 32 bytes of a data file and of the index file):
//     8 own size   12 partner's size   16 total day records   26 last backup day
//     28 last update day   30 commit flag (1 while a commit writes the index; tested in the index only)
//     bytes 0..7 and 20..25 are not interpreted and kept as found.
//
// DayRecord (11 bytes): High, Open, Close, Low, Volume (16-bit each), Flags (8-bit).
// A Flags byte of 0 means no data; bit 7 marks a quote, bit 6 a day on which the place did not trade.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/day_number.h"

namespace tessaro::store {

static_assert(std::endian::native == std::endian::little, "the store files are little-endian");

// ---- file names (appended directly to the price directory, which ends with '/') ----
inline constexpr const char* kIndexFileName = "0000.IND";
inline constexpr const char* kWorkFileName = "xxxx.TMP";
inline constexpr const char* kDataFileExtension = ".DAT";  // "<yyyy>.DAT"
inline constexpr int kYearFiles = 10;                      // the current year and nine before it

// ---- StoreHeader ----
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kHdrOwnSize = 8;
inline constexpr std::size_t kHdrPartnerSize = 12;
inline constexpr std::size_t kHdrTotalRecords = 16;
inline constexpr std::size_t kHdrLastBackupDay = 26;
inline constexpr std::size_t kHdrLastUpdateDay = 28;
inline constexpr std::size_t kHdrCommitFlag = 30;
// Raising the update or backup day flushes this many bytes from the start of each file.
inline constexpr std::size_t kHeaderFlushBytes = 256;

// ---- year data file ----
inline constexpr std::size_t kSlotTableOffset = 32;
inline constexpr std::size_t kSlotTableWords = 512;
inline constexpr std::size_t kSlotTableBytes = kSlotTableWords * 2;  // 1024
inline constexpr std::size_t kLastSlotWord = 509;                    // word 509: last usable slot
inline constexpr std::size_t kLastSlotFileOffset = kSlotTableOffset + 2 * kLastSlotWord;  // 0x41A
inline constexpr std::size_t kFirstBlockOffset = kSlotTableOffset + kSlotTableBytes;      // 1056
inline constexpr std::size_t kSlotSize = 11;
inline constexpr std::size_t kSlotsPerBlock = 264;
inline constexpr std::size_t kBlockSize = kSlotSize * kSlotsPerBlock;  // 2904
inline constexpr std::size_t kFirstDaySlot = kSlotSize;                // slot 0 is the block header
// The largest word 509 a block can hold: the last usable slot and the end marker after it.
inline constexpr std::size_t kMaxLastSlot = kBlockSize - 2 * kSlotSize;  // 2882 = 11 x 262
inline constexpr std::uint32_t kEndMarkerA = 0xFFFFFFFFu;
inline constexpr std::uint32_t kEndMarkerB = 0xEEEEEEEEu;

static_assert(kLastSlotFileOffset == 0x41A);
static_assert(kFirstBlockOffset == 0x420);

// ---- DayRecord ----
inline constexpr std::size_t kRecHigh = 0;
inline constexpr std::size_t kRecOpen = 2;
inline constexpr std::size_t kRecClose = 4;
inline constexpr std::size_t kRecLow = 6;
inline constexpr std::size_t kRecVolume = 8;
inline constexpr std::size_t kRecFlags = 10;

inline constexpr std::uint8_t kFlagPriceScaled = 0x01;  // prices / 10 (or / 100 with kFlagPrice100)
inline constexpr std::uint8_t kFlagPrice100 = 0x02;
inline constexpr std::uint8_t kFlagVolumeScaled = 0x04;  // volume / 10 (or / 1000 with kFlagVolume1000)
inline constexpr std::uint8_t kFlagVolume1000 = 0x08;
inline constexpr std::uint8_t kFlagClipped = 0x10;  // a value was too large and stored as 65000
inline constexpr std::uint8_t kFlagNotTraded = 0x40;
inline constexpr std::uint8_t kFlagQuote = 0x80;
inline constexpr std::uint32_t kClipValue = 65000;

// ---- index file ----
inline constexpr std::size_t kIndexCountOffset = 44;
inline constexpr std::size_t kIndexEntriesOffset = 48;
inline constexpr std::size_t kIndexEntrySize = 16;
inline constexpr std::size_t kEntKey = 0;
inline constexpr std::size_t kEntPlatz = 4;
inline constexpr std::size_t kEntLastDay = 6;
inline constexpr std::size_t kEntFirstDay = 8;
inline constexpr std::size_t kEntCount = 10;
inline constexpr std::size_t kEntBlockOffset = 12;

// ---- work file ----
inline constexpr std::size_t kWorkFileSize = 24'117'632;
inline constexpr std::size_t kWorkIndexOffset = 256;  // the index file's byte 0 lies here
inline constexpr std::size_t kMaxIndexEntries = 196'608;
inline constexpr std::size_t kWorkIndexBytes = kIndexEntriesOffset + kMaxIndexEntries * kIndexEntrySize;
inline constexpr std::size_t kPendingOffset = 3'146'032;
inline constexpr std::size_t kPendingBytes = 20'971'520;
inline constexpr std::size_t kPendingEntrySize = 15;
inline constexpr std::size_t kMaxPendingEntries = 1'398'101;

static_assert(kWorkIndexBytes == 3'145'776);
static_assert(kWorkIndexOffset + kWorkIndexBytes == kPendingOffset);
static_assert(kMaxPendingEntries * kPendingEntrySize <= kPendingBytes);
static_assert(kPendingOffset + kPendingBytes + 80 == kWorkFileSize);

// ---- little-endian access into mapped bytes (any alignment) ----
[[nodiscard]] inline std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
[[nodiscard]] inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

#pragma pack(push, 1)
// The first 32 bytes of a data file and of the index file.
struct StoreHeader {
    std::uint8_t reserved0[8];  // kept as found
    std::uint32_t ownSize;
    std::uint32_t partnerSize;
    std::uint32_t totalRecords;
    std::uint8_t reserved20[6];  // kept as found
    std::uint16_t lastBackupDay;
    std::uint16_t lastUpdateDay;
    std::uint16_t commitFlag;
};

// One 16-byte index entry. For a place entry: key = the Platz number, platz = 0, count = its series.
struct IndexEntry {
    std::uint32_t key;
    std::uint16_t platz;
    std::uint16_t lastDay;
    std::uint16_t firstDay;
    std::uint16_t count;
    std::uint32_t blockOffset;

    [[nodiscard]] bool isPlaceEntry() const { return platz == 0; }
};

// Slot 0 of a series block.
struct BlockHeader {
    std::uint32_t key;
    std::uint16_t platz;
    std::uint16_t firstDay;
    std::uint16_t platzAgain;  // 0 in the block of a place entry
    std::uint8_t zero;
};

// One day as stored, 11 bytes.
struct DayRecord {
    std::uint16_t high;
    std::uint16_t open;
    std::uint16_t close;
    std::uint16_t low;
    std::uint16_t volume;
    std::uint8_t flags;

    [[nodiscard]] bool empty() const { return flags == 0; }
    [[nodiscard]] bool hasQuote() const { return (flags & kFlagQuote) != 0; }
    [[nodiscard]] bool notTraded() const { return (flags & kFlagNotTraded) != 0; }
};

// The end marker of a block, at word509 + 11.
struct EndMarker {
    std::uint32_t a;
    std::uint32_t b;
    std::uint8_t zero[3];
};

// One PendingBuffer entry: where the 11 bytes go in the current year's data file.
struct PendingEntry {
    std::uint32_t target;
    std::uint8_t bytes[11];
};
#pragma pack(pop)

static_assert(sizeof(StoreHeader) == kHeaderSize);
static_assert(sizeof(IndexEntry) == kIndexEntrySize);
static_assert(sizeof(BlockHeader) == kSlotSize);
static_assert(sizeof(DayRecord) == kSlotSize);
static_assert(sizeof(EndMarker) == kSlotSize);
static_assert(sizeof(PendingEntry) == kPendingEntrySize);

// Reading and writing the packed records at a mapped address (memcpy: no alignment assumed).
template <class T>
[[nodiscard]] inline T loadRecord(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void storeRecord(std::uint8_t* p, const T& v) {
    std::memcpy(p, &v, sizeof v);
}

[[nodiscard]] inline BlockHeader makeBlockHeader(std::uint32_t key, std::uint16_t platz, DayNumber firstDay,
                                                 std::uint16_t platzAgain) {
    return {key, platz, static_cast<std::uint16_t>(firstDay), platzAgain, 0};
}
[[nodiscard]] inline EndMarker makeEndMarker() { return {kEndMarkerA, kEndMarkerB, {0, 0, 0}}; }

// Byte offset of block i in a data file, and the size of a data file holding n blocks.
[[nodiscard]] constexpr std::uint64_t blockOffset(std::uint64_t i) {
    return kFirstBlockOffset + i * kBlockSize;
}
[[nodiscard]] constexpr std::uint64_t dataFileSize(std::uint64_t blocks) { return blockOffset(blocks); }
// Size of an index file holding n entries.
[[nodiscard]] constexpr std::uint64_t indexFileSize(std::uint64_t entries) {
    return kIndexEntriesOffset + entries * kIndexEntrySize;
}

// ---- quote encoding ----

// A quote as callers see it: prices in hundredths of the currency unit, volume in pieces.
struct Quote {
    std::uint32_t high = 0;
    std::uint32_t open = 0;
    std::uint32_t close = 0;
    std::uint32_t low = 0;
    std::uint32_t volume = 0;
    friend bool operator==(const Quote&, const Quote&) = default;
};

// The price scale is chosen by High alone: High 0 stores four prices of 1 and clears bit 7 (no
// quote); up to 65000 unchanged; below 650000 divided by 10 (0x01); up to 6500000 divided by 100
// (0x03); above that four times 65000 with 0x13. Volume: up to 65000 unchanged; up to 650000 / 10
// (0x04); up to 65000000 / 1000 (0x0C); above that 65000 with 0x10.
[[nodiscard]] inline DayRecord encodeQuote(const Quote& q);
// The same, written straight into the 11 bytes at `dst` (no record crosses a register boundary).
inline void encodeQuoteInto(const Quote& q, std::uint8_t* dst);

[[nodiscard]] inline std::uint32_t priceFactor(std::uint8_t flags) {
    return (flags & kFlagPriceScaled) == 0 ? 1u : (flags & kFlagPrice100) != 0 ? 100u : 10u;
}
[[nodiscard]] inline std::uint32_t volumeFactor(std::uint8_t flags) {
    return (flags & kFlagVolumeScaled) == 0 ? 1u : (flags & kFlagVolume1000) != 0 ? 1000u : 10u;
}
// The factor of the field at byte offset 0, 2, 4, 6 (prices) or 8 (volume) of a record.
[[nodiscard]] inline std::uint32_t fieldFactor(std::uint8_t flags, std::size_t fieldOffset) {
    return fieldOffset == kRecVolume ? volumeFactor(flags) : priceFactor(flags);
}

// The stored values multiplied by their factors (whatever the Flags say about a quote).
[[nodiscard]] Quote decodeRecord(const DayRecord& r);

// ---- inline definitions (every written quote passes here) ----

namespace detail {

// A price divided by the constant D. Only High chooses the scale, so another price of a bad quote
// may still not fit: it is clipped to 65000 and marked rather than wrapped.
template <std::uint32_t D>
inline std::uint16_t scaledPrice(std::uint32_t value, std::uint8_t& flags) {
    const std::uint32_t v = value / D;
    if (v > kClipValue) {
        flags |= kFlagClipped;
        return static_cast<std::uint16_t>(kClipValue);
    }
    return static_cast<std::uint16_t>(v);
}

template <std::uint32_t D>
inline std::uint8_t storePrices(const Quote& q, std::uint8_t* dst) {
    std::uint8_t flags = 0;
    store16(dst + kRecHigh, scaledPrice<D>(q.high, flags));
    store16(dst + kRecOpen, scaledPrice<D>(q.open, flags));
    store16(dst + kRecClose, scaledPrice<D>(q.close, flags));
    store16(dst + kRecLow, scaledPrice<D>(q.low, flags));
    return flags;
}

}  // namespace detail

inline void encodeQuoteInto(const Quote& q, std::uint8_t* dst) {
    std::uint8_t flags = kFlagQuote;
    if (q.high <= 65'000) {
        if (q.high == 0) {
            flags = 0;
            for (std::size_t at : {kRecHigh, kRecOpen, kRecClose, kRecLow}) store16(dst + at, 1);
        } else {
            flags |= detail::storePrices<1>(q, dst);
        }
    } else if (q.high < 650'000) {
        flags |= kFlagPriceScaled | detail::storePrices<10>(q, dst);
    } else if (q.high <= 6'500'000) {
        flags |= kFlagPriceScaled | kFlagPrice100 | detail::storePrices<100>(q, dst);
    } else {
        flags |= kFlagClipped | kFlagPrice100 | kFlagPriceScaled;
        for (std::size_t at : {kRecHigh, kRecOpen, kRecClose, kRecLow})
            store16(dst + at, static_cast<std::uint16_t>(kClipValue));
    }
    std::uint16_t volume;
    if (q.volume <= 65'000) {
        volume = static_cast<std::uint16_t>(q.volume);
    } else if (q.volume <= 650'000) {
        volume = static_cast<std::uint16_t>(q.volume / 10);
        flags |= kFlagVolumeScaled;
    } else if (q.volume <= 65'000'000) {
        volume = static_cast<std::uint16_t>(q.volume / 1000);
        flags |= kFlagVolumeScaled | kFlagVolume1000;
    } else {
        volume = static_cast<std::uint16_t>(kClipValue);
        flags |= kFlagClipped;
    }
    store16(dst + kRecVolume, volume);
    dst[kRecFlags] = flags;
}

inline DayRecord encodeQuote(const Quote& q) {
    std::uint8_t bytes[sizeof(DayRecord)];
    encodeQuoteInto(q, bytes);
    return loadRecord<DayRecord>(bytes);
}

}  // namespace tessaro::store
