// The price server's own import and its backup, each against a baseline measured in the same run:
//   fileimport_vs_channel  20 days of 5,000 quotes each (5,000 securities, the first day creates their
//                          series) imported from day files in the mail import directory, as the
//                          server's import thread does it (a run of PriceFileImport: reading and
//                          checking each pair, adding it to the backup archive, one transaction and
//                          one commit per day, the last update day raised, the data file deleted),
//                          against a client writing the same quotes through the channel of a real
//                          TSRServ, one transaction per day, each followed by raising the last update
//                          day. Both on fresh stores of the current year; higher is better (goal: 1).
//                          The import thread's wait for a quiet directory (1 s) is not counted: it is
//                          a wait for the sender, not work.
//   backup_vs_cp           one backup of the demo installation's store (the current year's data file
//                          and the index packed into the archive, flushed and renamed, the backup day
//                          written into both headers) against copying the two files with cp (a
//                          process of its own, no flush). Goal: 0.5 or more.
// Each side runs kRounds times, alternating; the best run of each counts. The last lines are
// "RATIO <name> <x>". Runs in a temporary directory (TMPDIR or /tmp) that it removes afterwards.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/price_history.h"
#include "client/operations.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "server/backup_service.h"
#include "server/day_files.h"
#include "server/price_file_import.h"
#include "server/store_builder.h"
#include "server/store_engine.h"
#include "server/store_format.h"
#include "setup/installation.h"
#include "testing/temp_installation.h"

namespace {

using namespace tessaro;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kDays = 20;
constexpr int kSecurities = 5000;
constexpr std::uint8_t kPlatz = 10;
constexpr std::uint32_t kFirstWkn = 500000;
constexpr int kRounds = 5;
constexpr int kBackupRounds = 5;

double secondsSince(Steady::time_point t0) {
    return std::chrono::duration<double>(Steady::now() - t0).count();
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench/import: %s\n", what.c_str());
    std::exit(1);
}

store::Quote quoteFor(int security, int day) {
    const auto close = static_cast<std::uint32_t>(1000 + (security * 37 + day * 11) % 50000);
    return {close + 50, close - 10, close, close - 60, static_cast<std::uint32_t>(100 + day * 13 + security)};
}

// The first kDays trading days of the year after 5 January: later than the store's base day, and
// the clock's current year whatever day it is.
std::vector<DayNumber> importDays(int year) {
    const std::vector<DayNumber> all = bench::tradingDaysOfYear(year);
    std::vector<DayNumber> days;
    for (DayNumber d : all)
        if (d > dayFromDate(year, 1, 5) && static_cast<int>(days.size()) < kDays) days.push_back(d);
    if (static_cast<int>(days.size()) < kDays) die("too few trading days");
    return days;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) die("cannot write " + path.string());
}

// The day files of every day into `mailDir`.
void writeDayFiles(const fs::path& mailDir, const std::vector<DayNumber>& days) {
    for (int d = 0; d < kDays; ++d) {
        std::string data(kDayDataHeaderSize, '\0');
        std::string index(kDayIndexHeaderSize, '\0');
        for (int s = 0; s < kSecurities; ++s) {
            std::uint8_t record[store::kSlotSize];
            store::encodeQuoteInto(quoteFor(s, d), record);
            data.append(reinterpret_cast<const char*>(record), sizeof record);
            const std::uint32_t wkn = kFirstWkn + static_cast<std::uint32_t>(s);
            index.append(reinterpret_cast<const char*>(&wkn), 4);  // little-endian, as the senders write
            index.push_back(static_cast<char>(kPlatz));
        }
        writeFile(mailDir / dayFileName(days[d], kDayDataExtension), data);
        writeFile(mailDir / dayFileName(days[d], kDayIndexExtension), index);
    }
}

