// The channel heals whatever its clients do: one that dies holding a channel or in the middle of its
// transaction, damaged event words, shrunk objects. Clients that die are child processes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "channel_fixture.h"
#include "protocol/handshake.h"

namespace tessaro {
namespace {

using namespace channel_test;

// Processor time of this whole process (the server's threads included), in milliseconds.
double processCpuMs() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// Runs `body` in a child process that then waits to be killed; returns once the child has written
// its byte to the pipe (body done) or failed.
class Child {
  public:
    explicit Child(const std::function<bool()>& body) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const char ok = body() ? 1 : 0;
            if (::write(fds[1], &ok, 1) != 1) ::_exit(3);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char ok = 0;
        done_ = ::read(fds[0], &ok, 1) == 1 && ok == 1;
        ::close(fds[0]);
    }
    ~Child() { kill(); }
    [[nodiscard]] bool done() const { return done_; }
    // kill -9, and reaped: the process is surely gone.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
};

// The process id of a process that has ended.
std::uint32_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return static_cast<std::uint32_t>(pid);
}

// An event's signal word as another process of this user could damage it.
void damageEventWord(const char* name, std::uint32_t value) {
    const int fd = ::open(ipcObjectPath(name).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* data = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(data, MAP_FAILED);
    static_cast<std::atomic<std::uint32_t>*>(data)[1].store(value);  // after the object's mark
    ::munmap(data, 4096);
    ::close(fd);
}

class ChannelHealingTest : public ChannelTest {};

// The dead client took the idle event and never sent its command: the watchdog gives the channel to
// the next client, which is served well within its own time-out.
TEST_F(ChannelHealingTest, AClientThatDiesHoldingAChannelLosesIt) {
    startAndConnect();
    RawClient& c = *client_;
    const struct {
        const char* channel;
        std::function<bool(RawClient&)> hold;
        std::function<int()> command;
    } cases[] = {
        {"read", [](RawClient& r) { return r.holdRead(); },
         [&] { return c.read({protocol::kReadPing}, 3000); }},
        {"write", [](RawClient& r) { return r.holdWrite(); },
         [&] { return c.write({protocol::kWriteNop}, 1000, 3000); }},
    };
    std::uint32_t takenBack = 0;
    for (const auto& k : cases) {
        Child holder([&] {
            auto r = RawClient::open();
            return r && k.hold(*r);
        });
        ASSERT_TRUE(holder.done()) << k.channel;
        holder.kill();
        EXPECT_EQ(k.command(), testing::kAnswered) << k.channel;
        EXPECT_EQ(channel_.counters().takenBack, ++takenBack) << k.channel;
        EXPECT_EQ(k.command(), testing::kAnswered) << k.channel << ": and so it stays";
    }
}

// A holder that was taken back and sends its command after all: the command is refused (a connect,
// so a refusal shows in the client count), and the next client is served as usual.
TEST_F(ChannelHealingTest, ALateCommandOfAHolderThatWasTakenBackIsRefused) {
    startAndConnect();
    auto late = RawClient::open();
    ASSERT_NE(late, nullptr);
    late->actAs(deadPid());
    ASSERT_TRUE(late->holdRead());
    ASSERT_TRUE(eventually([&] { return channel_.counters().takenBack == 1; }));
    const std::uint32_t received = channel_.counters().readReceived;
    late->sendRead(ReadRequest(protocol::kReadConnect));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(channel_.counters().readReceived, received) << "refused, not run";
    EXPECT_EQ(channel_.clientCount(), 0);
    ASSERT_EQ(client_->read({protocol::kReadConnect}), testing::kAnswered);
    EXPECT_EQ(channel_.clientCount(), 1);
}

// kill -9 of a writer in the middle of its batch: its writes are dropped, whether the next writer
// comes at once (its begin would have committed them) or nobody comes (the watchdog drops them).
TEST_F(ChannelHealingTest, AWriterKilledInItsTransactionLeavesNothingBehind) {
    startAndConnect();
    RawClient& c = *client_;
    for (const bool nextWriterAtOnce : {true, false}) {
        const std::uint32_t dead = nextWriterAtOnce ? 7001 : 7002;
        const std::uint32_t alive = nextWriterAtOnce ? 8001 : 8002;
        Child writer([&] {
            auto w = RawClient::open();
            return w && w->write({protocol::kWriteBegin}) == testing::kAnswered &&
                   writeQuote(*w, dead, kPlatz, kMon, 100) == testing::kAnswered &&
                   writeQuote(*w, dead, kPlatz, kTue, 200) == testing::kAnswered;
        });
        ASSERT_TRUE(writer.done());
        ASSERT_TRUE(engine_.dirty());
        writer.kill();
        if (nextWriterAtOnce) {
            ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
            ASSERT_EQ(writeQuote(c, alive, kPlatz, kMon, 300), 0);
            ASSERT_EQ(c.write({protocol::kWriteCommit}), 0);
            EXPECT_EQ(c.writeStatus(), 0u);
        } else {
            EXPECT_TRUE(eventually([&] { return !engine_.dirty() && !engine_.transactionOpen(); }));
        }
        EXPECT_EQ(channel_.counters().batchesDropped, nextWriterAtOnce ? 1u : 2u);
        ASSERT_EQ(c.read(dayQuote(dead, kPlatz, kMon)), 0);
        EXPECT_EQ(c.readStatus(), protocol::kStatusNoSeries) << "the dead writer's series is gone";
        if (nextWriterAtOnce) {
            ASSERT_EQ(c.read(dayQuote(alive, kPlatz, kMon)), 0);
            EXPECT_EQ(c.readStatus(), 0u) << "the next writer's own batch is committed";
        }
    }
    // A writer that lives keeps its batch for as long as it takes.
    ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
    ASSERT_EQ(writeQuote(c, 9001, kPlatz, kMon, 400), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * channel::kWatchIntervalMs));
    EXPECT_TRUE(engine_.dirty());
    ASSERT_EQ(c.write({protocol::kWriteCommit}), 0);
    ASSERT_EQ(c.read(dayQuote(9001, kPlatz, kMon)), 0);
    EXPECT_EQ(c.readStatus(), 0u);
}

