// Named shared memory and exact auto-reset events, the stand-ins for the channel's file mapping and
// Win32 events. Every name gets the namespace prefix of ipcPrefix(), so tests with their own
// TESSARO_IPC never meet a running suite. Objects are created owner-only (mode 0600).
//
// NamedEvent semantics: set() on a set event is a no-op; a successful wait consumes the signal (one
// waiter wakes); waits are timed on the monotonic clock; reset() clears the signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessaro {

// The namespace prefix: env TESSARO_IPC, else "tessaro-<uid>".
[[nodiscard]] std::string ipcPrefix();

class SharedRegion {
public:
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;
    ~SharedRegion();

    // Creates (or takes over a stale) region of size bytes, zero-filled. nullptr on failure, errno kept
    // in *error when given.
    static std::unique_ptr<SharedRegion> create(const std::string& name, std::size_t size, int* error = nullptr);
    // Opens an existing region; nullptr when it does not exist (error ENOENT) or cannot be mapped.
    static std::unique_ptr<SharedRegion> open(const std::string& name, int* error = nullptr);
    // Removes the name (the creator does this when it ends).
    static void unlink(const std::string& name);

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    SharedRegion(std::string name, std::uint8_t* data, std::size_t size)
        : name_(std::move(name)), data_(data), size_(size) {}
    std::string name_;
    std::uint8_t* data_;
    std::size_t size_;
};

class NamedEvent {
public:
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    ~NamedEvent();

    // Creates the event non-signalled (replacing a stale one); nullptr on failure.
    static std::unique_ptr<NamedEvent> create(const std::string& name, int* error = nullptr);
    // Opens an existing event; nullptr when it does not exist.
    static std::unique_ptr<NamedEvent> open(const std::string& name, int* error = nullptr);
    static void unlink(const std::string& name);

    void set();
    void reset();
    // Waits until signalled (consuming the signal) or until timeoutMs elapse; negative = no limit.
    // true when signalled.
    [[nodiscard]] bool wait(int timeoutMs);

private:
    struct Impl;
    explicit NamedEvent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaro
