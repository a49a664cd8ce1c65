/*
 * Turns channel, engine, check and import values into the texts, numbers and flags the two windows
 * show. Every function copies what it needs and returns plain values; none keeps state. percent is
 * shared by the check's and the import's progress bars.
 */
#include "server/server_display.h"

#include <algorithm>

namespace tessaro {

int serverWindowHeight(ServerPage page, int contentMinimumHeight) {
    const int height = page == ServerPage::Statistik ? kStatistikHeight : kDatenbankHeight;
    // The page height is a minimum: Statistik with content of 300 gives 300, with content of 200
    // gives 250.
    return std::max(height, contentMinimumHeight);
}

ServerStatistics readServerStatistics(const CommandChannel& channel, const StoreEngine& engine) {
    // The channel's counters are read once into c, so the seven counter fields come from one call.
    const ChannelCounters c = channel.counters();
    ServerStatistics s;
    s.clients = channel.clientCount();
    s.writeReceived = c.writeReceived;
    s.writeAnswered = c.writeAnswered;
    s.readReceived = c.readReceived;
    s.readAnswered = c.readAnswered;
    s.lastCommand = c.lastCommand;
    s.lastKey = c.lastKey;
    s.lastFieldSeriesStatus = c.lastFieldSeriesStatus;
    s.pendingEntries = engine.pendingCount();
    // An open write transaction counts as one.
    s.pendingTransactions = engine.transactionOpen() ? 1 : 0;
    return s;
}

std::string headerDayText(DayNumber day) {
    if (day == 0) return kNoDayText;
    return formatDay(day, "dd.mm.yy");
}

int nextBackupImage(int current) {
    // The steps run 0, 1, ..., 5, then none, then 0 again: 5 gives kNoBackupImage and
    // kNoBackupImage gives 0.
    if (current == kNoBackupImage) return 0;
    if (current == kBackupImageCount - 1) return kNoBackupImage;
    return (current + 1) % kBackupImageCount;
}

std::string infoText() {
    return "Version 2.00\n\n"
           "Tessaro Kurs-Server: führt die Kursdatenbank, bedient die Programme der Tessaro-Suite,\n"
           "importiert Kursdateien aus dem Mail-Import-Verzeichnis und sichert die Kursdatenbank.\n\n"
           "Tessaro – Börsensoftware für Privatanleger.";
}

namespace {

// "done / (to do + epsilon) x 100", truncated toward zero and kept within the bar.
int percent(std::uint32_t done, std::uint32_t toDo, double epsilon = 0.0001) {
    const double p = static_cast<double>(done) / (static_cast<double>(toDo) + epsilon) * 100.0;
    return std::clamp(static_cast<int>(p), 0, 100);
}

}  // namespace

CheckFileTexts checkFileTexts(const StoreEngine& engine) {
    StoreFileFacts facts;
    // When the facts cannot be read, all four fields show the "****" text.
    if (!storeFileFacts(engine, facts)) return {kNoDayText, kNoDayText, kNoDayText, kNoDayText};
    return {groupedNumber(facts.dataSize), groupedNumber(facts.dataEntries), groupedNumber(facts.indexSize),
            groupedNumber(facts.indexEntries)};
}

CheckDisplay checkDisplay(const CheckCounters& c) {
    CheckDisplay d;
    // Idle leaves the action empty; only Finished sets the finished flag.
    switch (c.phase) {
        case CheckPhase::Idle:
            break;
        case CheckPhase::SizeTest:
            d.action = "Teste Größe";
            break;
        case CheckPhase::BlockTest:
            d.action = "Teste Block Nr.:";
            break;
        case CheckPhase::IndexTest:
            d.action = "Test Index";
            break;
        case CheckPhase::Finished:
            d.action = "Test fertig";
            d.finished = true;
            break;
    }
    // The counters are shown in every phase, including Idle.
    d.blocksTested = std::to_string(c.blocksTested);
    d.orphanBlocks = std::to_string(c.orphanBlocks);
    d.orphanIndex = std::to_string(c.orphanIndexEntries);
    d.missingKurs = std::to_string(c.missingQuotes);
    d.notTraded = std::to_string(c.notTraded);
    d.progress = percent(c.blocksTested, c.blocksToTest, 0.00001);
    // The result text is shown only once the check is finished; before that the window shows "?".
    d.result = d.finished ? c.resultText() : kCheckPendingResult;
    return d;
}

PlaceRowTexts placeRowTexts(const PlaceInformation& place) {
    return {place.name, formatDay(place.firstDay, "dd.mm.yy"), formatDay(place.lastDay, "dd.mm.yy"),
            std::to_string(place.seriesCount)};
}

ImportSnapshot importSnapshot(const FileImportProgress& progress) {
    // Each published value is loaded on its own, in this order.
    return {progress.currentDay.load(), progress.toDo.load(), progress.done.load(), progress.state.load()};
}

ImportDisplay importDisplay(const ImportSnapshot& import, const CommitProgressValues& commit) {
    ImportDisplay d;
    // A finished run yields only the close flag; all other fields stay empty so nothing is written
    // to the controls.
    if (import.state == kImportFinished) {
        d.close = true;
        return d;
    }
    d.date = formatDay(import.currentDay, "dd.mm.yy");
    switch (commit.phase) {
        case 0:
            d.action = "Importiere";
            d.toDo = std::to_string(import.toDo);
            d.done = std::to_string(import.done);
            // In phase 0 the bar follows the import's own counters; phase 4 follows the commit's
            // instead, e.g. 3 of 4 gives 74.
            d.progress = percent(import.done, import.toDo);
            break;
        case 1:
            d.action = "Verößere DAT-File";
            break;
        case 2:
            d.action = "Init neue Blöcke";
            break;
        case 3:
            d.action = "Verößere IND-File";
            break;
        case 4:
            d.action = "Schreibe Daten";
            d.toDo = std::to_string(commit.total);
            d.done = std::to_string(commit.done);
            d.progress = percent(commit.done, commit.total);
            break;
        case 5:
            d.action = "Schreibe Index";
            break;
        default:
            // An unknown phase leaves the action empty, so the window keeps its last action.
            break;  // no phase of a commit: the last action stays
    }
    return d;
}

}  // namespace tessaro
