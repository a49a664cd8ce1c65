// The channel's watchdog: takes a channel back from a client that died holding it, drops the batch
// of a writer that died, and mends the shared objects (see command_channel.h).

#include <algorithm>
#include <chrono>
#include <optional>

#include "channel_lane.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "protocol/handshake.h"
#include "server/command_channel.h"

namespace tessaro {

namespace off = protocol::off;
using channel_detail::Lane;

namespace {

// A channel stuck this many looks in a row with a live holder is taken back as well: no client sits
// longer than a few microseconds between taking the idle event and sending its command, so the
// signal was lost (a damaged word) or the holder is stopped, and every other client times out.
constexpr int kLooksBeforeTakingFromTheLiving = 40;  // 10 s

// Drops the writers that have ended from a list of writers still to be told (a new process could
// get the id of one of them).
void forgetEnded(std::vector<std::uint32_t>& writers) {
    std::erase_if(writers, [](std::uint32_t pid) { return !processAlive(static_cast<pid_t>(pid)); });
}

}  // namespace

// What the watchdog saw of a channel at its last look.
struct CommandChannel::Sighting {
    std::uint64_t lane = Lane::kEnded;
    protocol::Holder holder;
    int stuckLooks = 0;        // looks in a row that found the channel stuck as it is now
    std::uint32_t damage = 0;  // damaged signal words of its idle and command events so far
};

void CommandChannel::watchLoop() {
    if (!waitForGate()) return;
    Sighting read, write;
    std::unique_lock<std::mutex> lk(watchLock_);
    for (;;) {
        watchCv_.wait_for(lk, std::chrono::milliseconds(channel::kWatchIntervalMs),
                          [this] { return stopping_.load(); });
        if (stopping_) return;
        lk.unlock();
        std::uint32_t mended = region_->repair() ? 1 : 0;
        for (NamedEvent* e :
             {rcmd_.get(), wcmd_.get(), rrdy_.get(), wrdy_.get(), ridl_.get(), widl_.get(), crdy_.get()})
            mended += e->repair() ? 1 : 0;
        if (mended != 0) repairs_.fetch_add(mended);
        if (!readStopped_) {
            watchChannel(*readLane_, *ridl_, *rcmd_, off::kReadHolder, protocol::replyOut(region_->data()),
                         read);
        }
        bool writeOpen = false;
        {
            std::lock_guard<std::mutex> guard(writeLock_);
            // The shut-down holds WIDL for good; holdWrites() sets it again when done.
            writeOpen = !writeClosed_ && !writesHeld_;
        }
        if (writeOpen) {
            watchChannel(*writeLane_, *widl_, *wcmd_, off::kWriteHolder, false, write);
            dropBatchOfDeadWriter();
        }
        lk.lock();
    }
}

void CommandChannel::watchChannel(Lane& lane, NamedEvent& idle, const NamedEvent& command,
                                  std::size_t holderOffset, bool replyOut, Sighting& last) {
    std::uint8_t* const region = region_->data();
    const std::uint64_t word = lane.look();
    const protocol::Holder holder = protocol::holderOf(region, holderOffset);
    // A damaged idle or command word was cleared: its signal may be lost, and the channel with it.
    const std::uint32_t damage = idle.damageCount() + command.damageCount();
    const bool damaged = damage != last.damage;
    // Stuck: the thread waits for a command and nobody is about to send one or take a reply.
    const bool stuck =
        Lane::stateOf(word) == Lane::kWaiting && !idle.isSet() && !command.isSet() && !replyOut;
    if (!stuck) {
        last = Sighting{};
        last.damage = damage;
        return;
    }
    // Only a channel that sat as it is since the last look: a client between taking the idle event
    // and naming itself holder is a few microseconds away from it.
    const bool same = last.lane == word && last.holder == holder;
    last = Sighting{word, holder, same ? last.stuckLooks + 1 : 1, damage};
    if (!damaged) {
        if (last.stuckLooks < 2) return;
        const bool holderGone = holder.pid == 0 || !processAlive(static_cast<pid_t>(holder.pid));
        if (!holderGone && last.stuckLooks < kLooksBeforeTakingFromTheLiving) return;
    }
    if (!lane.hold(word)) return;  // a command came meanwhile
    const bool tookBack = protocol::takeBack(region, holderOffset, holder);
    if (tookBack) idle.set();
    lane.letGo(word, tookBack);
    if (tookBack) {
        takenBack_.fetch_add(1);
        last = Sighting{};
        last.damage = damage;
    }
}

void CommandChannel::dropBatchOfDeadWriter() {
    const std::uint64_t word = writeLane_->look();
    if (Lane::stateOf(word) != Lane::kWaiting || !writeLane_->hold(word)) return;
    if (!dropBatchIfAWriterDied(0)) forgetEnded(batchLostFor_);
    writeLane_->letGo(word, false);
}

bool CommandChannel::dropBatchIfAWriterDied(std::uint32_t current) {
    const auto gone = [current](std::uint32_t pid) {
        return pid != current && !processAlive(static_cast<pid_t>(pid));
    };
    if (!engine_.transactionOpen() && !engine_.dirty()) {
        batchWriters_.clear();  // committed meanwhile, by the import's transaction
        return false;
    }
    if (std::none_of(batchWriters_.begin(), batchWriters_.end(), gone)) return false;
    if (!engine_.abortTransaction().ok()) {
        // The import runs: its writes may be in the batch, and its commit takes the batch over.
        batchWriters_.clear();
        return false;
    }
    forgetEnded(batchLostFor_);
    for (const std::uint32_t pid : batchWriters_) {
        if (!gone(pid) && std::find(batchLostFor_.begin(), batchLostFor_.end(), pid) == batchLostFor_.end())
            batchLostFor_.push_back(pid);
    }
    batchWriters_.clear();
    batchesDropped_.fetch_add(1);
    return true;
}

bool CommandChannel::refuseLostBatch(std::uint32_t code, std::uint32_t writer) {
    if (code != protocol::kWriteBegin && code != protocol::kWriteCommit) return false;
    if (std::erase(batchLostFor_, writer) == 0) return false;
    protocol::Field<std::uint32_t>{off::kWriteStatus}.put(region_->data(), channel::kBatchLost);
    return true;
}

void CommandChannel::noteBatchWriter(std::uint32_t code, std::uint32_t writer) {
    if (!engine_.transactionOpen() && !engine_.dirty()) {
        batchWriters_.clear();
        return;
    }
    switch (code) {
        case protocol::kWriteBegin:  // commits what was pending and starts the writer's own batch
            batchWriters_.clear();
            [[fallthrough]];
        case protocol::kWriteStoredRecord:
        case protocol::kWriteQuote:
        case protocol::kWriteMarkNotTraded:
            // 0: a client that never named itself; nothing can tell whether it lives
            if (writer != 0 &&
                std::find(batchWriters_.begin(), batchWriters_.end(), writer) == batchWriters_.end())
                batchWriters_.push_back(writer);
            return;
        default:
            return;
    }
}

std::optional<protocol::Holder> CommandChannel::holdIdle(NamedEvent& idle, std::size_t holderOffset) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    for (;;) {
        if (stopping_ || readStopped_) return std::nullopt;
        if (!idle.wait(channel::kIdleGrabMs)) continue;
        if (protocol::claimChannel(region_->data(), holderOffset, self))
            return protocol::holderOf(region_->data(), holderOffset);
        // Taken back by the watchdog between the two: it set the event again.
    }
}

void CommandChannel::letGoOfIdle(NamedEvent& idle, std::size_t holderOffset, protocol::Holder held) {
    // The same exchange as the watchdog's take-back: exactly one of the two sets the event.
    if (protocol::takeBack(region_->data(), holderOffset, held)) idle.set();
}

}  // namespace tessaro
