// Every command block of the channel, field by field: the one description the server's command
// handlers, the client library and the test kit read and write blocks with. A field is its offset
// from the start of the block (the code is at block offset 0) and its type, whose size is the
// field's width; all fields are little-endian. Nothing else in the suite names an offset inside a
// block.
//
// The blocks are raw shared bytes another process writes: fields are copied in and out, never
// aliased, and a request is composed in private memory and copied into the block in one piece.
//
// Ranges. A Platz travels in 32 bits in several commands, but the store keeps 16: a larger value
// names no series. Every command refuses it alike and never cuts it down to another Platz: a read
// answers kStatusNoSeries, a write kStatusBadRequest (and changes nothing). Counts above the read
// block's room are refused with kStatusReplyTooLarge, lengths above the write block's with
// kStatusBadRequest. Days, slot offsets, years back and field offsets are checked by the store
// engine (kStatusBeforeBase, kStatusNoSlot, kStatusBadRequest).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "protocol/channel.h"

namespace tessaro::protocol {

static_assert(std::endian::native == std::endian::little, "the channel's blocks are little-endian");

// One field of a block.
template <class T>
struct Field {
    static_assert(std::is_trivially_copyable_v<T>);
    using Type = T;
    std::size_t offset;

    [[nodiscard]] constexpr std::size_t end() const { return offset + sizeof(T); }
    [[nodiscard]] T get(const std::uint8_t* block) const {
        T v;
        std::memcpy(&v, block + offset, sizeof v);
        return v;
    }
    void put(std::uint8_t* block, const T& v) const { std::memcpy(block + offset, &v, sizeof v); }
};

// A run of values from `offset` on, as long as the block has room for.
template <class T>
struct Array {
    static_assert(std::is_trivially_copyable_v<T>);
    std::size_t offset;

    // How many values a block of blockSize bytes holds.
    [[nodiscard]] constexpr std::size_t room(std::size_t blockSize) const {
        return (blockSize - offset) / sizeof(T);
    }
    [[nodiscard]] constexpr std::size_t end(std::size_t count) const { return offset + count * sizeof(T); }
    void get(const std::uint8_t* block, T* out, std::size_t count) const {
        std::memcpy(out, block + offset, count * sizeof(T));
    }
    void put(std::uint8_t* block, const T* in, std::size_t count) const {
        std::memcpy(block + offset, in, count * sizeof(T));
    }
};

// Bytes of text from `offset` on (a directory path).
struct Text {
    std::size_t offset;

