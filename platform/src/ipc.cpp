#include "platform/ipc.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace tessaro {

namespace {

void setError(int* error, int value) {
    if (error) *error = value;
}

int openRetryingInterrupts(const std::string& name, int flags) {
    int fd;
    do {
        fd = ::shm_open(name.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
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

// Removes a leftover object of that name unless a live creator still holds it.
// False (EEXIST) when it is alive.
bool removeIfStale(const std::string& full, int* error) {
    const int old = openRetryingInterrupts(full, O_RDWR);
    if (old < 0) return true;
    const bool alive = lockedByOther(old);
    ::close(old);
    if (alive) {
        setError(error, EEXIST);
        return false;
    }
    ::shm_unlink(full.c_str());
    return true;
}

// Opens an existing object and maps it whole; fd stays open for the caller. Objects smaller than
// minSize are not fully created yet (EAGAIN).
struct Mapped {
    int fd = -1;
    void* data = nullptr;
    std::size_t size = 0;
};

bool mapExisting(const std::string& full, std::size_t minSize, Mapped& out, int* error) {
    const int fd = openRetryingInterrupts(full, O_RDWR);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0 || static_cast<std::size_t>(st.st_size) < minSize) {
        setError(error, EAGAIN);
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        setError(error, errno);
        ::close(fd);
        return false;
    }
    out = {fd, data, size};
    return true;
}

constexpr std::uint32_t kEventMagic = 0x54455645;  // "EVET"

// The futex word of an event must be a plain aligned 32-bit integer; std::atomic<uint32_t> is one.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

std::string ipcPrefix() {
    std::string prefix;
    if (const char* env = std::getenv("TESSARO_IPC"); env && *env) {
        prefix = env;
    } else {
        prefix = "tessaro-" + std::to_string(::getuid());
    }
    for (char& c : prefix) {
        if (c == '/') c = '_';
    }
    return prefix;
}

std::string ipcObjectName(const std::string& name) {
    std::string full = "/";
    full += ipcPrefix();
    full += '.';
    full += name;
    return full;
}

// ---------------------------------------------------------------------------------------------------
// SharedRegion

SharedRegion::~SharedRegion() {
    if (data_) ::munmap(data_, size_);
    if (creator_) ::shm_unlink(ipcObjectName(name_).c_str());
    if (fd_ >= 0) ::close(fd_);  // drops the liveness lock
}

std::unique_ptr<SharedRegion> SharedRegion::create(const std::string& name, std::size_t size, int* error,
                                                   bool* mappingFailed) {
    if (mappingFailed) *mappingFailed = false;
    const std::string full = ipcObjectName(name);
    if (!removeIfStale(full, error)) return nullptr;
    const int fd = openRetryingInterrupts(full, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
        setError(error, errno);
        return nullptr;
    }
    // Blocking: only a prober's short shared lock can stand in the way of a fresh object.
    if (::flock(fd, LOCK_EX) != 0 || ::fchmod(fd, 0600) != 0 ||
        ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        setError(error, errno);
        ::close(fd);
        ::shm_unlink(full.c_str());
        return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        setError(error, errno);
        if (mappingFailed) *mappingFailed = true;
        ::close(fd);
        ::shm_unlink(full.c_str());
        return nullptr;
    }
    return std::unique_ptr<SharedRegion>(
        new SharedRegion(name, fd, static_cast<std::uint8_t*>(data), size, true));
}

std::unique_ptr<SharedRegion> SharedRegion::open(const std::string& name, int* error) {
    Mapped m;
    if (!mapExisting(ipcObjectName(name), 1, m, error)) return nullptr;
    return std::unique_ptr<SharedRegion>(
        new SharedRegion(name, m.fd, static_cast<std::uint8_t*>(m.data), m.size, false));
}

void SharedRegion::unlink(const std::string& name) { ::shm_unlink(ipcObjectName(name).c_str()); }

bool SharedRegion::ownerAlive() const { return creator_ || lockedByOther(fd_); }

// ---------------------------------------------------------------------------------------------------
// NamedEvent: a futex word in a small shared object. signaled is 0 or 1; waiters counts the processes
// and threads inside wait() so that set() can skip the wake-up call when nobody sleeps. A waiter that
// dies leaves waiters too high, which only costs a needless wake-up.

struct NamedEvent::Shared {
    std::atomic<std::uint32_t> magic;
    std::atomic<std::uint32_t> signaled;
    std::atomic<std::uint32_t> waiters;
};

NamedEvent::~NamedEvent() {
    ::munmap(shared_, sizeof(Shared));
    if (creator_) ::shm_unlink(ipcObjectName(name_).c_str());
}

std::unique_ptr<NamedEvent> NamedEvent::create(const std::string& name, int* error) {
    const std::string full = ipcObjectName(name);
    ::shm_unlink(full.c_str());  // a leftover of a dead server; its waiters time out
    const int fd = openRetryingInterrupts(full, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
        setError(error, errno);
        return nullptr;
    }
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, sizeof(Shared)) != 0) {
        setError(error, errno);
        ::close(fd);
        ::shm_unlink(full.c_str());
        return nullptr;
    }
    void* data = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapError = errno;
    ::close(fd);
    if (data == MAP_FAILED) {
        setError(error, mapError);
        ::shm_unlink(full.c_str());
        return nullptr;
    }
    auto* shared = static_cast<Shared*>(data);  // zero-filled by ftruncate: not signalled, no waiters
    shared->magic.store(kEventMagic, std::memory_order_release);
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, shared, true));
}

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name, int* error) {
    Mapped m;
    if (!mapExisting(ipcObjectName(name), sizeof(Shared), m, error)) return nullptr;
    ::close(m.fd);
    auto* shared = static_cast<Shared*>(m.data);
    if (m.size != sizeof(Shared) || shared->magic.load(std::memory_order_acquire) != kEventMagic) {
        ::munmap(m.data, m.size);
        setError(error, EAGAIN);
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, shared, false));
}

