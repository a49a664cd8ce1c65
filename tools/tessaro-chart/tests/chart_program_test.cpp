// tessaro-chart as a program on a demo installation of its own: the price server is started by the
// program and ends with it; the picture has the size and content asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>

#include "platform/clock.h"
#include "platform/settings.h"
#include "setup/installation.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace tessaro::charttool {
namespace {

namespace fs = std::filesystem;

using testing::ProgramRun;

// All tests of the suite share one demo installation with 24 securities and one year of history,
// and each test runs the program against it.
class ChartProgram : public ::testing::Test {
  protected:
    // Runs once before the first test; tmp is held on the heap and lives until TearDownTestSuite
    // deletes it.
    static void SetUpTestSuite() {
        tmp = new testing::TempDir("chart-program");
        Settings settings((tmp->path() / "registry.ini").string());
        setup::DemoOptions options;
        options.securities = 24;
        options.historyYears = 1;
        const setup::SetupResult r =
            setup::createDemoInstallation(tmp->dir() + "root/", settings, SystemClock::instance(), options);
        ASSERT_TRUE(r.ok) << r.message;
    }
    static void TearDownTestSuite() {
        delete tmp;
        tmp = nullptr;
    }

    // Builds a shell line with the installation's registry, a TESSARO_IPC name that carries this
    // process's ID so that test processes get different names, and the binary from TESSARO_BIN or
    // the current directory.
    ProgramRun run(const std::string& args) {
        const char* bin = std::getenv("TESSARO_BIN");
        return testing::runProgram("TESSARO_REGISTRY='" + (tmp->path() / "registry.ini").string() +
                                   "' TESSARO_IPC=tessaro-chart-test-" + std::to_string(::getpid()) + " '" +
                                   std::string(bin ? bin : ".") + "/tessaro-chart' " + args);
    }

    // Counts only pixels of exactly this colour; any other shade does not count.
    static int count(const QImage& image, QColor colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == colour;
        return n;
    }

    static testing::TempDir* tmp;
};

testing::TempDir* ChartProgram::tmp = nullptr;

TEST_F(ChartProgram, DrawsAPageOfAList) {
    const std::string png = tmp->dir() + "page.png";
    // A page of three candle charts with volume, 900 pixels wide.
    const ProgramRun r = run("1 -o '" + png + "' --anzahl 3 --charttyp kerzen --volumen --breite 900");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("3 Charts"), std::string::npos) << r.out;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 900);
    // No --hoehe: 3 charts of 170 pixels plus the 60-pixel date bar.
    EXPECT_EQ(image.height(), 3 * 170 + 60);
    // Candles in both colours of the layout and gray volume bars.
    EXPECT_GT(count(image, QColor(0, 160, 0)), 100);
    EXPECT_GT(count(image, QColor(192, 0, 0)), 100);
    EXPECT_GT(count(image, QColor(128, 128, 128)), 100);
}

TEST_F(ChartProgram, DrawsOneSecurityWithItsIndicators) {
    const std::string png = tmp->dir() + "security.png";
    // A security of list 1 with no --anzahl; --wkn turns the indicator view on.
    const ProgramRun r = run("1 -o '" + png + "' --wkn 510000 --zeitraum 3monate");
    ASSERT_EQ(r.status, 0) << r.out;
    // The demo's default model shows two indicators: three frames.
    EXPECT_NE(r.out.find("3 Charts"), std::string::npos) << r.out;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 3 * 170 + 60);
    // The indicator frames draw their second line in blue.
    EXPECT_GT(count(image, QColor(0, 0, 255)), 50);
}

TEST_F(ChartProgram, RefusesWhatItCannotDraw) {
    // Without -o the line is rejected as bad arguments, status 2.
    EXPECT_EQ(run("1").status, 2);
    const ProgramRun unknown = run("Gibtsnicht -o '" + tmp->dir() + "x.png'");
    // An unknown list passes parsing, then fails with status 1 and writes no file.
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("Liste nicht gefunden: Gibtsnicht"), std::string::npos) << unknown.out;
    EXPECT_FALSE(fs::exists(tmp->dir() + "x.png"));
    // An unknown model fails the same way after parsing.
    const ProgramRun model = run("1 --modell Gibtsnicht -o '" + tmp->dir() + "y.png'");
    EXPECT_EQ(model.status, 1);
    EXPECT_NE(model.out.find("Modell nicht gefunden"), std::string::npos) << model.out;
}

}  // namespace
}  // namespace tessaro::charttool
