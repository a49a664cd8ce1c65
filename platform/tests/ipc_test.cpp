#include "platform/ipc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testing/ipc_namespace.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Every test gets a namespace of its own, so no two runs (or a running suite) ever meet.
class IpcTest : public ::testing::Test {
  protected:
    testing::ScopedIpcNamespace ns_{"tessaro-ipc-test"};
    const std::string prefix_ = ns_.prefix();
};

TEST_F(IpcTest, PrefixComesFromTheEnvironmentAndNamesCarryIt) {
    EXPECT_EQ(ipcPrefix(), prefix_);
    EXPECT_EQ(ipcObjectName("SMN"), "/" + prefix_ + ".SMN");
    ::setenv("TESSARO_IPC", "a/b", 1);
    EXPECT_EQ(ipcPrefix(), "a_b");
    ::unsetenv("TESSARO_IPC");
    EXPECT_EQ(ipcPrefix(), "tessaro-" + std::to_string(::getuid()));
}

TEST_F(IpcTest, RegionIsSharedZeroFilledOwnerOnlyAndRemovedByItsCreator) {
    int error = 0;
    EXPECT_EQ(SharedRegion::open("SMN", &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    {
        auto created = SharedRegion::create("SMN", 81920, &error);
        ASSERT_NE(created, nullptr) << error;
        EXPECT_EQ(created->data()[81919], 0);
        struct stat st {};
        ASSERT_EQ(::stat(("/dev/shm" + ipcObjectName("SMN")).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        auto opened = SharedRegion::open("SMN", &error);
        ASSERT_NE(opened, nullptr) << error;
        EXPECT_EQ(opened->size(), 81920u);
        created->data()[100] = 42;
        EXPECT_EQ(opened->data()[100], 42);
        EXPECT_TRUE(opened->ownerAlive());
        // A second live creator is refused.
        EXPECT_EQ(SharedRegion::create("SMN", 81920, &error), nullptr);
        EXPECT_EQ(error, EEXIST);
    }
    EXPECT_EQ(SharedRegion::open("SMN", &error), nullptr);
}

// The creator dies without cleaning up (as kill -9 leaves things): the region is still there, but
// nobody is behind it, and the next creator takes it over with fresh contents.
TEST_F(IpcTest, RegionOfADeadCreatorIsStaleAndTakenOver) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto region = SharedRegion::create("SMN", 4096);
        auto event = NamedEvent::create("RIDL");
        if (!region || !event) ::_exit(1);
        region->data()[0] = 7;
        event->set();
        ::_exit(0);  // no destructors: the objects stay behind
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto stale = SharedRegion::open("SMN");
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->data()[0], 7);
    EXPECT_FALSE(stale->ownerAlive());

    auto fresh = SharedRegion::create("SMN", 8192);
    ASSERT_NE(fresh, nullptr);
    auto event = NamedEvent::create("RIDL");
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->tryWait()) << "a taken-over event starts non-signalled";
    auto reopened = SharedRegion::open("SMN");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->size(), 8192u);
    EXPECT_EQ(reopened->data()[0], 0);
    EXPECT_TRUE(reopened->ownerAlive());
}

TEST_F(IpcTest, EventIsAutoResetAndSetTwiceCountsOnce) {
    auto ev = NamedEvent::create("RCMD");
    ASSERT_NE(ev, nullptr);
    auto other = NamedEvent::open("RCMD");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->wait(0));
    ev->set();
    ev->set();
    EXPECT_TRUE(other->wait(0));
    EXPECT_FALSE(other->wait(0)) << "a wait consumes the signal; a second set was a no-op";
    ev->set();
    other->reset();
    EXPECT_FALSE(ev->wait(20));
}

TEST_F(IpcTest, TimedWaitLastsItsTimeAndInfiniteWaitWakesOnSet) {
    auto ev = NamedEvent::create("RRDY");
    ASSERT_NE(ev, nullptr);
    const auto t0 = Clock::now();
    EXPECT_FALSE(ev->wait(120));
    const long waited = msSince(t0);
    EXPECT_GE(waited, 120);
    EXPECT_LT(waited, 1000);

    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = ev->wait(-1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(woke.load());
    ev->set();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

// Each set wakes exactly one of several waiters: the signals handed out equal the sets.
TEST_F(IpcTest, OneSetWakesOneOfManyWaiters) {
    auto ev = NamedEvent::create("RIDL");
    ASSERT_NE(ev, nullptr);
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back([&] {
            auto own = NamedEvent::open("RIDL");
            if (own && own->wait(500)) ++taken;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 3; ++i) {
        ev->set();
        const auto t0 = Clock::now();
        while (taken.load() < i + 1 && msSince(t0) < 400) std::this_thread::yield();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(taken.load(), 3);
}

// Ping-pong between two processes: no hand-over is lost or doubled.
TEST_F(IpcTest, EventsHandOverBetweenProcesses) {
    auto ping = NamedEvent::create("RCMD");
    auto pong = NamedEvent::create("RRDY");
    ASSERT_TRUE(ping && pong);
    constexpr int kRounds = 2000;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto p = NamedEvent::open("RCMD");
        auto q = NamedEvent::open("RRDY");
        if (!p || !q) ::_exit(1);
        for (int i = 0; i < kRounds; ++i) {
            if (!p->wait(5000)) ::_exit(2);
            q->set();
        }
        ::_exit(0);
    }
    int answered = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping->set();
        if (pong->wait(5000)) ++answered;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(answered, kRounds);
    EXPECT_FALSE(pong->wait(0));
}

TEST_F(IpcTest, ServerLockIsExclusiveAndDiesWithItsHolder) {
    EXPECT_FALSE(ServerLock::isHeld("LCK"));
    {
        auto lock = ServerLock::acquire("LCK");
        ASSERT_NE(lock, nullptr);
        EXPECT_TRUE(ServerLock::isHeld("LCK"));
        int error = 0;
        EXPECT_EQ(ServerLock::acquire("LCK", &error), nullptr);
        EXPECT_EQ(error, EWOULDBLOCK);
    }
    EXPECT_FALSE(ServerLock::isHeld("LCK"));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = ServerLock::acquire("LCK");
        ::_exit(lock ? 0 : 1);  // dies holding it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(ServerLock::isHeld("LCK"));
    EXPECT_NE(ServerLock::acquire("LCK"), nullptr);
}

}  // namespace
}  // namespace tessaro
