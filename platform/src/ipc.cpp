#include "platform/ipc.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace tessaro {

namespace {

void setError(int* error, int value) {
    if (error) *error = value;
}

// Never through a symbolic link, never inherited by started programs, and never blocking on a
// named pipe that sits where an object should be.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

int openRetryingInterrupts(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | kOpenFlags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// ---------------------------------------------------------------------------------------------------
// The check of every object before it is used.

thread_local std::string t_refusal;

void refuse(const std::string& path, const std::string& what) {
    t_refusal = "Das Objekt " + path + " " + what + "; es wird nicht benutzt.";
}

constexpr std::size_t kAnySize = static_cast<std::size_t>(-1);

// What an object must be. A lock file holds nothing: it only must not be open to others (a stranger
// who could take the lock would pass for a running server); its creator sets it to 0600 whatever the
// umask made it.
// A leftover of this user is removed whatever its mode.
enum class Mode { Exact, Private, Any };
struct Expected {
    std::size_t size = kAnySize;
    Mode mode = Mode::Exact;
};

// The refusal (EPERM, EACCES, ENODEV, EINVAL; EAGAIN for an object still being created) or 0.
int checkStat(const struct stat& st, const std::string& path, const Expected& expected) {
    if (!S_ISREG(st.st_mode)) {
        refuse(path, "ist keine gew\xC3\xB6hnliche Datei");
        return ENODEV;
    }
    if (st.st_uid != ::geteuid()) {
        refuse(path, "geh\xC3\xB6rt Benutzer " + std::to_string(st.st_uid) + ", nicht diesem Benutzer (" +
                         std::to_string(::geteuid()) + ")");
        return EPERM;
    }
    const bool modeWrong = expected.mode == Mode::Exact     ? (st.st_mode & 07777) != 0600
                           : expected.mode == Mode::Private ? (st.st_mode & 077) != 0
                                                            : false;
    if (modeWrong) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        refuse(path, std::string("hat die Rechte ") + mode + " statt 0600");
        return EACCES;
    }
    if (expected.size != kAnySize && static_cast<std::size_t>(st.st_size) != expected.size) {
        if (st.st_size == 0) return EAGAIN;  // created, not yet sized: not there yet
        refuse(path, "ist " + std::to_string(st.st_size) + " statt " + std::to_string(expected.size) +
                         " Bytes gro\xC3\x9F");
        return EINVAL;
    }
    return 0;
}

int checkObject(int fd, const std::string& path, const Expected& expected) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    return checkStat(st, path, expected);
}

// The error of a failed open; a link or a directory at the name is a refusal.
int openFailure(const std::string& path) {
    const int e = errno;
    if (e == ELOOP) refuse(path, "ist ein symbolischer Verweis");
    if (e != EISDIR) return e;
    refuse(path, "ist keine gew\xC3\xB6hnliche Datei");
    return ENODEV;
}

