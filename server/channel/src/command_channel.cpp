#include "server/command_channel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>

#include "channel_lane.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "protocol/handshake.h"

namespace tessaro {

namespace off = protocol::off;

// Publishes the engine's commit progress at region offsets 40..63 for progress displays.
class CommandChannel::RegionProgress final : public CommitProgress {
  public:
    explicit RegionProgress(std::uint8_t* region) : region_(region) {}
    void update(const CommitProgressValues& v) override {
        const std::uint32_t words[] = {v.phase, v.newSeries, v.records, v.done, v.total, v.flushes};
        for (std::size_t i = 0; i < 6; ++i) {
            std::atomic_ref<std::uint32_t>(
                *reinterpret_cast<std::uint32_t*>(region_ + off::kCommitPhase + 4 * i))
                .store(words[i], std::memory_order_relaxed);
        }
    }

  private:
    std::uint8_t* region_;
};

CommandChannel::CommandChannel(StoreEngine& engine)
    : engine_(engine),
      readLane_(std::make_unique<channel_detail::Lane>()),
      writeLane_(std::make_unique<channel_detail::Lane>()) {}

CommandChannel::~CommandChannel() { stop(); }

void CommandChannel::setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

void CommandChannel::setBackupStarter(std::function<std::uint32_t(const std::string&)> starter) {
    backupStarter_ = std::move(starter);
}

StoreStatus CommandChannel::start(const std::string& priceDir) {
    if (running_) return {};
    stopping_ = false;
    readStopped_ = false;
    closeRequested_ = false;
    writeBusy_ = false;
    writeClosed_ = false;
    batchWriters_.clear();
    batchLostFor_.clear();
    writesHeld_ = false;
    gate_ = Gate::Closed;

    int error = 0;
    // Two servers of one prefix must never create the objects over each other.
    lock_ = ServerLock::acquire(channel::kServerLockName, &error);
    if (!lock_) return {channel::kStartRegionCreate, error};

    struct EventStep {
        std::unique_ptr<NamedEvent>* event;
        const char* name;
        std::uint32_t failure;
    };
    const EventStep events[] = {
        {&rcmd_, protocol::kEvReadCommand, channel::kStartEventRCMD},
        {&wcmd_, protocol::kEvWriteCommand, channel::kStartEventWCMD},
        {&rrdy_, protocol::kEvReadReady, channel::kStartEventRRDY},
        {&wrdy_, protocol::kEvWriteReady, channel::kStartEventWRDY},
        {&ridl_, protocol::kEvReadIdle, channel::kStartEventRIDL},
        {&widl_, protocol::kEvWriteIdle, channel::kStartEventWIDL},
        {&crdy_, protocol::kEvReadTaken, channel::kStartEventCRDY},
    };
    for (const auto& step : events) {
        *step.event = NamedEvent::create(step.name, &error);
        if (!*step.event) {
            release();
            return {step.failure, error};
        }
    }

    bool mappingFailed = false;
    region_ = SharedRegion::create(protocol::kRegionName, protocol::kRegionSize, &error, &mappingFailed);
    if (!region_) {
        release();
        return {mappingFailed ? channel::kStartRegionMap : channel::kStartRegionCreate, error};
    }
    readBlock_ = region_->data() + off::kReadBlock;
    writeBlock_ = region_->data() + off::kWriteBlock;
    progress_ = std::make_unique<RegionProgress>(region_->data());

    // Both threads wait at the gate until the store is open.
    try {
        writeThread_ = std::thread([this] { writeLoop(); });
    } catch (const std::system_error& e) {
        release();
        return {channel::kStartWriteThread, e.code().value()};
    }
    try {
        readThread_ = std::thread([this] { readLoop(); });
        watchThread_ = std::thread([this] { watchLoop(); });
    } catch (const std::system_error& e) {
        release();
        return {channel::kStartReadThread, e.code().value()};
    }

    engine_.setCommitProgress(progress_.get());
    const StoreStatus opened = engine_.open(priceDir);
    if (!opened.ok()) {
        release();
        return opened;
    }
    {
        std::lock_guard<std::mutex> lk(gateLock_);
        gate_ = Gate::Open;
    }
    gateCv_.notify_all();
    running_ = true;
    return {};
}

// Releases whatever start() made, in reverse order; also the end of stop().
void CommandChannel::release() {
    stopping_ = true;
    {
        std::lock_guard<std::mutex> lk(gateLock_);
        if (gate_ == Gate::Closed) gate_ = Gate::Abort;
    }
    gateCv_.notify_all();
    {
        std::lock_guard<std::mutex> lk(writeLock_);
        writeClosed_ = true;
    }
    writeCv_.notify_all();
    { std::lock_guard<std::mutex> lk(watchLock_); }
    watchCv_.notify_all();
    if (watchThread_.joinable()) watchThread_.join();
    // The threads sleep on their command events without limit: wake them to see the stop.
    if (rcmd_) rcmd_->set();
    if (wcmd_) wcmd_->set();
    if (readThread_.joinable()) readThread_.join();
    if (writeThread_.joinable()) writeThread_.join();
    crdy_.reset();
    widl_.reset();
    ridl_.reset();
    wrdy_.reset();
    rrdy_.reset();
    wcmd_.reset();
    rcmd_.reset();
    engine_.close();
    engine_.setCommitProgress(nullptr);
    readBlock_ = writeBlock_ = nullptr;
    progress_.reset();
    region_.reset();
    lock_.reset();
}

void CommandChannel::stop() {
    if (!running_) return;
    running_ = false;
    // A running backup ends first; the engine's close waits for it as well, but the threads and the
    // events must stay while it runs.
    while (engine_.backupRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release();
}

bool CommandChannel::waitForGate() {
    std::unique_lock<std::mutex> lk(gateLock_);
    gateCv_.wait(lk, [this] { return gate_ != Gate::Closed; });
    return gate_ == Gate::Open;
}

void CommandChannel::requestClose() {
    readStopped_ = true;
    if (!closeRequested_.exchange(true) && closeHandler_) closeHandler_();
}

std::int32_t CommandChannel::clientCount() const {
    if (!region_) return 0;
    return std::atomic_ref<std::int32_t>(
               *reinterpret_cast<std::int32_t*>(region_->data() + off::kClientCount))
        .load(std::memory_order_relaxed);
}

ChannelCounters CommandChannel::counters() const {
    ChannelCounters c;
    c.writeReceived = writeReceived_.value();
    c.writeAnswered = writeAnswered_.value();
    c.readReceived = readReceived_.value();
    c.readAnswered = readAnswered_.value();
    c.readNotTaken = readNotTaken_.value();
    c.lastCommand = lastCommand_.load();
    c.lastKey = lastKey_.load();
    c.lastFieldSeriesStatus = lastFieldSeriesStatus_.load();
    c.takenBack = takenBack_.load();
    c.batchesDropped = batchesDropped_.load();
    c.repairs = repairs_.load();
    return c;
}

void CommandChannel::resetCounters() {
    writeReceived_.reset();
    writeAnswered_.reset();
    readReceived_.reset();
    readAnswered_.reset();
}

bool CommandChannel::runBlock(Side side, std::span<const std::uint8_t> block) {
    std::uint8_t* const target = side == Side::Read ? readBlock_ : writeBlock_;
    const std::size_t room = side == Side::Read ? protocol::kReadBlockSize : protocol::kWriteBlockSize;
    const std::size_t size = std::min(block.size(), room);
    std::memset(target, 0, std::min<std::size_t>(room, 512));
    std::memcpy(target, block.data(), size);
    const std::uint32_t code = protocol::kCodeField.get(target);
    if (side == Side::Write) return runWrite(code);
    return runRead(code) != ReadOutcome::Close;
}

// After a take-back the channel belongs to whoever claims it next: a command while nobody has is a
// late one of the holder that lost it, and is refused.
bool CommandChannel::claimed(std::size_t holderOffset) const {
    return protocol::holderOf(region_->data(), holderOffset).pid != 0;
}

CommitProgressValues CommandChannel::commitProgress() const {
    if (!region_) return {};
    std::uint32_t words[6];
    for (std::size_t i = 0; i < 6; ++i) {
        words[i] = std::atomic_ref<std::uint32_t>(
                       *reinterpret_cast<std::uint32_t*>(region_->data() + off::kCommitPhase + 4 * i))
                       .load(std::memory_order_relaxed);
    }
    return {words[0], words[1], words[2], words[3], words[4], words[5]};
}

// ---------------------------------------------------------------------------------------------------
// The read thread.

void CommandChannel::readLoop() {
    if (!waitForGate()) return;
    std::uint8_t* const region = region_->data();
    // The request is read and the reply written in the block's first line.
    const WaitOptions forCommand{readBlock_, rrdy_->presence(), rcmd_->presence()};
    ridl_->set();
    bool replyOut = false;
    for (;;) {
        readLane_->enterWait();
        if (replyOut) {
            // The client that takes the reply hands the channel on; one that does not within the
            // time-out loses its reply, and the channel goes on.
            replyOut = false;
            if (!rcmd_->wait(channel::kReplyTakenTimeoutMs, forCommand)) {
                if (protocol::withdrawReply(region)) {
                    readNotTaken_.count();
                    rrdy_->reset();  // withdrawn: it must not answer the next client's command
                    ridl_->set();
                }
                continue;
            }
        } else {
            (void)rcmd_->wait(-1, forCommand);
        }
        if (stopping_) break;
        if (readLane_->leaveWait() && !claimed(off::kReadHolder)) continue;
        readReceived_.count();
        const std::uint32_t code = protocol::kCodeField.get(readBlock_);
        note(lastCommand_, code);
        const ReadOutcome outcome = runRead(code);
        if (outcome == ReadOutcome::Close) {  // a shut-down: no reply
            requestClose();
            break;
        }
        readAnswered_.count();  // counted as it goes out, so a display never lags behind the client
        protocol::markReplyOut(region, outcome == ReadOutcome::ReplyThenClose);
        rrdy_->set(rcmd_->presence());
        if (outcome == ReadOutcome::ReplyThenClose) {
            requestClose();
            break;
        }
        replyOut = true;
    }
    readLane_->end();
}

// ---------------------------------------------------------------------------------------------------
// The write thread.

void CommandChannel::writeLoop() {
    if (!waitForGate()) return;
    const WaitOptions forCommand{nullptr, wrdy_->presence(), wcmd_->presence()};
    bool setIdle = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(writeLock_);
            if (writeClosed_) break;
            writeLane_->enterWait();
            if (setIdle) widl_->set(wcmd_->presence());
        }
        (void)wcmd_->wait(-1, forCommand);
        // A refused command leaves WIDL alone: the watchdog set it for the next client already.
        setIdle = !writeLane_->leaveWait() || claimed(off::kWriteHolder);
        if (!setIdle) continue;
        {
            std::lock_guard<std::mutex> lk(writeLock_);
            if (writeClosed_ || stopping_) break;
            writeBusy_ = true;
        }
        writeReceived_.count();
        const std::uint32_t code = protocol::kCodeField.get(writeBlock_);
        note(lastCommand_, code);
        const std::uint32_t writer = protocol::holderOf(region_->data(), off::kWriteHolder).pid;
        // A batch whose writer died is dropped before another writer's command could add to it or
        // commit it (the watchdog may not have looked yet).
        (void)dropBatchIfAWriterDied(writer);
        if (refuseLostBatch(code, writer) || runWrite(code)) {
            writeAnswered_.count();
            wrdy_->set(wcmd_->presence());
        }
        noteBatchWriter(code, writer);
        {
            std::lock_guard<std::mutex> lk(writeLock_);
            writeBusy_ = false;
        }
        writeCv_.notify_all();
    }
    writeLane_->end();
}

