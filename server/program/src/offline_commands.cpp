/*
 * Runs the switches --check, --backup and --info on the store while no server runs.
 * runOfflineCommand refuses when the server lock is held, reads the server configuration, opens a
 * StoreEngine on the Kurs directory, runs one of check, backup or info, and closes the engine
 * again. Results go to the given stream, failures to standard error, and the return value is 0 on
 * success and 1 otherwise.
 */
#include "server/offline_commands.h"

#include <cerrno>
#include <iomanip>
#include <iostream>

#include "config/config.h"
#include "platform/ipc.h"
#include "platform/message_box.h"
#include "server/backup_service.h"
#include "server/command_channel.h"
#include "server/consistency_check.h"
#include "server/store_engine.h"
#include "server/store_information.h"

namespace tessaro {

namespace {

constexpr const char* kServerRuns =
    "TSRServ: der Kurs-Server l\xC3\xA4uft; Pr\xC3\xBC"
    "fung, BackUp und Info gehen \xC3\xBC"
    "ber ihn";

int check(const StoreEngine& engine, const Clock& clock, std::ostream& out) {
    // The reference day is seven days before today, the same day the server's own check uses; it
    // is printed beside the count of series no longer traded.
    const DayNumber reference = clock.today() - 7;
    const CheckCounters c = ConsistencyCheck::runNow(engine, reference);
    StoreFileFacts facts;
    // The file sizes are printed only when the facts can be read; the counters follow in either
    // case.
    if (storeFileFacts(engine, facts)) {
        out << "Kursdatei:                " << engine.currentYearFilePath() << "\n"
            << "  Gr\xC3\xB6\xC3\x9F"
               "e:                 "
            << groupedNumber(facts.dataSize) << " Bytes, " << groupedNumber(facts.dataEntries)
            << " Bl\xC3\xB6"
               "cke\n"
            << "Index:                    " << engine.indexFilePath() << "\n"
            << "  Gr\xC3\xB6\xC3\x9F"
               "e:                 "
            << groupedNumber(facts.indexSize) << " Bytes, " << groupedNumber(facts.indexEntries)
            << " Eintr\xC3\xA4ge\n";
    }
    out << "Bl\xC3\xB6"
           "cke getestet:          "
        << c.blocksTested << "\n"
        << "Verwaiste Bl\xC3\xB6"
           "cke:         "
        << c.orphanBlocks << "\n"
        << "Verwaiste Indexeintr\xC3\xA4ge: " << c.orphanIndexEntries << "\n"
        << "Fehlende Kurse:           " << c.missingQuotes << "\n"
        << "Nicht mehr gehandelte:    " << c.notTraded << " (letzter Kurs vor dem "
        << formatDay(reference, "dd.mm.yyyy") << ")\n"
        << "Ergebnis:                 " << c.resultText() << "\n";
    // The exit code reflects only damage found by the check, not whether the file facts were
    // readable.
    return c.damaged() ? 1 : 0;
}

int backup(StoreEngine& engine, const config::ServerConfig& config, std::ostream& out) {
    // Only the backup directory of the engine's settings is replaced, with config.backUpDir plus
    // "Archive/", the same layout the server sets up.
    StoreSettings settings = engine.settings();
    settings.backupDir = config.backUpDir + "Archive/";
    engine.setSettings(settings);
    BackupService service(engine);
    const BackupOutcome done = service.runNow();  // a failure is said on standard error
    if (!done.ok) return 1;
    out << "BackUp: " << done.archive << " (Stand " << formatDay(done.day, "dd.mm.yyyy") << ")\n";
    return 0;
}

int info(const StoreEngine& engine, const config::ServerConfig& config, std::ostream& out) {
    PlaceNames names;
    std::string error;
    // Without the place names no table is printed.
    if (!readPlaceNames(config.stammDir, names, error)) {
        std::cerr << "TSRServ: Platznamen nicht lesbar: " << error << "\n";
        return 1;
    }
    // Place names are padded to 24 characters, left-aligned; the series count is right-aligned in
    // 5 columns.
    out << std::left << std::setw(24) << "Platz"
        << "\xC3\x84ltester    Neuester    AnzWP\n";
    for (const PlaceInformation& p : storeInformation(engine, names)) {
        out << std::left << std::setw(24) << p.name << formatDay(p.firstDay, "dd.mm.yyyy") << "  "
            << formatDay(p.lastDay, "dd.mm.yyyy") << "  " << std::right << std::setw(5) << p.seriesCount
            << "\n";
    }
    return 0;
}

}  // namespace

// For an unknown argument out is left as it was and false is returned.
bool offlineCommandOf(std::string_view arg, OfflineCommand& out) {
    if (arg == "--check")
        out = OfflineCommand::Check;
    else if (arg == "--backup")
        out = OfflineCommand::Backup;
    else if (arg == "--info")
        out = OfflineCommand::Info;
    else
        return false;
    return true;
}

int runOfflineCommand(OfflineCommand command, Settings& settings, const Clock& clock,
                      const std::string& programDir, std::ostream& out) {
    // The server lock is tested first, so nothing is read or opened while a server serves the
    // store.
    if (ServerLock::isHeld(channel::kServerLockName)) {
        std::cerr << kServerRuns << " (" << ipcPrefix() << ")\n";
        return 1;
    }
    config::ServerConfig config;
    if (const config::ConfigStatus read = config::readServerConfig(settings, programDir, config);
        read != config::ConfigStatus::Complete) {
        // Each box the configuration reader asks for is shown before giving up.
        for (const MessageBoxRequest& box : config::configFailureBoxes(read)) messageBox(box);
        return 1;
    }
    StoreEngine engine(clock);
    // Here an inconsistency is reported on standard error and not in a box.
    engine.setConsistencyWarning([](std::uint32_t failure) {
        std::cerr << "TSRServ: Inkonsistente Datenbank (Fehler " << failure << ")\n";
    });
    if (const StoreStatus opened = engine.open(config.kursDir); !opened.ok()) {
        // Failing to create the work file with EWOULDBLOCK means another process has the store
        // open, so it is reported as a running server rather than as an open error.
        if (opened.code == store::kOpenWorkFileCreate && opened.systemError == EWOULDBLOCK) {
            std::cerr << kServerRuns << " (" << config.kursDir << ")\n";
        } else {
            std::cerr << "TSRServ: Kursdatenbank " << config.kursDir
                      << " nicht ge\xC3\xB6"
                         "ffnet (Fehler Nr "
                      << opened.code << "   " << opened.systemError << ")\n";
        }
        return 1;
    }
    // Stays 1 should command match no case.
    int rc = 1;
    switch (command) {
        case OfflineCommand::Check:
            rc = check(engine, clock, out);
            break;
        case OfflineCommand::Backup:
            rc = backup(engine, config, out);
            break;
        case OfflineCommand::Info:
            rc = info(engine, config, out);
            break;
    }
    engine.close();
    return rc;
}

}  // namespace tessaro
