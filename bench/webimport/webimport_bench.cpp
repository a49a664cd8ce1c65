// The web import, measured against the price store's own work:
//   webimport_vs_channel  writing 20 day packages of 5,000 records each through the channel directly
//                         (per day: begin, one stored record per series, commit) against a whole web
//                         import run of the same packages: the download of packages and index from
//                         the package host on 127.0.0.1, the archive of each package, the records
//                         and markers through the channel, the logs. 1 would mean the download, the
//                         archive and the logs cost nothing; the goal is 0.8 or more.
// Each figure is the best of --rounds runs (default 3); every run has a temporary installation and a
// real TSRServ of its own, so both start from an empty store and create their 5,000 series on the
// first day. The last line is "RATIO webimport_vs_channel <x>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/operations.h"
#include "client/price_server.h"
#include "fetch/data_module.h"
#include "fetch/import_thread.h"
#include "fetch/log_codes.h"
#include "fetch/package_file.h"
#include "pkghost/package_host.h"
#include "platform/clock.h"
#include "testing/fetch_master_data.h"
#include "testing/temp_installation.h"

namespace {

using namespace tessaro;
using Steady = std::chrono::steady_clock;

constexpr int kPackages = 20;
constexpr int kRecords = 5000;
constexpr int kPlatz = 10;
constexpr const char* kKey = "benchkey";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/webimport: %s\n", what.c_str());
    std::exit(1);
}

// The first kPackages trading days of the current year.
std::vector<DayNumber> packageDays() {
    std::vector<DayNumber> days;
    for (DayNumber d = dayFromDate(SystemClock::instance().currentYear(), 1, 1); (int)days.size() < kPackages;
         ++d)
        if (isTradingDay(d)) days.push_back(d);
    return days;
}

// The records of one day: every series, with prices that move from day to day.
std::vector<fetch::PackageRecord> dayRecords(int dayIndex) {
    std::vector<fetch::PackageRecord> records(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        fetch::PackageRecord& r = records[i];
        r.wkn = 500000 + static_cast<std::uint32_t>(i);
        r.platz = kPlatz;
        const auto price = static_cast<std::uint16_t>(1000 + (i * 7 + dayIndex * 13) % 5000);
        for (int w = 0; w < 4; ++w) {
            r.stored[2 * w] = static_cast<std::uint8_t>(price);
            r.stored[2 * w + 1] = static_cast<std::uint8_t>(price >> 8);
        }
        r.stored[8] = static_cast<std::uint8_t>(i);
        r.stored[10] = 0x80;
    }
    return records;
}

std::unique_ptr<testing::TempInstallation> installation() {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    if (!inst) die(error);
    if (client::SrvConnect() != 1) die("no price server");
    return inst;
}

double channelRun(const std::vector<DayNumber>& days) {
    auto inst = installation();
    client::ChannelPriceServer server;
    std::vector<std::vector<fetch::PackageRecord>> all;
    for (int d = 0; d < kPackages; ++d) all.push_back(dayRecords(d));
    const auto t0 = Steady::now();
    for (int d = 0; d < kPackages; ++d) {
        if (server.beginWrite() != 0) die("begin");
        for (const fetch::PackageRecord& r : all[d]) {
            client::StoredRecord stored;
            std::copy(r.stored.begin(), r.stored.end(), stored.begin());
            if (server.writeStoredRecord(r.wkn, r.platz, days[d], stored) != 0) die("write");
        }
        if (server.commit() != 0) die("commit");
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - t0).count();
    client::SrvDisconnect();
    return seconds;
}

double webImportRun(const std::vector<DayNumber>& days) {
    auto inst = installation();
    const std::string root = inst->root().string() + "/";
    std::string error;
    if (!testing::writeFetchMasterData(root + "Daten/StammDat/", {{kPlatz, "Bench", kKey, "BEN"}}, error))
        die(error);
    const std::string hostDir = root + "host/" + kKey + "/";
    std::filesystem::create_directories(hostDir);
    for (int d = 0; d < kPackages; ++d) {
        const auto records = dayRecords(d);
        std::ofstream(hostDir + fetch::packageFileName(days[d], "BEN"), std::ios::binary)
            << fetch::packageFileBytes(1, records);
        if (d == 0) std::ofstream(hostDir + "1BEN.IND", std::ios::binary) << fetch::indexFileBytes(records);
    }
    pkghost::HostOptions options;
    options.root = root + "host";
    auto host = pkghost::PackageHost::start(options, error);
    if (!host) die(error);
    Settings settings(inst->registryPath());
    if (settings.writeString("Software\\Tessaro-Trial", "TessaHostURL", host->url()) != SettingsStatus::Ok)
        die("settings");

    // The day the last package is expected: exactly the twenty days are due.
    FixedClock clock(days.back(), 21, 0);
    client::ChannelPriceServer server(clock);
    fetch::HttpOptions httpOptions;
    httpOptions.maxBodyBytes = fetch::kMaxPackageBytes;
    fetch::CurlHttpClient http(httpOptions);
    fetch::Tdm dm(fetch::FetchEnvironment{server, http, clock, settings, {}});
    if (dm.create(true) != fetch::TdmStatus::Ok) die("data module");
    fetch::TImportThread thread(dm);
    const auto t0 = Steady::now();
    thread.Execute();
    const double seconds = std::chrono::duration<double>(Steady::now() - t0).count();
    if (thread.state().RunResult != fetch::run::kCompleted || thread.state().FilesDone != kPackages ||
        thread.state().DownloadDone != kPackages)
        die("the run did not import every package (result " +
            std::to_string(thread.state().RunResult.load()) + ")");
    client::SrvDisconnect();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[++i]));
    const std::vector<DayNumber> days = packageDays();
    if (dateFromDay(days.back()).year != SystemClock::instance().currentYear()) die("no days");
    double channel = 1e9, web = 1e9;
    for (int r = 0; r < rounds; ++r) {
        channel = std::min(channel, channelRun(days));
        web = std::min(web, webImportRun(days));
        std::printf("round %d: channel %.3f s, web import %.3f s\n", r + 1, channel, web);
    }
    const double records = double(kPackages) * kRecords;
    std::printf("channel:    %d packages x %d records in %.3f s (%.2f us per record)\n", kPackages, kRecords,
                channel, channel / records * 1e6);
    std::printf("web import: %d packages x %d records in %.3f s (%.2f us per record)\n", kPackages, kRecords,
                web, web / records * 1e6);
    std::printf("RATIO webimport_vs_channel %.2f\n", channel / web);
    return 0;
}