// Opens an existing object read/write after checking it; -1 with the error otherwise.
int openChecked(const std::string& path, const Expected& expected, int* error) {
    const int fd = openRetryingInterrupts(path, O_RDWR);
    if (fd < 0) {
        setError(error, openFailure(path));
        return -1;
    }
    if (const int refused = checkObject(fd, path, expected); refused != 0) {
        setError(error, refused);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Makes room for a new object: a leftover of this user is removed; anything else at the name (a
// stranger's object, a directory, a link) is refused and left alone. False with the error then.
bool clearLeftover(const std::string& path, int* error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return true;
    if (S_ISLNK(st.st_mode)) {
        refuse(path, "ist ein symbolischer Verweis");
        setError(error, ELOOP);
        return false;
    }
    if (const int refused = checkStat(st, path, Expected{kAnySize, Mode::Any}); refused != 0) {
        setError(error, refused);
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

// Creates a new object of `size` bytes, mode 0600, exclusively; -1 with the error otherwise.
int createObject(const std::string& path, std::size_t size, int* error) {
    const int fd = openRetryingInterrupts(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
        setError(error, errno);
        return -1;
    }
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        setError(error, errno);
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

// True when another process holds a lock on fd (a creator's liveness lock). A probe with a shared lock
// never disturbs other probers; it is dropped at once.
bool lockedByOther(int fd) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// A shrunk object gets its size back, a changed mode its 0600. True when anything was mended.
bool restoreObject(int fd, std::size_t size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    bool mended = false;
    if (static_cast<std::size_t>(st.st_size) < size) mended = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    if ((st.st_mode & 07777) != 0600) mended = ::fchmod(fd, 0600) == 0 || mended;
    return mended;
}

// ---------------------------------------------------------------------------------------------------
// The mappings a SIGBUS may hit when their object is shrunk. The handler reads the table without
// locks: a slot is published by storing its start last and withdrawn by clearing it first.

struct MappingSlot {
    std::atomic<std::uintptr_t> begin{0};  // 0 free, 1 being filled
    std::atomic<std::size_t> length{0};
    std::atomic<int> fd{-1};
    std::atomic<std::uint64_t> device{0};
    std::atomic<std::uint64_t> inode{0};
};

std::array<MappingSlot, 64> g_mappings;
struct sigaction g_previousSigbus {};
std::once_flag g_sigbusInstalled;

void passSigbusOn(int signal, siginfo_t* info, void* context) {
    if (g_previousSigbus.sa_flags & SA_SIGINFO) {
        g_previousSigbus.sa_sigaction(signal, info, context);
    } else if (g_previousSigbus.sa_handler != SIG_DFL && g_previousSigbus.sa_handler != SIG_IGN) {
        g_previousSigbus.sa_handler(signal);
    } else {
        // The fault comes again on return and takes its default course.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &dfl, nullptr);
    }
}

// Async-signal-safe: fstat and ftruncate only.
void onSigbus(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappingSlot& slot : g_mappings) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin <= 1) continue;
        const std::size_t length = slot.length.load(std::memory_order_relaxed);
        if (address < begin || address - begin >= length) continue;
        const int fd = slot.fd.load(std::memory_order_relaxed);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_dev == slot.device.load(std::memory_order_relaxed) &&
            st.st_ino == slot.inode.load(std::memory_order_relaxed) &&
            (static_cast<std::size_t>(st.st_size) >= length ||
             ::ftruncate(fd, static_cast<off_t>(length)) == 0)) {
            errno = savedErrno;
            return;  // the object has its size again: the access goes on
        }
        break;
    }
    errno = savedErrno;
    passSigbusOn(signal, info, context);
}

MappingSlot* registerMapping(const void* data, std::size_t length, int fd) {
    std::call_once(g_sigbusInstalled, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onSigbus;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &g_previousSigbus);
    });
    struct stat st {};
    if (::fstat(fd, &st) != 0) return nullptr;
    for (MappingSlot& slot : g_mappings) {
        std::uintptr_t free = 0;
        if (!slot.begin.compare_exchange_strong(free, 1)) continue;
        slot.length.store(length, std::memory_order_relaxed);
        slot.fd.store(fd, std::memory_order_relaxed);
        slot.device.store(st.st_dev, std::memory_order_relaxed);
        slot.inode.store(st.st_ino, std::memory_order_relaxed);
        slot.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
        return &slot;
    }
    return nullptr;  // more mappings than slots: that one is not guarded
}

void unregisterMapping(const void* data) {
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    for (MappingSlot& slot : g_mappings) {
        std::uintptr_t expected = begin;
        if (slot.begin.compare_exchange_strong(expected, 0)) return;
    }
}

// ---------------------------------------------------------------------------------------------------

constexpr std::uint32_t kEventMagic = 0x54455645;  // "EVET"

// The futex word of an event must be a plain aligned 32-bit integer; std::atomic<uint32_t> is one.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

