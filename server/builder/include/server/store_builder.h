// The store builder: everything that brings price store files into being or looks inside them while
// no server holds the store open. The server itself never creates a year file or the index file; this
// library does, for the installation builder, the `kursdb` tool, the server's new-year step and tests.
//
// What it writes (little-endian, layout of store_format.h):
//   0000.IND   StoreHeader (size = own size, partner = size of the current year's file, commit flag 0),
//              entry count at 44, the entries from 48.
//   YYYY.DAT   StoreHeader (size = own size, partner = index size), the SlotTable of that year, then one
//              2904-byte block per index entry at the entry's offset (header slot + end marker).
//
// The SlotTable of year Y: word 0 is the base day 31 December of Y - 1 (so 1 January is the first day a
// write may hit). Word k is the block offset of day base + k: 11 x Monday-to-Friday days of Y up to and
// including that day. A weekend day takes its Friday's slot; a weekend at the very start of January
// (which has no Friday in Y) takes the first slot (11), never the block header. Word 509 is the last
// usable slot, 11 x weekdays of Y. Every day after 31 December (words up to 511) takes the last usable
// slot, so each word stays inside the block and below the end marker at word 509 + 11.
//
// Years: a year file may exist for 1900 .. 2078 (its last day must fit the 16-bit day of the files).
// The current year of a store is the highest year that has a file in the directory.
//
// createYearFile() and the history writer take the lock a running engine holds on the work file
// xxxx.TMP (creating that file when missing, as the engine does), so they refuse a store that a
// server has open; createStore() touches no existing file at all.
// Facts and dumps only read. Every function is safe to call from any thread on different
// directories; none throws.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/day_number.h"

namespace tessaro {

enum class BuildStatus : int {
    Ok = 0,
    BadYear = 1,           // a year outside 1900..2078, or a year that does not fit the store
    MissingDirectory = 2,  // the directory does not exist or is not a directory
    FileExists = 3,        // a file that would be created exists already (nothing was touched)
    FileMissing = 4,       // the index or a year file the operation needs is absent
    IoError = 5,           // a system call failed (message names file and reason), or a server
                           // has the store open
    Inconsistent = 6,      // the store fails a consistency test or a size does not fit its layout
    NoSuchSeries = 7,      // (WKN, Platz) has no index entry (or a place entry to write is missing)
    BadRecord = 8,         // a day that is no Monday-to-Friday day of 1900..2078
    TooManyEntries = 9,    // the index would exceed 196,608 entries
};

// The outcome of a builder call: a status and a message for the user of the tool naming the file and
// the reason (empty when Ok).
struct [[nodiscard]] BuildResult {
    BuildStatus status = BuildStatus::Ok;
    std::string message;

    [[nodiscard]] bool ok() const { return status == BuildStatus::Ok; }
    static BuildResult success() { return {}; }
    static BuildResult failure(BuildStatus s, std::string text) { return {s, std::move(text)}; }
};

inline constexpr int kFirstStoreYear = 1900;
inline constexpr int kLastStoreYear = 2078;
// The engine reads the current year and at most nine years before it.
inline constexpr int kMaxOlderYears = 8;  // besides the current and the previous year

// The SlotTable of year `year` as described at the top of this file (512 words, word 0 the base day).
[[nodiscard]] std::array<std::uint16_t, 512> makeSlotTable(int year);

// "<dir>/<year>.DAT" and "<dir>/0000.IND".
[[nodiscard]] std::filesystem::path yearFilePath(const std::filesystem::path& dir, int year);
[[nodiscard]] std::filesystem::path indexFilePath(const std::filesystem::path& dir);

// Creates an empty store in the existing directory `dir`: 0000.IND with no entries and the year files
// of currentYear, currentYear - 1 and `olderYears` years before that (0..kMaxOlderYears), all with the
// headers naming each other's sizes. Refuses (FileExists) when any of these files exists already; on a
// failure half-way, removes only the files this call created.
[[nodiscard]] BuildResult createStore(const std::filesystem::path& dir, int currentYear, int olderYears = 0);

// Creates the file of a new current year `year` for the store in `dir`, whose current year must be
// year - 1 (its file present, no later year file, the index consistent with it). The new file has one
// block per index entry at the entry's offset (header and end marker, everything else zero); its
// header takes the total record count, last update and last backup day of the previous year's header
// and names the index size; the index's partner field then names the new file's size. Refuses with
// FileExists when year.DAT exists, and with IoError while a server has the store open (the server
// calls this before it opens the store in a new year).
[[nodiscard]] BuildResult createYearFile(const std::filesystem::path& dir, int year);

// One quote as the history writer takes it: prices in hundredths, volume in pieces (encoded as the
// engine encodes a written quote).
struct HistoryQuote {
    DayNumber day = 0;
    std::uint32_t high = 0;
    std::uint32_t open = 0;
    std::uint32_t close = 0;
    std::uint32_t low = 0;
    std::uint32_t volume = 0;
};

// One stored record: the 11 bytes of a DayRecord, Flags included, stored as given.
struct HistoryRecord {
    DayNumber day = 0;
    std::array<std::uint8_t, 11> bytes{};
};

// Writes day records straight into the year files of a store, for generated history (days of years
// before the current one, which the engine refuses) and for test fixtures. Open it on a store, write
// as many series as needed, then close(), which writes the index and the headers back.
//
// A series that has no index entry yet is created as the engine creates one (its entry at the sorted
// position, its block at the end of the current year's file, the place entry with its block or its
// series count raised). Its first day becomes the earliest day ever written to it, its last day the
// latest; the place entry's last day follows the latest day written at the place, as in the engine.
// Every year file from the oldest year written up to the current year is grown to hold a block for
// every index entry, so a read that walks from an older year into the next always finds the block.
// Days must be Monday-to-Friday days of a year whose file the server reads (the current year and
// the years before it up to the first missing file, ten at most); each goes to its own year's file.
// Writing the same day twice keeps the later record. Nothing is changed by a call that is refused.
//
// The writer holds the store between open() and close(): it takes the lock a running engine holds
// on the work file (so it refuses a store a server has open, and no server opens it meanwhile), and
// the index's commit flag is 1 while it writes, so a store left by a crashed writer fails the
// engine's first consistency test. A writer destroyed while open closes itself. One thread.
class StoreHistoryWriter {
  public:
    StoreHistoryWriter();
    ~StoreHistoryWriter();
    StoreHistoryWriter(const StoreHistoryWriter&) = delete;
    StoreHistoryWriter& operator=(const StoreHistoryWriter&) = delete;

