// Named shared memory, exact auto-reset events and the server-alive lock: the stand-ins for the
// channel's file mapping and named events.
//
// Where the objects live: files in ipcDirectory(), named "<prefix>.<name>" with the namespace prefix
// of ipcPrefix(), so tests with their own TESSARO_IPC never meet a running suite. The directory is
// the user's runtime directory when there is a safe one (nobody else can create anything there);
// otherwise the shared memory folder /dev/shm, where any user may create a name first, so there the
// default prefix carries the user id.
//
// Every object is checked before it is used, by its creator and by every opener: a regular file
// (never followed through a symbolic link), owned by this user, mode 0600, of exactly the expected
// size. Anything else is refused, never used and never removed: a foreign object fails with EPERM,
// a wrong mode with EACCES, a directory or special file with ENODEV, a wrong size with EINVAL (size
// 0, an object still being created, with EAGAIN). ipcRefusalText() then says in a sentence what was
// wrong, for the message the program shows.
//
// Liveness: a region made by SharedRegion::create() is locked (flock) by its creator for as long as
// the creator holds the object; when the creator dies (even by kill -9) the kernel drops the lock.
// A client that opens a region asks ownerAlive(): false means the region is a leftover of a dead
// server, to be treated as absent. The next server's create() takes the stale objects over.
// ServerLock makes sure that at most one server per prefix creates the objects at a time.
//
// Shrunk objects: a process that truncates a mapped object would make the next access to the lost
// pages raise SIGBUS in every process that maps it. Each mapping made here is registered; a SIGBUS
// inside one of them restores the object's size (the lost bytes read as zero) and the access goes
// on; repair() and the opener's size check do the rest. A SIGBUS anywhere else goes to whatever
// handled it before.
//
// NamedEvent semantics (Win32 auto-reset events): set() on a set event is a no-op; a successful wait
// consumes the signal, so exactly one waiter wakes per set(); waits are timed on the monotonic clock;
// reset() clears the signal. A waiter that dies never takes a signal with it. A signal word holding
// anything but 0 or 1 (damage) counts as not signalled and is cleared by the next waiter, which
// counts it (damageCount()).
//
// Waiting: a waiter looks at the word for a while before it sleeps, since the partner usually
// answers within a microsecond or two. It does so only while the partner can answer: WaitOptions
// names the partner's presence word (the processor it runs on + 1 while awake, 0 while it sleeps in
// a wait). A partner that sleeps sets nothing until something wakes it, so the waiter sleeps at
// once; a partner awake on the waiter's own processor cannot run while the waiter looks, so the
// waiter hands it the processor (sched_yield) instead of spinning; so it does with a partner that was
// just woken (set() marks it) until that one shows where it runs.
//
// Thread safety: every object may be used from several threads at once; the events and regions are
// meant to be shared by any number of processes.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessaro {

// The namespace prefix: env TESSARO_IPC when set and not empty, else "tessaro-<uid>". Characters
// that a file name cannot hold ('/') are replaced by '_'.
[[nodiscard]] std::string ipcPrefix();

// The directory the objects live in, without a trailing '/': $XDG_RUNTIME_DIR, else /run/user/<uid>,
// the first that is a directory owned by this user that nobody else may enter; else /dev/shm.
[[nodiscard]] std::string ipcDirectory();

// The file of an object: ipcDirectory() + "/" + ipcPrefix() + "." + name.
[[nodiscard]] std::string ipcObjectPath(const std::string& name);

// Why the last create() or open() on this thread refused an existing object (see the top of this
// file); empty when its last failure was no refusal.
[[nodiscard]] std::string ipcRefusalText();

// True while process pid exists and has not ended (a zombie that waits to be reaped has ended).
[[nodiscard]] bool processAlive(pid_t pid);

class SharedRegion {
  public:
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;
    // Unmaps; the creator also removes the name and releases its liveness lock.
    ~SharedRegion();

