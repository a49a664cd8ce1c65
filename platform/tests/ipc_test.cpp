/*
 * Tests the named shared objects of the platform layer: SharedRegion memory, NamedEvent signals,
 * ServerLock and processAlive. Each object lives as a file named prefix.NAME in a runtime
 * directory, and the IpcTest fixture gives every test its own prefix through ScopedIpcNamespace.
 * The tests cover naming, owner-only creation, refusal of objects made by others and takeover
 * after a creator died. They also cover auto-reset signalling within and across processes,
 * recovery from a damaged signal word or a truncated file, and presence words that let a waiter
 * sleep while its partner sleeps. Forked children end with _exit, so no destructor runs in them.
 */
#include "platform/ipc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testing/ipc_namespace.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds of steady time since t, truncated toward zero.
long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Processor time this thread has used, in milliseconds.
double threadCpuMs() {
    // Counts only time spent on the processor, so sleeping in a wait adds nothing while spinning
    // does.
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    // Saves any current value before changing it, so the destructor can put it back or remove a
    // variable that did not exist before.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every test gets a namespace of its own, so no two runs (or a running suite) ever meet.
class IpcTest : public ::testing::Test {
  protected:
    // ns_ is declared before prefix_, so it is built first and prefix_ can read the namespace's
    // prefix.
    testing::ScopedIpcNamespace ns_{"tessaro-ipc-test"};
    const std::string prefix_ = ns_.prefix();
};

TEST_F(IpcTest, ObjectsLiveInAPrivateRuntimeDirectoryAndNamesCarryThePrefix) {
    EXPECT_EQ(ipcPrefix(), prefix_);
    EXPECT_EQ(ipcObjectPath("SMN"), ipcDirectory() + "/" + prefix_ + ".SMN");
    {
        ScopedEnv env("TESSARO_IPC", "a/b");
        // A slash in TESSARO_IPC becomes an underscore, keeping the prefix a single file name
        // component.
        EXPECT_EQ(ipcPrefix(), "a_b");
    }
    {
        ScopedEnv env("TESSARO_IPC", nullptr);
        EXPECT_EQ(ipcPrefix(), "tessaro-" + std::to_string(::geteuid())) << "the default carries the user id";
    }

    testing::TempDir runtime("ipc-runtime");
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    // With mode 0700 the runtime directory is used; the checks below show that widening it to 0755
    // or giving a relative path makes ipcDirectory choose another place.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    EXPECT_EQ(ipcDirectory(), runtime.path().string());
    auto region = SharedRegion::create("SMN", 4096);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(std::filesystem::exists(runtime.path() / (prefix_ + ".SMN")));

    // A runtime directory that others may enter, or a relative one, is no place for the objects.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    EXPECT_NE(ipcDirectory(), runtime.path().string());
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_NE(ipcDirectory(), "relative/dir");
}

TEST_F(IpcTest, RegionIsSharedZeroFilledOwnerOnlyAndRemovedByItsCreator) {
    int error = 0;
    // Opening before any creator exists fails with ENOENT.
    EXPECT_EQ(SharedRegion::open("SMN", 81920, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    {
        auto created = SharedRegion::create("SMN", 81920, &error);
        ASSERT_NE(created, nullptr) << error;
        // Checking the very last byte shows that the zero fill reaches the end of the requested
        // size.
        EXPECT_EQ(created->data()[81919], 0);
        struct stat st {};
        ASSERT_EQ(::stat(ipcObjectPath("SMN").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        auto opened = SharedRegion::open("SMN", 81920, &error);
        ASSERT_NE(opened, nullptr) << error;
        EXPECT_EQ(opened->size(), 81920u);
        created->data()[100] = 42;
        EXPECT_EQ(opened->data()[100], 42);
        // Reports whether the process that created the region still runs, which here is this one.
        EXPECT_TRUE(opened->ownerAlive());
        // A second live creator is refused.
        EXPECT_EQ(SharedRegion::create("SMN", 81920, &error), nullptr);
        EXPECT_EQ(error, EEXIST);
    }
    // The creator's destructor removed the object, so a later open finds nothing.
    EXPECT_EQ(SharedRegion::open("SMN", 81920, &error), nullptr);
}

// Another user (or a careless program of this one) made the object first: nobody uses it, nobody
// removes it, and the refusal says what is wrong with which object.
TEST_F(IpcTest, ForeignOrWrongObjectsAreRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        int error;
        const char* says;
    };
    // Makes a file with an exact mode, size and owner. fchmod repeats the mode because open
    // applies the umask, and fchown to another user needs root.
    auto file = [](const std::string& path, mode_t mode, off_t size, uid_t owner) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::fchmod(fd, mode), 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::fchown(fd, owner, static_cast<gid_t>(-1)), 0) << "the tests run as root";
        ::close(fd);
    };
    const uid_t me = ::geteuid();
    const Case cases[] = {
        {"another user's", [&](const std::string& p) { file(p, 0600, 4096, me + 4242); }, EPERM, "Benutzer"},
        {"world-writable", [&](const std::string& p) { file(p, 0666, 4096, me); }, EACCES, "0666"},
        {"wrong size", [&](const std::string& p) { file(p, 0600, 100, me); }, EINVAL, "100 statt"},
        {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, ENODEV,
         "keine gew"},
        {"symbolic link", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
         ELOOP, "Verweis"},
    };
    struct Use {
        const char* name;
        std::function<bool(int*)> run;  // true when the object was taken into use
        bool opener;                    // a creator replaces a leftover of its own user of any mode and size
    };
    const Use uses[] = {
        {"open region", [](int* e) { return SharedRegion::open("SMN", 4096, e) != nullptr; }, true},
        {"open event", [](int* e) { return NamedEvent::open("RIDL", e) != nullptr; }, true},
        {"create region", [](int* e) { return SharedRegion::create("SMN", 4096, e) != nullptr; }, false},
        {"create event", [](int* e) { return NamedEvent::create("RIDL", e) != nullptr; }, false},
        {"server lock", [](int* e) { return ServerLock::acquire("LCK", e) != nullptr; }, true},
    };
    for (const Use& use : uses) {
        for (const Case& c : cases) {
            // Creators take over a leftover of their own user, so the wrong-size and too-open
            // cases are refusals only for openers and the lock.
            if ((c.error == EINVAL || c.error == EACCES) && !use.opener) continue;
            if (c.error == EINVAL && std::string(use.name) == "server lock") continue;  // holds nothing
            // Each use works on its own object name, and the case builds the foreign object under
            // that name before the use runs.
            const std::string object = std::string(use.name).find("region") != std::string::npos  ? "SMN"
                                       : std::string(use.name).find("event") != std::string::npos ? "RIDL"
                                                                                                  : "LCK";
            const std::string path = ipcObjectPath(object);
            c.make(path);
            struct stat before {};
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            int error = 0;
            EXPECT_FALSE(use.run(&error)) << use.name << ", " << c.what;
            EXPECT_EQ(error, c.error) << use.name << ", " << c.what;
            const std::string text = ipcRefusalText();
            // The refusal text must name the object's path and contain the case's fragment.
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find(c.says), std::string::npos) << use.name << ", " << c.what << ": " << text;
            struct stat after {};
            ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "left where it was";
            // The same inode and size show that the object was neither replaced nor changed.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_size, before.st_size);
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    // After all the refused attempts on foreign lock files, no lock is left held.
    EXPECT_FALSE(ServerLock::isHeld("LCK"));
}

// The creator dies without cleaning up (as kill -9 leaves things): the region is still there, but
// nobody is behind it, and the next creator takes it over with fresh contents.
TEST_F(IpcTest, RegionOfADeadCreatorIsStaleAndTakenOver) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto region = SharedRegion::create("SMN", 4096);
        auto event = NamedEvent::create("RIDL");
        // Exit code 1 tells the parent that creating the objects failed in the child.
        if (!region || !event) ::_exit(1);
        region->data()[0] = 7;
        event->set();
        ::_exit(0);  // no destructors: the objects stay behind
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto stale = SharedRegion::open("SMN", 4096);
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->data()[0], 7);
    // The byte written by the dead child is still readable, but ownerAlive reports no living
    // creator.
    EXPECT_FALSE(stale->ownerAlive());

    // A creator may replace a stale region even with a different size, and the old content is
    // dropped.
    auto fresh = SharedRegion::create("SMN", 8192);
    ASSERT_NE(fresh, nullptr);
    auto event = NamedEvent::create("RIDL");
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->tryWait()) << "a taken-over event starts non-signalled";
    auto reopened = SharedRegion::open("SMN", 8192);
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
    // Nothing has been set yet, so a zero timeout returns false.
    EXPECT_FALSE(other->wait(0));
    ev->set();
    ev->set();
    EXPECT_TRUE(other->wait(0));
    EXPECT_FALSE(other->wait(0)) << "a wait consumes the signal; a second set was a no-op";
    ev->set();
    // reset clears the pending signal, so the creator's own wait then times out after 20 ms.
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
    // After 30 ms without a set, the infinite wait must still be blocked.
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
            // Each waiter opens its own handle and gives up after 500 ms, so three of the six end
            // without a signal.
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
            // Exit code 2 marks a round in which the child missed a signal.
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
    // Every pong was consumed, so no extra signal is left over.
    EXPECT_FALSE(pong->wait(0));
}

