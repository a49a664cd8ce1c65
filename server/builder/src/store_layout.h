// The builder's few helpers on top of the store's format header.
#pragma once

#include "server/store_format.h"

namespace tessaro::builder_detail {

using namespace tessaro::store;

[[nodiscard]] inline IndexEntry readIndexEntry(const std::uint8_t* p) { return loadRecord<IndexEntry>(p); }
inline void writeIndexEntry(std::uint8_t* p, const IndexEntry& e) { storeRecord(p, e); }

// Writes the block header slot and the end marker of an entry's block at `block` (a pointer into a
// year file whose word 509 is lastSlot); the rest of the block is left as it is (zero in a new block).
inline void writeBlockFrame(std::uint8_t* block, const IndexEntry& e, std::uint16_t lastSlot) {
    storeRecord(block, makeBlockHeader(e.key, e.platz, e.firstDay, e.platz));
    storeRecord(block + lastSlot + kSlotSize, makeEndMarker());
}

}  // namespace tessaro::builder_detail
