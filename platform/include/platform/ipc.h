// Named shared memory, exact auto-reset events and the server-alive lock: the stand-ins for the
// channel's file mapping and named events.
//
// Names: every object name gets the namespace prefix of ipcPrefix(), so tests with their own
// TESSARO_IPC never meet a running suite. The objects are POSIX shared memory objects
// "/<prefix>.<name>" created owner-only (mode 0600: only the user's own processes may open them).
//
// Liveness: a region made by SharedRegion::create() is locked (flock) by its creator for as long as
// the creator holds the object; when the creator dies (even by kill -9) the kernel drops the lock.
// A client that opens a region asks ownerAlive(): false means the region is a leftover of a dead
// server, to be treated as absent. The next server's create() takes the stale objects over.
// ServerLock makes sure that at most one server per prefix creates the objects at a time.
//
// NamedEvent semantics (Win32 auto-reset events): set() on a set event is a no-op; a successful wait
// consumes the signal, so exactly one waiter wakes per set(); waits are timed on the monotonic clock;
// reset() clears the signal. A waiter that dies never takes a signal with it.
//
// Thread safety: every object may be used from several threads at once; the events and regions are
// meant to be shared by any number of processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessaro {

// The namespace prefix: env TESSARO_IPC when set and not empty, else "tessaro-<uid>". Characters
// that a shared memory name cannot hold ('/') are replaced by '_'.
[[nodiscard]] std::string ipcPrefix();

// The full shared memory name of an object: "/" + ipcPrefix() + "." + name.
[[nodiscard]] std::string ipcObjectName(const std::string& name);

class SharedRegion {
  public:
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;
    // Unmaps; the creator also removes the name and releases its liveness lock.
    ~SharedRegion();

    // Creates the region of size bytes, zero-filled, and holds its liveness lock. A leftover region
    // whose creator is gone is removed and replaced. Fails with EEXIST when a live creator holds the
    // name. nullptr on failure, the system error code in *error when given; *mappingFailed (when
    // given) tells a failure to map the created object from a failure to create it.
    static std::unique_ptr<SharedRegion> create(const std::string& name, std::size_t size,
                                                int* error = nullptr, bool* mappingFailed = nullptr);
    // Opens an existing region read/write. nullptr when it does not exist (ENOENT), is not fully
    // created yet (EAGAIN: size 0) or cannot be mapped.
    static std::unique_ptr<SharedRegion> open(const std::string& name, int* error = nullptr);
    // Removes the name (an opener that found a stale region never needs this; create() does it).
    static void unlink(const std::string& name);

    // True while the creator of this region still lives (always true for the creator itself).
    [[nodiscard]] bool ownerAlive() const;

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    SharedRegion(std::string name, int fd, std::uint8_t* data, std::size_t size, bool creator)
        : name_(std::move(name)), fd_(fd), data_(data), size_(size), creator_(creator) {}
    std::string name_;
    int fd_;
    std::uint8_t* data_;
    std::size_t size_;
    bool creator_;
};

// Asks for the cache line at p in order to write it. A side that takes over shared data its partner
// wrote last (a command, a reply) and will write next gets the line in one transfer instead of one
// to read it and a second to own it; only a hint, a no-op where the processor lacks it.
inline void prefetchForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1, 3);
#endif
}

class NamedEvent {
  public:
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    // Unmaps; the creator also removes the name.
    ~NamedEvent();

    // Creates the event non-signalled, replacing a leftover object of that name; nullptr on failure.
    static std::unique_ptr<NamedEvent> create(const std::string& name, int* error = nullptr);
    // Opens an existing event; nullptr when it does not exist (ENOENT) or is not initialised yet
    // (EAGAIN).
    static std::unique_ptr<NamedEvent> open(const std::string& name, int* error = nullptr);
    static void unlink(const std::string& name);

    // Signals the event; a no-op when it is signalled already.
    void set();
    // Clears the signal.
    void reset();
    // Waits until signalled (consuming the signal) or until timeoutMs elapse; negative = no limit.
    // True when the signal was taken. lineToWrite (optional): shared data the caller writes once it
    // has the signal; its cache line is asked for as soon as the signal shows (prefetchForWrite).
    [[nodiscard]] bool wait(int timeoutMs, const void* lineToWrite = nullptr);
    // Takes the signal if it is there, without waiting.
    [[nodiscard]] bool tryWait() { return wait(0); }

  private:
    struct Shared;
    NamedEvent(std::string name, Shared* shared, bool creator)
        : name_(std::move(name)), shared_(shared), creator_(creator) {}
    std::string name_;
    Shared* shared_;
    bool creator_;
};

// The lock a server holds for its whole life so that two servers of one prefix never create the
// channel objects at the same time. Dropped by the kernel when the holder dies.
class ServerLock {
  public:
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;
    ~ServerLock();

    // Takes the lock of the given name without waiting for a holder (a prober's momentary look is
    // outlasted); nullptr with EWOULDBLOCK in *error when another live process holds it.
    static std::unique_ptr<ServerLock> acquire(const std::string& name, int* error = nullptr);
    // True when a live process holds the lock of that name.
    [[nodiscard]] static bool isHeld(const std::string& name);

  private:
    ServerLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;
};

}  // namespace tessaro
