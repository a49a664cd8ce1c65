// Importing price history from CSV files into every year a store keeps: the current year through
// the store engine (one transaction), the older years straight into their year files, where each
// series' block stands at the same offset as in the current year's file and its first day is the
// oldest day imported. Offline only: the import opens the store with an engine of its own, so it is
// refused while a price server has the store open (and keeps a server from opening it meanwhile).
//
// Two steps. prepareHistory() reads and checks every file before anything is written: the first
// bad row stops everything with its file, line and reason. importHistory() then writes:
//   - rows of a day the store holds a quote for are kept (and counted) unless `replace` is set;
//   - rows before the oldest year file the server reads, and Saturday or Sunday rows, are counted
//     and not written; with `addYears` the missing older year files are created first, back to the
//     oldest row but never more than ten year files in all;
//   - what the store cannot encode is clipped and flagged 0x10 as every written quote is, and counted.
// The import is all or nothing, even when the process dies half-way (see import_journal.h in the
// sources): the store is then either the old one or the imported one as soon as the next import,
// `finishInterruptedImport()` or the price server's start has looked at it.
//
// Not thread-safe on one store; different stores may be imported from different threads. Nothing
// throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/day_number.h"
#include "server/store_builder.h"
#include "server/store_engine.h"

namespace tessaro {

struct HistoryImportOptions {
    std::optional<std::uint32_t> wkn;    // for files without a WKN column
    std::optional<std::uint16_t> platz;  // for files without a Platz column (or an empty Platz cell)
    bool replace = false;                // overwrite days the store holds a quote for
    bool addYears = false;               // create the missing older year files the rows need
};

// One file: its name (for messages, and the security's name when no Name column gives one) and text.
struct HistoryInput {
    std::string name;
    std::string_view text;
};

// One day as the store will keep it (15 bytes: an import holds millions of them).
#pragma pack(push, 1)
struct PreparedDay {
    std::uint16_t day = 0;         // the DayNumber, 1 .. 65535 as the store keeps days
    std::uint8_t record[11] = {};  // the DayRecord, encoded as the engine encodes a written quote
    std::uint16_t file = 0;        // index into PreparedHistory::files
};
#pragma pack(pop)
static_assert(sizeof(PreparedDay) == 15);

struct PreparedSeries {
    std::uint32_t wkn = 0;
    std::uint16_t platz = 0;
    std::vector<PreparedDay> days;  // ascending, one per day
    std::string name;               // from a Name column, else the stem of the file that gave it first
};

// Every file read and checked; nothing written.
struct PreparedHistory {
    std::vector<std::string> files;
    std::vector<PreparedSeries> series;  // ascending by WKN, then Platz
    std::uint64_t rows = 0;
    std::uint64_t duplicates = 0;   // rows that repeat the same day with the same prices
    std::uint64_t beforeStore = 0;  // rows before 1900, which no store holds (not in `series`)
};

// Told after every file read and at each step of the writing. The files are read on several
// threads: the calls come from any of them, one at a time.
struct ImportProgressValues {
    enum class Phase { Reading, Writing, Done } phase = Phase::Reading;
    std::size_t files = 0;  // files read so far
    std::size_t fileCount = 0;
    std::uint64_t rows = 0;  // rows read, or rows written once writing
};
using ImportProgress = std::function<void(const ImportProgressValues&)>;

// Reads every input on several threads. Rows dated after `today` (or after 2078, the last year a
// store file holds) are bad rows. A bad file gives BadRecord with "<file>, line <n>: <reason>"; two
// rows of one series and day with different prices are a bad row too. Nothing is written.
[[nodiscard]] BuildResult prepareHistory(std::span<const HistoryInput> inputs,
                                         const HistoryImportOptions& options, DayNumber today,
                                         PreparedHistory& out, const ImportProgress& progress = {});

struct HistoryImportSummary {
    int currentYear = 0;
    int oldestYear = 0;           // the oldest year file the import could write
    std::vector<int> yearsAdded;  // older year files created (addYears)
    std::uint32_t series = 0;     // series that got at least one day
    std::uint32_t newSeries = 0;
    std::uint64_t written = 0;  // days written (replaced ones included)
    std::uint64_t writtenCurrentYear = 0;
    std::uint64_t replaced = 0;   // days whose quote was overwritten (replace)
    std::uint64_t kept = 0;       // rows not written because the store holds a quote that day
    std::uint64_t tooOld = 0;     // rows before the oldest year
    std::uint64_t weekend = 0;    // Saturday and Sunday rows
    std::uint64_t clipped = 0;    // written days with a value clipped to 65000 (flag 0x10)
    bool settledEarlier = false;  // an earlier interrupted import was finished or undone first
};

// The points of an import's writing at which a test may stop the process (see import_journal.h).
enum class ImportStep {
    CopiesWritten,   // the older-year copies are synced; nothing of the store has changed
    JournalWritten,  // before the engine's commit
    Committed,       // after the commit, before the copies are renamed
    FileReplaced,    // after each rename
    Finished,        // before the journal is removed
};
using ImportStepHook = std::function<void(ImportStep)>;

// Writes prepared history into the store in `dir` (the clock gives the current year, as to a
// server). Refusals change nothing: a server has the store open, the engine takes no writes for the
// store (damage found at its open), a block of an older year file does not belong to its series,
// the index or the engine's buffer could not take the import. A failing commit or file operation leaves the
// journal for the next opener to settle (the store is then the old or the imported one; the message says
// which). `commitStepHook` is the engine's commit step hook (for tests, as `stepHook`).
[[nodiscard]] BuildResult importHistory(const std::filesystem::path& dir, const PreparedHistory& history,
                                        const HistoryImportOptions& options, const Clock& clock,
                                        HistoryImportSummary& summary, const ImportProgress& progress = {},
                                        const ImportStepHook& stepHook = {},
                                        const std::function<void(CommitStep)>& commitStepHook = {});

enum class InterruptedImport { None, Completed, Undone };

// Settles an import that was interrupted in `dir`: finishes it when its commit had happened, else
// removes what it prepared. Cheap when there is nothing to settle (no journal and no prepared copy:
// no engine is opened then).
// IoError when a server has the store open.
[[nodiscard]] BuildResult finishInterruptedImport(const std::filesystem::path& dir, const Clock& clock,
                                                  InterruptedImport& outcome);

}  // namespace tessaro