    [[nodiscard]] constexpr std::size_t room(std::size_t blockSize) const { return blockSize - offset; }
    void put(std::uint8_t* block, std::string_view text) const {
        std::memcpy(block + offset, text.data(), text.size());
    }
    [[nodiscard]] std::string_view get(const std::uint8_t* block, std::size_t length) const {
        return {reinterpret_cast<const char*>(block + offset), length};
    }
    // The text up to its terminating zero; false when the block holds none from `offset` on.
    [[nodiscard]] bool getTerminated(const std::uint8_t* block, std::size_t blockSize,
                                     std::string_view& out) const {
        const auto* begin = reinterpret_cast<const char*>(block + offset);
        const void* nul = std::memchr(begin, 0, room(blockSize));
        if (!nul) return false;
        out = {begin, static_cast<std::size_t>(static_cast<const char*>(nul) - begin)};
        return true;
    }
};

// The prices and volume of one day as the single-day commands carry them, 20 bytes.
struct Prices {
    std::uint32_t High;
    std::uint32_t Open;
    std::uint32_t Close;
    std::uint32_t Low;
    std::uint32_t Volume;
    friend bool operator==(const Prices&, const Prices&) = default;
};
static_assert(sizeof(Prices) == 20);

// The 11 bytes of a stored day record (prices and volume as 16-bit words, then the flags).
using StoredBytes = std::array<std::uint8_t, 11>;
// The 10 bytes of record data a not-traded mark writes (prices and volume, no flags).
using NotTradedBytes = std::array<std::uint8_t, 10>;

inline constexpr std::uint32_t kMaxPlatz = 0xFFFF;
[[nodiscard]] constexpr bool fitsPlatz(std::uint32_t platz) { return platz <= kMaxPlatz; }

// Every block starts with its command code.
inline constexpr Field<std::uint32_t> kCodeField{0};

// A request composed field by field in private memory; its size covers the furthest field set.
template <std::size_t Capacity>
class Request {
  public:
    explicit Request(std::uint32_t code) { set(kCodeField, code); }
    template <class T>
    Request& set(Field<T> field, std::type_identity_t<T> value) {
        field.put(bytes_.data(), value);
        size_ = std::max(size_, field.end());
        return *this;
    }
    template <class T>
    Request& setArray(Array<T> field, const T* values, std::size_t count) {
        field.put(bytes_.data(), values, count);
        size_ = std::max(size_, field.end(count));
        return *this;
    }
    // The text and, with `terminate`, a zero after it; false (nothing set) when it does not fit.
    bool setText(Text field, std::string_view text, bool terminate) {
        const std::size_t length = text.size() + (terminate ? 1 : 0);
        if (length > field.room(Capacity)) return false;
        field.put(bytes_.data(), text);
        if (terminate) bytes_[field.offset + text.size()] = 0;
        size_ = std::max(size_, field.offset + length);
        return true;
    }
    [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    std::array<std::uint8_t, Capacity> bytes_{};
    std::size_t size_ = 0;
};
using ReadRequest = Request<64>;  // the largest read request is 24 bytes
using WriteRequest = Request<kWriteBlockSize>;

// ---- read commands (block at region offset 332; replies may run to the region's end) ------------
// Commands not listed carry nothing but their code: 0 and 16 (no operation), 4, 56 and 60
// (connect), 8 (disconnect), 12 (shut down; no reply), 64 (reset the counters; status 0).
namespace cmd {

// The request of the single-day commands 24, 36, 16 and 20: a series and a day.
struct DayRequest {
    static constexpr Field<std::uint32_t> Key{4};
    static constexpr Field<std::uint32_t> Platz{8};
    static constexpr Field<std::int32_t> Day{12};
};

// The request of the series reads 28 and 32: a series and a window of slots.
struct SeriesWindowRequest {
    static constexpr Field<std::uint32_t> Key{4};
    static constexpr Field<std::uint16_t> Platz{8};
    static constexpr Field<std::uint16_t> Count{10};
    static constexpr Field<std::uint32_t> YearsBack{12};
    static constexpr Field<std::uint32_t> SlotOffset{16};
};

// Read 20: the last stored day of a series. Status 0, 100, 200 (the day is still answered), 50000.
struct ReadLastQuote {
    static constexpr Field<std::uint32_t> Key{4};
    static constexpr Field<std::uint32_t> Platz{8};
    static constexpr Field<std::int32_t> Day{12};
    static constexpr Field<Prices> Quote{16};
};

// Read 24: the quote of one day. Status 0, 100, 200, 50000, 91000.
struct ReadDayQuote : DayRequest {
    static constexpr Field<Prices> Quote{16};
};

// Read 28: a window of Count Monday-to-Friday slots from SlotOffset (11 x the weekdays from
// 1 January up to and including the first day) in the year YearsBack before the current one.
// Status 0 (the series' own errors are in the header), 93000 above kMaxSeriesDays.
struct ReadSeries : SeriesWindowRequest {
    static constexpr Field<SeriesHeader> Header{20};
    static constexpr Array<DayQuote> Days{40};
};

// Read 32: as read 28, one value of the field at FieldOffset (0 High, 2 Open, 4 Close, 6 Low,
// 8 volume) per day, after the maximum and the minimum. Status 0, 100, 200, 93000.
struct ReadFieldSeries : SeriesWindowRequest {
    static constexpr Field<std::uint32_t> FieldOffset{20};
    static constexpr Field<std::uint32_t> Max{24};
    static constexpr Field<std::uint32_t> Min{28};
    static constexpr Array<std::uint32_t> Values{32};
};

// Read 36: the stored bytes of one day. Status 0, 100, 300, 91000.
struct ReadStoredRecord : DayRequest {
    static constexpr Field<StoredBytes> Record{16};
};

// Read 40: the Platz numbers of a key, ascending. Status 0, 100, 93000 (more than the block holds).
struct ReadPlaces {
    static constexpr Field<std::uint32_t> Key{4};
    static constexpr Field<std::uint32_t> Count{8};
    static constexpr Array<std::uint32_t> Places{12};
};

// Read 44: the last day of a place entry (0 when absent). Status 0, 100.
struct ReadPlaceLastDay {
    static constexpr Field<std::uint32_t> Platz{4};
    static constexpr Field<std::int32_t> Day{8};
};

// Reads 48 (last backup day) and 52 (last update day). Status 0.
struct ReadHeaderDay {
    static constexpr Field<std::int32_t> Day{4};
};

// Reads 68 (new series) and 72 (day records written) since the last reset or commit. Status 0.
struct ReadCounter {
    static constexpr Field<std::uint32_t> Count{4};
};

// Read 76: the key of the i-th index entry (0 beyond the end). Status 0.
struct ReadIndexKey {
    static constexpr Field<std::uint32_t> Index{4};
    static constexpr Field<std::uint32_t> Key{8};
};

// ---- write commands (block at region offset 68, 260 bytes; the reply is the status word) ---------
// Commands not listed carry nothing but their code: 4 (no operation), 8 (begin a transaction),
// 12 (commit).

// Write 16: the stored bytes of one day, as given. Status 0, 50000, 91000, 92000.
struct WriteStoredRecord : DayRequest {
    static constexpr Field<StoredBytes> Record{16};
};

// Write 20: the quote of one day; the series is created when missing. Status 0, 50000, 91000, 92000.
struct WriteQuote : DayRequest {
    static constexpr Field<Prices> Quote{16};
};

// Write 24: start a backup into the directory of Length bytes. Status 60000, 94000, 92000.
struct WriteStartBackup {
    static constexpr Field<std::uint32_t> Length{4};
    static constexpr Text Path{8};
};

// Write 28: raise the last update day. Status 0.
struct WriteRaiseUpdateDay {
    static constexpr Field<std::int32_t> Day{4};
};

// Write 32: switch the price directory (zero-terminated path, ending with '/'). Status 0, an open
// failure number, 92000 (no terminator in the block), 94000 (the server is ending).
struct WriteSetPriceDir {
    static constexpr Text Path{4};
};

// Write 36: four words the server ignores. Status unchanged.
struct WriteReserved {
    static constexpr Array<std::uint32_t> Words{4};
    static constexpr std::size_t kWords = 4;
};

// Write 40: every series at Platz whose last day is on or after Day gets Values for that day, marked
// as not traded. Status 0, 92000.
struct WriteMarkNotTraded {
    static constexpr Field<std::uint32_t> Platz{4};
    static constexpr Field<std::int32_t> Day{8};
    static constexpr Field<NotTradedBytes> Values{12};
};

}  // namespace cmd

// Replies of the series reads end inside the region for these counts and no larger ones.
static_assert(cmd::ReadSeries::Days.room(kReadBlockSize) == kMaxSeriesDays);
static_assert(cmd::ReadFieldSeries::Values.room(kReadBlockSize) == kMaxFieldSeriesDays);

}  // namespace tessaro::protocol
