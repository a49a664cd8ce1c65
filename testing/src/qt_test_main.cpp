// The main of every test that drives widgets: Qt's offscreen platform (no display needed, nothing shows
// on a screen that may be there), one QApplication for the whole run, then the tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

namespace {

QtMessageHandler g_qtDefault = nullptr;

// The offscreen platform says of every window that it cannot raise or resize it to hints; those notes
// would hide the messages that matter.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    g_qtDefault(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_qtDefault = qInstallMessageHandler(quietOffscreenNotes);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
