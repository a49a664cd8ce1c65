// The status numbers of the whole suite's price access, in one list: what the store engine answers,
// what the channel carries in its status words, and the few results the client library forms itself
// when the server's status never reached it. The engine, the channel, the client library and every
// caller name them from here.
//
// A Status is [[nodiscard]]: a function that returns one must have its result looked at.
#pragma once

#include <cstdint>

namespace tessaro::protocol {

enum [[nodiscard]] Status : std::uint32_t{
    kStatusOk = 0,

    // Formed by the client library, never by the server:
    kResultChannelBusy = 1,  // the channel did not become free within 5000 ms (or not connected)
    kResultNoReply = 2,      // no reply within 5000 ms
    kResultNotSent = 3,      // the request does not fit the command block: nothing was sent

    // The store engine's answers, as the status words carry them:
    kStatusNoSeries = 100,          // no index entry for (key, Platz)
    kStatusNoQuote = 200,           // no quote that day / in the window
    kStatusStoredBeforeBase = 300,  // stored record asked for on or before the base day
    kStatusCommitFailed = 10000,    // + the system error code (errno) of the failed commit
    kStatusBeforeBase = 50000,      // day on or before the base day
    kStatusBackupRunning = 60000,

    // Refusals of the engine (the store is left unchanged):
    kStatusIndexFull = 70000,    // the working index cannot take 196,608 entries or more
    kStatusPendingFull = 80000,  // the pending writes cannot take 1,398,101 or more
    kStatusNotOpen = 90000,      // no store is open
    // The day has no slot in the current year's file: it lies after 31 December of the current
    // year, or the slot table gives it no usable slot.
    kStatusNoSlot = 91000,
    // A request field outside what the store can hold: a field offset, slot offset, length, or a
    // Platz above 16 bits in a write (a read of such a Platz answers kStatusNoSeries: no series can
    // have it).
    kStatusBadRequest = 92000,

    // Refusals of the channel itself (nothing was done):
    kStatusReplyTooLarge = 93000,  // the reply would not fit the read block (N above the maxima)
    kStatusNotAvailable = 94000,   // the server cannot run this command now (the backup: not built in)

    // A store that cannot be opened (the server's start and write 32 answer these; the server keeps
    // the system error code beside them):
    kStatusOpenWorkFileCreate = 190000,  // also a work file that is a link or no regular file
    kStatusOpenWorkFileMapping = 200000, kStatusOpenWorkFileView = 210000,
    kStatusOpenNoStoreDirectory = 300000,  // write 32: not absolute, "." or "..", no directory
    kStatusOpenIndexOpen = 310000, kStatusOpenIndexMapping = 320000, kStatusOpenIndexView = 330000,
    kStatusOpenDataMapping = 350000,  // also a missing current or previous year file
    kStatusOpenDataView = 360000,

    // What opening a store found; apart from a recovered commit, the store then serves reads and
    // every write answers with the number:
    kStatusInterruptedCommit = 500000,  // recovered (whole or discarded), or could not be recovered
    kStatusIndexSizeField = 510000, kStatusIndexPartnerField = 520000, kStatusDataSizeField = 530000,
    kStatusDataPartnerField = 540000,
    kStatusIndexDamaged = 550000,     // order, duplicates, block offsets, block headers, count
    kStatusYearFileDamaged = 560000,  // slot table, base day, word 509, sizes of a year file
};

// The two results a channel time-out gives.
[[nodiscard]] constexpr bool isTimeout(std::uint32_t status) {
    return status == kResultChannelBusy || status == kResultNoReply;
}

}  // namespace tessaro::protocol
