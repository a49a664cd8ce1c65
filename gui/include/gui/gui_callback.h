// Callbacks from worker threads into a window. The engine and other workers report through plain
// std::function callbacks that the window passes in; guiCallback wraps the window's handler so that a
// call from any thread only posts the call, with copies of the arguments, to the GUI thread's event
// loop and returns at once. The handler then runs there, unless the receiver (the window or one of its
// widgets) has been destroyed in the meantime: then the call is dropped. Calls arrive in the order they
// were made. Nothing is posted once the application is gone.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <functional>
#include <type_traits>
#include <utility>

namespace tessaro::gui {

// guiCallback<int, std::string>(this, [this](int n, const std::string& s) { ... })
template <class... Args>
[[nodiscard]] std::function<void(Args...)> guiCallback(
    QObject* receiver, std::type_identity_t<std::function<void(Args...)>> handler) {
    return [receiver = QPointer<QObject>(receiver), handler = std::move(handler)](Args... args) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [receiver, handler, ... args = std::move(args)] {
                if (receiver) handler(args...);
            },
            Qt::QueuedConnection);
    };
}

}  // namespace tessaro::gui
