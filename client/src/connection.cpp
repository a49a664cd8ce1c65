#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "channel_client.h"
#include "platform/process.h"

namespace tessaro::client {
namespace detail {
namespace {

constexpr int kSliceMs = 200;  // how often a waiting client asks whether the server still lives
constexpr int kStartPolls = 25;
constexpr int kStartPollMs = 100;
constexpr int kConnectIdleMs = 2000;
constexpr const char* kServerProgram = "TSRServ";

std::atomic<std::uint32_t> g_lastStatus{0};

// Decrements the server's client count directly, for a server that did not take the disconnect.
void lowerClientCount(const Connection& c) {
    std::atomic_ref<std::int32_t> count(*reinterpret_cast<std::int32_t*>(c.at(protocol::off::kClientCount)));
    count.fetch_sub(1);
}

}  // namespace

Connection& connection() {
    static Connection c;
    return c;
}

void setLastStatus(std::uint32_t status) { g_lastStatus.store(status, std::memory_order_relaxed); }

void reportTimeout(Outcome o) {
    if (o == Outcome::ChannelBusy) notify(ServerNotice::ChannelNotFree);
    if (o == Outcome::NoReply) notify(ServerNotice::NoReply);
}

bool Connection::waitFor(NamedEvent& event, int timeoutMs, const void* lineToWrite) const {
    // Usually the signal comes within the first slice; the clock is read only when it does not.
    const int first = timeoutMs >= 0 && timeoutMs < kSliceMs ? timeoutMs : kSliceMs;
    if (event.wait(first, WaitOptions{lineToWrite})) return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs - first);
    for (;;) {
        // The signal may have come just before the server died; take it if it is there.
        if (!region->ownerAlive()) return event.tryWait();
        int slice = kSliceMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return event.tryWait();
            if (left < slice) slice = static_cast<int>(left);
        }
        if (event.wait(slice, WaitOptions{lineToWrite})) return true;
    }
}

void Connection::sendReadCode(std::uint32_t code) {
    rrdy->reset();
    std::memcpy(at(protocol::off::kReadBlock), &code, sizeof code);
    rcmd->set();
}

bool Connection::takeReadReply() {
    const bool answered = waitFor(*rrdy, protocol::kReplyTimeoutMs);
    crdy->set();
    return answered;
}

void Connection::release() {
    crdy.reset();
    widl.reset();
    ridl.reset();
    wrdy.reset();
    rrdy.reset();
    wcmd.reset();
    rcmd.reset();
    region.reset();
    connected = false;
}

Outcome writeCommand(const void* request, std::size_t size, int replyTimeoutMs, std::uint32_t& status) {
    Outcome outcome = Outcome::ChannelBusy;
    {
        Connection& c = connection();
        std::shared_lock lock(c.mutex);
        if (c.connected && c.waitFor(*c.widl, protocol::kIdleTimeoutMs)) {
            c.wrdy->reset();
            std::memcpy(c.at(protocol::off::kWriteBlock), request, size);
            c.wcmd->set();
            if (replyTimeoutMs == 0) {
                outcome = Outcome::Answered;
            } else if (c.waitFor(*c.wrdy, replyTimeoutMs)) {
                status = c.word(protocol::off::kWriteStatus);
                outcome = Outcome::Answered;
            } else {
                outcome = Outcome::NoReply;
            }
        }
    }
    reportTimeout(outcome);
    return outcome;
}

// The region of a live server, or nullptr with *absent telling whether there is none (or only one
// left behind by a dead server) as opposed to a region that cannot be mapped.
std::unique_ptr<SharedRegion> openLiveRegion(bool& absent) {
    int error = 0;
    auto region = SharedRegion::open(protocol::kRegionName, protocol::kRegionSize, &error);
    if (region && region->ownerAlive() && region->size() >= protocol::kRegionSize) return region;
    absent = !region ? (error == ENOENT || error == EAGAIN) : !region->ownerAlive();
    return nullptr;
}

