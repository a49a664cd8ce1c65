/*
 * Beeps through QApplication unless a handler is installed; SetBeepHandler installs one and
 * returns the one it replaced.
 */
#include "controls/beep.h"

#include <QApplication>
#include <utility>

namespace tessaro::controls {
namespace {
std::function<void()> g_beepHandler;
}

void MessageBeep() {
    if (g_beepHandler)
        g_beepHandler();
    else
        QApplication::beep();
}

std::function<void()> SetBeepHandler(std::function<void()> handler) {
    std::swap(g_beepHandler, handler);
    return handler;
}

}  // namespace tessaro::controls
