/*
 * A line edit for a fixed-point integer value: the text shows the value with komma_ decimals after
 * a comma and is read back through textToValue, kept within minValue_..maxValue_. A TMySpinButton
 * at the right edge and the Up and Down keys step the value by increment_. Every text change is
 * judged by changeAction, and typed characters pass filterKeyPress first.
 */
#include "controls/spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include "controls/beep.h"
#include "controls/spin_button.h"
#include "controls/spin_rules.h"

namespace tessaro::controls {
namespace {

constexpr int kButtonWidth = 15;
constexpr int kCaretToEnd = 100;
constexpr int kCaretOnMouseUp = 255;

SpinKey spinKey(int key) {
    switch (key) {
        case Qt::Key_Left:
            return SpinKey::Left;
        case Qt::Key_Right:
            return SpinKey::Right;
        case Qt::Key_Up:
            return SpinKey::Up;
        case Qt::Key_Down:
            return SpinKey::Down;
        default:
            return SpinKey::Other;
    }
}

}  // namespace

TMySpinEdit::TMySpinEdit(QWidget* parent) : QLineEdit(parent) {
    button_ = new TMySpinButton(this);
    button_->setObjectName(QStringLiteral("Button"));
    button_->setFocusPolicy(Qt::NoFocus);  // a press on it gives the focus to the edit
    button_->resize(kButtonWidth, 21);
    // With the edit as focus control, a press on either arrow button focuses the edit.
    button_->SetFocusControl(this);
    button_->OnUpClick = [this] { UpClick(); };
    button_->OnDownClick = [this] { DownClick(); };

    connect(this, &QLineEdit::textChanged, this, [this] { internalChange(); });
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    setMinimumHeight(kSpinEditMinHeight);
    setText(QStringLiteral("0"));
    resize(121, 21);
}

std::int32_t TMySpinEdit::GetValue() {
    const std::optional<std::int32_t> read =
        textToValue(text().toStdString(), komma_, faktor_, Rounding::SignAware);
    // Text that does not parse reads as minValue_; text outside the bounds is rewritten with the
    // clamped value, and that rewrite itself runs internalChange.
    if (!read) return minValue_;
    const std::int32_t clamped = clampToBounds(*read, minValue_, maxValue_);
    if (clamped != *read) SetValue(clamped);
    return clamped;
}

void TMySpinEdit::SetValue(std::int32_t value) {
    setText(QString::fromStdString(formatValue(clampToBounds(value, minValue_, maxValue_), komma_)));
    // The caret goes to position kCaretToEnd or to the end of the text, whichever is smaller.
    setCursorPosition(std::min(kCaretToEnd, static_cast<int>(text().size())));
}

void TMySpinEdit::SetKomma(int komma) {
    komma_ = clampKomma(komma);
    faktor_ = scaleFactor(komma_);
    // The old text is replaced by minValue_ formatted with the new number of decimals; e.g. komma
    // 2 gives faktor_ 100.
    SetValue(minValue_);
}

void TMySpinEdit::UpClick() { step(increment_); }
void TMySpinEdit::DownClick() { step(-static_cast<std::int64_t>(increment_)); }

void TMySpinEdit::step(std::int64_t delta) {
    // A read-only edit beeps instead of stepping.
    if (isReadOnly()) {
        MessageBeep();
        return;
    }
    SetValue(stepValue(GetValue(), delta, minValue_, maxValue_));
}

void TMySpinEdit::internalChange() {
    switch (changeAction(text().toStdString(), komma_, faktor_, minValue_, maxValue_)) {
        case ChangeAction::Nothing:
        case ChangeAction::Quiet:
            return;
        case ChangeAction::DropLastChar:
            setText(text().left(text().size() - 1));  // checked again as a change of its own
            return;
        case ChangeAction::ClampToMax:
            // The text becomes the maximum; the setText inside SetValue runs internalChange again
            // before onChange_ below.
            SetValue(maxValue_);
            break;
        case ChangeAction::Notify:
            break;
    }
    if (onChange_) onChange_(*this);
}

void TMySpinEdit::keyPressEvent(QKeyEvent* event) {
    // Left and Right are swallowed, so the caret does not move by these keys; Up and Down step the
    // value as the button would.
    switch (keyDownAction(spinKey(event->key()))) {
        case KeyDownAction::Swallow:
            event->accept();
            return;
        case KeyDownAction::StepUp:
            event->accept();
            UpClick();
            return;
        case KeyDownAction::StepDown:
            event->accept();
            DownClick();
            return;
        case KeyDownAction::Pass:
            break;
    }
    // Only keys that type a character are filtered; 127 is the delete key, which edits like the
    // caret keys do.
    const QString typed = event->text();
    if (typed.size() == 1 && typed.at(0).unicode() != 127) {
        const KeyPressVerdict verdict = filterKeyPress(typed.at(0).unicode(), komma_, editorEnabled_);
        if (!verdict.accept) {
            if (verdict.beep) MessageBeep();
            event->accept();
            return;
        }
        // The filter may swap the character, e.g. a typed '.' becomes ','; a copy of the event
        // carries the new text and its acceptance is copied back.
        if (verdict.ch != typed.at(0).unicode()) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), QString(QChar(verdict.ch)),
                               event->isAutoRepeat(), static_cast<quint16>(event->count()));
            QLineEdit::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TMySpinEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // After any click or drag the selection is dropped and the caret set to position
    // kCaretOnMouseUp or the text end, whichever is smaller.
    deselect();
    setCursorPosition(std::min(kCaretOnMouseUp, static_cast<int>(text().size())));
}

void TMySpinEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);  // selects all when entered by the tab key
    // With autoSelect_, entering selects everything unless the left button is still down; in any
    // other case a focus not gained by the mouse drops the selection QLineEdit made.
    if (autoSelect_ && !(QApplication::mouseButtons() & Qt::LeftButton))
        selectAll();
    else if (event->reason() != Qt::MouseFocusReason)
        deselect();
}

void TMySpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    const PixelRect textRect = spinEditTextRect(width(), height(), button_->width());
    // The right text margin keeps the text clear of the button; the button sits inside the frame
    // at the right, as tall as the inner height.
    setTextMargins(0, 0, width() - textRect.width - frame, 0);
    button_->setGeometry(width() - frame - button_->width(), frame, button_->width(), height() - 2 * frame);
}

QSize TMySpinEdit::sizeHint() const { return {121, std::max(21, QLineEdit::minimumSizeHint().height())}; }

QSize TMySpinEdit::minimumSizeHint() const { return {kButtonWidth + 20, kSpinEditMinHeight}; }

}  // namespace tessaro::controls
