/*
 * Builds and checks the bytes of a commit journal; it writes and reads no files itself. The writer
 * calls encodeHeader on the first 64 bytes, appends the records, the data header and the new
 * index, then appends commitMark computed over everything before it. parse reverses this: it
 * accepts a journal only when its length, mark and checksum agree, then hands back spans into the
 * caller's bytes. indexIdentity hashes an index from its header's end on, so header fields that
 * change in place leave the identity unchanged.
 */
#include "commit_journal.h"

#include <cstring>

#include "crc32c.h"
#include "server/store_format.h"

namespace tessaro::store::journal {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'R', 'J', 'N', 'L', '0', '1'};
constexpr char kMarkMagic[8] = {'T', 'S', 'R', 'J', 'D', 'O', 'N', 'E'};

// Byte offsets of the header fields; bytes 36 to 63 are never set and stay zero from the memset in
// encodeHeader.
constexpr std::size_t kHdrYear = 8;
constexpr std::size_t kHdrOldData = 12;
constexpr std::size_t kHdrNewData = 16;
constexpr std::size_t kHdrOldIndex = 20;
constexpr std::size_t kHdrNewIndex = 24;
constexpr std::size_t kHdrOldIdentity = 28;
constexpr std::size_t kHdrRecords = 32;

}  // namespace

std::uint32_t indexIdentity(std::span<const std::uint8_t> index) {
    // An index no longer than its header has no bytes to hash and gets identity 0 without calling
    // crc32c.
    return index.size() <= store::kHeaderSize ? 0 : crc32c(0, index.subspan(store::kHeaderSize));
}

void encodeHeader(std::uint8_t* p, const Header& h) {
    std::memset(p, 0, kJournalHeaderSize);
    std::memcpy(p, kMagic, sizeof kMagic);
    store32(p + kHdrYear, h.year);
    store32(p + kHdrOldData, h.oldDataSize);
    store32(p + kHdrNewData, h.newDataSize);
    store32(p + kHdrOldIndex, h.oldIndexSize);
    store32(p + kHdrNewIndex, h.newIndexSize);
    store32(p + kHdrOldIdentity, h.oldIndexIdentity);
    store32(p + kHdrRecords, h.records);
}

std::array<std::uint8_t, kMarkSize> commitMark(std::span<const std::uint8_t> body) {
    std::array<std::uint8_t, kMarkSize> mark{};
    std::memcpy(mark.data(), kMarkMagic, sizeof kMarkMagic);
    store32(mark.data() + 8, crc32c(0, body));
    store32(mark.data() + 12, static_cast<std::uint32_t>(body.size()));
    return mark;
}

bool parse(std::span<const std::uint8_t> bytes, Parsed& out) {
    // A journal emptied between commits (size 0) fails here, as does anything too short to hold a
    // header and a mark, or longer than the largest possible journal.
    if (bytes.size() < kJournalHeaderSize + kMarkSize || bytes.size() > kMaxJournalSize) return false;
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return false;
    Header h;
    h.year = load32(p + kHdrYear);
    h.oldDataSize = load32(p + kHdrOldData);
    h.newDataSize = load32(p + kHdrNewData);
    h.oldIndexSize = load32(p + kHdrOldIndex);
    h.newIndexSize = load32(p + kHdrNewIndex);
    h.oldIndexIdentity = load32(p + kHdrOldIdentity);
    h.records = load32(p + kHdrRecords);
    // Computed in 64 bits so a forged record count cannot wrap. Example: 2 records and a 1000-byte
    // index give 64 + 30 + 32 + 1000 = 1126 body bytes, so the file must be exactly 1142 bytes.
    const std::uint64_t body =
        kJournalHeaderSize + std::uint64_t{h.records} * kRecordSize + kDataHeaderSize + h.newIndexSize;
    if (body + kMarkSize != bytes.size()) return false;
    const std::uint8_t* mark = p + body;
    // The mark's own length field must repeat the body length, so a mark copied from another
    // journal of a different size is refused.
    if (std::memcmp(mark, kMarkMagic, sizeof kMarkMagic) != 0 || load32(mark + 12) != body) return false;
    if (load32(mark + 8) != crc32c(0, bytes.first(static_cast<std::size_t>(body)))) return false;
    // Even with a valid checksum, an index too short to hold entries, or a data file that would
    // shrink, is refused.
    if (h.newIndexSize < kIndexEntriesOffset || h.newDataSize < h.oldDataSize) return false;
    out.header = h;
    // The spans point into `bytes`, so the caller must keep that buffer alive while `out` is used.
    std::size_t at = kJournalHeaderSize;
    out.records = bytes.subspan(at, std::size_t{h.records} * kRecordSize);
    at += out.records.size();
    out.dataHeader = bytes.subspan(at, kDataHeaderSize);
    at += kDataHeaderSize;
    out.index = bytes.subspan(at, h.newIndexSize);
    return true;
}

}  // namespace tessaro::store::journal
