// The main of every test that drives widgets: Qt's offscreen platform (no display needed, nothing shows
// on a screen that may be there), one QApplication for the whole run, then the tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "gui/application.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tessaro::gui::quietOffscreenNotes();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
