/*
 * Sends message-box requests to one process-wide handler, or to a stderr fallback when none is
 * installed. An empty caption is filled from a settable default, and the handler and caption are
 * shared state guarded by one mutex.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace tessaro {
namespace {

std::mutex g_mutex;
MessageBoxHandler g_handler;
std::string g_caption = "Tessaro";

const char* iconWord(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Information:
            return "Information";
        case MsgIcon::Warning:
            return "Warnung";
        case MsgIcon::Error:
            return "Fehler";
        case MsgIcon::Question:
            return "Frage";
        case MsgIcon::None:
            break;
    }
    return "Meldung";
}

}  // namespace

MsgAnswer headlessMessageBox(const MessageBoxRequest& r) {
    std::fprintf(stderr, "[%s] %s: %s\n", iconWord(r.icon), r.caption.c_str(), r.text.c_str());
    std::fflush(stderr);
    return r.defaultAnswer;
}

MsgAnswer messageBox(const MessageBoxRequest& request) {
    MessageBoxHandler handler;
    MessageBoxRequest r = request;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
        if (r.caption.empty()) r.caption = g_caption;
    }
    // The handler runs on a copy taken under the lock, so it may call messageBox or
    // setMessageBoxHandler itself without deadlocking.
    return handler ? handler(r) : headlessMessageBox(r);
}

MsgAnswer messageBox(const std::string& caption, const std::string& text, MsgIcon icon, MsgButtons buttons,
                     MsgAnswer defaultAnswer) {
    return messageBox(MessageBoxRequest{caption, text, icon, buttons, defaultAnswer});
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(g_mutex);
    std::swap(g_handler, handler);
    // After the swap, handler holds the previous handler, which is returned so the caller can
    // restore it.
    return handler;
}

void setDefaultCaption(std::string caption) {
    std::lock_guard lock(g_mutex);
    g_caption = std::move(caption);
}

}  // namespace tessaro
