// The small parts every window of the suite builds its forms from, so that the same kind of control
// looks the same everywhere. Each part carries the name the program knows it by (objectName), which is
// also how the tests find it.
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace tessaro::gui {

// A display field ("dis..."): a value the program shows and the user cannot edit, drawn as a sunken
// field on the base colour, right-aligned (numbers), wide enough for `minimumChars` digits.
[[nodiscard]] QLabel* displayField(QWidget* parent, const char* name, int minimumChars = 8);

// A caption beside a control (a label the program never changes; no name needed).
[[nodiscard]] QLabel* captionLabel(QWidget* parent, const QString& text);

// A push button with its name and text.
[[nodiscard]] QPushButton* namedButton(QWidget* parent, const char* name, const QString& text);

}  // namespace tessaro::gui
