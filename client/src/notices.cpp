// The notice handler: set by the program, run by whichever thread meets a failure.
#include <memory>
#include <mutex>

#include "channel_client.h"

namespace tessaro::client {
namespace {

using Handler = std::function<void(ServerNotice)>;

// A shared copy, so that a handler replaced meanwhile stays alive until its running calls return.
std::mutex g_lock;
std::shared_ptr<const Handler> g_handler;

}  // namespace

MessageBoxRequest serverNoticeBox(ServerNotice notice) {
    const char* text = "Fehler beim Start des Servers.";
    if (notice == ServerNotice::ChannelNotFree) text = "Kurs-Server wurde gestopped.";
    if (notice == ServerNotice::NoReply) text = "Kurs-Server reagiert nicht.";
    return {"Tessaro", text, MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok};
}

void SrvSetNoticeHandler(std::function<void(ServerNotice)> handler) {
    auto next = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
    std::lock_guard lock(g_lock);
    g_handler = std::move(next);
}

namespace detail {

void notify(ServerNotice notice) {
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard lock(g_lock);
        handler = g_handler;
    }
    if (handler) (*handler)(notice);
}

}  // namespace detail
}  // namespace tessaro::client
