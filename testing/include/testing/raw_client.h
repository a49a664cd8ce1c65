// Test-only: the client side of the channel handshake spoken directly over platform/ipc.h, so the
// server can be tested without the client library. Not for production code.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "protocol/handshake.h"

namespace tessaro::testing {

// Results as the client library has them: 0 answered, 1 channel not free, 2 no reply.
enum RawResult { kAnswered = 0, kNotFree = 1, kNoReply = 2 };

class RawClient {
  public:
    // Opens the region and the seven events of the current namespace; nullptr when any is missing.
    static std::unique_ptr<RawClient> open() {
        auto c = std::unique_ptr<RawClient>(new RawClient);
        c->region_ = SharedRegion::open(protocol::kRegionName, protocol::kRegionSize);
        c->ridl_ = NamedEvent::open(protocol::kEvReadIdle);
        c->rcmd_ = NamedEvent::open(protocol::kEvReadCommand);
        c->rrdy_ = NamedEvent::open(protocol::kEvReadReady);
        c->crdy_ = NamedEvent::open(protocol::kEvReadTaken);
        c->widl_ = NamedEvent::open(protocol::kEvWriteIdle);
        c->wcmd_ = NamedEvent::open(protocol::kEvWriteCommand);
        c->wrdy_ = NamedEvent::open(protocol::kEvWriteReady);
        if (!c->region_ || !c->ridl_ || !c->rcmd_ || !c->rrdy_ || !c->crdy_ || !c->widl_ || !c->wcmd_ ||
            !c->wrdy_) {
            return nullptr;
        }
        return c;
    }

    // The process id the client claims channels with (this process by default): a test plays a client
    // of another process, a dead one for instance.
    void actAs(std::uint32_t pid) { pid_ = pid; }

    // Takes a channel's idle event and claims the channel, as a client does before it writes a command
    // (again when the watchdog took it back in between). False when the idle event did not come.
    bool holdRead(int idleMs = protocol::kIdleTimeoutMs) {
        return hold(*ridl_, protocol::off::kReadHolder, idleMs);
    }
    bool holdWrite(int idleMs = protocol::kIdleTimeoutMs) {
        return hold(*widl_, protocol::off::kWriteHolder, idleMs);
    }
    // With the read channel held: writes a command and signals it, without waiting for a reply.
    void sendRead(const protocol::ReadRequest& request) {
        rrdy_->reset();
        std::memcpy(region_->data() + protocol::off::kReadBlock, request.data(), request.size());
        rcmd_->set();
    }

    // A read command composed from its fields. takeReply false plays a client that never hands the
    // channel on (it dies, or stalls, after the reply came).
    int read(const protocol::ReadRequest& request, int idleMs = protocol::kIdleTimeoutMs,
             int replyMs = protocol::kReplyTimeoutMs, bool takeReply = true) {
        return readBytes(request.data(), request.size(), idleMs, replyMs, takeReply);
    }

    // A read command whose block is given as 32-bit words (code first): a command of only its code,
    // or a block that is no command at all.
    int read(std::initializer_list<std::uint32_t> words, int idleMs = protocol::kIdleTimeoutMs,
             int replyMs = protocol::kReplyTimeoutMs, bool takeReply = true) {
        std::uint8_t block[64] = {};
        std::size_t n = 0;
        for (auto w : words) std::memcpy(block + 4 * n++, &w, 4);
        return readBytes(block, 4 * n, idleMs, replyMs, takeReply);
    }