// Two writers in one batch (one wrote without a begin of its own) and one of them killed: the batch
// goes, and the live writer's next commit says so instead of reporting its writes done; once.
TEST_F(ChannelHealingTest, ALiveWriterWhoseWritesWentWithADeadOnesBatchIsTold) {
    startAndConnect();
    RawClient& c = *client_;
    for (const bool deadOneBegan : {true, false}) {
        const std::uint32_t dead = deadOneBegan ? 7101 : 7102;
        const std::uint32_t alive = deadOneBegan ? 8101 : 8102;
        if (!deadOneBegan) {
            ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
            ASSERT_EQ(writeQuote(c, alive, kPlatz, kMon, 100), 0);
        }
        Child writer([&] {
            auto w = RawClient::open();
            return w && (!deadOneBegan || w->write({protocol::kWriteBegin}) == testing::kAnswered) &&
                   writeQuote(*w, dead, kPlatz, kMon, 200) == testing::kAnswered;
        });
        ASSERT_TRUE(writer.done()) << deadOneBegan;
        if (deadOneBegan) {
            ASSERT_EQ(writeQuote(c, alive, kPlatz, kMon, 100), 0);
        }
        writer.kill();
        ASSERT_EQ(c.write({protocol::kWriteCommit}), 0);
        EXPECT_EQ(c.writeStatus(), channel::kBatchLost) << deadOneBegan;
        for (const std::uint32_t key : {dead, alive}) {
            ASSERT_EQ(c.read(dayQuote(key, kPlatz, kMon)), 0);
            EXPECT_EQ(c.readStatus(), protocol::kStatusNoSeries) << deadOneBegan << " " << key;
        }
        ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
        EXPECT_EQ(c.writeStatus(), 0u) << "told once";
        ASSERT_EQ(writeQuote(c, alive, kPlatz, kMon, 300), 0);
        ASSERT_EQ(c.write({protocol::kWriteCommit}), 0);
        EXPECT_EQ(c.writeStatus(), 0u);
        ASSERT_EQ(c.read(dayQuote(alive, kPlatz, kMon)), 0);
        EXPECT_EQ(c.readStatus(), 0u) << "the written again is committed";
    }
    EXPECT_EQ(channel_.counters().batchesDropped, 2u);
}

// A signal word set to 2 used to keep a server thread returning from its sleep at once, forever. Now
// the word is cleared and counted as damage, nothing spins, and a channel whose signal may be lost
// with it is given to the next client.
TEST_F(ChannelHealingTest, ADamagedEventWordIsNotSpunOnAndTheChannelGoesOn) {
    startAndConnect();
    RawClient& c = *client_;
    ASSERT_EQ(c.read({protocol::kReadPing}), 0);
    for (const char* name : {protocol::kEvReadCommand, protocol::kEvReadIdle, protocol::kEvWriteCommand,
                             protocol::kEvWriteIdle}) {
        damageEventWord(name, 2);
        const double cpu0 = processCpuMs();
        std::this_thread::sleep_for(400ms);
        EXPECT_LT(processCpuMs() - cpu0, 150.0) << name << ": no thread spins";
        EXPECT_EQ(c.read({protocol::kReadPing}, 3000), testing::kAnswered) << name;
        EXPECT_EQ(c.write({protocol::kWriteNop}, 1000, 3000), testing::kAnswered) << name;
    }
}