void NamedEvent::unlink(const std::string& name) { ::shm_unlink(ipcObjectName(name).c_str()); }

void NamedEvent::set() {
    std::uint32_t expected = 0;
    // The wake-up call only when someone sleeps: a spinning partner sees the word change by itself.
    if (shared_->signaled.compare_exchange_strong(expected, 1) && shared_->waiters.load() > 0) {
        futex(&shared_->signaled, FUTEX_WAKE, 1, nullptr);
    }
}

void NamedEvent::reset() {
    // Looked at first: a clear word is left alone, so the reset of an event that is not set (by far the
    // usual case) costs no locked write. A set that races with the reset may land before or after it
    // either way; one that happened before it is seen here.
    if (shared_->signaled.load() != 0) shared_->signaled.store(0, std::memory_order_release);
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

}  // namespace

bool NamedEvent::wait(int timeoutMs, const void* lineToWrite) {
    // The word is read before the locked exchange: a failed exchange would pull the word's cache line
    // away from the partner that is about to set it. Once the signal shows, the caller's line is asked
    // for at the same time as the word, so the two transfers overlap.
    auto take = [this, lineToWrite] {
        if (shared_->signaled.load() == 0) return false;
        if (lineToWrite) prefetchForWrite(lineToWrite);
        std::uint32_t expected = 1;
        return shared_->signaled.compare_exchange_strong(expected, 0);
    };
    if (take()) return true;
    if (timeoutMs == 0) return false;
    // The channel's partner usually answers within a microsecond or two: look a little while before
    // going to sleep, which saves both sides the wake-up (the largest cost of a command by far).
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
    const auto spinEnd = Clock::now() + kSpinLimit;
    do {
        for (int i = 0; i < kPausesPerClockLook; ++i) {
            cpuRelax();
            if (take()) return true;
        }
    } while (Clock::now() < spinEnd);

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A woken waiter that dies before taking the signal would leave the others asleep: no sleep is
    // longer than this slice, after which the signal word is looked at again.
    constexpr auto kSlice = std::chrono::milliseconds(200);

    shared_->waiters.fetch_add(1);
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
    shared_->waiters.fetch_sub(1);
    return taken;
}

// ---------------------------------------------------------------------------------------------------
// ServerLock: flock on a small shared memory object. The holder removes the name when it ends; a
// process that got the lock on an object whose name was removed meanwhile tries again on the new one.

ServerLock::~ServerLock() {
    ::shm_unlink(path_.c_str());
    ::close(fd_);
}

std::unique_ptr<ServerLock> ServerLock::acquire(const std::string& name, int* error) {
    const std::string full = ipcObjectName(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openRetryingInterrupts(full, O_RDWR | O_CREAT);
        if (fd < 0) {
            setError(error, errno);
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
        const int nameFd = openRetryingInterrupts(full, O_RDONLY);
        const bool same = ::fstat(fd, &held) == 0 && nameFd >= 0 && ::fstat(nameFd, &named) == 0 &&
                          held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (nameFd >= 0) ::close(nameFd);
        if (same) {
            ::fchmod(fd, 0600);
            return std::unique_ptr<ServerLock>(new ServerLock(full, fd));
        }
        ::close(fd);  // the name was removed by the previous holder: try the new object
    }
    setError(error, EAGAIN);
    return nullptr;
}

bool ServerLock::isHeld(const std::string& name) {
    const int fd = openRetryingInterrupts(ipcObjectName(name), O_RDWR);
    if (fd < 0) return false;
    const bool held = lockedByOther(fd);
    ::close(fd);
    return held;
}

}  // namespace tessaro
