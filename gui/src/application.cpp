/*
 * Sets up the process that every window program runs in. It tells from environment variables
 * whether Qt can make a QApplication at all, and from the platform name whether a user can see
 * windows. On platforms where no user can, it routes Qt's messages through a filter that drops two
 * offscreen notes and passes the rest to the handler Qt had before. startApplication runs that
 * check first, then sets the style, the German locale and Qt's German texts, and last the default
 * caption and the Qt message boxes, which use that caption.
 */
#include "gui/application.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <cstdlib>

#include "gui/message_box_qt.h"
#include "platform/message_box.h"

namespace tessaro::gui {
namespace {

// An empty value counts as unset, so a variable that is present but empty names no display.
bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool styleChosenByUser(const QApplication& app) {
    if (envSet("QT_STYLE_OVERRIDE")) return true;
    const QStringList args = app.arguments();
    for (const QString& a : args)
        if (a == QLatin1String("-style") || a.startsWith(QLatin1String("-style="))) return true;
    return false;
}

// Holds the handler Qt had before the filter was installed. Once it is set, quietOffscreenNotes
// does not install the filter a second time, which would make the filter hand messages to itself.
QtMessageHandler g_qtDefault = nullptr;

void withoutOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    g_qtDefault(type, context, message);
}

}  // namespace

bool displayAvailable() {
    return envSet("QT_QPA_PLATFORM") || envSet("DISPLAY") || envSet("WAYLAND_DISPLAY");
}

bool interactivePlatform() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal") &&
           name != QLatin1String("minimalegl");
}

void quietOffscreenNotes() {
    if (g_qtDefault == nullptr) g_qtDefault = qInstallMessageHandler(withoutOffscreenNotes);
}

void startApplication(QApplication& app, const QString& title) {
    if (!interactivePlatform()) quietOffscreenNotes();
    // Qt falls back to its plain "Windows" style when the desktop names no style of its own.
    if (!styleChosenByUser(app) &&
        QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The translator is parented to the application, so it stays loaded for as long as Qt needs
    // its texts.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;  // Qt's own texts stay English; the suite's texts are German all the same

    setDefaultCaption(title.toStdString());
    installQtMessageBoxes();
}

}  // namespace tessaro::gui
