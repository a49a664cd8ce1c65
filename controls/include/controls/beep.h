// The controls' message beep (a refused key, a click on a read-only spin edit). It sounds through the
// desktop; a test installs its own handler to count the beeps.
#pragma once

#include <functional>

namespace tessaro::controls {

// Sounds the beep through the installed handler, or the desktop's beep when none is installed.
// GUI thread only.
void MessageBeep();

// Installs a handler and returns the previous one; an empty handler restores the desktop's beep.
std::function<void()> SetBeepHandler(std::function<void()> handler);

}  // namespace tessaro::controls
