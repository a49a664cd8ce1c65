// Messages between programs, addressed by window class: the stand-in for finding a top-level window
// by its class name and posting it a message ("ShdClass" gets the quit message that ends the
// scheduler, "TfrmSplash" the one that closes the launcher's splash, "TfrmModCheck" message 1088).
//
// A program that owns a class name listens on an abstract Unix datagram socket named
// ipcPrefix() + ".window." + class (names too long for a socket address are shortened with a hash of
// the whole name, the same on every side). Abstract names vanish with their socket: a program that
// dies, even by kill -9, leaves nothing behind. findWindow() asks whether the name answers;
// postMessage() sends (message, wParam, lParam) without waiting for the receiver.
//
// One owner per class and namespace: listening on a name that a live program holds fails with
// EADDRINUSE, which is how a single-instance program (the scheduler) learns that it runs already,
// without the race of looking first and registering afterwards.
//
// Senders: the kernel tells the listener who sent each message. Messages from processes of another
// user are dropped unread, as are datagrams that are no message of ours; dropped() counts them.
// An abstract name carries no permissions, so another user could take a class name first: the
// owner would then see EADDRINUSE and a message posted to that name would reach the stranger (only
// the message, which says nothing but "quit" or "look again").
//
// Threads: postMessage() and findWindow() may be called from any thread. A listener is read by one
// thread at a time; its fd() may be watched by an event loop (a QSocketNotifier on read) or poll()
// while that thread reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

// The message numbers the suite posts.
inline constexpr std::uint32_t kWmQuit = 0x0012;
inline constexpr std::uint32_t kWmUser = 0x0400;

struct WindowMessage {
    std::uint32_t message = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    pid_t sender = 0;  // the posting process, as the kernel saw it
};

// The socket name for a class (without the leading NUL of the abstract namespace).
[[nodiscard]] std::string windowClassAddress(const std::string& className);

// True when a program of this namespace owns the class name.
[[nodiscard]] bool findWindow(const std::string& className);

// Posts a message to the owner of the class name without waiting. 0 when it was queued for the
// owner; ECONNREFUSED when nobody owns the name; EAGAIN when the owner's queue is full (it does not
// read); another errno when the socket failed.
[[nodiscard]] int postMessage(const std::string& className, std::uint32_t message, std::int64_t wParam = 0,
                              std::int64_t lParam = 0);

class WindowClassListener {
  public:
    WindowClassListener(const WindowClassListener&) = delete;
    WindowClassListener& operator=(const WindowClassListener&) = delete;
    // Closes the socket; the name is free again at once.
    ~WindowClassListener();

    // Takes the class name. nullptr with EADDRINUSE in *error when a live program owns it, another
    // errno when the socket could not be made.
    static std::unique_ptr<WindowClassListener> listen(const std::string& className, int* error = nullptr);

    // Readable (poll, QSocketNotifier) while a datagram waits. Owned by the listener.
    [[nodiscard]] int fd() const { return fd_; }
    // The next message of this user, without waiting; nullopt when none waits. Strangers' messages
    // and malformed datagrams on the way are dropped.
    [[nodiscard]] std::optional<WindowMessage> read();
    // The next message, waiting at most timeoutMs (negative: no limit); nullopt when none came.
    [[nodiscard]] std::optional<WindowMessage> wait(int timeoutMs);
    // Datagrams dropped so far (another user's, or not of our format).
    [[nodiscard]] std::uint64_t dropped() const { return dropped_; }
    [[nodiscard]] const std::string& className() const { return className_; }

  private:
    WindowClassListener(std::string className, int fd) : className_(std::move(className)), fd_(fd) {}
    std::string className_;
    int fd_;
    std::uint64_t dropped_ = 0;
};

}  // namespace tessaro
