/*
 * Builds the suite's shared controls as children of the given parent, which owns and frees them;
 * named parts take their objectName from the Latin-1 name.
 */
#include "gui/form_parts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace tessaro::gui {

QLabel* displayField(QWidget* parent, const char* name, int minimumChars) {
    auto* field = new QLabel(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setAutoFillBackground(true);
    field->setBackgroundRole(QPalette::Base);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setContentsMargins(4, 1, 4, 1);
    const QFontMetrics metrics(field->font());
    // With the default of 8, the width is that of "00000000" in the field's font plus 12 pixels,
    // which covers the 4-pixel margins on each side.
    field->setMinimumWidth(metrics.horizontalAdvance(QString(minimumChars, QLatin1Char('0'))) + 12);
    return field;
}

QLabel* captionLabel(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

QPushButton* namedButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Keeps the button from becoming the dialog's default while it has focus, so Enter does not
    // press it.
    button->setAutoDefault(false);
    return button;
}

}  // namespace tessaro::gui
