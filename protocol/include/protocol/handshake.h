// The handshake words of the region (offsets 4..39, protocol/channel.h) and what each side does with
// them. The client library, the server and the test kit all go through these functions.
//
// Holder (read channel at 24, write channel at 32): 64 bits, the process id of the client that holds
// the channel in the low half and the channel's sequence number in the high half. A client that has
// taken a channel's idle event claims the channel (claimChannel) before it touches the block. The
// server's watchdog takes a channel back from a holder that died with the idle event in hand (the
// idle event taken, no command for a while, the holder's process gone): it raises the sequence and
// sets the idle event for the next client (takeBack). A claim and a take-back are compare-and-swaps
// on the same word, so exactly one of them wins: a client that lost the race finds the sequence
// raised, does not hold the channel and waits for the idle event again; a late command from a
// holder that was taken back is refused by the server.
//
// Read reply state (at 4): the number of the last read reply times four, plus 1 while that reply is
// out and plus 2 when it is the channel's last (the server ends after it: nobody hands the channel
// on). The server marks a reply (markReplyOut) before it sets RRDY. The client that sent the command
// knows the number of its reply (nextReply, read before it sets RCMD); once it has copied the reply it
// takes it (takeReply) and, when it may, sets RIDL itself for the next client. The server withdraws a
// reply that was not taken within kTakenTimeoutMs (withdrawReply) and then sets RIDL. Whichever comes
// first wins and sets RIDL; the other leaves it alone. A client whose take finds its reply withdrawn
// was too slow: the block may have been overwritten while it copied, so its reply does not count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "protocol/channel.h"

namespace tessaro::protocol {

struct Holder {
    std::uint32_t pid = 0;  // 0: nobody has claimed the channel since it was taken back
    std::uint32_t sequence = 0;
    friend bool operator==(const Holder&, const Holder&) = default;
};

[[nodiscard]] inline std::uint64_t packHolder(Holder h) { return (std::uint64_t{h.sequence} << 32) | h.pid; }
[[nodiscard]] inline Holder unpackHolder(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
}

[[nodiscard]] inline std::atomic_ref<std::uint64_t> holderWord(std::uint8_t* region, std::size_t offset) {
    return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(region + offset));
}
[[nodiscard]] inline Holder holderOf(std::uint8_t* region, std::size_t offset) {
    return unpackHolder(holderWord(region, offset).load(std::memory_order_acquire));
}

// Client, with the idle event just taken: names process `pid` the holder. False when the channel was
// taken back meanwhile (see above). Costs no write when the process holds it already.
[[nodiscard]] inline bool claimChannel(std::uint8_t* region, std::size_t holderOffset, std::uint32_t pid) {
    auto word = holderWord(region, holderOffset);
    std::uint64_t seen = word.load(std::memory_order_acquire);
    const Holder h = unpackHolder(seen);
    if (h.pid == pid) return true;  // only a dead holder is taken back, and this one lives
    return word.compare_exchange_strong(seen, packHolder({pid, h.sequence}), std::memory_order_acq_rel);
}

// Server watchdog: takes the channel back from `seen`, the holder it found dead (or a claim that never
// came). False when a client claimed the channel meanwhile: it is in use then.
[[nodiscard]] inline bool takeBack(std::uint8_t* region, std::size_t holderOffset, Holder seen) {
    std::uint64_t expected = packHolder(seen);
    return holderWord(region, holderOffset)
        .compare_exchange_strong(expected, packHolder({0, seen.sequence + 1}), std::memory_order_acq_rel);
}

[[nodiscard]] inline std::atomic_ref<std::uint32_t> replyStateWord(std::uint8_t* region) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(region + off::kReadReplyState));
}

inline constexpr std::uint32_t kReplyOut = 1;
inline constexpr std::uint32_t kReplyLast = 2;

// Client, holding the read channel, before it sets RCMD: the number its reply will carry.
[[nodiscard]] inline std::uint32_t nextReply(std::uint8_t* region) {
    return (replyStateWord(region).load(std::memory_order_acquire) >> 2) + 1;
}

// Server, before it sets RRDY; `last` when the read channel closes after this reply.
inline void markReplyOut(std::uint8_t* region, bool last = false) {
    auto word = replyStateWord(region);
    const std::uint32_t number = (word.load(std::memory_order_relaxed) >> 2) + 1;
    word.store(number << 2 | (last ? kReplyLast : kReplyOut), std::memory_order_release);
}

enum class Taken {
    HandOn,  // the reply was this client's: it sets RIDL for the next one
    Last,    // the reply was this client's and the channel's last: RIDL stays unset
    Lost,    // withdrawn before this client took it: the reply does not count
};

// Client, after copying reply `number`.
[[nodiscard]] inline Taken takeReply(std::uint8_t* region, std::uint32_t number) {
    std::uint32_t expected = number << 2 | kReplyOut;
    if (replyStateWord(region).compare_exchange_strong(expected, number << 2, std::memory_order_acq_rel))
        return Taken::HandOn;
    return expected == (number << 2 | kReplyLast) ? Taken::Last : Taken::Lost;
}

// Server, when the reply was not taken in time: true when it was still out; the server sets RIDL then.
[[nodiscard]] inline bool withdrawReply(std::uint8_t* region) {
    auto word = replyStateWord(region);
    std::uint32_t seen = word.load(std::memory_order_acquire);
    return (seen & kReplyOut) != 0 &&
           word.compare_exchange_strong(seen, seen & ~kReplyOut, std::memory_order_acq_rel);
}

// True while a read reply is out and not yet taken or withdrawn.
[[nodiscard]] inline bool replyOut(std::uint8_t* region) {
    return (replyStateWord(region).load(std::memory_order_acquire) & kReplyOut) != 0;
}

}  // namespace tessaro::protocol