bool privateDirectory(const char* dir) {
    struct stat st {};
    return dir && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string ipcPrefix() {
    std::string prefix;
    if (const char* env = std::getenv("TESSARO_IPC"); env && *env) {
        prefix = env;
    } else {
        prefix = "tessaro-" + std::to_string(::geteuid());
    }
    for (char& c : prefix) {
        if (c == '/') c = '_';
    }
    return prefix;
}

std::string ipcDirectory() {
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); privateDirectory(runtime)) {
        dir = runtime;
    } else if (const std::string run = "/run/user/" + std::to_string(::geteuid());
               privateDirectory(run.c_str())) {
        dir = run;
    } else {
        dir = "/dev/shm";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string ipcObjectPath(const std::string& name) { return ipcDirectory() + "/" + ipcPrefix() + "." + name; }

std::string ipcRefusalText() { return t_refusal; }

bool processAlive(pid_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A zombie exists until its parent reaps it, but it has ended: its state letter says so.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return true;
    buffer[n] = '\0';
    const char* close = std::strrchr(buffer, ')');  // the name may hold anything, even ')'
    if (!close || close[1] != ' ') return true;
    return close[2] != 'Z' && close[2] != 'X';
}

// ---------------------------------------------------------------------------------------------------
// SharedRegion

SharedRegion::SharedRegion(std::string name, int fd, std::uint8_t* data, std::size_t size, bool creator)
    : name_(std::move(name)), fd_(fd), data_(data), size_(size), creator_(creator) {
    registerMapping(data_, size_, fd_);
}

SharedRegion::~SharedRegion() {
    unregisterMapping(data_);
    ::munmap(data_, size_);
    if (creator_) ::unlink(ipcObjectPath(name_).c_str());
    ::close(fd_);  // drops the liveness lock
}

std::unique_ptr<SharedRegion> SharedRegion::create(const std::string& name, std::size_t size, int* error,
                                                   bool* mappingFailed) {
    if (mappingFailed) *mappingFailed = false;
    t_refusal.clear();
    const std::string path = ipcObjectPath(name);
    // A live creator keeps its region; a dead one's leftover goes.
    if (const int old = openRetryingInterrupts(path, O_RDWR); old >= 0) {
        const bool ours = checkObject(old, path, Expected{kAnySize, Mode::Any}) == 0;
        const bool alive = ours && lockedByOther(old);
        ::close(old);
        if (alive) {
            setError(error, EEXIST);
            return nullptr;
        }
    }
    if (!clearLeftover(path, error)) return nullptr;
    const int fd = createObject(path, size, error);
    if (fd < 0) return nullptr;
    // Blocking: only a prober's short shared lock can stand in the way of a fresh object.
    if (::flock(fd, LOCK_EX) != 0) {
        setError(error, errno);
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        setError(error, errno);
        if (mappingFailed) *mappingFailed = true;
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<SharedRegion>(
        new SharedRegion(name, fd, static_cast<std::uint8_t*>(data), size, true));
}

std::unique_ptr<SharedRegion> SharedRegion::open(const std::string& name, std::size_t size, int* error) {
    t_refusal.clear();
    const int fd = openChecked(ipcObjectPath(name), Expected{size, Mode::Exact}, error);
    if (fd < 0) return nullptr;
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        setError(error, errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SharedRegion>(
        new SharedRegion(name, fd, static_cast<std::uint8_t*>(data), size, false));
}

void SharedRegion::unlink(const std::string& name) { ::unlink(ipcObjectPath(name).c_str()); }

bool SharedRegion::ownerAlive() const { return creator_ || lockedByOther(fd_); }

bool SharedRegion::repair() { return restoreObject(fd_, size_); }

// ---------------------------------------------------------------------------------------------------
// NamedEvent: a futex word in a small shared object. signaled is 0 or 1; waiters counts the processes
// and threads inside wait() so that set() can skip the wake-up call when nobody sleeps. A waiter that
// dies leaves waiters too high, which only costs a needless wake-up.

struct NamedEvent::Shared {
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> signaled;
    std::atomic<std::uint32_t> waiters;
    // A presence word that the channel keeps here, beside the signal word its waiters look at anyway.
    PresenceWord presence;
    // Signal words found outside 0 and 1 and cleared: whether a signal was lost is not known.
    std::atomic<std::uint32_t> damage;
};

NamedEvent::NamedEvent(std::string name, int fd, Shared* shared, bool creator)
    : name_(std::move(name)), fd_(fd), shared_(shared), creator_(creator) {
    registerMapping(shared_, sizeof(Shared), fd_);
}

NamedEvent::~NamedEvent() {
    unregisterMapping(shared_);
    ::munmap(shared_, sizeof(Shared));
    if (creator_) ::unlink(ipcObjectPath(name_).c_str());
    ::close(fd_);
}

std::unique_ptr<NamedEvent> NamedEvent::create(const std::string& name, int* error) {
    t_refusal.clear();
    const std::string path = ipcObjectPath(name);
    if (!clearLeftover(path, error)) return nullptr;  // a leftover of a dead server; its waiters time out
    const int fd = createObject(path, sizeof(Shared), error);
    if (fd < 0) return nullptr;
    void* data = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        setError(error, errno);
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    auto* shared = static_cast<Shared*>(data);  // zero-filled by ftruncate: not signalled, no waiters
    shared->magic.store(kEventMagic, std::memory_order_release);
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, fd, shared, true));
}

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name, int* error) {
    t_refusal.clear();
    const int fd = openChecked(ipcObjectPath(name), Expected{sizeof(Shared), Mode::Exact}, error);
    if (fd < 0) return nullptr;
    void* data = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        setError(error, errno);
        ::close(fd);
        return nullptr;
    }
    auto* shared = static_cast<Shared*>(data);
    if (shared->magic.load(std::memory_order_acquire) != kEventMagic) {  // not initialised yet
        ::munmap(data, sizeof(Shared));
        ::close(fd);
        setError(error, EAGAIN);
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, fd, shared, false));
}

