// tessaro-screenshots as a program on a small demo installation: every picture is written, has the
// window's size and is drawn (not blank).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "platform/clock.h"
#include "platform/settings.h"
#include "setup/installation.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

using testing::ProgramRun;

// Distinct colours in the picture's left half, where the captions stand.
int colours(const QImage& image) {
    // Each distinct pixel value counts once; only columns below width/2 are read, so a
    // 41-pixel-wide image gives columns 0 to 19.
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// Builds a demo installation in a temporary directory, runs tessaro-screenshots on it with
// TESSARO_REGISTRY pointing at its registry file, then checks each picture the program wrote.
TEST(ScreenshotsProgram, DrawsEveryWindowOfTheServer) {
    testing::TempDir tmp("screenshots-program");
    const std::string registry = (tmp.path() / "registry.ini").string();
    {
        // Settings lives only inside this block, so it is gone before the program opens the same
        // registry file.
        Settings settings(registry);
        setup::DemoOptions options;
        options.securities = 12;
        options.historyYears = 1;
        const setup::SetupResult r =
            setup::createDemoInstallation(tmp.dir() + "root/", settings, SystemClock::instance(), options);
        ASSERT_TRUE(r.ok) << r.message;
    }
    // Without TESSARO_BIN the program is looked for in the current directory; every path is
    // single-quoted for the shell.
    const char* bin = std::getenv("TESSARO_BIN");
    const std::string out = tmp.dir() + "pictures";
    const ProgramRun r =
        testing::runProgram("TESSARO_REGISTRY='" + registry + "' '" + std::string(bin ? bin : ".") +
                            "/tessaro-screenshots' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.out;

    struct {
        const char* name;
        int minWidth, minHeight;
    } pictures[] = {
        {"server-statistik", 460, 250}, {"server-backup", 460, 345}, {"server-verzeichnis", 460, 345},
        {"server-pruefung", 460, 345},  {"server-info", 460, 345},   {"server-traymenu", 40, 40},
        {"server-import", 262, 77},
    };
    for (const auto& p : pictures) {
        const QImage image(QString::fromStdString(out + "/" + p.name + ".png"));
        // A missing or unreadable file gives a null image; ASSERT stops the test at the first such
        // picture.
        ASSERT_FALSE(image.isNull()) << p.name;
        EXPECT_GE(image.width(), p.minWidth) << p.name;
        EXPECT_GE(image.height(), p.minHeight) << p.name;
        // Drawn, not blank: text and frames bring many shades.
        EXPECT_GT(colours(image), 12) << p.name;
    }
    // Beyond its minimum, the statistics picture must be exactly 250 pixels high.
    const QImage statistik(QString::fromStdString(out + "/server-statistik.png"));
    EXPECT_EQ(statistik.height(), 250) << "the statistics page's height";

    // Run without an output directory, the program must exit with status 2.
    EXPECT_EQ(testing::runProgram("'" + std::string(bin ? bin : ".") + "/tessaro-screenshots'").status, 2);
}

}  // namespace
}  // namespace tessaro