// The signal word of an event mapped directly, as another process of this user could damage it.
class RawEventWord {
  public:
    explicit RawEventWord(const std::string& name) {
        fd_ = ::open(ipcObjectPath(name).c_str(), O_RDWR);
        if (fd_ >= 0) data_ = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    }
    ~RawEventWord() {
        if (data_ != MAP_FAILED) ::munmap(data_, 4096);
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] bool ok() const { return fd_ >= 0 && data_ != MAP_FAILED; }
    // Element 1 of the mapped page, read as 32-bit atomics, is the signal word.
    std::atomic<std::uint32_t>& signaled() { return static_cast<std::atomic<std::uint32_t>*>(data_)[1]; }
    // Shrinks the file under every open mapping of the event.
    void truncate(off_t size) { ASSERT_EQ(::ftruncate(fd_, size), 0); }

  private:
    int fd_ = -1;
    void* data_ = MAP_FAILED;
};

// A word outside 0 and 1 is no signal and no reason to spin: the waiter clears it and sleeps.
TEST_F(IpcTest, ADamagedSignalWordIsClearedNotSpunOn) {
    auto ev = NamedEvent::create("RCMD");
    ASSERT_NE(ev, nullptr);
    RawEventWord raw("RCMD");
    ASSERT_TRUE(raw.ok());
    for (const std::uint32_t damage : {2u, 0xFFFFFFFFu}) {
        raw.signaled().store(damage);
        // A damaged value does not read as set.
        EXPECT_FALSE(ev->isSet());
        const double cpu0 = threadCpuMs();
        const auto t0 = Clock::now();
        EXPECT_FALSE(ev->wait(300)) << damage;
        EXPECT_GE(msSince(t0), 300);
        // Less than 100 ms of thread processor time over a 300 ms wait shows that the waiter
        // slept.
        EXPECT_LT(threadCpuMs() - cpu0, 100.0) << "the waiter slept rather than spun";
        // The waiter reset the damaged word to 0 rather than leaving it in place.
        EXPECT_EQ(raw.signaled().load(), 0u);
        ev->set();
        EXPECT_TRUE(ev->wait(0)) << "the event works on";
    }
    raw.signaled().store(7);
    // repair returns true when it found something to mend, which here is the value 7.
    EXPECT_TRUE(ev->repair());
    EXPECT_EQ(raw.signaled().load(), 0u);
    EXPECT_FALSE(ev->repair()) << "nothing left to mend";
}

