// The process-wide connection and the two command exchanges every operation is built from.
//
// Stale signals: a client that gave up waiting for a reply leaves the ready event to be set later,
// with nobody to take it (a write reply in particular, which has no taken-signal the server could
// wait for). Whoever next holds the idle event knows the server is waiting for a command on that
// channel, so a ready signal at that moment is stale: it is cleared before the command is written, so
// that no client ever takes another command's reply for its own. (A taken-signal left by a client
// that gave up is the server's to clear: it does so before each read reply.)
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

    [[nodiscard]] std::uint8_t* at(std::size_t offset) const { return region->data() + offset; }
    [[nodiscard]] std::uint32_t word(std::size_t offset) const {
        std::uint32_t v;
        std::memcpy(&v, at(offset), sizeof v);
        return v;
    }
    // Waits for an event, at most timeoutMs (negative: for as long as the server lives); lineToWrite
    // as NamedEvent::wait.
    [[nodiscard]] bool waitFor(NamedEvent& event, int timeoutMs, const void* lineToWrite = nullptr) const;
    // With the read idle event held: sends a read command that is only its code (connect, disconnect,
    // shut-down).
    void sendReadCode(std::uint32_t code);
    // Waits for the read reply and tells the server it was taken; true when it came in time.
    [[nodiscard]] bool takeReadReply();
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
// the reply is there, calls take(block, status) before telling the server the reply was taken. A
// client that never got the idle event sent nothing and sets no taken-signal either: a stray one
// would let the server free the channel before the next client has copied its reply.
template <class Take>
[[nodiscard]] Outcome readCommand(const void* request, std::size_t size, Take&& take, std::uint32_t& status) {
    Outcome outcome = Outcome::ChannelBusy;
    {
        Connection& c = connection();
        std::shared_lock lock(c.mutex);
        if (c.connected && c.waitFor(*c.ridl, protocol::kIdleTimeoutMs)) {
            c.rrdy->reset();
            std::uint8_t* block = c.at(protocol::off::kReadBlock);
            std::memcpy(block, request, size);
            c.rcmd->set();
            // The status and the reply's first words share a line that the next command writes.
            if (c.waitFor(*c.rrdy, protocol::kReplyTimeoutMs, c.at(protocol::off::kReadStatus))) {
                status = c.word(protocol::off::kReadStatus);
                take(static_cast<const std::uint8_t*>(block), status);
                outcome = Outcome::Answered;
            } else {
                outcome = Outcome::NoReply;
            }
            c.crdy->set();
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