// Opens the seven events in the connect order; the first that fails gives its error number.
std::uint32_t openEvents(Connection& c) {
    struct Slot {
        std::unique_ptr<NamedEvent>* event;
        const char* name;
    };
    const Slot slots[] = {
        {&c.rcmd, protocol::kEvReadCommand}, {&c.wcmd, protocol::kEvWriteCommand},
        {&c.rrdy, protocol::kEvReadReady},   {&c.wrdy, protocol::kEvWriteReady},
        {&c.ridl, protocol::kEvReadIdle},    {&c.widl, protocol::kEvWriteIdle},
        {&c.crdy, protocol::kEvReadTaken},
    };
    std::uint32_t number = kConnectEventBase;
    for (const auto& s : slots) {
        *s.event = NamedEvent::open(s.name);
        if (!*s.event) return number;
        ++number;
    }
    return 0;
}

std::uint32_t failServerStart() {
    notify(ServerNotice::StartFailed);
    return kConnectServerStart;
}

// Finds the running server's region, starting the server when there is none. 0 or an error number.
std::uint32_t findOrStartServer(Connection& c) {
    bool absent = false;
    c.region = openLiveRegion(absent);
    if (c.region) return 0;
    if (!absent) return kConnectMapRegion;
    const std::string program = findProgram(kServerProgram);
    if (program.empty() || !startDetached(program, {})) return failServerStart();
    for (int i = 0; i < kStartPolls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartPollMs));
        c.region = openLiveRegion(absent);
        if (c.region) return 0;
        if (!absent) return kConnectMapRegion;
    }
    return failServerStart();
}

std::uint32_t connectOnce(Connection& c) {
    if (const auto e = findOrStartServer(c)) return e;
    if (const auto e = openEvents(c)) return e;
    if (!c.waitFor(*c.ridl, kConnectIdleMs) && !c.waitFor(*c.ridl, kConnectIdleMs))
        return kConnectNotAccepted;
    c.sendReadCode(protocol::kReadConnect);
    return c.takeReadReply() ? 0 : kConnectNotAccepted;
}

// True when the server whose region was found ends within a moment (it was on its way out when the
// client came: its last client had just left, or it was shut down).
bool serverEnding(const Connection& c) {
    if (!c.region) return false;
    for (int i = 0; i < 50; ++i) {
        if (!c.region->ownerAlive()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::uint32_t connect(Connection& c) {
    const std::uint32_t error = connectOnce(c);
    if (error == 0 || error == kConnectServerStart || !serverEnding(c)) return error;
    c.release();
    return connectOnce(c);  // the ending server's region counts as absent: a new one is started
}

}  // namespace detail

using detail::Connection;
using detail::connection;

int SrvConnect(WindowHandle window) {
    Connection& c = connection();
    std::unique_lock lock(c.mutex);
    if (c.connected) return 1;
    c.window = window;
    if (const std::uint32_t error = detail::connect(c)) {
        c.release();
        detail::setLastStatus(error);
        return 0;
    }
    c.connected = true;
    return 1;
}

int SrvDisconnect() {
    Connection& c = connection();
    std::unique_lock lock(c.mutex);
    if (!c.connected) return 1;
    if (!c.waitFor(*c.ridl, protocol::kIdleTimeoutMs)) {
        detail::lowerClientCount(c);
    } else {
        c.sendReadCode(protocol::kReadDisconnect);
        if (!c.takeReadReply()) detail::lowerClientCount(c);
    }
    c.release();
    return 1;
}

int SrvShutdown() {
    Connection& c = connection();
    std::unique_lock lock(c.mutex);
    if (!c.connected) return 1;
    if (c.waitFor(*c.ridl, -1)) c.sendReadCode(protocol::kReadShutdown);  // no reply comes
    c.release();
    return 1;
}

bool SrvConnected() {
    Connection& c = connection();
    std::shared_lock lock(c.mutex);
    return c.connected;
}

std::uint32_t LastServerStatus() { return detail::g_lastStatus.load(); }

}  // namespace tessaro::client