void NamedEvent::unlink(const std::string& name) { ::unlink(ipcObjectPath(name).c_str()); }

void NamedEvent::set(PresenceWord* wakes) {
    std::uint32_t expected = 0;
    // The wake-up call only when someone sleeps: a spinning partner sees the word change by itself.
    if (shared_->signaled.compare_exchange_strong(expected, 1) && shared_->waiters.load() > 0) {
        futex(&shared_->signaled, FUTEX_WAKE, 1, nullptr);
        // It is about to run: the setter's next wait must not take its word of a moment ago for a
        // sleep and sleep at once as well, or the two would wake each other ever after.
        if (wakes) {
            std::uint32_t asleep = 0;
            std::atomic_ref<PresenceWord>(*wakes).compare_exchange_strong(asleep, kPresenceWaking,
                                                                          std::memory_order_relaxed);
        }
    }
}

void NamedEvent::reset() {
    // Looked at first: a clear word is left alone, so the reset of an event that is not set (by far the
    // usual case) costs no locked write. A set that races with the reset may land before or after it
    // either way; one that happened before it is seen here.
    if (shared_->signaled.load() != 0) shared_->signaled.store(0, std::memory_order_release);
}

bool NamedEvent::isSet() const { return shared_->signaled.load(std::memory_order_relaxed) == 1; }

PresenceWord* NamedEvent::presence() const { return &shared_->presence; }

std::uint32_t NamedEvent::damageCount() const { return shared_->damage.load(std::memory_order_relaxed); }

bool NamedEvent::repair() {
    bool mended = restoreObject(fd_, sizeof(Shared));
    if (shared_->magic.load() != kEventMagic) {  // the object lost its contents, a signal with them
        shared_->magic.store(kEventMagic);
        shared_->damage.fetch_add(1);
        mended = true;
    }
    if (std::uint32_t v = shared_->signaled.load();
        v > 1 && shared_->signaled.compare_exchange_strong(v, 0)) {
        shared_->damage.fetch_add(1);
        mended = true;
    }
    return mended;
}

namespace {

// How long a waiter looks at the word before it sleeps. Bounded in time, not in pause instructions:
// a pause takes from a few to over a hundred cycles depending on the processor. Long enough to span
// the gap between two commands of a client that computes a little in between (an analysis of one
// security takes some 15 us), short enough that an idle channel costs nothing.
constexpr auto kSpinLimit = std::chrono::microseconds(25);
constexpr int kPausesPerClockLook = 32;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A partner whose presence is not known is looked at as if it ran on another processor.
constexpr std::uint32_t kPresenceUnknown = UINT32_MAX - 1;

// This thread's presence value: its processor + 1, or 0 when the processor is unknown.
std::uint32_t presenceHere() {
    const int cpu = ::sched_getcpu();
    return cpu >= 0 ? static_cast<std::uint32_t>(cpu) + 1 : 0;
}

std::uint32_t loadPresence(const PresenceWord* word) {
    return std::atomic_ref<const PresenceWord>(*word).load(std::memory_order_relaxed);
}

// Stored only when it changes, so that a partner that looks at the word keeps its cache line.
void storePresence(PresenceWord* word, std::uint32_t value) {
    std::atomic_ref<PresenceWord> ref(*word);
    if (ref.load(std::memory_order_relaxed) != value) ref.store(value, std::memory_order_relaxed);
}

}  // namespace

