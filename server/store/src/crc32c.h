// CRC-32C (Castagnoli), the checksum of the commit journal: detects a journal that a crash or a power
// cut left torn, so that recovery never replays half a batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tessaro::store {

// Continues `crc` (0 to start) over `bytes`; crc32c(crc32c(0, a), b) == crc32c(0, a + b).
[[nodiscard]] std::uint32_t crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace tessaro::store