// One run of the file import on a fresh store below `dir`; the seconds of the run alone.
double fileImportRun(const fs::path& dir, const std::vector<DayNumber>& days) {
    fs::remove_all(dir);
    const fs::path kursDir = dir / "KursDat", mailDir = dir / "MailImport", backupDir = dir / "Archive";
    for (const fs::path& p : {kursDir, mailDir, backupDir}) fs::create_directories(p);
    const int year = dateFromDay(days.front()).year;
    if (const BuildResult made = createStore(kursDir.string() + "/", year); !made.ok()) die(made.message);
    writeDayFiles(mailDir, days);

    StoreEngine engine(SystemClock::instance());
    if (const StoreStatus st = engine.open(kursDir.string() + "/"); !st.ok())
        die("store open failed: " + std::to_string(st.code));
    StoreSettings settings = engine.settings();
    settings.importDir = mailDir.string() + "/";
    settings.backupDir = backupDir.string() + "/";
    settings.importTargetDay = days.back();
    engine.setSettings(settings);
    if (const StoreStatus st = engine.raiseLastUpdateDay(days.front() - 1); !st.ok())
        die("raising the last update day failed: " + std::to_string(st.code));

    PriceFileImport import(engine);
    std::string log;
    import.setLog([&log](const std::string& line) { log += line + "\n";
});
const auto t0 = Steady::now();
const ImportRunSummary run = import.runOnce();
const double seconds = secondsSince(t0);
if (run.daysImported != kDays || engine.lastUpdateDay() != days.back())
    die("the file import imported " + std::to_string(run.daysImported) + " days:\n" + log);
engine.close();
return seconds;
}  // namespace

// The same writes straight into an engine on a fresh store below `dir` (no files, no archive): the
// floor both sides stand on, printed to show what the import itself adds.
double engineRun(const fs::path& dir, const std::vector<DayNumber>& days) {
    fs::remove_all(dir);
    const fs::path kursDir = dir / "KursDat";
    fs::create_directories(kursDir);
    if (const BuildResult made = createStore(kursDir.string() + "/", dateFromDay(days.front()).year);
        !made.ok())
        die(made.message);
    StoreEngine engine(SystemClock::instance());
    if (const StoreStatus st = engine.open(kursDir.string() + "/"); !st.ok())
        die("store open failed: " + std::to_string(st.code));
    const auto t0 = Steady::now();
    for (int d = 0; d < kDays; ++d) {
        if (!engine.beginTransaction().ok()) die("begin");
        for (int s = 0; s < kSecurities; ++s)
            if (!engine
                     .writeStoredRecord(kFirstWkn + static_cast<std::uint32_t>(s), kPlatz, days[d],
                                        store::encodeQuote(quoteFor(s, d)))
                     .ok())
                die("write");
        if (!engine.endTransaction().ok()) die("commit");
        if (!engine.raiseLastUpdateDay(days[d]).ok()) die("raising the last update day");
    }
    const double seconds = secondsSince(t0);
    engine.close();
    return seconds;
}

// One run through the channel of a real TSRServ on a fresh installation; the seconds of the writes.
double channelRun(const std::vector<DayNumber>& days) {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    if (!inst) die(error);
    if (!inst->startServer({"--no-term-if-no-client"})) die("TSRServ did not start");
    if (client::SrvConnect() != 1) die("connect: " + std::to_string(client::LastServerStatus()));
    const auto t0 = Steady::now();
    for (int d = 0; d < kDays; ++d) {
        if (client::SrvBeginWrite() != 0) die("begin");
        for (int s = 0; s < kSecurities; ++s) {
            const store::Quote q = quoteFor(s, d);
            const client::QuoteRecord record{0,       kFirstWkn + static_cast<std::uint32_t>(s),
                                             kPlatz,  days[d],
                                             q.high,  q.open,
                                             q.close, q.low,
                                             q.volume};
            if (client::SrvWriteQuote(record) != 0) die("write");
        }
        if (client::SrvCommit() != 0) die("commit");
        if (client::SrvSetUpdateDate(days[d]) != 1) die("raising the last update day");
    }
    const double seconds = secondsSince(t0);
    if (client::SrvLastUpdateDate() != days.back()) die("the channel's writes did not arrive");
    client::SrvShutdown();
    (void)testing::TempInstallation::waitForServer(false, 10000);
    return seconds;
}

