/*
 * Shows a small fixed-size tool window with a waiting text and a bar that animates on a timer
 * rather than tracking real progress. ShowCentred resets the bar, starts the timer and shows the
 * window, and any hide stops the timer again.
 */
#include "charting/tfrm_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaro::charting {

TfrmProgress::TfrmProgress(QWidget* owner) : QWidget(owner, Qt::Tool) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("Tessaro"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Bitte einen Augenblick Geduld ..."), this);
    text->setObjectName(QStringLiteral("lblText"));
    layout->addWidget(text);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    setFixedSize(260, 70);
    timer_ = new QTimer(this);
    timer_->setInterval(250);
    // Each tick adds 10 and wraps with % 110, so the bar steps 0, 10, …, 100 and then back to 0.
    // That is eleven steps, one sweep every 2.75 s at 250 ms.
    connect(timer_, &QTimer::timeout, this, [this] { bar_->setValue((bar_->value() + 10) % 110); });
}

void TfrmProgress::ShowCentred() {
    const QWidget* owner = parentWidget();
    if (owner) {
        const QRect r = owner->frameGeometry();
        // Centres the window on the owner's frame. With no owner, the window keeps its current
        // position.
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    bar_->setValue(0);
    timer_->start();
    show();
}

int TfrmProgress::Position() const { return bar_->value(); }

void TfrmProgress::hideEvent(QHideEvent* event) {
    // Stopping here covers every way the window gets hidden, and ShowCentred starts the timer
    // again.
    timer_->stop();
    QWidget::hideEvent(event);
}

}  // namespace tessaro::charting
