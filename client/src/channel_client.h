// The process-wide connection and the two command exchanges every operation is built from.
//
// Stale signals: a client that gave up waiting for a reply leaves the ready event to be set later,
// with nobody to take it (a write reply in particular, which has no taken-signal the server could
// wait for). Whoever next holds the idle event knows the server is waiting for a command on that
// channel, so a ready signal at that moment is stale: it is cleared before the command is written, so
// that no client ever takes another command's reply for its own. (A taken-signal left by a client
// that gave up is the server's to clear: it does so before each read reply.)
//
// Who holds a channel and the hand-back of a read reply follow protocol/handshake.h: a client claims
// a channel right after taking its idle event (and waits again when the server's watchdog took it
// back meanwhile), and hands the read channel on itself once it has copied its reply. Each wait tells
// the other side whether this client is awake (the presence words in RCMD and WCMD; the server's are
// in RRDY and WRDY), so neither side spins while the other cannot run.
//
// Waits are cut into slices; between slices the client asks whether the server still lives, so a
// server that died (kill -9) shows at once as a time-out instead of after the full wait, and the
// unlimited waits (commit, shut-down) end when it is gone.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <shared_mutex>

#include "client/operations.h"
#include "platform/ipc.h"
#include "protocol/channel.h"
#include "protocol/handshake.h"

namespace tessaro::client::detail {

enum class Outcome {
    Answered,     // the reply came; the status word was read
    ChannelBusy,  // the idle event did not come in time (or not connected): result 1
    NoReply,      // the reply did not come in time: result 2
};

[[nodiscard]] inline Status resultOf(Outcome o, std::uint32_t status) {
    switch (o) {
        case Outcome::Answered:
            return static_cast<Status>(status);
        case Outcome::ChannelBusy:
            return kResultChannelBusy;
        case Outcome::NoReply:
            return kResultNoReply;
    }
    return kResultNoReply;
}

struct Connection {
    std::shared_mutex mutex;  // operations share it; connect, disconnect and shut-down own it
    bool connected = false;
    WindowHandle window = 0;
    std::unique_ptr<SharedRegion> region;
    std::unique_ptr<NamedEvent> rcmd, wcmd, rrdy, wrdy, ridl, widl, crdy;
    std::uint32_t pid = 0;  // this process, as it names itself holder of a channel

    [[nodiscard]] std::uint8_t* at(std::size_t offset) const { return region->data() + offset; }
    [[nodiscard]] std::uint32_t word(std::size_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, at(offset), sizeof v);
        return v;
    }
    // Waits for an event, at most timeoutMs (negative: for as long as the server lives).
    [[nodiscard]] bool waitFor(NamedEvent& event, int timeoutMs, const WaitOptions& options = {}) const;
    // Takes the read or the write channel (its idle event) and claims it; false when it did not come
    // within timeoutMs (negative: for as long as the server lives).
    [[nodiscard]] bool holdRead(int timeoutMs);
    [[nodiscard]] bool holdWrite(int timeoutMs);
    // Holding the read channel: the number this client's next read reply will carry, after the ready
    // event is cleared of a stale signal.
    [[nodiscard]] std::uint32_t prepareRead();
    // Waits for the read reply of the command sent after prepareRead(); true when it came in time.
    [[nodiscard]] bool waitReadReply(const void* lineToWrite = nullptr);
    // After copying the reply: hands the read channel on. False when the server withdrew the reply
    // first (this client was too slow): the reply then does not count.
    [[nodiscard]] bool handReadChannelOn(std::uint32_t reply);
    // Holding the read channel: sends a read command that is only its code (connect, disconnect,
    // shut-down).
    [[nodiscard]] std::uint32_t sendReadCode(std::uint32_t code);
    // Waits for the reply of sendReadCode and hands the channel on; true when the reply came in time
    // (the command ran).
    [[nodiscard]] bool takeReadReply(std::uint32_t reply);
    // Closes events and region and clears the connected flag.
    void release();
};

[[nodiscard]] Connection& connection();
void setLastStatus(std::uint32_t status);
// Tells the notice handler, if any (notices.cpp).
void notify(ServerNotice notice);
// The notice of a time-out.
void reportTimeout(Outcome o);

// One read command: copies `size` bytes of `request` into the read block, signals the server and, once
// the reply is there, calls take(block, status) before it hands the channel on. A client that never
// got the channel sent nothing and hands nothing on. A reply that the server withdrew before this
// client handed the channel on (it took over a second to copy it) counts as no reply: the next
// client may have overwritten it meanwhile (what take() copied is then worthless).
template <class Take>
[[nodiscard]] Outcome readCommand(const void* request, std::size_t size, Take&& take, std::uint32_t& status) {
    Outcome outcome = Outcome::ChannelBusy;
    {
        Connection& c = connection();
        std::shared_lock lock(c.mutex);
        if (c.connected && c.holdRead(protocol::kIdleTimeoutMs)) {
            const std::uint32_t mine = c.prepareRead();
            std::uint8_t* block = c.at(protocol::off::kReadBlock);
            std::memcpy(block, request, size);
            c.rcmd->set(c.rrdy->presence());
            // The status and the reply's first words share a line that the next command writes.
            outcome = Outcome::NoReply;
            if (c.waitReadReply(c.at(protocol::off::kReadStatus))) {
                status = c.word(protocol::off::kReadStatus);
                take(static_cast<const std::uint8_t*>(block), status);
                if (c.handReadChannelOn(mine)) outcome = Outcome::Answered;
            }
        }
    }
    reportTimeout(outcome);
    return outcome;
}

// One write command. replyTimeoutMs: negative waits for as long as the server lives; 0 sends
// without waiting for the reply (the result is then Answered once the command is sent).
[[nodiscard]] Outcome writeCommand(const void* request, std::size_t size, int replyTimeoutMs,
                                   std::uint32_t& status);

}  // namespace tessaro::client::detail
