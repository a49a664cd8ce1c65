// Little-endian 32-bit fields at byte offsets of a command block (the host is little-endian, as the
// region's layout requires). The region is raw shared bytes: fields are copied, never aliased.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tessaro::channel_detail {

static_assert(std::endian::native == std::endian::little, "the channel region is little-endian");

inline std::uint32_t get32(const std::uint8_t* block, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

inline std::uint16_t get16(const std::uint8_t* block, std::size_t offset) {
    std::uint16_t v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

inline std::int32_t getDay(const std::uint8_t* block, std::size_t offset) {
    return static_cast<std::int32_t>(get32(block, offset));
}

inline void put32(std::uint8_t* block, std::size_t offset, std::uint32_t v) {
    std::memcpy(block + offset, &v, sizeof v);
}

}  // namespace tessaro::channel_detail