// The shut-down's hold on the write channel: take WIDL (or wait until the running write command has
// been answered) and never set it again.
bool CommandChannel::holdWrites(const std::atomic<bool>& stop) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(writeLock_);
            if (!widl_ || writeClosed_ || stopping_) return false;
        }
        if (stop.load()) return false;
        // Between two commands the write thread has set WIDL: taking it keeps clients out. Named
        // holder, the server is no dead client for the watchdog to take the channel back from.
        if (!widl_->wait(channel::kIdleGrabMs)) continue;
        if (!protocol::claimChannel(region_->data(), off::kWriteHolder, self)) continue;  // set again
        std::lock_guard<std::mutex> lk(writeLock_);
        writesHeldAs_ = protocol::holderOf(region_->data(), off::kWriteHolder);
        writesHeld_ = true;
        return true;
    }
}

void CommandChannel::releaseWrites() {
    std::lock_guard<std::mutex> lk(writeLock_);
    if (!writesHeld_) return;
    writesHeld_ = false;
    if (widl_ && !writeClosed_) letGoOfIdle(*widl_, off::kWriteHolder, writesHeldAs_);
}

void CommandChannel::closeWriteChannel() {
    const bool idle = widl_->wait(channel::kIdleGrabMs);
    std::unique_lock<std::mutex> lk(writeLock_);
    writeClosed_ = true;
    if (!idle) writeCv_.wait(lk, [this] { return !writeBusy_; });
    widl_->reset();
}

}  // namespace tessaro
