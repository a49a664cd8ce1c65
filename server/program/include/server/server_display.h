// What the price server's windows show, as plain values: the rules of TfrmServer and TfrmImport that
// need no widget. The windows read the engine through these functions and only put the results into
// their controls, so every text, height and step here is tested without Qt.
//
// Threads: every function is pure or reads display values that the channel, the engine and the import
// publish lock-free (see command_channel.h, store_engine.h); any thread may call them, the windows call
// them from their timers on the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/day_number.h"
#include "server/command_channel.h"
#include "server/consistency_check.h"
#include "server/price_file_import.h"
#include "server/store_engine.h"
#include "server/store_information.h"

namespace tessaro {

// ---- TfrmServer -------------------------------------------------------------------------------------

inline constexpr const char* kServerTitle = "TessaServer";
// The tray icon's tool tip (shorter than the tray's limit of 64 characters).
inline constexpr const char* kTrayHint = "TessaServer (Klick links)   ";

// The two pages of the window and its height on each: the statistics page is small, the database page
// has room for the directory, check and information panels. The height is that of the window's
// content; when the content needs more (a larger font), it gets what it needs, so nothing is cut off.
enum class ServerPage { Statistik, Datenbank };
inline constexpr int kStatistikHeight = 250;
inline constexpr int kDatenbankHeight = 345;
[[nodiscard]] int serverWindowHeight(ServerPage page, int contentMinimumHeight);

// The statistics page, one field per display control, read from the running channel and engine.
struct ServerStatistics {
    std::int32_t clients = 0;                 // disAnzLogged: region offset 0
    std::uint32_t writeReceived = 0;          // disAnzWriteRec
    std::uint32_t writeAnswered = 0;          // disAnzWriteDone
    std::uint32_t readReceived = 0;           // disAnzReadRec
    std::uint32_t readAnswered = 0;           // disAnzReadDone
    std::uint32_t lastCommand = 0;            // disCmdNum: code of the last command of either channel
    std::uint32_t lastKey = 0;                // disAktWKN: key of the last command that names one
    std::uint32_t lastFieldSeriesStatus = 0;  // disLastRes: status of the last field-series read
    std::uint32_t pendingEntries = 0;         // disAnzEntrysBuffer: entries waiting in the PendingBuffer
    // disPendingTransakt: write transactions begun and not yet committed. The store has one write
    // transaction at a time (the write channel's and the import's take turns), so this is 0 or 1.
    std::uint32_t pendingTransactions = 0;
};
[[nodiscard]] ServerStatistics readServerStatistics(const CommandChannel& channel, const StoreEngine& engine);

// disLastUpdDate and disLastBackUpDate: the day as "dd.mm.yy"; "****" when there is none to show (day
// 0: the store is not open, or the day was never set).
inline constexpr const char* kNoDayText = "****";
[[nodiscard]] std::string headerDayText(DayNumber day);

// The picture of btnBackUpProgress while a backup runs steps through 1, 2, 3, 4, 5, none, 0, 1, ...
inline constexpr int kBackupImageCount = 6;
inline constexpr int kNoBackupImage = -1;
[[nodiscard]] int nextBackupImage(int current);
// The tool bar's label.
inline constexpr const char* kBackupRunningText = "BackUp läuft";
// The caption while the program waits for a backup before it ends.
inline constexpr const char* kWaitForBackupCaption = "Beende... - !Warte auf Ende BackUp!";

// The tray menu's "Info" box.
inline constexpr const char* kInfoCaption = "Tessaro Server";
[[nodiscard]] std::string infoText();

// The check panel (panCheck): the sizes of the store's files beside the check, "****" for a file that
// cannot be looked at.
struct CheckFileTexts {
    std::string datSize, datEntrys, indSize, indEntrys;  // disDatSize, disDatEntrys, disIndSize, disIndEntrys
};
[[nodiscard]] CheckFileTexts checkFileTexts(const StoreEngine& engine);

// One tick of TimerCheck: the counters of the running check.
struct CheckDisplay {
    std::string action;  // disCurrentAction by the phase: "Teste Größe", "Teste Block Nr.:", "Test Index",
                         // "Test fertig" (empty before the walk has begun)
    std::string blocksTested, orphanBlocks, orphanIndex, missingKurs, notTraded;
    int progress = 0;       // progressCheck: tested / (to test + 0.00001) x 100, truncated
    bool finished = false;  // phase 4: the timer stops, the panel's buttons change
    std::string result;     // lblResultDat and lblResultInd once finished: "F" or "OK"; else "?"
};
inline constexpr const char* kCheckPendingResult = "?";
[[nodiscard]] CheckDisplay checkDisplay(const CheckCounters& counters);

// One row of the store information (lstStatistikPlaetze): "Platz", "Ältester", "Neuester", "AnzWP".
struct PlaceRowTexts {
    std::string name, firstDay, lastDay, seriesCount;
};
[[nodiscard]] PlaceRowTexts placeRowTexts(const PlaceInformation& place);

// ---- TfrmImport -------------------------------------------------------------------------------------

inline constexpr const char* kImportTitle = "Kursdaten Import";
inline constexpr int kImportWidth = 262;
inline constexpr int kImportHeight = 77;

// What the import publishes for its progress window (a copy taken at one instant).
struct ImportSnapshot {
    DayNumber currentDay = 0;
    std::uint32_t toDo = 0;                 // entries of the running day + 1
    std::uint32_t done = 0;                 // entries written so far
    std::uint32_t state = kImportFinished;  // kImportRunning, or kImportFinished when the run is over
};
[[nodiscard]] ImportSnapshot importSnapshot(const FileImportProgress& progress);

// One tick of the window's UpdateTimer. Fields left empty keep what the window shows.
struct ImportDisplay {
    bool close = false;                     // the run is finished: the window closes (nothing else is shown)
    std::string date;                       // disDatum, "dd.mm.yy"
    std::string action;                     // disCurrentAction, by the commit phase in the channel region
    std::optional<std::string> done, toDo;  // disAnzDone, disAnzToDo
    std::optional<int> progress;            // the progress bar, 0 to 100
};
// Phase 0 shows the day's entries, phase 4 the day records the commit writes, phases 1, 2, 3 and 5
// only their action; the progress is done / (to do + 0.0001) x 100, truncated.
[[nodiscard]] ImportDisplay importDisplay(const ImportSnapshot& import, const CommitProgressValues& commit);

}  // namespace tessaro