// A truncated object would end every process that touches the lost pages with SIGBUS: the access
// gets the size back instead, and opening refuses the object until its creator mends it.
TEST_F(IpcTest, ShrunkObjectsAreRestoredNotFatal) {
    auto region = SharedRegion::create("SMN", 81920);
    auto ev = NamedEvent::create("RIDL");
    ASSERT_TRUE(region && ev);
    auto opened = SharedRegion::open("SMN", 81920);
    ASSERT_NE(opened, nullptr);
    region->data()[81000] = 9;
    ASSERT_EQ(::truncate(ipcObjectPath("SMN").c_str(), 4096), 0);
    // The file is now 4096 bytes long, less than the 81920 asked for.
    EXPECT_EQ(SharedRegion::open("SMN", 81920), nullptr) << "a shrunk region is refused";
    EXPECT_EQ(opened->data()[81000], 0) << "the lost bytes read as zero";
    opened->data()[81001] = 5;
    EXPECT_EQ(region->data()[81001], 5) << "both still share the region";
    // The accesses above brought the file back to full size, so the region opens again.
    EXPECT_NE(SharedRegion::open("SMN", 81920), nullptr);

    ASSERT_EQ(::truncate(ipcObjectPath("SMN").c_str(), 0), 0);
    // With the file cut to nothing, the creator's repair restores it and reports true; a second
    // call finds it whole.
    EXPECT_TRUE(region->repair());
    EXPECT_FALSE(region->repair());
    EXPECT_NE(SharedRegion::open("SMN", 81920), nullptr);

    RawEventWord raw("RIDL");
    ASSERT_TRUE(raw.ok());
    raw.truncate(0);
    ev->set();  // the page is back, its mark is not
    // The open is refused until the creator repairs the object.
    EXPECT_EQ(NamedEvent::open("RIDL"), nullptr);
    EXPECT_TRUE(ev->repair());
    auto reopened = NamedEvent::open("RIDL");
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->wait(0)) << "the signal set after the damage is kept";
}

