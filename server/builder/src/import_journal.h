// The journal that makes a history import all-or-nothing although it changes several files: the
// older year files directly, the current year's file and the index through the engine's commit.
//
// Order of an import (the store stays locked by the import's engine throughout):
//   1. every older year file that changes is written complete as a copy "<year>.DAT.import" beside
//      it and synced; nothing of the store has changed yet.
//   2. the journal "import.jnl" names the copies and how to tell whether the engine's commit of
//      the current year happened (the new series with their block offsets, the series whose first
//      day moves back, the index's record total before the import); written to a temporary name,
//      synced and renamed, so it is there whole or not at all.
//   3. the engine commits the current year and the index: the import's commit point.
//   4. the copies are renamed over their year files, then the journal is removed.
//
// After an interruption, whoever opens the store next for writing (the next import, `kursdb
// recover`, the price server's start) settles it with an engine opened on the store, so that the
// engine has settled its own commit first: without a journal, stray copies are removed (the store
// is the old one); with a journal, the commit happened when every new series stands in the index
// at its journalled block offset (else every series whose first day moved back has it, else the
// index's record total moved, else there was no engine part). Then the remaining copies are renamed
// (the store is the imported one) or removed (the old one), and the journal goes.
//
// Layout (little-endian): "TSIMPJ01", u32 copies, per copy {u16 year, u16 0, u64 size}, u32 new
// series, per series {u32 key, u16 Platz, u16 0, u32 block offset}, u32 moved-back series, per
// series {u32 key, u16 Platz, u16 first day}, u32 record total before, u32 records of the current
// year, then the FNV-1a 64 of everything before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "server/store_builder.h"
#include "server/store_engine.h"

namespace tessaro::builder_detail {

inline constexpr const char* kImportJournalName = "import.jnl";
inline constexpr const char* kImportCopySuffix = ".import";  // "2024.DAT.import"

struct ImportJournal {
    struct Copy {
        int year = 0;
        std::uint64_t size = 0;
    };
    struct NewSeries {
        std::uint32_t key = 0;
        std::uint16_t platz = 0;
        std::uint32_t blockOffset = 0;
    };
    struct MovedBack {
        std::uint32_t key = 0;
        std::uint16_t platz = 0;
        std::uint16_t firstDay = 0;
    };
    std::vector<Copy> copies;
    std::vector<NewSeries> newSeries;
    std::vector<MovedBack> movedBack;
    std::uint32_t totalBefore = 0;     // the index header's record total before the import
    std::uint32_t currentRecords = 0;  // records the engine commits
};

[[nodiscard]] std::filesystem::path importJournalPath(const std::filesystem::path& dir);
[[nodiscard]] std::filesystem::path importCopyPath(const std::filesystem::path& dir, int year);

// Writes the journal durably (temporary file, sync, rename, directory sync).
[[nodiscard]] BuildResult writeImportJournal(const std::filesystem::path& dir, const ImportJournal& journal);
// False when the file is not a whole journal.
[[nodiscard]] bool parseImportJournal(const std::string& bytes, ImportJournal& out);

// Makes a rename or removal in `dir` durable.
[[nodiscard]] BuildResult syncDirectory(const std::filesystem::path& dir);

enum class ImportSettled {
    Nothing,    // nothing was left: the store is as the last import left it
    Completed,  // the interrupted import's commit had happened: its copies are now in place
    Undone,     // it had not (or had not even written its journal): its copies are gone, the store
                // is the one before it
};

// Settles what an interrupted import left in `dir` (see the top of this file). `engine` must have
// the store open; after Completed it still maps the old older-year files and must be reopened
// before it reads them.
[[nodiscard]] BuildResult settleInterruptedImport(const StoreEngine& engine, const std::filesystem::path& dir,
                                                  ImportSettled& outcome);

}  // namespace tessaro::builder_detail
