/*
 * Tests the tray icon's pure rules. A table of cases checks which steps trayReactions gives for
 * one mouse message under the restore and popup-menu settings; other tests check how desktop
 * activations expand into mouse messages, how long a hint may be, and how the animation index
 * advances. Expected steps are compared as whole vectors, so both their order and their buttons
 * must match.
 */
#include "controls/tray_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaro::controls {
namespace {

using enum TrayMouseMessage;
using enum TTrayIconMessage;
constexpr TMouseButton L = TMouseButton::mbLeft, R = TMouseButton::mbRight, M = TMouseButton::mbMiddle;

// The button defaults to left, so right and middle mouse events must pass their button to match.
TrayStep step(TrayAction a, TMouseButton b = L) { return {a, b}; }

TEST(TrayRules, ReactionsOfEachMessage) {
    // One row: a message, the two tray settings, and every expected step in its exact order.
    struct Case {
        TrayMouseMessage message;
        TTrayIconMessage restoreOn, popupMenuOn;
        std::vector<TrayStep> steps;
    };
    using enum TrayAction;
    const Case cases[] = {
        // The defaults (imDoubleClick, imNone) never restore and never show the menu.
        {LeftUp, imDoubleClick, imNone, {step(Click), step(MouseUp, L)}},
        {LeftDoubleClick, imDoubleClick, imNone, {step(DblClick)}},
        {RightUp, imDoubleClick, imNone, {step(MouseUp, R)}},
        // The price server's settings: a left click releases the menu.
        {LeftUp, imNone, imLeftClickUp, {step(Click), step(MouseUp, L), step(ShowMenu)}},
        {LeftDown, imNone, imLeftClickUp, {step(MouseDown, L)}},
        {RightUp, imNone, imLeftClickUp, {step(MouseUp, R)}},
        // Restore comes before the menu when both name the same message.
        {LeftUp,
         imLeftClickUp,
         imLeftClickUp,
         {step(Click), step(MouseUp, L), step(Restore), step(ShowMenu)}},
        {LeftDoubleClick, imLeftDoubleClick, imNone, {step(DblClick), step(Restore)}},
        {RightUp, imRightClickUp, imRightClickUp, {step(MouseUp, R), step(Restore), step(ShowMenu)}},
        {RightDown, imRightClickUp, imNone, {step(MouseDown, R)}},
        {RightDoubleClick,
         imRightDoubleClick,
         imRightDoubleClick,
         {step(DblClick), step(Restore), step(ShowMenu)}},
        {RightDoubleClick, imLeftDoubleClick, imNone, {step(DblClick)}},
        // The values without a side never trigger anything.
        {LeftUp, imClick, imMouseUp, {step(Click), step(MouseUp, L)}},
        {LeftDown, imMouseDown, imMouseDown, {step(MouseDown, L)}},
        // The middle button: its mouse events only.
        {MiddleDown, imLeftClickUp, imLeftClickUp, {step(MouseDown, M)}},
        {MiddleUp, imLeftClickUp, imLeftClickUp, {step(MouseUp, M)}},
        {MiddleDoubleClick, imLeftDoubleClick, imLeftDoubleClick, {step(MouseDown, M)}},
        {TrayMouseMessage::MouseMove, imLeftClickUp, imLeftClickUp, {step(TrayAction::MouseMove)}},
    };
    int row = 0;
    for (const Case& c : cases) {
        // Each row's index, counted from 0, is attached to any failure in it, since the loop
        // itself names no case.
        SCOPED_TRACE("row " + std::to_string(row++));
        EXPECT_EQ(trayReactions(c.message, c.restoreOn, c.popupMenuOn), c.steps);
    }
}

TEST(TrayRules, DesktopActivations) {
    // Trigger expands to a left press followed by a left release, in that order.
    EXPECT_EQ(trayMessagesFor(TrayActivation::Trigger), (std::vector{LeftDown, LeftUp}));
    EXPECT_EQ(trayMessagesFor(TrayActivation::DoubleClick), (std::vector{LeftDoubleClick}));
    EXPECT_EQ(trayMessagesFor(TrayActivation::Context), (std::vector{RightDown, RightUp}));
    EXPECT_EQ(trayMessagesFor(TrayActivation::MiddleClick), (std::vector{MiddleDown, MiddleUp}));
    // An unknown activation yields no messages at all.
    EXPECT_TRUE(trayMessagesFor(TrayActivation::Unknown).empty());
}

TEST(TrayRules, HintLimit) {
    EXPECT_TRUE(trayHintAccepted(u""));
    // 63 characters pass while 64 fail, so the limit lies just below 64.
    EXPECT_TRUE(trayHintAccepted(std::u16string(63, u'x')));
    EXPECT_FALSE(trayHintAccepted(std::u16string(64, u'x')));
    EXPECT_FALSE(trayHintAccepted(std::u16string(200, u'x')));
    EXPECT_TRUE(trayHintAccepted(std::u16string(63, u'ä')));  // characters, not bytes
}

TEST(TrayRules, AnimationWraps) {
    EXPECT_EQ(nextAnimationIndex(0, 3), 1);
    EXPECT_EQ(nextAnimationIndex(1, 3), 2);
    // After the last frame, index 2 of 3, the index wraps back to 0.
    EXPECT_EQ(nextAnimationIndex(2, 3), 0);
    EXPECT_EQ(nextAnimationIndex(0, 1), 0);
    EXPECT_EQ(nextAnimationIndex(7, 3), 0);  // an index past the list starts over
    // With no frames at all the result is still 0.
    EXPECT_EQ(nextAnimationIndex(0, 0), 0);
}

}  // namespace
}  // namespace tessaro::controls
