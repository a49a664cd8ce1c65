// KursFetch: the web price import.
//
//   KursFetch /Auto    one import without any window or output, then the end (the scheduler starts
//                      it so); messages go to standard error
//   KursFetch          one import in the foreground: the phase, the counters and a progress line on
//                      standard output, the end message last; Ctrl-C ends the run after the package
//                      being imported
//   KursFetch /3       shows the settings of the host and of the automatic import
//   KursFetch --logs   prints the import and download log of the last run
//
// The installation is found through the settings file (TESSARO_REGISTRY), the price server through
// the channel namespace (TESSARO_IPC). Exit status: 0 the run completed or was aborted, 1 it ended
// with errors (details in the logs) or could not start, 2 a wrong command line.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "client/operations.h"
#include "client/price_server.h"
#include "config/config.h"
#include "db/mem_table.h"
#include "fetch/auto_update.h"
#include "fetch/data_module.h"
#include "fetch/fetch_logs.h"
#include "fetch/import_thread.h"
#include "fetch/log_codes.h"
#include "fetch/package_file.h"
#include "fetch/progress_text.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"

namespace {

using namespace tessaro;
using namespace tessaro::fetch;

std::atomic<bool> g_interrupted{false};

void onInterrupt(int) { g_interrupted = true; }

int usage() {
    std::cerr << "usage: KursFetch [/Auto | /3 | --logs]\n";
    return 2;
}

std::string dayText(const db::Value& v) {
    return v.isNull() ? "" : formatDay(static_cast<DayNumber>(v.asInt()), "dd.mm.yyyy");
}

std::string timeText(const db::Value& v) {
    if (v.isNull()) return "";
    const auto ms = v.asInt();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60));
    return text;
}

// Prints a log from its last entry with code `from` on.
void printLog(db::TTable& log, const db::TMemTable& texts, int from, bool numbers) {
    int start = 0, pos = 0;
    for (log.first(); !log.eof(); log.next()) {
        ++pos;
        if (log.value("Meldung").asInt() == from) start = pos;
    }
    if (start == 0) {
        std::cout << "  (leer)\n";
        return;
    }
    pos = 0;
    for (log.first(); !log.eof(); log.next()) {
        if (++pos < start) continue;
        const int code = static_cast<int>(log.value("Meldung").asInt());
        const auto row = texts.locate("ID", {code});
        const std::string text = row ? texts.value(*row, "Text").asString() : "";
        std::cout << "  " << std::setw(10) << std::left << dayText(log.value("Datum")) << " " << std::setw(8)
                  << timeText(log.value("Zeit")) << " " << std::right << std::setw(3) << code << " "
                  << std::setw(34) << std::left << text << " " << log.value("Text").asString();
        if (numbers) {
            for (const char* field : {"WKNNeu", "Kurse", "Serial"})
                if (!log.value(field).isNull()) std::cout << "  " << field << " " << log.value(field).asInt();
        }
        std::cout << std::right << "\n";
    }
}

int printLogs(const Settings& settings) {
    std::string stammDir;
    if (settings.readString(config::kTessaroKey, "StammDir", stammDir) != SettingsStatus::Ok ||
        stammDir.empty()) {
        std::cerr << "KursFetch: " << config::kMissingEntryText << " StammDir\n";
        return 1;
    }
    if (stammDir.back() != '/') stammDir += '/';
    FetchLogs logs(SystemClock::instance());
    if (!logs.open(stammDir)) {
        std::cerr << "KursFetch: " << logs.lastError() << "\n";
        return 1;
    }
    db::TMemTable texts(db::kLoText);
    (void)texts.load(db::findFileIgnoringCase(stammDir, db::kLoText));
    std::cout << "Log Import (letzter Lauf):\n";
    printLog(logs.importLog(), texts, code::kRunBegins, true);
    std::cout << "Log Download (letzter Lauf):\n";
    printLog(logs.downloadLog(), texts, code::kDownloadBegins, false);
    return 0;
}

int showSettings(const Settings& settings) {
    std::string host;
    if (settings.readString(config::kTessaroKey, "TessaHostURL", host) != SettingsStatus::Ok || host.empty())
        host = std::string(config::kDefaultHostURL);
    const AutoUpdateSettings au = readAutoUpdate(settings);
    std::cout << "Host URL: " << host << "\n"
              << "Kurse automatisch abholen um " << au.startTime << ": " << (au.active ? "ja" : "nein")
              << "\n";
    return 0;
}

int runForeground(TImportThread& thread) {
    std::signal(SIGINT, onInterrupt);
    const bool tty = ::isatty(STDOUT_FILENO) == 1;
    std::string shown;
    int shownPhase = -1;
    thread.start();
    while (!thread.state().Finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (g_interrupted.exchange(false) && !thread.state().AbortRequested) {
            thread.state().AbortRequested = true;
            std::cout << (tty ? "\n" : "") << "Abbruch nach dem laufenden Paket ...\n" << std::flush;
        }
        const ImportSnapshot s = snapshot(thread.state());
        const std::string line = progressLine(s);
        if (line.empty() || line == shown) continue;
        if (tty) {
            if (s.phase != shownPhase && shownPhase >= 0) std::cout << "\n";
            std::cout << "\r" << line << "\x1b[K" << std::flush;
        } else {
            std::cout << line << "\n" << std::flush;
        }
        shown = line;
        shownPhase = s.phase;
    }
    thread.wait();
    if (tty && !shown.empty()) std::cout << "\n";
    ImportState& st = thread.state();
    std::cout << "Pakete geladen: " << st.DownloadDone << " von " << st.DownloadTotal
              << ", importiert: " << st.FilesDone << " von " << st.FilesTotal << "\n";
    if (const std::string message = endMessage(st.RunResult); !message.empty()) std::cout << message << "\n";
    return st.RunResult == run::kCompleted || st.RunResult == run::kAborted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view arg = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    // The scheduler starts the import with "/Auto" first; only its first five characters count.
    const bool autoMode = arg.substr(0, 5) == "/Auto";
    if (argc > 2 && !autoMode) return usage();
    if (!autoMode && !arg.empty() && arg != "/3" && arg != "--logs") return usage();

    setDefaultCaption("Tessaro WEB Import");
    Settings settings;
    if (arg == "--logs") return printLogs(settings);
    if (arg == "/3") return showSettings(settings);

    // The price server's time-outs are told to the user (there is no window: on standard error).
    client::SrvSetNoticeHandler(
        [](client::ServerNotice notice) { messageBox(client::serverNoticeBox(notice)); });
    const Clock& clock = SystemClock::instance();
    client::ChannelPriceServer server(clock);
    HttpOptions options;
    options.maxBodyBytes = kMaxPackageBytes;
    CurlHttpClient http(options);
    const bool connected = connectPriceServer();

    int exitCode = 1;
    {
        Tdm dm(FetchEnvironment{server, http, clock, settings, {}});
        if (dm.create(connected) == TdmStatus::Ok) {
            TImportThread thread(dm);
            if (autoMode) {
                // The hidden form of the automatic mode: no window, no dialog for an exception.
                thread.state().Silent = true;
                thread.start();
                thread.wait();
                const int result = thread.state().RunResult;
                exitCode = result == run::kCompleted || result == run::kAborted ? 0 : 1;
            } else {
                std::cout << "Tessaro Web-Import: " << dm.DueCount
                          << " Abo(s) mit fälligen Kursen, erwartet bis "
                          << formatDay(dm.ExpectedDate, "dd.mm.yyyy") << "\n";
                exitCode = runForeground(thread);
            }
        }
    }
    client::SrvDisconnect();
    return exitCode;
}
