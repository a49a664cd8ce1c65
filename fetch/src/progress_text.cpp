/*
 * Turns an ImportState into display texts. snapshot copies the fields once, so every text function
 * works on that copy rather than the live state. Phase picks the action text, the counter pair
 * behind the percentage and the window title, while endMessage maps a run result to the closing
 * message.
 */
#include "fetch/progress_text.h"

#include "fetch/log_codes.h"

namespace tessaro::fetch {

ImportSnapshot snapshot(const ImportState& state) {
    ImportSnapshot s;
    s.phase = state.Phase;
    s.downloadDone = state.DownloadDone;
    s.downloadTotal = state.DownloadTotal;
    s.filesDone = state.FilesDone;
    s.filesTotal = state.FilesTotal;
    s.packageDay = state.PackageDay;
    s.subscriptionName = state.texts().SubscriptionName;
    return s;
}

// Only contacting, downloading and importing have an action; progressLine shows nothing for other
// phases.
std::string actionText(int p) {
    switch (p) {
        case phase::kContacting:
            return "Kontaktiere Host ...";
        case phase::kDownloading:
            return "Datei Download ...";
        case phase::kImporting:
            return "Importiere Kurse ...";
        default:
            return {};
    }
}

// -1 for phases without a counter, 0 for a total of 0; the result is truncated, so 3 of 20 gives
// 15 and 1 of 3 gives 33.
int progressPercent(const ImportSnapshot& s) {
    int done = 0, total = 0;
    if (s.phase == phase::kDownloading) {
        done = s.downloadDone;
        total = s.downloadTotal;
    } else if (s.phase == phase::kImporting) {
        done = s.filesDone;
        total = s.filesTotal;
    } else {
        return -1;
    }
    if (total <= 0) return 0;
    return static_cast<int>(static_cast<double>(done) / total * 100);
}

std::string progressLine(const ImportSnapshot& s) {
    const std::string action = actionText(s.phase);
    if (action.empty()) return {};
    std::string line;
    if (s.phase == phase::kImporting)
        line = formatDay(s.packageDay, "dd.mm.yyyy") + "  " + s.subscriptionName + "  ";
    line += action;
    const int percent = progressPercent(s);
    if (percent < 0) return line;
    const bool download = s.phase == phase::kDownloading;
    line += "  " + std::to_string(download ? s.downloadDone : s.filesDone) + " - " +
            std::to_string(download ? s.downloadTotal : s.filesTotal) + "  [";
    // Twenty steps of 5 percent: 33 percent gives 6 '#' and 14 '.'.
    const int steps = percent / 5;
    line += std::string(static_cast<std::size_t>(steps), '#') +
            std::string(static_cast<std::size_t>(20 - steps), '.');
    line += "] " + std::to_string(percent) + " %";
    return line;
}

// An aborted run gives an empty message; any result other than completed or aborted gives the
// error text.
std::string endMessage(int runResult) {
    if (runResult == run::kCompleted) return "Fertig";
    if (runResult == run::kAborted) return {};
    return "Es sind Fehler aufgetreten.\nNäheres in den Log-Files.";
}

// Phases not listed keep the caller's current title.
std::string autoModeTitle(const ImportSnapshot& s, const std::string& current) {
    switch (s.phase) {
        case phase::kContacting:
            return "Verbinde ...";
        case phase::kDownloading:
            return "Download " + std::to_string(s.downloadDone) + "-" + std::to_string(s.downloadTotal);
        case phase::kImporting:
            return "Import " + s.subscriptionName;
        case phase::kFinished:
            return "Import Fertig";
        default:
            return current;
    }
}

}  // namespace tessaro::fetch