    // Reads the index and finds the current year (the highest year file). Refuses a store that fails
    // a consistency test (Inconsistent), has no index (FileMissing) or holds an interrupted history
    // import (IoError; see history_import.h).
    [[nodiscard]] BuildResult open(const std::filesystem::path& dir);
    [[nodiscard]] BuildResult writeQuotes(std::uint32_t wkn, std::uint16_t platz,
                                          std::span<const HistoryQuote> quotes);
    [[nodiscard]] BuildResult writeRecords(std::uint32_t wkn, std::uint16_t platz,
                                           std::span<const HistoryRecord> records);
    // Writes the index back and sets the headers (sizes naming each other, the total record count
    // raised by the records written); the store is then consistent again.
    [[nodiscard]] BuildResult close();

    [[nodiscard]] int currentYear() const { return currentYear_; }

  private:
    struct State;
    [[nodiscard]] BuildResult openYear(int year);

    std::unique_ptr<State> state_;
    int currentYear_ = 0;
};

// Writes one series in one call (open, write, close).
[[nodiscard]] BuildResult writeHistory(const std::filesystem::path& dir, std::uint32_t wkn,
                                       std::uint16_t platz, std::span<const HistoryQuote> quotes);

// What a store holds, read from its files.
struct StoreYearFacts {
    int year = 0;
    std::uint64_t fileSize = 0;
    std::uint32_t sizeField = 0;
    std::uint32_t partnerField = 0;
    std::uint32_t totalRecords = 0;
    std::uint32_t blocks = 0;  // whole blocks after the slot table
    DayNumber baseDay = 0;
    int lastUsableSlot = 0;  // word 509
};

struct StorePlaceFacts {
    std::uint16_t platz = 0;
    std::uint16_t series = 0;  // the place entry's count
    DayNumber lastDay = 0;
};

struct StoreFacts {
    int currentYear = 0;
    std::vector<StoreYearFacts> years;  // newest first; only the files the engine would use
    std::uint64_t indexFileSize = 0;
    std::uint32_t indexSizeField = 0;
    std::uint32_t indexPartnerField = 0;
    std::uint32_t totalRecords = 0;  // index header
    std::uint16_t commitFlag = 0;
    std::uint32_t entries = 0;
    std::uint32_t series = 0;  // entries with Platz != 0
    std::vector<StorePlaceFacts> places;
    DayNumber lastUpdateDay = 0;  // current year's header
    DayNumber lastBackupDay = 0;
    // The engine's failure number of the first consistency test that fails (500000 commit flag,
    // 510000 index size, 520000 index partner, 530000 data size, 540000 data partner), 0 when all pass.
    int consistencyFailure = 0;
};

[[nodiscard]] BuildResult readStoreFacts(const std::filesystem::path& dir, StoreFacts& out);
// The facts as lines of text, one fact per line ("years: 2026 2025", "entries: 12", ...).
void printStoreFacts(const StoreFacts& facts, std::ostream& out);

// Writes every day of one series that holds a record (Flags != 0) as one line:
//   "<WKN>\t<Platz>\t<dd.mm.yyyy>\t<High>\t<Open>\t<Close>\t<Low>\t<Volume>\t0x<Flags>"
// prices in hundredths and volume in pieces as decoded; oldest year first. `year` 0 dumps every year
// file the engine would use, otherwise only that year. NoSuchSeries when (WKN, Platz) has no entry.
[[nodiscard]] BuildResult dumpSeries(const std::filesystem::path& dir, std::uint32_t wkn, std::uint16_t platz,
                                     int year, std::ostream& out);

// The records of every series of one place on the trading days first .. last: one PlaceDay per day
// that holds at least one record (Flags != 0), oldest first, its records ordered by WKN. Days of
// every year file the server reads. Reads only (a running server may hold the store).
struct PlaceRecord {
    std::uint32_t wkn = 0;
    std::array<std::uint8_t, 11> bytes{};  // the stored DayRecord, Flags included
};
struct PlaceDay {
    DayNumber day = 0;
    std::vector<PlaceRecord> records;
};
[[nodiscard]] BuildResult readPlaceDays(const std::filesystem::path& dir, std::uint16_t platz,
                                        DayNumber first, DayNumber last, std::vector<PlaceDay>& out);

}  // namespace tessaro
