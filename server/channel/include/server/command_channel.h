// The server side of the command channel: the shared region "SMN" (layout in protocol/channel.h), the
// seven events and the two channel threads that hand every command to the store engine.
//
// Handshake, read thread: set RIDL once; wait RCMD; run the command at 332 (an unknown code is
// answered without action); mark the reply out and set RRDY. The client that takes the reply sets
// RIDL for the next one (protocol/handshake.h); a reply not taken within 1000 ms is counted and
// withdrawn, and the thread sets RIDL itself. Write thread: set WIDL; wait WCMD; an unknown code gets
// no reply and the thread goes back to setting WIDL; otherwise run it, set WRDY. The server never
// times out a command.
//
// The watchdog (a third thread, every 250 ms) keeps the channel alive whatever a client does:
//   - a client that died holding an idle event (taken, no command since the last look, its process
//     gone) loses the channel: the sequence in the holder word goes up, the idle event is set again,
//     and a late command of the dead holder is refused;
//   - the transaction of a writer that died is dropped, never committed by the next writer (a
//     writer is the holder of the write channel when its begin or one of its writes came). A live
//     writer whose writes went into that batch as well (it wrote without a begin of its own, or
//     another wrote into its transaction) loses them with it, and its next begin or commit fails
//     with kBatchLost instead of reporting them done;
//   - objects that were shrunk, had their mode changed or their event words damaged are repaired; a
//     damaged idle or command word may have cost a signal, so such a channel is taken back at once;
//   - a channel stuck for 10 s with a live holder is taken back as well (the holder is stopped, or a
//     signal was lost): every other client would time out for as long as it lasts.
// What it did is counted (ChannelCounters).
//
// Start creates, in this order, the server lock, the events RCMD, WCMD, RRDY, WRDY, RIDL, WIDL, CRDY,
// the region, the two threads (held back until the store is open), and opens the store. Every failure
// releases what was made before it in reverse order and returns its number (below) with the system
// error code beside it. Stop waits for a running backup, ends the threads (a running command is
// finished first), releases the events, closes the store and releases the region, in that order.
//
// A client's shut-down (read 12) or the disconnect of the last client with termIfNoClient() on make
// the read thread stop taking commands and call the close handler (on the read thread); the program
// then ends and calls stop(). The handler must not call stop() itself.
//
// Threads: start() and stop() belong to the program's main thread. The counters, the client count
// and the options may be read or set from any thread at any time (display values, no locks).
#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "protocol/handshake.h"
#include "protocol/status.h"
#include "server/store_engine.h"

namespace tessaro {

namespace channel {
// Start failures; the system error code is kept beside the number.
inline constexpr std::uint32_t kStartEventRCMD = 100000;
inline constexpr std::uint32_t kStartEventWCMD = 110000;
inline constexpr std::uint32_t kStartEventRRDY = 120000;
inline constexpr std::uint32_t kStartEventWRDY = 130000;
inline constexpr std::uint32_t kStartEventRIDL = 140000;
inline constexpr std::uint32_t kStartEventWIDL = 150000;
inline constexpr std::uint32_t kStartEventCRDY = 160000;
inline constexpr std::uint32_t kStartRegionCreate = 170000;  // also: another server holds the prefix
inline constexpr std::uint32_t kStartRegionMap = 180000;
inline constexpr std::uint32_t kStartReadThread = 370000;
inline constexpr std::uint32_t kStartWriteThread = 380000;

// The name of the lock a live server holds (with the namespace prefix, like the region).
inline constexpr const char* kServerLockName = "LCK";

// A reply not taken within this time is counted and the channel moves on.
inline constexpr int kReplyTakenTimeoutMs = 1000;
// The shut-down and the directory switch first try to take the other channel's idle event this long.
inline constexpr int kIdleGrabMs = 100;
// How often the watchdog looks; a dead holder loses its channel after two looks in a row.
inline constexpr int kWatchIntervalMs = 250;
// The status of the next begin or commit of a live writer whose writes were dropped with the batch
// of a writer that died: a commit failure with the system's "operation cancelled".
inline constexpr std::uint32_t kBatchLost = protocol::kStatusCommitFailed + ECANCELED;
}  // namespace channel

namespace channel_detail {
class Lane;
}

// The channel counters shown by the server window.
struct ChannelCounters {
    std::uint32_t writeReceived = 0;
    std::uint32_t writeAnswered = 0;
    std::uint32_t readReceived = 0;
    std::uint32_t readAnswered = 0;
    std::uint32_t readNotTaken = 0;  // read replies not taken within 1000 ms
    std::uint32_t lastCommand = 0;   // code of the last command of either channel
    std::uint32_t lastKey = 0;       // key of the last command that names one
    std::uint32_t lastFieldSeriesStatus = 0;
    std::uint32_t takenBack = 0;       // channels taken back from a client that died holding them
    std::uint32_t batchesDropped = 0;  // transactions of writers that died
    std::uint32_t repairs = 0;         // shared objects found shrunk, opened up or damaged, and mended
};

class CommandChannel {
  public:
    // The engine must outlive the channel; the channel opens and closes it.
    explicit CommandChannel(StoreEngine& engine);
    ~CommandChannel();  // stop()
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // Called once, on the read thread, when a client's shut-down or the last disconnect asks the
    // server to end (the close message of the server window).
    void setCloseHandler(std::function<void()> handler);