    int readBytes(const void* request, std::size_t size, int idleMs = protocol::kIdleTimeoutMs,
                  int replyMs = protocol::kReplyTimeoutMs, bool takeReply = true) {
        if (!holdRead(idleMs)) return kNotFree;
        rrdy_->reset();
        const std::uint32_t mine = protocol::nextReply(region_->data());
        std::memcpy(region_->data() + protocol::off::kReadBlock, request, size);
        rcmd_->set();
        if (!rrdy_->wait(replyMs)) return kNoReply;
        // The reply is copied out before the channel is handed on: after it the next client may
        // overwrite the block.
        std::memcpy(reply_.data(), region_->data() + protocol::off::kReadStatus, reply_.size());
        if (!takeReply) return kAnswered;
        switch (protocol::takeReply(region_->data(), mine)) {
            case protocol::Taken::HandOn:
                ridl_->set();
                return kAnswered;
            case protocol::Taken::Last:
                return kAnswered;
            case protocol::Taken::Lost:  // withdrawn: too slow
                break;
        }
        return kNoReply;
    }

    int write(const protocol::WriteRequest& request, int replyMs = protocol::kReplyTimeoutMs,
              int idleMs = protocol::kIdleTimeoutMs) {
        return writeBytes(request.data(), request.size(), replyMs, idleMs);
    }

    int write(std::initializer_list<std::uint32_t> words, int replyMs = protocol::kReplyTimeoutMs,
              int idleMs = protocol::kIdleTimeoutMs) {
        std::uint8_t block[64] = {};
        std::size_t n = 0;
        for (auto w : words) std::memcpy(block + 4 * n++, &w, 4);
        return writeBytes(block, 4 * n, replyMs, idleMs);
    }

    int writeBytes(const void* request, std::size_t size, int replyMs = protocol::kReplyTimeoutMs,
                   int idleMs = protocol::kIdleTimeoutMs) {
        if (!holdWrite(idleMs)) return kNotFree;
        wrdy_->reset();
        std::memcpy(region_->data() + protocol::off::kWriteBlock, request, size);
        wcmd_->set();
        return wrdy_->wait(replyMs) ? kAnswered : kNoReply;
    }

    // Shut-down: the command is sent, no reply is awaited.
    int shutdown(int idleMs = protocol::kIdleTimeoutMs) {
        if (!holdRead(idleMs)) return kNotFree;
        protocol::kCodeField.put(region_->data() + protocol::off::kReadBlock, protocol::kReadShutdown);
        rcmd_->set();
        return kAnswered;
    }

    std::uint8_t* region() const { return region_->data(); }
    // The last read reply as copied out of the block (block offsets, as in the protocol).
    const std::uint8_t* readBlock() const { return reply_.data() + 4; }
    std::uint32_t word(std::size_t regionOffset) const {
        return protocol::Field<std::uint32_t>{regionOffset}.get(region_->data());
    }
    // A field of the last read reply.
    template <class T>
    T reply(protocol::Field<T> field) const {
        return field.get(readBlock());
    }
    template <class T>
    std::vector<T> reply(protocol::Array<T> field, std::size_t count) const {
        std::vector<T> values(count);
        field.get(readBlock(), values.data(), count);
        return values;
    }
    // The read status as it came with the last reply.
    std::uint32_t readStatus() const { return protocol::Field<std::uint32_t>{0}.get(reply_.data()); }
    std::uint32_t writeStatus() const { return word(protocol::off::kWriteStatus); }
    std::int32_t clients() const { return static_cast<std::int32_t>(word(protocol::off::kClientCount)); }
    bool serverAlive() const { return region_->ownerAlive(); }

  private:
    RawClient() = default;
    bool hold(NamedEvent& idle, std::size_t holderOffset, int idleMs) {
        for (;;) {
            if (!idle.wait(idleMs)) return false;
            if (protocol::claimChannel(region_->data(), holderOffset, pid_)) return true;
        }
    }
    std::uint32_t pid_ = static_cast<std::uint32_t>(::getpid());
    std::unique_ptr<SharedRegion> region_;
    std::unique_ptr<NamedEvent> ridl_, rcmd_, rrdy_, crdy_, widl_, wcmd_, wrdy_;
    std::vector<std::uint8_t> reply_ =
        std::vector<std::uint8_t>(protocol::kRegionSize - protocol::off::kReadStatus);
};

}  // namespace tessaro::testing