// cp of the two files into `target`, as a process of its own.
double copyRun(const std::vector<std::string>& files, const fs::path& target) {
    fs::remove_all(target);
    fs::create_directories(target);
    std::vector<std::string> args = files;
    args.push_back(target.string() + "/");
    const auto t0 = Steady::now();
    int error = 0;
    auto cp = ChildProcess::start("/bin/cp", args, {}, &error);
    if (!cp) die("cp could not be started");
    if (cp->wait(-1) != 0) die("cp failed");
    return secondsSince(t0);
}

}  // namespace

int main() {
    using namespace tessaro;
    const int year = SystemClock::instance().currentYear();
    const std::vector<DayNumber> days = importDays(year);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path scratch =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("tessaro-bench-import-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    double fileBest = 1e9, channelBest = 1e9, engineBest = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        fileBest = std::min(fileBest, fileImportRun(scratch / "fileimport", days));
        channelBest = std::min(channelBest, channelRun(days));
        engineBest = std::min(engineBest, engineRun(scratch / "engine", days));
    }
    const double quotes = double{kDays} * kSecurities;
    std::printf(
        "%d days x %d quotes: file import %.3f s (%.0f quotes/s), channel %.3f s (%.0f quotes/s), "
        "the engine alone %.3f s\n",
        kDays, kSecurities, fileBest, quotes / fileBest, channelBest, quotes / channelBest, engineBest);

    // The demo installation, with a settings file of its own.
    const fs::path demoRoot = scratch / "demo";
    Settings settings((scratch / "demo-registry.ini").string());
    if (const setup::SetupResult made =
            setup::createDemoInstallation(demoRoot.string() + "/", settings, SystemClock::instance());
        !made.ok)
        die("demo installation: " + made.message);
    const std::string kursDir = (demoRoot / "Daten/KursDat/").string();
    StoreEngine engine(SystemClock::instance());
    if (const StoreStatus st = engine.open(kursDir); !st.ok())
        die("demo store open: " + std::to_string(st.code));
    StoreSettings storeSettings = engine.settings();
    storeSettings.backupDir = (demoRoot / "Daten/BackUp/Archive/").string();
    engine.setSettings(storeSettings);
    const std::vector<std::string> files{yearFilePath(kursDir, engine.currentYear()).string(),
                                         indexFilePath(kursDir).string()};
    std::uintmax_t bytes = 0;
    for (const std::string& f : files) bytes += fs::file_size(f);

    BackupService backup(engine);
    double backupBest = 1e9, copyBest = 1e9;
    std::uintmax_t archiveBytes = 0;
    for (int round = 0; round < kBackupRounds; ++round) {
        const auto t0 = Steady::now();
        const BackupOutcome out = backup.runNow();
        const double seconds = secondsSince(t0);
        if (!out.ok) die("backup: " + out.failure);
        archiveBytes = fs::file_size(out.archive);
        backupBest = std::min(backupBest, seconds);
        copyBest = std::min(copyBest, copyRun(files, scratch / "copy"));
    }
    engine.close();
    std::printf("backup of %.1f MB (archive %.1f MB): %.1f ms, cp %.1f ms\n", bytes / 1e6, archiveBytes / 1e6,
                backupBest * 1e3, copyBest * 1e3);

    fs::remove_all(scratch);
    std::printf("RATIO fileimport_vs_channel %.2f\n", channelBest / fileBest);
    std::printf("RATIO backup_vs_cp %.2f\n", copyBest / backupBest);
    return 0;
}
