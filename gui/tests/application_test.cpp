// The start of a window program and the offscreen pictures of windows.
#include "gui/application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QVBoxLayout>

#include "controls/spin_button.h"
#include "controls/spin_edit.h"
#include "gui/message_box_qt.h"
#include "gui/render.h"
#include "testing/temp_dir.h"

namespace tessaro::gui {
namespace {

TEST(StartApplication, GermanLocaleAStyleAndTheCaption) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(displayAvailable());      // the offscreen platform is named
    EXPECT_FALSE(interactivePlatform());  // ... but nobody looks at it
    startApplication(*app, QStringLiteral("Tessaro Kursserver"));
    const MessageBoxHandler installed = setMessageBoxHandler(nullptr);
    EXPECT_TRUE(installed);  // boxes go through Qt

    EXPECT_EQ(QLocale().language(), QLocale::German);
    EXPECT_EQ(QLocale().toString(1.5, 'f', 1), "1,5");
    EXPECT_NE(QApplication::style()->name().compare(QLatin1String("windows"), Qt::CaseInsensitive), 0);

    // A box without a caption carries the program's title.
    MessageBoxRequest seen;
    setMessageBoxHandler([&](const MessageBoxRequest& r) {
        seen = r;
        return r.defaultAnswer;
    });
    messageBox("", "Hallo");
    EXPECT_EQ(seen.caption, "Tessaro Kursserver");
    setMessageBoxHandler(nullptr);
    setDefaultCaption("Tessaro");
}

// Counts the pixels that differ clearly from the colour of the top-left corner (the background).
int inkPixels(const QImage& image, QRect area) {
    const QColor background = image.pixelColor(0, 0);
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.lightness() - background.lightness()) > 100) ++ink;
        }
    return ink;
}

TEST(Render, AHiddenWindowIsDrawnWithItsTextIntoAPng) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Kurse 1,25"), &window);
    layout->addWidget(label);
    auto* edit = new controls::TMySpinEdit(&window);
    edit->SetKomma(2);
    edit->SetValue(125);
    layout->addWidget(edit);
    window.resize(220, 90);

    testing::TempDir dir("render");
    const QString path = QString::fromStdString((dir.path() / "fenster.png").string());
    ASSERT_TRUE(renderToPng(window, path));
    EXPECT_FALSE(window.isVisible());  // drawn without appearing, and left hidden

    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(220, 90) * image.devicePixelRatio());
    // Text was drawn: the label's and the edit's areas hold dark glyph pixels, not just background.
    EXPECT_GT(inkPixels(image, label->geometry()), 30);
    const QRect textArea = edit->geometry().adjusted(3, 3, -edit->Button()->width() - 3, -3);
    EXPECT_GT(inkPixels(image, textArea), 20);

    EXPECT_FALSE(renderToPng(window, QString::fromStdString((dir.path() / "fehlt/x.png").string())));
}

}  // namespace
}  // namespace tessaro::gui