TEST_F(IpcTest, ProcessAliveUntilItEndsEvenBeforeItIsReaped) {
    EXPECT_TRUE(processAlive(::getpid()));
    // Pid 0 never counts as a living process.
    EXPECT_FALSE(processAlive(0));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_TRUE(processAlive(child));
    ::kill(child, SIGKILL);
    const auto t0 = Clock::now();
    // Polls for up to two seconds for the killed child, which has not been reaped yet.
    while (processAlive(child) && msSince(t0) < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(processAlive(child)) << "a zombie has ended";
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(processAlive(child));
}

// A waiter whose partner sleeps goes to sleep at once; the waiter's own word says where it is.
TEST_F(IpcTest, AWaiterLooksOnlyWhileItsPartnerIsAwake) {
    auto ev = NamedEvent::create("RRDY");
    ASSERT_NE(ev, nullptr);
    // self is the waiter's own presence word and partner the other side's; a 0 in partner marks
    // the partner as asleep.
    PresenceWord self = 0;
    PresenceWord partner = 0;  // asleep
    std::atomic<bool> done{false};
    std::atomic<std::uint32_t> selfWhileWaiting{99};
    std::thread waiter([&] {
        EXPECT_TRUE(ev->wait(2000, WaitOptions{nullptr, &self, &partner}));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // This read happens while the waiter is still blocked, and a waiter whose partner sleeps has
    // written 0 into its own word.
    selfWhileWaiting = std::atomic_ref<PresenceWord>(self).load();
    ev->set();
    waiter.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(selfWhileWaiting.load(), 0u) << "asleep";
    EXPECT_NE(std::atomic_ref<PresenceWord>(self).load(), 0u) << "awake again";

    // Two threads on one processor hand a signal back and forth, each finding the other awake there:
    // no hand-over is lost or doubled.
    cpu_set_t one;
    CPU_ZERO(&one);
    // Both threads are pinned to the processor this thread is on now, so they take turns on a
    // single processor.
    CPU_SET(::sched_getcpu(), &one);
    auto ping = NamedEvent::create("RCMD");
    ASSERT_NE(ping, nullptr);
    PresenceWord a = 0, b = 0;
    std::thread partnerThread([&] {
        ::sched_setaffinity(0, sizeof one, &one);
        for (int i = 0; i < 1000; ++i) {
            // The partner passes b as its own word and a as the other's; the main thread passes
            // them the other way round.
            if (!ping->wait(2000, WaitOptions{nullptr, &b, &a})) return;
            ev->set();
        }
    });
    cpu_set_t original;
    ::sched_getaffinity(0, sizeof original, &original);
    ::sched_setaffinity(0, sizeof one, &one);
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        ping->set();
        if (ev->wait(2000, WaitOptions{nullptr, &a, &b})) ++answered;
    }
    partnerThread.join();
    ::sched_setaffinity(0, sizeof original, &original);
    EXPECT_EQ(answered, 1000);
}

TEST_F(IpcTest, ServerLockIsExclusiveAndDiesWithItsHolder) {
    EXPECT_FALSE(ServerLock::isHeld("LCK"));
    {
        auto lock = ServerLock::acquire("LCK");
        ASSERT_NE(lock, nullptr);
        EXPECT_TRUE(ServerLock::isHeld("LCK"));
        int error = 0;
        EXPECT_EQ(ServerLock::acquire("LCK", &error), nullptr);
        // A second acquire while the lock is held fails with EWOULDBLOCK.
        EXPECT_EQ(error, EWOULDBLOCK);
    }
    // Leaving the scope destroys the lock and releases it.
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
    // The child ended holding the lock without running destructors, yet the lock is free.
    EXPECT_FALSE(ServerLock::isHeld("LCK"));
    // The acquired lock is a temporary and is released again at the end of the statement.
    EXPECT_NE(ServerLock::acquire("LCK"), nullptr);
}

}  // namespace
}  // namespace tessaro
