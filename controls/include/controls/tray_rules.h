// The rules of the tray icon that need no widget: which mouse message of the icon fires which events
// and whether it restores the application or shows the popup menu, how the desktop's activation of
// the icon becomes mouse messages, which hints are taken, and the animation step. TMyTrayIcon
// (tray_icon.h) only forwards to these.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tessaro::controls {

// The mouse action a tray icon reacts to (RestoreOn, PopupMenuOn). Only the four "Left"/"Right" values
// ever trigger anything; every other one means never.
enum class TTrayIconMessage {
    imClick,
    imDoubleClick,
    imMouseDown,
    imMouseUp,
    imLeftClickUp,
    imLeftDoubleClick,
    imRightClickUp,
    imRightDoubleClick,
    imNone
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

struct TShiftState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    friend bool operator==(const TShiftState&, const TShiftState&) = default;
};

// The mouse messages the icon receives.
enum class TrayMouseMessage {
    MouseMove,
    LeftDown,
    LeftUp,
    LeftDoubleClick,
    RightDown,
    RightUp,
    RightDoubleClick,
    MiddleDown,
    MiddleUp,
    MiddleDoubleClick
};

// What the icon does, in order, for one message.
enum class TrayAction { MouseMove, MouseDown, MouseUp, Click, DblClick, Restore, ShowMenu };
struct TrayStep {
    TrayAction action;
    TMouseButton button = TMouseButton::mbLeft;  // for MouseDown and MouseUp
    friend bool operator==(const TrayStep&, const TrayStep&) = default;
};

// Left up: Click, MouseUp, then Restore and ShowMenu where RestoreOn / PopupMenuOn is imLeftClickUp.
// Left double click: DblClick, then Restore / ShowMenu for imLeftDoubleClick. Right down and up: the
// mouse events, and on up Restore / ShowMenu for imRightClickUp; right double click: DblClick, then
// Restore / ShowMenu for imRightDoubleClick. The middle button fires its mouse events only (a middle
// double click counts as a second press).
[[nodiscard]] std::vector<TrayStep> trayReactions(TrayMouseMessage message, TTrayIconMessage restoreOn,
                                                  TTrayIconMessage popupMenuOn);

// How the desktop reports the icon. It tells clicks, not presses and releases, so a click becomes a
// press followed by a release; it reports no mouse moves and no right or middle double clicks.
enum class TrayActivation { Trigger, DoubleClick, Context, MiddleClick, Unknown };
[[nodiscard]] std::vector<TrayMouseMessage> trayMessagesFor(TrayActivation activation);

// A hint (tool tip) of 64 characters or more is ignored; shorter ones, the empty one included, are taken.
inline constexpr std::size_t kTrayHintLimit = 64;
[[nodiscard]] bool trayHintAccepted(std::u16string_view hint);

// The animation shows the next icon, back to the first after the last (0 when there are none).
[[nodiscard]] int nextAnimationIndex(int index, int iconCount);

}  // namespace tessaro::controls