    // Write command 24: called on the write thread with the directory the client sent; its result is
    // the command's status (0 started, 60000 a backup is under way, 92000 a directory refused). Without
    // a starter the command answers 94000. Set before start().
    void setBackupStarter(std::function<std::uint32_t(const std::string& directory)> starter);

    // The consistency check's hold on the write channel: takes "WIDL", waiting while a write command
    // runs, so that no client's write command starts until releaseWrites(); the server is named the
    // channel's holder, and the watchdog leaves the channel alone meanwhile. False (nothing held) when
    // `stop` was set first or the channel is ending or not running. Any thread but the write thread;
    // a hold must be given back (and a holdWrites() that waits must have returned) before stop().
    [[nodiscard]] bool holdWrites(const std::atomic<bool>& stop);
    void releaseWrites();

    // End the server when the last client disconnects (on by default, as the window's check box).
    void setTermIfNoClient(bool on) { termIfNoClient_.store(on); }
    [[nodiscard]] bool termIfNoClient() const { return termIfNoClient_.load(); }

    // Starts the channel on the store in priceDir. {0, 0} on success; else a start failure number
    // above or the engine's open failure, with the system error code.
    [[nodiscard]] StoreStatus start(const std::string& priceDir);
    // Ends the channel and closes the store (see the top of this file). Safe to call twice.
    void stop();
    [[nodiscard]] bool running() const { return running_; }
    // True once a client's shut-down or the last disconnect has asked the server to end.
    [[nodiscard]] bool closeRequested() const { return closeRequested_.load(); }

    // Region offset 0: the clients connected now.
    [[nodiscard]] std::int32_t clientCount() const;
    [[nodiscard]] ChannelCounters counters() const;
    // The window's "Reset": the four command counters back to 0.
    void resetCounters();
    // Region offsets 40..63: the progress of the running commit as the store engine published it
    // (all 0 while no commit runs or the channel is not running).
    [[nodiscard]] CommitProgressValues commitProgress() const;

    [[nodiscard]] StoreEngine& engine() { return engine_; }

    // One command run as its channel's thread runs it, but on the calling thread and without the
    // handshake: `block` goes to the start of the read or write command block (the block's head is
    // cleared first), then the command runs. For the command handlers' fuzz target; only on a started
    // channel that no client uses. True when the command answers (an unknown write code does not).
    enum class Side { Read, Write };
    bool runBlock(Side side, std::span<const std::uint8_t> block);

  private:
    enum class ReadOutcome { Reply, ReplyThenClose, Close };
    class RegionProgress;

