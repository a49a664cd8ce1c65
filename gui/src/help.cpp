/*
 * Builds a help page's path from the root, the program name and the context number, and opens it
 * with the desktop only after checking that the file exists.
 */
#include "gui/help.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tessaro::gui {

QString helpPagePath(const QString& root, const QString& name, int context) {
    return root + QStringLiteral("Help/") + name + QLatin1Char('/') + QString::number(context) +
           QStringLiteral(".html");
}

bool showHelp(const QString& root, const QString& name, int context) {
    const QString page = helpPagePath(root, name, context);
    if (!QFileInfo(page).isFile()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

}  // namespace tessaro::gui
