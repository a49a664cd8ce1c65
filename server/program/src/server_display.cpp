#include "server/server_display.h"

#include <algorithm>

namespace tessaro {

int serverWindowHeight(ServerPage page, int contentMinimumHeight) {
    const int height = page == ServerPage::Statistik ? kStatistikHeight : kDatenbankHeight;
    return std::max(height, contentMinimumHeight);
}

ServerStatistics readServerStatistics(const CommandChannel& channel, const StoreEngine& engine) {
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
    s.pendingTransactions = engine.transactionOpen() ? 1 : 0;
    return s;
}

std::string headerDayText(DayNumber day) {
    if (day == 0) return kNoDayText;
    return formatDay(day, "dd.mm.yy");
}

int nextBackupImage(int current) {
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

// "done / (to do + 0.0001) x 100", truncated toward zero and kept within the bar.
int percent(std::uint32_t done, std::uint32_t toDo) {
    const double p = static_cast<double>(done) / (static_cast<double>(toDo) + 0.0001) * 100.0;
    return std::clamp(static_cast<int>(p), 0, 100);
}

}  // namespace

ImportDisplay importDisplay(const ImportSnapshot& import, const CommitProgressValues& commit) {
    ImportDisplay d;
    if (import.state == kImportStateFinished) {
        d.close = true;
        return d;
    }
    d.date = formatDay(import.currentDay, "dd.mm.yy");
    switch (commit.phase) {
        case 0:
            d.action = "Importiere";
            d.toDo = std::to_string(import.toDo);
            d.done = std::to_string(import.done);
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
            break;  // no phase of a commit: the last action stays
    }
    return d;
}

}  // namespace tessaro