bool NamedEvent::wait(int timeoutMs, const WaitOptions& options) {
    // The word is read before the locked exchange: a failed exchange would pull the word's cache line
    // away from the partner that is about to set it. Once the signal shows, the caller's line is asked
    // for at the same time as the word, so the two transfers overlap. A value other than 0 and 1 is
    // damage: no signal, and cleared, so that no sleeper finds it and returns at once, again and again.
    auto take = [this, &options] {
        std::uint32_t seen = shared_->signaled.load();
        if (seen == 0) return false;
        if (seen != 1) {
            if (shared_->signaled.compare_exchange_strong(seen, 0)) shared_->damage.fetch_add(1);
            return false;
        }
        if (options.lineToWrite) prefetchForWrite(options.lineToWrite);
        std::uint32_t expected = 1;
        return shared_->signaled.compare_exchange_strong(expected, 0);
    };
    if (take()) return true;
    if (timeoutMs == 0) return false;

    // Look a little while before going to sleep, which saves both sides the wake-up (the largest cost
    // of a command by far), but only while the partner can set the word meanwhile.
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
    const std::uint32_t here = presenceHere();
    if (options.self) storePresence(options.self, here);
    const auto spinEnd = Clock::now() + kSpinLimit;
    for (;;) {
        // Looked at once per look at the clock: a word in a line the partner writes would be pulled
        // away from it at every pause otherwise.
        const std::uint32_t partner = options.partner ? loadPresence(options.partner) : kPresenceUnknown;
        if (partner == 0) break;  // it sleeps: nothing comes before something wakes it
        if (partner == here || partner == kPresenceWaking) {
            // It waits for this processor, or was just woken and may be placed here.
            ::sched_yield();
            if (take()) return true;
        } else {
            for (int i = 0; i < kPausesPerClockLook; ++i) {
                cpuRelax();
                if (take()) return true;
            }
        }
        if (Clock::now() >= spinEnd) break;
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A woken waiter that dies before taking the signal would leave the others asleep: no sleep is
    // longer than this slice, after which the signal word is looked at again.
    constexpr auto kSlice = std::chrono::milliseconds(200);

    shared_->waiters.fetch_add(1);
    if (options.self) storePresence(options.self, 0);
    bool taken = false;
    for (;;) {
        if (take()) {
            taken = true;
            break;
        }
        auto sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(kSlice);
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            if (left < sleep) sleep = left;
        }
        timespec rel{};
        rel.tv_sec = static_cast<time_t>(sleep.count() / 1'000'000'000);
        rel.tv_nsec = static_cast<long>(sleep.count() % 1'000'000'000);
        // FUTEX_WAIT measures its relative time-out on the monotonic clock.
        futex(&shared_->signaled, FUTEX_WAIT, 0, &rel);
    }
    if (options.self) storePresence(options.self, presenceHere());
    shared_->waiters.fetch_sub(1);
    return taken;
}

// ---------------------------------------------------------------------------------------------------
// ServerLock: flock on a small file. The holder removes the name when it ends; a process that got the
// lock on a file whose name was removed meanwhile tries again on the new one.

ServerLock::~ServerLock() {
    ::unlink(path_.c_str());
    ::close(fd_);
}

std::unique_ptr<ServerLock> ServerLock::acquire(const std::string& name, int* error) {
    t_refusal.clear();
    const std::string path = ipcObjectPath(name);
    const Expected lockFile{kAnySize, Mode::Private};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openRetryingInterrupts(path, O_RDWR | O_CREAT);
        if (fd < 0) {
            setError(error, openFailure(path));
            return nullptr;
        }
        if (const int refused = checkObject(fd, path, lockFile); refused != 0) {
            setError(error, refused);
            ::close(fd);
            return nullptr;
        }
        // A prober's momentary shared lock (isHeld) must not pass for a holder: try a few times.
        int locked = -1;
        for (int tries = 0; tries < 5 && locked != 0; ++tries) {
            if (tries > 0) ::usleep(2000);
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
            if (locked != 0 && errno != EWOULDBLOCK && errno != EINTR) break;
        }
        if (locked != 0) {
            setError(error, errno);
            ::close(fd);
            return nullptr;
        }
        struct stat held {};
        struct stat named {};
        const bool same = ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                          held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (same) {
            ::fchmod(fd, 0600);
            return std::unique_ptr<ServerLock>(new ServerLock(path, fd));
        }
        ::close(fd);  // the name was removed by the previous holder: try the new file
    }
    setError(error, EAGAIN);
    return nullptr;
}

bool ServerLock::isHeld(const std::string& name) {
    const std::string path = ipcObjectPath(name);
    const int fd = openRetryingInterrupts(path, O_RDWR);
    if (fd < 0) return false;
    // A stranger's file says nothing about a server of this user; acquire() refuses it aloud.
    const bool held = checkObject(fd, path, Expected{kAnySize, Mode::Private}) == 0 && lockedByOther(fd);
    ::close(fd);
    return held;
}

}  // namespace tessaro
