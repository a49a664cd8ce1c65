// The web import through the real price server: in-process, and the program KursFetch itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "client/operations.h"
#include "client/price_server.h"
#include "fetch/data_module.h"
#include "fetch/import_thread.h"
#include "fetch/log_codes.h"
#include "fetch/package_file.h"
#include "pkghost/package_host.h"
#include "server/store_builder.h"
#include "testing/fetch_master_data.h"
#include "testing/run_program.h"
#include "testing/temp_installation.h"

namespace tessaro::fetch {
namespace {

constexpr const char* kKey = "srvkey01";

// Builds a package with serial in byte 0 only (byte 1 stays zero) and two 11-byte records. Each
// record holds close four times as a little-endian word, then 100, 0 and 0x80, so 1111 marks d1's
// package and 2222 d2's.
std::string package(std::uint16_t serial, std::uint16_t close) {
    std::string out(11, '\0');
    out[0] = static_cast<char>(serial);
    for (int record = 0; record < 2; ++record) {
        for (int w = 0; w < 4; ++w) out += {static_cast<char>(close & 0xFF), static_cast<char>(close >> 8)};
        out += {char(100), char(0), char(0x80)};
    }
    return out;
}

// The index for the two records is WKN 710000 then 514000, each as four little-endian bytes plus
// place 10, after a zero 5-byte header. Both packages use serial 4, so one 4FFM.IND serves both.
std::string index() {
    std::string out(5, '\0');
    for (std::uint32_t wkn : {710000u, 514000u}) {
        for (int b = 0; b < 4; ++b) out += static_cast<char>(wkn >> (8 * b));
        out += static_cast<char>(10);
    }
    return out;
}

// Creates parent directories, then truncates and writes the file.
void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A temporary installation with the web import's master data, place 10 stored up to the trading
// day before d1, and a package host offering the packages of d1 and d2 (the expected date).
class FetchServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        inst = testing::TempInstallation::create(error);
        ASSERT_TRUE(inst) << error;
        root = inst->root().string() + "/";
        // The fixed clock takes today's date from the real clock at 21:00. d2 is the date expected
        // at that hour, d1 the trading day before it, and d0 the trading day before d1.
        const LocalTime now = SystemClock::instance().now();
        clock = std::make_unique<FixedClock>(now.day, 21, 0);
        d2 = expectedDate(clock->now());
        d1 = d2 - 1;
        while (!isTradingDay(d1)) --d1;
        DayNumber d0 = d1 - 1;
        while (!isTradingDay(d0)) --d0;
        // If d1 lies in a different year from the clock's current year, the test is skipped.
        if (dateFromDay(d1).year != clock->currentYear()) GTEST_SKIP() << "the first days of a year";

        ASSERT_TRUE(
            testing::writeFetchMasterData(root + "Daten/StammDat/", {{10, "Frankfurt", kKey, "FFM"}}, error))
            << error;
        // A history entry on d0 leaves place 10 stored up to the last trading day before d1, so d1
        // and d2 are the days left to fetch.
        const HistoryQuote before{d0, 100, 100, 100, 100, 10};
        ASSERT_TRUE(writeHistory(inst->kursDir(), 999999, 10, std::span(&before, 1)).ok());

        const std::string hostRoot = root + "host/";
        writeFile(hostRoot + kKey + "/" + packageFileName(d1, "FFM"), package(4, 1111));
        writeFile(hostRoot + kKey + "/" + packageFileName(d2, "FFM"), package(4, 2222));
        writeFile(hostRoot + kKey + "/4FFM.IND", index());
        pkghost::HostOptions options;
        options.root = hostRoot;
        host = pkghost::PackageHost::start(options, error);
        ASSERT_NE(host, nullptr) << error;
        // Settings is optional because it opens the installation's registry file, which exists
        // only once inst is made. The host URL written there points the import at the test host.
        settings.emplace(inst->registryPath());
        ASSERT_EQ(settings->writeString("Software\\Tessaro-Trial", "TessaHostURL", host->url()),
                  SettingsStatus::Ok);
    }

    // What the store holds for WKN 710000 at place 10 on a day (0 = nothing).
    static std::uint32_t closeOn(DayNumber day) {
        // Opens its own connection and returns 0 when the connect or the read fails, so 0 cannot
        // be told apart from a stored close of 0.
        if (client::SrvConnect() != 1) return 0;
        client::ChannelPriceServer server;
        client::Prices p{};
        return server.readQuote(710000, 10, day, p) == 0 ? p.Close : 0;
    }

