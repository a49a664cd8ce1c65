/*
 * Pairs two TTimerSpeedButtons, up above down, into one spin control that keeps the keyboard focus
 * itself and routes each button's clicks to OnUpClick or OnDownClick. A left press on either
 * button moves the focus rectangle to it and hands the focus to focusControl_ when that control
 * can take it. The arrow keys and Space click through the same path as the mouse. resizeEvent
 * places both halves from spinButtonLayout.
 */
#include "controls/spin_button.h"

#include <QKeyEvent>

#include "controls/spin_rules.h"
#include "controls/timer_speed_button.h"

namespace tessaro::controls {

TMySpinButton::TMySpinButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumHeight(kSpinButtonMinHeight);
    upButton_ = makeButton(Qt::UpArrow, "btnUp");
    downButton_ = makeButton(Qt::DownArrow, "btnDown");
    // makeButton leaves FocusRect false on both buttons, so the up button is given the rectangle
    // afterwards to match focusedButton_.
    focusedButton_ = upButton_;
    upButton_->SetTimeBtnState({.FocusRect = true, .AllowTimer = true});
    resize(20, 25);
}

TTimerSpeedButton* TMySpinButton::makeButton(Qt::ArrowType arrow, const char* name) {
    auto* button = new TTimerSpeedButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(arrow);
    button->setIconSize({7, 5});
    button->SetTimeBtnState({.FocusRect = false, .AllowTimer = true});
    // Clicks are told apart by the captured button pointer; btnClick treats anything other than
    // upButton_ as the down button.
    button->OnClick = [this, button] { btnClick(button); };
    button->OnMouseDown = [this, button](Qt::MouseButton mouseButton) { btnMouseDown(button, mouseButton); };
    return button;
}

QIcon TMySpinButton::UpGlyph() const { return upButton_->icon(); }
QIcon TMySpinButton::DownGlyph() const { return downButton_->icon(); }

void TMySpinButton::SetUpGlyph(const QIcon& glyph) {
    upButton_->setIcon(glyph);
    // A null glyph brings the drawn arrow back; a real one replaces it.
    upButton_->setArrowType(glyph.isNull() ? Qt::UpArrow : Qt::NoArrow);
}

void TMySpinButton::SetDownGlyph(const QIcon& glyph) {
    downButton_->setIcon(glyph);
    downButton_->setArrowType(glyph.isNull() ? Qt::DownArrow : Qt::NoArrow);
}

void TMySpinButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const SpinButtonLayout layout = spinButtonLayout(width(), height());
    upButton_->setGeometry(layout.up.x, layout.up.y, layout.up.width, layout.up.height);
    downButton_->setGeometry(layout.down.x, layout.down.y, layout.down.width, layout.down.height);
    upButton_->raise();  // the shared pixel row belongs to the up button's frame
}

void TMySpinButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            // Space clicks the button that shows the focus rectangle; Up and Down first move the
            // rectangle to their button, then click it.
            focusedButton_->Click();
            break;
        case Qt::Key_Up:
            setFocusBtn(upButton_);
            upButton_->Click();
            break;
        case Qt::Key_Down:
            setFocusBtn(downButton_);
            downButton_->Click();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TMySpinButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The button draws its focus rectangle only while this widget has the focus, so it must
    // repaint when the focus comes or goes.
    focusedButton_->update();
}

void TMySpinButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    focusedButton_->update();
}

void TMySpinButton::setFocusBtn(TTimerSpeedButton* button) {
    // Nothing changes when the button already holds the rectangle; otherwise exactly one of the
    // two ends with FocusRect set, with AllowTimer kept as it was.
    if (button == focusedButton_) return;
    for (TTimerSpeedButton* b : {upButton_, downButton_}) {
        auto state = b->TimeBtnState();
        state.FocusRect = b == button;
        b->SetTimeBtnState(state);
    }
    focusedButton_ = button;
}

void TMySpinButton::btnClick(TTimerSpeedButton* button) {
    if (button == upButton_) {
        if (OnUpClick) OnUpClick();
    } else if (OnDownClick) {
        OnDownClick();
    }
}

void TMySpinButton::btnMouseDown(TTimerSpeedButton* button, Qt::MouseButton mouseButton) {
    if (mouseButton != Qt::LeftButton) return;
    setFocusBtn(button);
    // The linked control gets the focus if it is enabled, visible and not NoFocus; otherwise this
    // widget takes it, unless its own policy is NoFocus.
    QWidget* control = focusControl_;
    if (control != nullptr && control->isEnabled() && control->isVisible() &&
        control->focusPolicy() != Qt::NoFocus) {
        if (!control->hasFocus()) control->setFocus(Qt::MouseFocusReason);
    } else if (focusPolicy() != Qt::NoFocus && !hasFocus()) {
        setFocus(Qt::MouseFocusReason);
    }
}

}  // namespace tessaro::controls
