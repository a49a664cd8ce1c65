// Help pages: each program's help is a folder of HTML pages below the installation root, one page per
// help context ("Help/Server/1.html"), opened in the desktop's browser. Without the page nothing opens.
#pragma once

#include <QString>

namespace tessaro::gui {

// root + "Help/" + name + "/" + context + ".html" (root ends with '/').
[[nodiscard]] QString helpPagePath(const QString& root, const QString& name, int context);

// Opens the page when it exists; false when it does not or the desktop cannot open it.
bool showHelp(const QString& root, const QString& name, int context);

}  // namespace tessaro::gui
