/*
 * Turns tray icon mouse messages into the ordered steps the icon should take, turns a desktop
 * activation into the messages it stands for, checks hint lengths and advances the animation
 * index. Each message from trayMessagesFor is passed to trayReactions on its own. Restore and
 * ShowMenu are added after a message's own mouse steps, and only when restoreOn or popupMenuOn
 * names that message.
 */
#include "controls/tray_rules.h"

namespace tessaro::controls {
namespace {

// Restore first, then the menu, each when its setting names this message.
void addTriggered(std::vector<TrayStep>& steps, TTrayIconMessage message, TTrayIconMessage restoreOn,
                  TTrayIconMessage popupMenuOn) {
    if (restoreOn == message) steps.push_back({TrayAction::Restore});
    if (popupMenuOn == message) steps.push_back({TrayAction::ShowMenu});
}

}  // namespace

std::vector<TrayStep> trayReactions(TrayMouseMessage message, TTrayIconMessage restoreOn,
                                    TTrayIconMessage popupMenuOn) {
    using enum TrayMouseMessage;
    std::vector<TrayStep> steps;
    switch (message) {
        case MouseMove:
            steps.push_back({TrayAction::MouseMove});
            break;
        case LeftDown:
            steps.push_back({TrayAction::MouseDown, TMouseButton::mbLeft});
            break;
        case LeftUp:
            // Click goes before the left MouseUp, so the owner hears of the click before the
            // release.
            steps.push_back({TrayAction::Click});
            steps.push_back({TrayAction::MouseUp, TMouseButton::mbLeft});
            addTriggered(steps, TTrayIconMessage::imLeftClickUp, restoreOn, popupMenuOn);
            break;
        case LeftDoubleClick:
            steps.push_back({TrayAction::DblClick});
            addTriggered(steps, TTrayIconMessage::imLeftDoubleClick, restoreOn, popupMenuOn);
            break;
        case RightDown:
            steps.push_back({TrayAction::MouseDown, TMouseButton::mbRight});
            break;
        case RightUp:
            steps.push_back({TrayAction::MouseUp, TMouseButton::mbRight});
            addTriggered(steps, TTrayIconMessage::imRightClickUp, restoreOn, popupMenuOn);
            break;
        case RightDoubleClick:
            // Right and left double clicks both report DblClick and differ only in which setting
            // they check.
            steps.push_back({TrayAction::DblClick});
            addTriggered(steps, TTrayIconMessage::imRightDoubleClick, restoreOn, popupMenuOn);
            break;
        case MiddleDown:
        // A middle double click is reported as a plain middle press, with no DblClick.
        case MiddleDoubleClick:
            steps.push_back({TrayAction::MouseDown, TMouseButton::mbMiddle});
            break;
        case MiddleUp:
            steps.push_back({TrayAction::MouseUp, TMouseButton::mbMiddle});
            break;
    }
    return steps;
}

std::vector<TrayMouseMessage> trayMessagesFor(TrayActivation activation) {
    using enum TrayMouseMessage;
    switch (activation) {
        case TrayActivation::Trigger:
            return {LeftDown, LeftUp};
        case TrayActivation::DoubleClick:
            return {LeftDoubleClick};
        case TrayActivation::Context:
            return {RightDown, RightUp};
        case TrayActivation::MiddleClick:
            return {MiddleDown, MiddleUp};
        // Unknown falls through to the empty list, so it causes no reactions.
        case TrayActivation::Unknown:
            break;
    }
    return {};
}

// The comparison is strict, so a hint of exactly kTrayHintLimit units is refused.
bool trayHintAccepted(std::u16string_view hint) { return hint.size() < kTrayHintLimit; }

int nextAnimationIndex(int index, int iconCount) {
    if (iconCount <= 0) return 0;
    const int next = index + 1;
    // The index wraps: with 3 icons, index 2 gives 3, which is not below 3, so 0. A negative index
    // that is still negative after adding one, such as -5, also restarts at 0.
    return next >= iconCount || next < 0 ? 0 : next;
}

}  // namespace tessaro::controls
