// The command channel as both sides speak it: one shared region "SMN" of 81,920 bytes and seven
// auto-reset events. Layout (little-endian, 32-bit fields unless noted):
//
//   0      connected clients (signed)          4      read reply state (protocol/handshake.h)
//   8..23  reserved, kept zero
//   24     read channel holder (64 bits)        32     write channel holder (64 bits)
//   40     commit phase (0 idle, 1 grow year file, 2 zero new blocks, 3 grow index, 4 day records,
//          5 index)                             44     new series in the running commit
//   48     day records in the running commit    52     items done in the current phase
//   56     items to do in the current phase    60     flushes done in the running commit
//   64     write channel status                 68     write command block (code, then parameters)
//   328    read channel status                  332    read command block; replies run to the end
//
// Offsets 4..39 carry the handshake's own words (protocol/handshake.h): who holds each channel and
// the hand-back of a read reply. Whether each side is awake (platform/ipc.h, WaitOptions) is kept in
// the objects of the events it sets: the server's in RRDY and WRDY, the clients' in RCMD and WCMD.
// Offsets 40..63 are written by the store engine during a commit and read by progress displays.
// Offsets inside a command block are relative to the block (the code is at block offset 0).
// The server and the client include this header; neither includes the other. Every command block,
// field by field: protocol/commands.h. The status values: protocol/status.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/status.h"

namespace tessaro::protocol {

inline constexpr std::size_t kRegionSize = 81920;

namespace off {
inline constexpr std::size_t kClientCount = 0;
inline constexpr std::size_t kReadReplyState = 4;
inline constexpr std::size_t kReadHolder = 24;
inline constexpr std::size_t kWriteHolder = 32;
inline constexpr std::size_t kCommitPhase = 40;
inline constexpr std::size_t kCommitNewSeries = 44;
inline constexpr std::size_t kCommitRecords = 48;
inline constexpr std::size_t kPhaseDone = 52;
inline constexpr std::size_t kPhaseTotal = 56;
inline constexpr std::size_t kCommitFlushes = 60;
inline constexpr std::size_t kWriteStatus = 64;
inline constexpr std::size_t kWriteBlock = 68;
inline constexpr std::size_t kReadStatus = 328;
inline constexpr std::size_t kReadBlock = 332;
}  // namespace off

// The write block ends where the read status begins.
inline constexpr std::size_t kWriteBlockSize = off::kReadStatus - off::kWriteBlock;  // 260
inline constexpr std::size_t kReadBlockSize = kRegionSize - off::kReadBlock;         // 81,588

// Event names, without the namespace prefix the platform layer adds.
inline constexpr const char* kRegionName = "SMN";
inline constexpr const char* kEvReadIdle = "RIDL";
inline constexpr const char* kEvReadCommand = "RCMD";
inline constexpr const char* kEvReadReady = "RRDY";
inline constexpr const char* kEvReadTaken = "CRDY";
inline constexpr const char* kEvWriteIdle = "WIDL";
inline constexpr const char* kEvWriteCommand = "WCMD";
inline constexpr const char* kEvWriteReady = "WRDY";

// A ready event can be left set by a client that gave up waiting (its reply came late). After taking
// the idle event a client resets the ready event of that channel before it sets the command event, so
// a stale signal never answers its command. The server withdraws a read reply that was not taken
// within kTakenTimeoutMs for the same reason.
//
// The read channel is handed on by the client that took the reply: it sets RIDL itself once it has
// copied the reply (protocol/handshake.h), where it used to set CRDY for the server to set RIDL. A
// command thus costs two hand-overs between the processes instead of four, which matters most when
// client and server share one processor. CRDY is still created and opened, and no longer used.
//
// Client time-outs (ms); the commit waits without limit.
inline constexpr int kIdleTimeoutMs = 5000;
inline constexpr int kReplyTimeoutMs = 5000;
inline constexpr int kTakenTimeoutMs = 1000;  // server side: reply not taken

enum ReadCode : std::uint32_t {
    kReadNop = 0,
    kReadConnect = 4,
    kReadDisconnect = 8,
    kReadShutdown = 12,
    kReadPing = 16,
    kReadLastQuote = 20,
    kReadDayQuote = 24,
    kReadSeries = 28,
    kReadFieldSeries = 32,
    kReadStoredRecord = 36,
    kReadPlaces = 40,
    kReadPlaceLastDay = 44,
    kReadLastBackupDay = 48,
    kReadLastUpdateDay = 52,
    kReadConnect2 = 56,
    kReadConnect3 = 60,
    kReadResetCounters = 64,
    kReadNewSeriesCount = 68,
    kReadWrittenCount = 72,
    kReadIndexKey = 76,
};

enum WriteCode : std::uint32_t {
    kWriteNop = 4,
    kWriteBegin = 8,
    kWriteCommit = 12,
    kWriteStoredRecord = 16,
    kWriteQuote = 20,
    kWriteStartBackup = 24,
    kWriteRaiseUpdateDay = 28,
    kWriteSetPriceDir = 32,
    kWriteReserved = 36,
    kWriteMarkNotTraded = 40,
};

#pragma pack(push, 1)
// One day of a quote series, 20 bytes. VolumeCode: volume + 1 when stored unscaled, the volume when
// stored scaled, 0 no quote that day, -1 the place did not trade (prices repeat the previous day).
struct DayQuote {
    std::uint32_t High;
    std::uint32_t Open;
    std::uint32_t Close;
    std::uint32_t Low;
    std::int32_t VolumeCode;
};

// Status: 0 ok, -1 no quote in the window or the series ended before the window's year, -2 no such
// series.
struct SeriesHeader {
    std::uint32_t Max;
    std::uint32_t Min;
    std::int32_t MaxVolumeCode;
    std::int32_t MinVolumeCode;
    std::int32_t Status;
};

// The caller record of the single-day operations, 36 bytes.
struct QuoteRecord {
    std::uint32_t Code;
    std::uint32_t WKN;
    std::uint32_t Platz;
    std::int32_t Day;
    std::uint32_t High;
    std::uint32_t Open;
    std::uint32_t Close;
    std::uint32_t Low;
    std::uint32_t Volume;
};

// Request of read 28 (20 bytes) and read 32 (24 bytes, with the field offset).
struct SeriesRequest {
    std::uint32_t Code;
    std::uint32_t WKN;
    std::uint16_t Platz;
    std::uint16_t Count;
    std::uint32_t YearsBack;
    std::uint32_t SlotOffset;
    std::uint32_t FieldOffset;  // read 32 only: 0 High, 2 Open, 4 Close, 6 Low, 8 Volume
};
#pragma pack(pop)

static_assert(sizeof(DayQuote) == 20);
static_assert(sizeof(SeriesHeader) == 20);
static_assert(sizeof(QuoteRecord) == 36);
static_assert(sizeof(SeriesRequest) == 24);

// Largest N whose reply fits the read block: a quote series reply ends at block offset 40 + 20 x N,
// a field series reply at 32 + 4 x N.
inline constexpr std::uint32_t kMaxSeriesDays = 4077;
inline constexpr std::uint32_t kMaxFieldSeriesDays = 20389;

}  // namespace tessaro::protocol