    void readLoop();
    void writeLoop();
    void watchLoop();
    // One look of the watchdog at a channel (see the top of this file).
    struct Sighting;
    void watchChannel(channel_detail::Lane& lane, NamedEvent& idle, const NamedEvent& command,
                      std::size_t holderOffset, bool replyOut, Sighting& last);
    // The watchdog's look at the pending batch, while the write thread waits for a command.
    void dropBatchOfDeadWriter();
    // Drops the pending batch when one of its writers other than `current` (the writer of the
    // command at hand, 0 for none) has died. True when it did.
    bool dropBatchIfAWriterDied(std::uint32_t current);
    // A begin or commit of a writer whose writes were dropped: answered with kBatchLost, not run.
    [[nodiscard]] bool refuseLostBatch(std::uint32_t code, std::uint32_t writer);
    // After a write command of `writer` ran: who now has writes in the pending batch.
    void noteBatchWriter(std::uint32_t code, std::uint32_t writer);
    // Takes an idle event for the server itself (the directory switch) and names this process its
    // holder; the holder word as claimed, nothing when the server is ending. The watchdog may still
    // take the channel back (a damaged word, or a hold of 10 s) and give it to a client: letGoOfIdle
    // then leaves the event alone, else it sets it for the next client.
    [[nodiscard]] std::optional<protocol::Holder> holdIdle(NamedEvent& idle, std::size_t holderOffset);
    void letGoOfIdle(NamedEvent& idle, std::size_t holderOffset, protocol::Holder held);
    [[nodiscard]] bool claimed(std::size_t holderOffset) const;
    [[nodiscard]] ReadOutcome runRead(std::uint32_t code);
    [[nodiscard]] std::uint8_t* privateReply();
    // False when the code is not a write command: no reply then.
    [[nodiscard]] bool runWrite(std::uint32_t code);
    void closeWriteChannel();
    void switchPriceDirectory();
    void requestClose();
    void release();
    [[nodiscard]] bool waitForGate();

    StoreEngine& engine_;
    std::function<void()> closeHandler_;
    std::function<std::uint32_t(const std::string&)> backupStarter_;
    std::atomic<bool> termIfNoClient_{true};
    bool running_ = false;

    std::unique_ptr<ServerLock> lock_;
    std::unique_ptr<NamedEvent> rcmd_, wcmd_, rrdy_, wrdy_, ridl_, widl_, crdy_;
    std::unique_ptr<SharedRegion> region_;
    std::unique_ptr<RegionProgress> progress_;
    std::uint8_t* readBlock_ = nullptr;
    // The series reads decode into this private buffer (read thread only) and copy the reply into
    // the block in one pass: written day by day into the shared block, its lines would cross to the
    // client's processor one at a time.
    std::vector<std::uint8_t> seriesReply_;
    std::uint8_t* writeBlock_ = nullptr;
    std::thread readThread_, writeThread_, watchThread_;
    std::unique_ptr<channel_detail::Lane> readLane_, writeLane_;
    // The writers with writes in the pending batch, the one that began it first; and the live
    // writers whose writes were dropped with a batch and who have not been told yet. Written by the
    // write thread while it runs a command and by the watchdog while it holds the write lane, never
    // both at once.
    std::vector<std::uint32_t> batchWriters_;
    std::vector<std::uint32_t> batchLostFor_;
    std::mutex watchLock_;
    std::condition_variable watchCv_;

    // The threads wait at the gate until the store is open (created suspended).
    std::mutex gateLock_;
    std::condition_variable gateCv_;
    enum class Gate { Closed, Open, Abort } gate_ = Gate::Closed;

    // Write channel state, shared with the read thread's shut-down: busy while a command runs;
    // closed once WIDL must never be set again.
    std::mutex writeLock_;
    std::condition_variable writeCv_;
    bool writeBusy_ = false;
    bool writeClosed_ = false;
    // Held by holdWrites() (the watchdog leaves the write channel alone meanwhile), as claimed.
    bool writesHeld_ = false;
    protocol::Holder writesHeldAs_;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> readStopped_{false};
    std::atomic<bool> closeRequested_{false};

    // A counter that one channel thread counts and any thread may show or reset. Counting is a plain
    // store, no locked instruction on the command path; a reset remembers the total it started from.
    class DisplayCounter {
      public:
        void count() { total_.store(total_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
        [[nodiscard]] std::uint32_t value() const {
            const std::uint32_t base = base_.load(std::memory_order_acquire);
            return total_.load(std::memory_order_relaxed) - base;
        }
        void reset() { base_.store(total_.load(std::memory_order_relaxed), std::memory_order_release); }

      private:
        std::atomic<std::uint32_t> total_{0}, base_{0};
    };
    // Display values, written with plain stores by the channel threads.
    static void note(std::atomic<std::uint32_t>& field, std::uint32_t v) {
        field.store(v, std::memory_order_relaxed);
    }

    DisplayCounter writeReceived_, writeAnswered_, readReceived_, readAnswered_, readNotTaken_;
    std::atomic<std::uint32_t> takenBack_{0}, batchesDropped_{0}, repairs_{0};
    std::atomic<std::uint32_t> lastCommand_{0}, lastKey_{0}, lastFieldSeriesStatus_{0};
};

}  // namespace tessaro
