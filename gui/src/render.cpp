#include "gui/render.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

namespace tessaro::gui {

QImage renderWidget(QWidget& widget) {
    // A hidden window is shown without appearing, so that its layouts, fonts and styles are in force
    // exactly as on screen, and hidden again afterwards.
    QWidget* window = widget.window();
    const bool showForRender = !window->isVisible();
    const bool dontShowBefore = window->testAttribute(Qt::WA_DontShowOnScreen);
    if (showForRender) {
        window->setAttribute(Qt::WA_DontShowOnScreen, true);
        window->show();
    }
    QCoreApplication::sendPostedEvents();  // pending layout and polish requests
    QImage image = widget.grab().toImage();
    if (showForRender) {
        window->hide();
        window->setAttribute(Qt::WA_DontShowOnScreen, dontShowBefore);
    }
    return image;
}

bool renderToPng(QWidget& widget, const QString& path) { return renderWidget(widget).save(path, "PNG"); }

}  // namespace tessaro::gui
