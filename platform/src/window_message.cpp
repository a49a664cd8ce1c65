/*
 * Sends small fixed-size messages to a named window class as datagrams over Unix sockets in the
 * abstract namespace. windowClassAddress maps a class name to a socket name; postMessage encodes
 * four values into 24 little-endian bytes and sends without blocking, and findWindow tests whether
 * some socket holds the name. WindowClassListener binds the name, asks the kernel for sender
 * credentials and keeps only well-formed datagrams from the same user id, counting the rest in
 * dropped_; wait blocks on it with a deadline.
 */
#include "platform/window_message.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/ipc.h"

namespace tessaro {
namespace {

// A message on the wire, little-endian: magic, message, wParam, lParam.
constexpr std::uint32_t kMagic = 0x314D5754;  // "TWM1"
// 4 + 4 + 8 + 8 bytes: magic, message, wParam, lParam.
constexpr std::size_t kMessageSize = 24;

// Room for the name in an abstract address (the first byte of sun_path is the NUL that marks it).
constexpr std::size_t kMaxName = sizeof(sockaddr_un::sun_path) - 1;

// Writes the low bytes of value least significant first, and get reverses it; put(out, 0x0102, 2)
// gives 0x02 then 0x01.
void put(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get(const unsigned char* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{in[i]} << (8 * i);
    return value;
}

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// The length covers the leading NUL and the name but no terminator; abstract names are compared
// including their length, so sender and listener must build it the same way. windowClassAddress
// keeps the name within kMaxName, so the copy fits sun_path.
Address addressOf(const std::string& className) {
    const std::string name = windowClassAddress(className);
    Address a;
    a.addr.sun_family = AF_UNIX;
    a.addr.sun_path[0] = '\0';
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

int datagramSocket() { return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

}  // namespace

// When the prefixed name is too long, its start is kept and "~" plus a 16-digit hex hash is
// appended; the tail is 17 characters, so the result is exactly kMaxName long (90 kept + 17 = 107
// when sun_path has 108 bytes).
std::string windowClassAddress(const std::string& className) {
    std::string name = ipcPrefix() + ".window." + className;
    if (name.size() <= kMaxName) return name;
    // FNV-1a over the whole name keeps long names apart that share their beginning.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    char tail[18];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    name.resize(kMaxName - (sizeof tail - 1));
    return name + tail;
}

// Nothing is sent; only whether connect succeeds is reported.
bool findWindow(const std::string& className) {
    const int fd = datagramSocket();
    if (fd < 0) return false;
    const Address a = addressOf(className);
    // A datagram socket connects only to a name that some socket holds.
    const bool found = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0;
    ::close(fd);
    return found;
}

int postMessage(const std::string& className, std::uint32_t message, std::int64_t wParam,
                std::int64_t lParam) {
    const int fd = datagramSocket();
    if (fd < 0) return errno;
    unsigned char wire[kMessageSize];
    put(wire, kMagic, 4);
    put(wire + 4, message, 4);
    put(wire + 8, static_cast<std::uint64_t>(wParam), 8);
    put(wire + 16, static_cast<std::uint64_t>(lParam), 8);
    const Address a = addressOf(className);
    ssize_t sent;
    do {
        sent = ::sendto(fd, wire, sizeof wire, MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&a.addr), a.length);
    } while (sent < 0 && errno == EINTR);
    // 0 when all 24 bytes went out, the errno of a failed send, or EMSGSIZE for a short one.
    const int rc = sent == static_cast<ssize_t>(sizeof wire) ? 0 : sent < 0 ? errno : EMSGSIZE;
    ::close(fd);
    // A full queue reads as EAGAIN (or EWOULDBLOCK, the same number here).
    return rc;
}

WindowClassListener::~WindowClassListener() { ::close(fd_); }

// On failure the socket is closed, nullptr returned and the errno value stored in *error when
// error is not null. bind fails while another socket holds the name, so at most one listener per
// class exists at a time.
std::unique_ptr<WindowClassListener> WindowClassListener::listen(const std::string& className, int* error) {
    const int fd = datagramSocket();
    int rc = fd < 0 ? errno : 0;
    const Address a = addressOf(className);
    const int on = 1;
    // SO_PASSCRED: the kernel hands over the sender's credentials with every datagram.
    if (rc == 0 && (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) != 0))
        rc = errno;
    if (rc != 0) {
        if (fd >= 0) ::close(fd);
        if (error) *error = rc;
        return nullptr;
    }
    return std::unique_ptr<WindowClassListener>(new WindowClassListener(className, fd));
}

// Returns the next accepted message without blocking, or nullopt when nothing waits or recvmsg
// fails. A datagram is dropped and counted when credentials are absent or carry another uid, when
// its length is not exactly 24, when data or control data were truncated, or when the magic is
// wrong.
std::optional<WindowMessage> WindowClassListener::read() {
    const uid_t self = ::getuid();
    for (;;) {
        // One byte more than a message, so an oversized datagram reads as 25 bytes and fails the
        // length check instead of being cut to a valid-looking 24.
        unsigned char wire[kMessageSize + 1];
        iovec io{wire, sizeof wire};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;  // EAGAIN: nothing waits
        }
        const ucred* cred = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        if (!cred || cred->uid != self || n != static_cast<ssize_t>(kMessageSize) ||
            (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || get(wire, 4) != kMagic) {
            ++dropped_;
            continue;
        }
        WindowMessage m;
        m.message = static_cast<std::uint32_t>(get(wire + 4, 4));
        m.wParam = static_cast<std::int64_t>(get(wire + 8, 8));
        m.lParam = static_cast<std::int64_t>(get(wire + 16, 8));
        // The pid comes from the kernel's credentials, not from the datagram.
        m.sender = cred->pid;
        return m;
    }
}

// Blocks until a message arrives or timeoutMs has passed; a negative timeout waits without limit.
// After every wake-up read runs again, so dropped datagrams only lead to another poll.
std::optional<WindowMessage> WindowClassListener::wait(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (auto m = read()) return m;
        int left = -1;
        if (timeoutMs >= 0) {
            // Rounded up so that, say, 0.4 ms left polls for 1 ms instead of giving up at 0; the
            // deadline is checked again after each poll.
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (rest <= 0) return std::nullopt;
            left = static_cast<int>(rest);
        }
        pollfd p{fd_, POLLIN, 0};
        // An interrupted poll just loops back to read.
        if (::poll(&p, 1, left) < 0 && errno != EINTR) return std::nullopt;
    }
}

}  // namespace tessaro