    // Creates the region of size bytes, zero-filled, and holds its liveness lock. A leftover region
    // of this user whose creator is gone is removed and replaced. Fails with EEXIST when a live
    // creator holds the name, with a refusal (above) when the name holds a foreign object. nullptr on
    // failure, the system error code in *error when given; *mappingFailed (when given) tells a failure
    // to map the created object from a failure to create it.
    static std::unique_ptr<SharedRegion> create(const std::string& name, std::size_t size,
                                                int* error = nullptr, bool* mappingFailed = nullptr);
    // Opens an existing region of exactly `size` bytes read/write. nullptr when it does not exist
    // (ENOENT), is not fully created yet (EAGAIN), is refused (above) or cannot be mapped.
    static std::unique_ptr<SharedRegion> open(const std::string& name, std::size_t size,
                                              int* error = nullptr);
    // Removes the name (an opener that found a stale region never needs this; create() does it).
    static void unlink(const std::string& name);

    // True while the creator of this region still lives (always true for the creator itself).
    [[nodiscard]] bool ownerAlive() const;
    // The creator's check of its object: a shrunk object gets its size back (the lost bytes read as
    // zero). True when it had to be repaired.
    bool repair();

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    SharedRegion(std::string name, int fd, std::uint8_t* data, std::size_t size, bool creator);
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

// A presence word: 32 bits in shared memory, aligned, that one side of a channel keeps at the
// processor it runs on + 1 while it is awake and at 0 while it sleeps in a wait (see the top). Best
// kept in the object of an event that side sets (NamedEvent::presence): its partner, waiting for that
// event, looks at that cache line anyway.
using PresenceWord = std::uint32_t;
// The value a setter leaves in the presence word of a waiter it has just woken: about to run, on a
// processor not known yet.
inline constexpr PresenceWord kPresenceWaking = UINT32_MAX;

struct WaitOptions {
    // Shared data the caller writes once it has the signal; its cache line is asked for as soon as
    // the signal shows (prefetchForWrite).
    const void* lineToWrite = nullptr;
    // The caller's own presence word, kept up to date by the wait; may be null.
    PresenceWord* self = nullptr;
    // The presence word of the side that sets the event; null: unknown, looked at as if awake
    // elsewhere.
    const PresenceWord* partner = nullptr;
};

class NamedEvent {
  public:
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    // Unmaps; the creator also removes the name.
    ~NamedEvent();

    // Creates the event non-signalled, replacing a leftover object of this user of that name; a
    // foreign object there is refused (above). nullptr on failure.
    static std::unique_ptr<NamedEvent> create(const std::string& name, int* error = nullptr);
    // Opens an existing event; nullptr when it does not exist (ENOENT), is not initialised yet
    // (EAGAIN) or is refused (above).
    static std::unique_ptr<NamedEvent> open(const std::string& name, int* error = nullptr);
    static void unlink(const std::string& name);

    // Signals the event; a no-op when it is signalled already. `wakes` (optional): the presence word
    // of the side that waits for this event, marked kPresenceWaking when the set wakes it from sleep.
    void set(PresenceWord* wakes = nullptr);
    // Clears the signal.
    void reset();
    // True when the event is signalled now (a look, nothing is taken).
    [[nodiscard]] bool isSet() const;
    // A presence word kept in the event's object, beside its signal word: a channel keeps there the
    // presence of the side that sets the event, which is what that event's waiters look at anyway.
    [[nodiscard]] PresenceWord* presence() const;
    // How often a damaged signal word was found and cleared (by a waiter or repair()), in any process:
    // a signal may have been lost each time, which the creator may want to make good.
    [[nodiscard]] std::uint32_t damageCount() const;
    // Waits until signalled (consuming the signal) or until timeoutMs elapse; negative = no limit.
    // True when the signal was taken.
    [[nodiscard]] bool wait(int timeoutMs, const WaitOptions& options = {});
    // Takes the signal if it is there, without waiting.
    [[nodiscard]] bool tryWait() { return wait(0); }
    // The creator's check of its object: a shrunk object gets its size back and its mark, a signal
    // word outside 0 and 1 is cleared; both count as damage (a signal may be lost). True when anything
    // had to be repaired.
    bool repair();

  private:
    struct Shared;
    NamedEvent(std::string name, int fd, Shared* shared, bool creator);
    std::string name_;
    int fd_;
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
    // outlasted); nullptr with EWOULDBLOCK in *error when another live process holds it, with a
    // refusal (above) when the name holds a foreign object.
    static std::unique_ptr<ServerLock> acquire(const std::string& name, int* error = nullptr);
    // True when a live process holds the lock of that name.
    [[nodiscard]] static bool isHeld(const std::string& name);

  private:
    ServerLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_;
};

}  // namespace tessaro
