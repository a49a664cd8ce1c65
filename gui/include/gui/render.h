// Pictures of windows without a screen: a widget (or a whole window) drawn with its children as it
// would show, for the README's pictures and for tests that look at what a window shows. Works on every
// platform, the offscreen one included; a hidden window is laid out and drawn without appearing.
// GUI thread only.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace tessaro::gui {

// The widget drawn at its current size (a hidden top-level window first takes its layout's size when
// it was never resized).
[[nodiscard]] QImage renderWidget(QWidget& widget);

// renderWidget written as a PNG file; false when the file cannot be written.
[[nodiscard]] bool renderToPng(QWidget& widget, const QString& path);

}  // namespace tessaro::gui
