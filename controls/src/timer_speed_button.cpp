/*
 * Implements the repeat of TTimerSpeedButton: a press starts one lazily created QTimer, each
 * timeout goes through TimerExpired, and release, hiding or disabling stop it. The ordinary click
 * on release comes from QAbstractButton::clicked, so a held press clicks once per expiry and once
 * more on a release over the button.
 */
#include "controls/timer_speed_button.h"

#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>

#include "controls/spin_rules.h"

namespace tessaro::controls {

TTimerSpeedButton::TTimerSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoRepeat(false);  // the repeat is ours: its pauses differ from Qt's
    connect(this, &QAbstractButton::clicked, this, [this] { Click(); });
}

void TTimerSpeedButton::SetTimeBtnState(TTimeBtnState state) {
    state_ = state;
    if (!state_.AllowTimer) stopRepeat();
    update();
}

void TTimerSpeedButton::Click() {
    if (OnClick) OnClick();
}

void TTimerSpeedButton::TimerExpired() {
    // Stepping before any press does nothing. The interval switches before the click, so later
    // expiries use kRepeatPause even while the pointer is off the button and isDown is false.
    if (repeatTimer_ == nullptr) return;
    repeatTimer_->setInterval(kRepeatPause);
    if (isDown() && leftHeld_) {
        try {
            Click();
        } catch (...) {
            repeatTimer_->stop();
            throw;
        }
    }
}

void TTimerSpeedButton::mousePressEvent(QMouseEvent* event) {
    // The base class runs first so isDown is already true when the timer starts; each press
    // restarts the timer with kInitRepeatPause.
    QToolButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) leftHeld_ = true;
    if (OnMouseDown) OnMouseDown(event->button());
    if (state_.AllowTimer && event->button() == Qt::LeftButton) {
        if (repeatTimer_ == nullptr) {
            repeatTimer_ = new QTimer(this);
            connect(repeatTimer_, &QTimer::timeout, this, [this] { TimerExpired(); });
        }
        repeatTimer_->start(kInitRepeatPause);
    }
}

void TTimerSpeedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftHeld_ = false;
    QToolButton::mouseReleaseEvent(event);
    stopRepeat();
}

// A button that disappears or is disabled under the mouse never sees the release.
void TTimerSpeedButton::hideEvent(QHideEvent* event) {
    leftHeld_ = false;
    stopRepeat();
    QToolButton::hideEvent(event);
}

void TTimerSpeedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        leftHeld_ = false;
        stopRepeat();
    }
    QToolButton::changeEvent(event);
}

void TTimerSpeedButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    // The rectangle is inset 2 pixels and drawn only while the owner has the focus.
    if (state_.FocusRect && parentWidget() != nullptr && parentWidget()->hasFocus()) {
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 2, -2, -2);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

void TTimerSpeedButton::stopRepeat() {
    if (repeatTimer_ != nullptr) repeatTimer_->stop();
}

}  // namespace tessaro::controls