// The directory switch holds the read channel itself while it waits for a running backup. A damaged
// idle word meanwhile makes the watchdog hand the channel to a client; when the switch ends it must
// not set the idle event again, or a second client would share the channel with that one.
TEST_F(ChannelHealingTest, TheSwitchLetsGoOnlyOfAReadChannelItStillHolds) {
    startAndConnect();
    engine_.setPollInterval(20ms);
    engine_.setBackupRunning(true);
    auto ridl = NamedEvent::open(protocol::kEvReadIdle);
    ASSERT_NE(ridl, nullptr);
    std::atomic<int> switched{-1};
    std::jthread switcher([&] {
        auto w = RawClient::open();
        switched =
            w ? w->write(pathWrite(protocol::kWriteSetPriceDir, cmd::WriteSetPriceDir::Path, storeA_, true),
                         1000, 10000)
              : -2;
    });
    ASSERT_TRUE(eventually([&] { return channel_.counters().writeReceived == 1 && !ridl->isSet(); }));
    damageEventWord(protocol::kEvReadIdle, 2);
    auto first = RawClient::open();
    ASSERT_TRUE(first && first->holdRead(2000)) << "taken back from the switch and handed on";
    EXPECT_TRUE(eventually([&] { return channel_.counters().takenBack == 1; }));  // counted after the set
    engine_.setBackupRunning(false);
    switcher.join();
    ASSERT_EQ(switched.load(), testing::kAnswered);
    EXPECT_EQ(client_->writeStatus(), 0u);
    EXPECT_FALSE(RawClient::open()->holdRead(300)) << "the first client still holds the read channel";
}

// The check holds the write channel itself. The client that wrote last has ended since: the
// watchdog must not take the channel back for it and let writers in, nor set WIDL a second time
// when the hold ends.
TEST_F(ChannelHealingTest, TheServersOwnHoldOnTheWriteChannelIsLeftAlone) {
    startAndConnect();
    Child last([] {
        auto w = RawClient::open();
        return w && w->write({protocol::kWriteNop}) == testing::kAnswered;
    });
    ASSERT_TRUE(last.done());
    last.kill();
    std::atomic<bool> stop{false};
    ASSERT_TRUE(channel_.holdWrites(stop));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * channel::kWatchIntervalMs));
    EXPECT_EQ(client_->write({protocol::kWriteNop}, 200, 200), testing::kNotFree);
    EXPECT_EQ(channel_.counters().takenBack, 0u);
    channel_.releaseWrites();
    auto first = RawClient::open();
    ASSERT_TRUE(first && first->holdWrite(1000));
    EXPECT_FALSE(client_->holdWrite(300)) << "WIDL was set once";
}

// A writer killed while the server's import runs: the batch may hold the import's writes, so it is
// not dropped; the import's commit takes it.
TEST_F(ChannelHealingTest, ABatchTheImportWritesIntoIsNeverDropped) {
    startAndConnect();
    engine_.setImportRunning(true);
    Child writer([&] {
        auto w = RawClient::open();
        return w && w->write({protocol::kWriteBegin}) == testing::kAnswered &&
               writeQuote(*w, 7201, kPlatz, kMon, 100) == testing::kAnswered;
    });
    ASSERT_TRUE(writer.done());
    store::Quote q{};
    ASSERT_TRUE(engine_.writeQuote(7202, kPlatz, kMon, {130, 110, 120, 100, 1000}).ok());  // the import's
    writer.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * channel::kWatchIntervalMs));
    ASSERT_TRUE(engine_.endTransaction().ok());
    engine_.setImportRunning(false);
    EXPECT_TRUE(engine_.readDayQuote(7202, kPlatz, kMon, q).ok()) << "the import's write is committed";
    EXPECT_EQ(channel_.counters().batchesDropped, 0u);
    // The writers' list went with the batch: the next writer's batch is its own.
    ASSERT_EQ(client_->write({protocol::kWriteBegin}), 0);
    ASSERT_EQ(writeQuote(*client_, 7203, kPlatz, kMon, 300), 0);
    ASSERT_EQ(client_->write({protocol::kWriteCommit}), 0);
    EXPECT_EQ(client_->writeStatus(), 0u);
    EXPECT_TRUE(engine_.readDayQuote(7203, kPlatz, kMon, q).ok());
}

// Objects truncated while the server runs get their size back from the watchdog; new clients can
// open them again and are served.
TEST_F(ChannelHealingTest, ShrunkObjectsAreRepairedWhileTheServerRuns) {
    startAndConnect();
    ASSERT_EQ(::truncate(ipcObjectPath(protocol::kRegionName).c_str(), 0), 0);
    ASSERT_EQ(::truncate(ipcObjectPath(protocol::kEvReadIdle).c_str(), 0), 0);
    EXPECT_EQ(RawClient::open(), nullptr) << "refused while shrunk";
    std::unique_ptr<RawClient> fresh;
    ASSERT_TRUE(eventually([&] { return (fresh = RawClient::open()) != nullptr; }));
    EXPECT_GE(channel_.counters().repairs, 1u);
    EXPECT_EQ(fs::file_size(ipcObjectPath(protocol::kRegionName)), protocol::kRegionSize);
    EXPECT_EQ(fresh->read({protocol::kReadPing}, 3000), testing::kAnswered);
    EXPECT_EQ(fresh->write({protocol::kWriteNop}), testing::kAnswered);
}

}  // namespace
}  // namespace tessaro