    std::unique_ptr<testing::TempInstallation> inst;
    std::string root;
    std::optional<Settings> settings;
    std::unique_ptr<FixedClock> clock;
    DayNumber d1 = 0, d2 = 0;
    std::unique_ptr<pkghost::PackageHost> host;
};

TEST_F(FetchServerTest, PackagesAreWrittenThroughTheServerAndTheUpdateDayFollows) {
    ASSERT_EQ(client::SrvConnect(), 1);
    // The in-process channel runs on the same fixed clock as the module.
    client::ChannelPriceServer server(*clock);
    CurlHttpClient http;
    {
        Tdm dm(FetchEnvironment{server, http, *clock, *settings, [](int) {}});
        ASSERT_EQ(dm.create(true), TdmStatus::Ok);
        // One subscription is due before the run, and none after RefreshSubscriptionStatus once
        // LastUpdate has reached d2.
        EXPECT_EQ(dm.DueCount, 1);
        TImportThread thread(dm);
        thread.start();
        thread.wait();
        EXPECT_EQ(thread.state().RunResult, run::kCompleted);
        EXPECT_EQ(thread.state().LastImportedDay, d2);
        dm.RefreshSubscriptionStatus();
        EXPECT_EQ(dm.subscriptions().value(0, "LastUpdate").asInt(), d2);
        EXPECT_EQ(dm.DueCount, 0);
    }
    EXPECT_EQ(closeOn(d1), 1111u);
    EXPECT_EQ(closeOn(d2), 2222u);
    DayNumber day = 0;
    ASSERT_EQ(server.lastUpdateDate(day), 0);
    EXPECT_EQ(day, d2);
    ASSERT_EQ(server.placeLastDate(0, day), 0);  // the marker of the last package
    EXPECT_EQ(day, d2);
    DayNumber backup = 0;
    // The backup day names the archive file: a backup day n gives Archive/nKDB under Daten/BackUp.
    ASSERT_EQ(server.lastBackupDate(backup), 0);
    EXPECT_TRUE(std::filesystem::exists(root + "Daten/BackUp/Archive/" + std::to_string(backup) + "KDB"));
}

using testing::ProgramRun;

// No display of any kind: the automatic mode must not need one.
ProgramRun runProgram(const std::string& program, const std::string& args) {
    // The program runs from the working directory with DISPLAY and WAYLAND_DISPLAY removed. args
    // follow a single space even when empty.
    return testing::runProgram("env -u DISPLAY -u WAYLAND_DISPLAY ./" + program + " " + args);
}

ProgramRun runKursFetch(const std::string& args) { return runProgram("KursFetch", args); }

TEST_F(FetchServerTest, AutoModeImportsWithoutAnyOutputAndEnds) {
    // The program's own clock is the real one: its expected date may lie a day before d2.
    const DayNumber expected = expectedDate(SystemClock::instance().now());
    const ProgramRun r = runKursFetch("/Auto");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(closeOn(d1), 1111u);
    // d2's close is only expected when the program's own expected date has reached d2; otherwise
    // nothing is stored for that day.
    EXPECT_EQ(closeOn(d2), expected >= d2 ? 2222u : 0u);

    const ProgramRun logs = runKursFetch("--logs");
    EXPECT_EQ(logs.status, 0);
    EXPECT_NE(logs.out.find("Import beendet"), std::string::npos) << logs.out;
    EXPECT_NE(logs.out.find("Download beendet"), std::string::npos) << logs.out;
    // The subscription key must not show anywhere in the printed logs.
    EXPECT_EQ(logs.out.find(kKey), std::string::npos);

    // The markers of the imported packages (WKN 0, Platz 0) are no security of the store.
    const ProgramRun info = runProgram("tessaro-storeinfo", "");
    // Three securities: 999999 from the history written in SetUp, plus 710000 and 514000 from the
    // packages.
    EXPECT_NE(info.out.find("securities: 3\n"), std::string::npos) << info.out;
}

TEST_F(FetchServerTest, ForegroundModePrintsProgressAndTheEndMessage) {
    // While the host refuses connections, the foreground run exits with status 1 and prints the
    // error summary.
    host->setRefuse(true);
    const ProgramRun refused = runKursFetch("");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("Es sind Fehler aufgetreten."), std::string::npos) << refused.out;

    host->setRefuse(false);
    host->setDelayMs(300);  // long enough for the display to see the download
    const ProgramRun r = runKursFetch("");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Datei Download ..."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pakete geladen: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Fertig"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kKey), std::string::npos);
    // The unknown option /Bad gives status 2.
    EXPECT_EQ(runKursFetch("/Bad").status, 2);
}

}  // namespace
}  // namespace tessaro::fetch
