#include <pthread.h>
#include <unistd.h>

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

bool Connection::waitFor(NamedEvent& event, int timeoutMs, const WaitOptions& options) const {
    // Usually the signal comes within the first slice; the clock is read only when it does not.
    const int first = timeoutMs >= 0 && timeoutMs < kSliceMs ? timeoutMs : kSliceMs;
    if (event.wait(first, options)) return true;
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
        if (event.wait(slice, options)) return true;
    }
}

namespace {

// Takes a channel's idle event and claims the channel, again when the watchdog took it back between
// the two (it set the idle event for the next client then).
bool holdChannel(const Connection& c, NamedEvent& idle, std::size_t holderOffset, int timeoutMs,
                 const WaitOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int wait = timeoutMs;;) {
        if (!c.waitFor(idle, wait, options)) return false;
        if (protocol::claimChannel(c.region->data(), holderOffset, c.pid)) return true;
        if (timeoutMs >= 0) {
            wait = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (wait <= 0) return false;
        }
    }
}

}  // namespace

// The read idle event is set by the client that held the channel before, the write idle event by the
// server: each wait looks at whoever sets what it waits for.
bool Connection::holdRead(int timeoutMs) {
    return holdChannel(*this, *ridl, protocol::off::kReadHolder, timeoutMs,
                       WaitOptions{nullptr, nullptr, rcmd->presence()});
}

bool Connection::holdWrite(int timeoutMs) {
    return holdChannel(*this, *widl, protocol::off::kWriteHolder, timeoutMs,
                       WaitOptions{nullptr, nullptr, wrdy->presence()});
}

std::uint32_t Connection::prepareRead() {
    rrdy->reset();
    return protocol::nextReply(region->data());
}

bool Connection::waitReadReply(const void* lineToWrite) {
    return waitFor(*rrdy, protocol::kReplyTimeoutMs,
                   WaitOptions{lineToWrite, rcmd->presence(), rrdy->presence()});
}

bool Connection::handReadChannelOn(std::uint32_t reply) {
    switch (protocol::takeReply(region->data(), reply)) {
        case protocol::Taken::HandOn:
            ridl->set(rcmd->presence());
            return true;
        case protocol::Taken::Last:  // the server ends after it
            return true;
        case protocol::Taken::Lost:
            break;
    }
    return false;
}

std::uint32_t Connection::sendReadCode(std::uint32_t code) {
    const std::uint32_t reply = prepareRead();
    std::memcpy(at(protocol::off::kReadBlock), &code, sizeof code);
    rcmd->set(rrdy->presence());
    return reply;
}

bool Connection::takeReadReply(std::uint32_t reply) {
    const bool answered = waitReadReply();  // the command ran, whether or not the hand-on came in time
    if (answered) (void)handReadChannelOn(reply);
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
        if (c.connected && c.holdWrite(protocol::kIdleTimeoutMs)) {
            c.wrdy->reset();
            std::memcpy(c.at(protocol::off::kWriteBlock), request, size);
            c.wcmd->set(c.wrdy->presence());
            const WaitOptions forReply{nullptr, c.wcmd->presence(), c.wrdy->presence()};
            if (replyTimeoutMs == 0) {
                outcome = Outcome::Answered;
            } else if (c.waitFor(*c.wrdy, replyTimeoutMs, forReply)) {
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
    // A child forked while the connection is open claims channels under its own id.
    static std::once_flag forkWatch;
    std::call_once(forkWatch, [] {
        ::pthread_atfork(nullptr, nullptr, [] { connection().pid = static_cast<std::uint32_t>(::getpid()); });
    });
    c.pid = static_cast<std::uint32_t>(::getpid());
    if (!c.holdRead(kConnectIdleMs) && !c.holdRead(kConnectIdleMs)) return kConnectNotAccepted;
    return c.takeReadReply(c.sendReadCode(protocol::kReadConnect)) ? 0 : kConnectNotAccepted;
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
    if (!c.holdRead(protocol::kIdleTimeoutMs) ||
        !c.takeReadReply(c.sendReadCode(protocol::kReadDisconnect))) {
        detail::lowerClientCount(c);
    }
    c.release();
    return 1;
}

int SrvShutdown() {
    Connection& c = connection();
    std::unique_lock lock(c.mutex);
    if (!c.connected) return 1;
    if (c.holdRead(-1)) (void)c.sendReadCode(protocol::kReadShutdown);  // no reply comes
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
