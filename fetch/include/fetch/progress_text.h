// What the displays of a run show, as plain texts: the progress of the window's panel (and of the
// terminal's progress line until the window exists), the message at the end of a run and the
// application title of the automatic mode. Pure functions over a snapshot of the import state.
#pragma once

#include <string>

#include "fetch/import_state.h"

namespace tessaro::fetch {

// The numbers and texts of a run at one moment.
struct ImportSnapshot {
    int phase = 0;
    int downloadDone = 0, downloadTotal = 0;
    int filesDone = 0, filesTotal = 0;
    DayNumber packageDay = 0;
    std::string subscriptionName;
};

[[nodiscard]] ImportSnapshot snapshot(const ImportState& state);

// The action text of a phase: 1 "Kontaktiere Host ...", 2 "Datei Download ...", 3 "Importiere
// Kurse ..."; empty for 0 and 4.
[[nodiscard]] std::string actionText(int phase);
// The bar's value 0..100: done / total x 100 (truncated) for phases 2 and 3 when total is above 0;
// -1 when the phase shows no counters.
[[nodiscard]] int progressPercent(const ImportSnapshot& s);
// One line for a terminal: the package date and subscription while importing, the action, the
// counters ("3 - 20") and a bar of 20 steps; empty for phases 0 and 4.
[[nodiscard]] std::string progressLine(const ImportSnapshot& s);

// The message at the end of a run: "Fertig" (completed), nothing (aborted), otherwise "Es sind
// Fehler aufgetreten.\nNäheres in den Log-Files.".
[[nodiscard]] std::string endMessage(int runResult);

// The application title of the automatic mode by phase: 1 "Verbinde ...", 2 "Download d-t",
// 3 "Import <subscription>", 4 "Import Fertig"; phase 0 keeps `current`.
[[nodiscard]] std::string autoModeTitle(const ImportSnapshot& s, const std::string& current);

}  // namespace tessaro::fetch
