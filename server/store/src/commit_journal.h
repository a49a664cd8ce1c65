// The redo journal of a commit, xxxx.JNL in the price directory: what one commit changes in place,
// made durable before the first byte of the store is overwritten, so that a crash at any instant
// leaves the batch either whole (the journal is replayed at the next open) or absent (a journal
// without a valid commit mark is discarded). Between commits the file is empty; the engine makes it
// at its first open of a store and keeps it. All integers are little-endian.
//
//   offset  size   content
//   0       8      magic "TSRJNL01"
//   8       4      year of the data file the batch goes to ("<year>.DAT")
//   12      4      old size of that data file (the committed size before this batch)
//   16      4      new size of that data file (old size + 2904 per new block)
//   20      4      old size of 0000.IND
//   24      4      new size of 0000.IND
//   28      4      identity of the old index: CRC-32C of 0000.IND from byte 32 on, as it stood
//   32      4      n, the number of records
//   36      28     zero
//   64      n x 15 records in the order they were written: 32-bit target offset in the data file
//                  (below the old size: the new blocks are not journaled, see below) and 11 bytes
//   ...     32     the new header of the data file (its size, partner and total fields are replayed)
//   ...     new index size   the new 0000.IND, whole
//   ...     16     commit mark: "TSRJDONE", CRC-32C of every byte before the mark, and the number of
//                  those bytes (32-bit each)
// The journal is written in one piece and made durable with one fdatasync: a power cut during the
// write may leave any part of it on the disk, and the checksum tells such a journal from a whole one.
//
// The order of a commit (each step durable before the next begins):
//   1. The data file grows to its new size; the new blocks (header slot, end marker and the records
//      written to them) are written and made durable. Nobody reads beyond the old size, so a crash
//      here loses nothing: the old size in the data header and the index still hold.
//   2. The journal with its mark, made durable. From here on the batch is committed.
//   3. The index's commit flag goes to 1 (for readers that do not know the journal), the records go
//      to their places, the new data header fields to offset 0; the data file is made durable.
//   4. The new index is written to xxxx.IND, made durable and renamed over 0000.IND (commit flag 0);
//      the directory is made durable.
//   5. The journal is emptied and made durable.
// Recovery at open: a journal with a valid mark whose old index identity matches 0000.IND is replayed
// (steps 3 to 5; every step writes absolute bytes, so replaying twice is harmless); one whose new
// index matches 0000.IND was applied already (step 4 comes after step 3 is durable) and is only
// emptied. A journal without a valid mark is emptied and the data file cut back to the size its
// header names, unless the index's commit flag shows that step 3 had begun (then nothing can be
// undone: the store refuses writes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaro::store::journal {

inline constexpr const char* kJournalFileName = "xxxx.JNL";
// The new index before it is renamed over 0000.IND (a leftover of a crash is removed at open).
inline constexpr const char* kIndexCopyName = "xxxx.IND";

inline constexpr std::size_t kJournalHeaderSize = 64;
inline constexpr std::size_t kRecordSize = 15;
inline constexpr std::size_t kDataHeaderSize = 32;
inline constexpr std::size_t kMarkSize = 16;
// The largest journal: every PendingBuffer entry and the largest index.
inline constexpr std::size_t kMaxJournalSize =
    kJournalHeaderSize + 1'398'101 * kRecordSize + kDataHeaderSize + 3'145'776 + kMarkSize;

struct Header {
    std::uint32_t year = 0;
    std::uint32_t oldDataSize = 0;
    std::uint32_t newDataSize = 0;
    std::uint32_t oldIndexSize = 0;
    std::uint32_t newIndexSize = 0;
    std::uint32_t oldIndexIdentity = 0;
    std::uint32_t records = 0;
};

// The identity of an index file's contents: CRC-32C from byte 32 on. The header's first 32 bytes are
// left out: its days change in place without a commit.
[[nodiscard]] std::uint32_t indexIdentity(std::span<const std::uint8_t> index);

// Writes the journal header into the first kJournalHeaderSize bytes at `out`.
void encodeHeader(std::uint8_t* out, const Header& header);
// The commit mark of the bytes written before it.
[[nodiscard]] std::array<std::uint8_t, kMarkSize> commitMark(std::span<const std::uint8_t> body);

// A complete journal, its parts pointing into the bytes it was read from.
struct Parsed {
    Header header;
    std::span<const std::uint8_t> records;     // header.records x 15 bytes
    std::span<const std::uint8_t> dataHeader;  // 32 bytes
    std::span<const std::uint8_t> index;       // header.newIndexSize bytes
};

// True when `bytes` is a whole journal with a valid commit mark and sizes that fit each other;
// false for an empty, torn or foreign file.
[[nodiscard]] bool parse(std::span<const std::uint8_t> bytes, Parsed& out);

}  // namespace tessaro::store::journal
