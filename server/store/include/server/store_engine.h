// The store engine: the only code that touches the price store files (layout in store_format.h).
// It opens and checks a store, finds series through the working index, buffers every write in the
// work file and applies the buffered writes in one commit, and answers every read.
//
// Threads. Every public operation takes the one store lock for its duration, so the write channel,
// the read channel, the import, the backup and the check threads may all call it; a read sees the
// working index as the last write left it, including series created but not yet committed (their
// blocks read as no data until the commit). The lock is never held across a wait: endTransaction()
// and close() poll the backup-running flag every pollInterval() without it, and the backup hook of
// raiseLastUpdateDay() runs after the lock is released. Callbacks (progress, warning, backup hook)
// are called on the thread of the operation that triggers them and must not call back into the
// engine, except the backup hook and the warning, which run after the lock is released and may.
//
// Lock-free for display: the counters (newSeriesCount, recordsWrittenCount, pendingCount,
// entryCount) and the flags (backup, import, check running) are atomics any thread may read at any
// time; the flags are set by their owners (backup thread, import thread, check) and polled by others.
//
// Who calls what: open/close from the server program, switchDirectory from the write channel;
// writes, transactions (abortTransaction when a writer went away) and raiseLastUpdateDay from the
// write channel and the import thread; reads from the read channel, the import and the window;
// writeLastBackupDay from the backup thread; the block walk (dataBlockCount, readBlockHeader, lookupEntry)
// from the check thread.
//
// Failures are numbers, never exceptions: see the status constants below. Open failures carry the
// system error code (errno) beside the number; so does a failed commit (10000 + errno).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/day_number.h"
#include "protocol/channel.h"
#include "server/store_format.h"

namespace tessaro {

struct EngineWiring;

// The result of an engine operation: the status number as the channel carries it, and the system
// error code (errno) where the failure came with one.
struct [[nodiscard]] StoreStatus {
    std::uint32_t code = 0;
    int systemError = 0;

    [[nodiscard]] bool ok() const { return code == 0; }
    friend bool operator==(const StoreStatus&, const StoreStatus&) = default;
};

namespace store {

// ---- status of reads and writes: the one list in protocol/status.h ----
using protocol::kStatusBackupRunning;
using protocol::kStatusBadRequest;
using protocol::kStatusBeforeBase;
using protocol::kStatusCommitFailed;
using protocol::kStatusIndexFull;
using protocol::kStatusNoQuote;
using protocol::kStatusNoSeries;
using protocol::kStatusNoSlot;
using protocol::kStatusNotAvailable;
using protocol::kStatusNotOpen;
using protocol::kStatusOk;
using protocol::kStatusPendingFull;
using protocol::kStatusStoredBeforeBase;

// ---- open failures (the store does not open; errno beside), in protocol/status.h's list ----
// Also: another engine holds the directory (EWOULDBLOCK), the work file is a link (ELOOP) or no
// regular file (EINVAL).
inline constexpr std::uint32_t kOpenWorkFileCreate = protocol::kStatusOpenWorkFileCreate;
inline constexpr std::uint32_t kOpenWorkFileMapping = protocol::kStatusOpenWorkFileMapping;
inline constexpr std::uint32_t kOpenWorkFileView = protocol::kStatusOpenWorkFileView;
// A directory to switch to that is no store directory: a path that is not absolute or has "." or
// ".." parts (EINVAL), that does not exist (ENOENT) or is no directory (ENOTDIR). A directory
// without its index or year files gives the open's numbers below.
inline constexpr std::uint32_t kOpenNoStoreDirectory = protocol::kStatusOpenNoStoreDirectory;
inline constexpr std::uint32_t kOpenIndexOpen = protocol::kStatusOpenIndexOpen;
inline constexpr std::uint32_t kOpenIndexMapping = protocol::kStatusOpenIndexMapping;
inline constexpr std::uint32_t kOpenIndexView = protocol::kStatusOpenIndexView;
// Also a missing current or previous year file.
inline constexpr std::uint32_t kOpenDataMapping = protocol::kStatusOpenDataMapping;
inline constexpr std::uint32_t kOpenDataView = protocol::kStatusOpenDataView;

// ---- what open finds (the store opens; the warning callback is told) ----
// An interrupted commit was found. Recovered (the batch replayed whole from the journal, or
// discarded whole), the store takes writes again; not recoverable, it refuses them. recovery() says
// which, consistencyText() says it in words.
inline constexpr std::uint32_t kInconsistentCommitFlag = protocol::kStatusInterruptedCommit;
// The header tests. Each means that the files do not fit each other: the store serves reads and
// refuses writes (a commit would make the damage permanent).
inline constexpr std::uint32_t kInconsistentIndexSize = protocol::kStatusIndexSizeField;
inline constexpr std::uint32_t kInconsistentIndexPartner = protocol::kStatusIndexPartnerField;
inline constexpr std::uint32_t kInconsistentDataSize = protocol::kStatusDataSizeField;
inline constexpr std::uint32_t kInconsistentDataPartner = protocol::kStatusDataPartnerField;
// Damage found by the checks of everything a write relies on (the store serves reads, refuses
// writes): index size against its count, more entries than the index holds, entries out of order or
// twice, a block offset that is no block of the current year, a block whose header names another
// series, blocks in the data file against entries. As an open failure: an index shorter than its
// 48-byte head or larger than the working index.
inline constexpr std::uint32_t kOpenIndexDamaged = protocol::kStatusIndexDamaged;
// Damage of a year file: the current year's base day or a slot word that is not its day's slot,
// word 509, a size that is not header, slot table and whole blocks; an older year's size, size field
// or word 509. As an open failure: a current year file shorter than its header and slot table.
inline constexpr std::uint32_t kOpenDataDamaged = protocol::kStatusYearFileDamaged;

// The text of the warning the program shows for a failed consistency test (warning icon, the
// program's default caption).
inline constexpr const char* kInconsistentStoreText =
    "Inkonsistente Datenbank.\r\n\r\nBitte überprüfen Sie die Datenbank.  ";

}  // namespace store

// Progress of a running commit, in the order of the channel region's offsets 40..63.
struct CommitProgressValues {
    std::uint32_t phase = 0;      // 0 idle, 1 grow year file, 2 zero new blocks, 3 grow index,
                                  // 4 write day records, 5 write the index
    std::uint32_t newSeries = 0;  // new series in the running commit
    std::uint32_t records = 0;    // day records written in the running commit
    std::uint32_t done = 0;       // items done in the current phase
    std::uint32_t total = 0;      // items to do (phase 2: new blocks, phase 4: pending entries)
    std::uint32_t flushes = 0;    // flushes done in the running commit
};
static_assert(sizeof(CommitProgressValues) == 24);

// Told of a commit's progress: at every phase change and after every flush batch (100 new blocks,
// 1000 day records), never per record. The last call of a commit reports phase 0.
class CommitProgress {
  public:
    virtual ~CommitProgress() = default;
    virtual void update(const CommitProgressValues& values) = 0;
};

// What the server window hands in (registry values read at start).
struct StoreSettings {
    bool autoBackup = false;
    int autoBackupDays = 0;         // interval of the automatic backup in days
    std::string backupDir;          // ends with '/'
    std::string importDir;          // ends with '/'
    DayNumber importTargetDay = 0;  // last complete trading day computed at the server's start
};

// Last day, first day and place count of an index entry (for the window's store information).
struct EntryFacts {
    DayNumber lastDay = 0;
    DayNumber firstDay = 0;
    std::uint32_t count = 0;  // series at the place for a place entry, 0 for a series
};

// The steps of a commit (and of its replay at open) that change a file, in the order a commit takes
// them. A test hook sees each step before it is taken (see setCommitStepHook) and may end the process
// there, as a crash or a power cut would.
enum class CommitStep : std::uint8_t {
    CreateJournal,    // open only: the journal file made (once per store) and its name made durable
    GrowDataFile,     // the current year's file grows by the new blocks
    SyncNewBlocks,    // the new blocks (headers, end markers, their records) made durable
    WriteJournal,     // the records for existing blocks, the new data header and index, the mark
    SyncJournal,      // from here on the batch is committed: a crash leaves it to the replay
    RaiseCommitFlag,  // the index's commit flag 1, for readers that do not know the journal
    WriteRecords,     // once per 1000 records written in place
    SyncDataFile,     // the records and the new data header made durable
    WriteIndexCopy,   // the new index as xxxx.IND
    SyncIndexCopy,
    RenameIndexCopy,  // xxxx.IND renamed over 0000.IND
    SyncIndexDirectory,
    ClearJournal,     // the journal emptied and made durable: the commit is complete
    CutBackDataFile,  // recovery only: the blocks of a discarded batch cut off the data file
};

// What open did about an interrupted commit.
enum class Recovery : std::uint8_t {
    None,       // none was found
    Replayed,   // the batch was committed (its journal complete) and is now whole in the store
    Discarded,  // the batch had not been committed; none of it is in the store
    Failed,     // the journal or the files do not fit each other: nothing was changed, writes refused
};

class StoreEngine {
  public:
    // The clock gives the current year at open; it must outlive the engine.
    explicit StoreEngine(const Clock& clock = SystemClock::instance());
    ~StoreEngine();  // closes the store (without waiting for a backup: stop the backup first)
    StoreEngine(const StoreEngine&) = delete;
    StoreEngine& operator=(const StoreEngine&) = delete;

    // ---- wiring (before open; not owned; may be null/empty) ----
    void setCommitProgress(CommitProgress* progress);
    // Called from open() with the failure number of the first consistency test that fails.
    void setConsistencyWarning(std::function<void(std::uint32_t failure)> warning);
    // Called by raiseLastUpdateDay() when an automatic backup is due (after the lock is released).
    void setBackupHook(std::function<void()> hook);
    void setSettings(const StoreSettings& settings);
    [[nodiscard]] StoreSettings settings() const;
    // How often endTransaction() and close() look at the backup-running flag (1000 ms by default).
    void setPollInterval(std::chrono::milliseconds interval);
    // For tests: called before every step of a commit or a replay that changes a file (on the thread
    // of the commit, with the store lock held); it may end the process to show what a crash there
    // leaves. Must not call into the engine.
    void setCommitStepHook(std::function<void(CommitStep)> hook);
    // For tests: the working index takes at most `entries` entries (196,608 and no more by default).
    void setIndexCapacity(std::uint32_t entries);
    // For fuzzing: the work file's 24 MB are mapped without faulting every page in at the open (they
    // fault in as they are first used). The same results, a slower import, a much faster open.
    void setPrefaultWorkFile(bool prefault);

    // ---- lifecycle ----
    // Opens the store in `dir` (a trailing '/' is optional): creates the work file (never through a
    // symbolic link, and only as a regular file; locked, so a second engine on the same directory gets
    // 190000 with EWOULDBLOCK; mapped privately, as only this engine uses it and it is made anew at
    // every open), finishes or discards an interrupted commit (recovery()), maps the year files and
    // the index, copies the index into the work file and checks everything a write relies on. An
    // open store is closed first. The open failure numbers are listed above. A store that fails a
    // check still opens (status ok): it serves reads and refuses writes, see writeRefusal().
    [[nodiscard]] StoreStatus open(const std::string& dir);
    // Waits while a backup runs, then unmaps and closes every file. Uncommitted writes are dropped.
    void close();
    [[nodiscard]] bool isOpen() const;

    // Checks a directory to switch to without touching it: an absolute path without "." or ".."
    // parts, symbolic links resolved, naming a directory that holds 0000.IND and the current and the
    // previous year's files as regular files. `resolved` gets the directory with a trailing '/'.
    // 300000, 310000 or 350000 with errno otherwise.
    [[nodiscard]] StoreStatus checkStoreDirectory(const std::string& path, std::string& resolved) const;
    // The directory switch: checks the target, waits while a backup runs, opens the store there and
    // only then lets go of the current one (its uncommitted writes are dropped). A refused or failed
    // switch leaves the current store open and serving, and returns the failure. Switching to the
    // directory that is open already opens it again.
    [[nodiscard]] StoreStatus switchDirectory(const std::string& path);

    [[nodiscard]] const Clock& clock() const { return clock_; }
    [[nodiscard]] int currentYear() const;        // the year of year file 0 (0 when closed)
    [[nodiscard]] std::string directory() const;  // with trailing '/'
    [[nodiscard]] std::string indexFilePath() const;
    [[nodiscard]] std::string currentYearFilePath() const;
    // The commit journal beside the store files (empty between commits; it holds a batch only while a
    // commit runs, or after one failed once its batch was committed, until the next open replays it).
    [[nodiscard]] std::string journalFilePath() const;
    [[nodiscard]] StoreStatus lastError() const;  // number and errno of the last failure
    // 500000 when open found an interrupted commit (recovered or not), else the number of the first
    // check that failed (510000..560000), 0 when all passed. The warning callback gets the same.
    [[nodiscard]] std::uint32_t consistencyFailure() const;
    // What open did about an interrupted commit.
    [[nodiscard]] Recovery recovery() const;
    // The recovery done and the fault found at open, in words for the user ("" when all is well).
    [[nodiscard]] std::string consistencyText() const;
    // Why writes are refused (every write, transaction, commit and header day answers with it), or 0:
    // the check that failed at open, 500000 for a commit that could not be recovered, or 10000 +
    // errno for a commit that failed after its batch was committed to the journal (the batch is then
    // made whole at the next open).
    [[nodiscard]] StoreStatus writeRefusal() const;
    [[nodiscard]] DayNumber baseDay() const;  // word 0 of the current year's slot table

    // ---- index ----
    // Finds the series or place entry (key, Platz); false when absent.
    [[nodiscard]] bool lookupEntry(std::uint32_t key, std::uint16_t platz, store::IndexEntry& out) const;
    // Finds or creates the series (key, Platz) with `day` as the first day of a new one (with its
    // place entry). 70000/80000 when the working index or PendingBuffer cannot take it.
    [[nodiscard]] StoreStatus findOrCreate(std::uint32_t key, std::uint16_t platz, DayNumber day);
    // For days of older years, which the store builder writes straight into their year files (the
    // engine writes only the current year): finds or creates the series (key, Platz) as a write
    // does, with `firstDay` as the first day of a new one, then lowers the first day of the series
    // and of its place entry to `firstDay` and raises both last days to `lastDay`. The index file
    // takes the change with the next commit. 92000 unless Platz != 0 and 1 <= firstDay <= lastDay
    // <= 31 December of the current year; 70000/80000 when full.
    [[nodiscard]] StoreStatus coverHistory(std::uint32_t key, std::uint16_t platz, DayNumber firstDay,
                                           DayNumber lastDay);

    // ---- writes (buffered in the work file until the commit) ----
    // Finds or creates the series, raises its last day and its place entry's last day to `day`, and
    // buffers the record. 50000 on or before the base day, 91000 without a slot (after the current
    // year): nothing is created then, no series and no place entry. 70000/80000 when full.
    [[nodiscard]] StoreStatus writeQuote(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                         const store::Quote& quote);
    // The 11 bytes, Flags included, stored as given.
    [[nodiscard]] StoreStatus writeStoredRecord(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                                const store::DayRecord& record);
    // Every entry with this Platz field whose last day is on or after `day` gets the 10 bytes of
    // `values` (prices, volume) with Flags 0x40. Records written is not raised.
    [[nodiscard]] StoreStatus markNotTraded(std::uint16_t platz, DayNumber day,
                                            const std::array<std::uint8_t, 10>& values);

    // ---- transactions ----
    // Commits first when dirty (waiting, unlocked, while a backup runs, as endTransaction() does);
    // clears the new-series and new-entry counters.
    [[nodiscard]] StoreStatus beginTransaction();
    // Drops every write since the last commit (the working index as committed, the PendingBuffer
    // empty, clean) and ends the transaction: for a writer that went away in the middle of its batch.
    // 94000 and nothing dropped while the import runs: its writes may be in the batch.
    [[nodiscard]] StoreStatus abortTransaction();
    // Waits (unlocked) while a backup runs, then commits when dirty.
    [[nodiscard]] StoreStatus endTransaction();
    // Applies every pending write now, atomically and durably: after a crash or a power cut at any
    // instant the store reopens with every earlier commit intact and this batch either whole or
    // absent (the order of the steps and the journal are described in commit_journal.h). The new
    // blocks are written beyond the committed end of the year file, the other records and the new
    // index go to the journal, which is made durable with its commit mark before anything in place
    // changes; the new index then replaces 0000.IND by a rename. Does nothing when clean. A failure
    // before the mark returns 10000 + errno, changes nothing committed and keeps every pending write
    // for the next commit; a failure after it returns 10000 + errno too, keeps the batch in the
    // journal for the next open and refuses writes until then.
    [[nodiscard]] StoreStatus commit();
    [[nodiscard]] bool transactionOpen() const { return transaction_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool dirty() const { return dirty_.load(std::memory_order_relaxed); }

    // ---- reads ----
    // 100, 50000, 91000, or 200 (no quote: volume set to 0, prices left as they were), else 0.
    [[nodiscard]] StoreStatus readDayQuote(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                           store::Quote& out) const;
    // The quote of the series' last day (returned in `day`).
    [[nodiscard]] StoreStatus readLastQuote(std::uint32_t key, std::uint16_t platz, DayNumber& day,
                                            store::Quote& out) const;
    // 100, 300 on or before the base day, 91000 without a slot, else the 11 bytes.
    [[nodiscard]] StoreStatus readStoredRecord(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                               store::DayRecord& out) const;
    // A window of `count` consecutive slots from `slotOffset` (a multiple of 11) in year file
    // `yearsBack` (0 = current year); a window that runs past a year's last usable slot continues
    // at slot 1 of the next younger year. `out` must hold `count` days (92000 otherwise). Errors are
    // in header.Status (-2 no series, -1 no quote); the status is 0 apart from 92000 and 90000.
    [[nodiscard]] StoreStatus readSeries(std::uint32_t key, std::uint16_t platz, std::uint32_t count,
                                         std::uint32_t yearsBack, std::uint32_t slotOffset,
                                         protocol::SeriesHeader& header,
                                         std::span<protocol::DayQuote> out) const;
    // The same window, one value per day of the field at byte offset 0/2/4/6/8. 100, 200, else 0.
    [[nodiscard]] StoreStatus readFieldSeries(std::uint32_t key, std::uint16_t platz, std::uint32_t count,
                                              std::uint32_t yearsBack, std::uint32_t slotOffset,
                                              std::uint32_t fieldOffset, std::uint32_t& max,
                                              std::uint32_t& min, std::span<std::uint32_t> out) const;
    // The Platz field of every entry with this key, in index order (a place entry shows as 0).
    // `count` is the number of entries; at most out.size() are written. 100 when none.
    [[nodiscard]] StoreStatus readPlaces(std::uint32_t key, std::span<std::uint32_t> out,
                                         std::uint32_t& count) const;
    // Last day of the place entry of `platz` (0 and 100 when absent).
    [[nodiscard]] StoreStatus placeLastDay(std::uint32_t platz, DayNumber& day) const;
    // Key of working index entry i, 0 beyond the end.
    [[nodiscard]] std::uint32_t keyOfEntry(std::uint32_t i) const;
    // 100 when absent.
    [[nodiscard]] StoreStatus entryFacts(std::uint32_t key, std::uint16_t platz, EntryFacts& out) const;

    // ---- header days (lock-free reads of a copy kept with the headers; 0 while closed) ----
    [[nodiscard]] DayNumber lastUpdateDay() const;
    [[nodiscard]] DayNumber lastBackupDay() const;
    // Raises the last update day in both headers (flushing their first 256 bytes) when `day` is
    // later; then calls the backup hook when the automatic backup is on and due.
    [[nodiscard]] StoreStatus raiseLastUpdateDay(DayNumber day);
    // The backup thread's last step: the day goes into both headers, their first 256 bytes flushed.
    [[nodiscard]] StoreStatus writeLastBackupDay(DayNumber day);

    // ---- counters (lock-free reads) ----
    [[nodiscard]] std::uint32_t newSeriesCount() const { return newSeries_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint32_t recordsWrittenCount() const {
        return recordsWritten_.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint32_t pendingCount() const { return pending_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint32_t entryCount() const { return entries_.load(std::memory_order_relaxed); }
    // Read command 64: new series and records written back to 0.
    void resetCounters();

    // ---- the check's walk over the current year's blocks (committed state) ----
    [[nodiscard]] std::uint32_t dataBlockCount() const;
    [[nodiscard]] std::uint32_t indexFileEntryCount() const;  // the count in 0000.IND
    // 92000 when i >= dataBlockCount().
    [[nodiscard]] StoreStatus readBlockHeader(std::uint32_t i, store::BlockHeader& out) const;

    // ---- flags polled by backup, import, commit and check ----
    void setBackupRunning(bool on) { backupRunning_.store(on); }
    void setImportRunning(bool on) { importRunning_.store(on); }
    void setCheckRunning(bool on) { checkRunning_.store(on); }
    [[nodiscard]] bool backupRunning() const { return backupRunning_.load(); }
    [[nodiscard]] bool importRunning() const { return importRunning_.load(); }
    [[nodiscard]] bool checkRunning() const { return checkRunning_.load(); }

  private:
    struct Impl;
    // The counters, flags and header days as the store that is open now has them.
    void adoptOpenedState();

    const Clock& clock_;
    std::unique_ptr<EngineWiring> wiring_;
    std::unique_ptr<Impl> impl_;
    mutable std::mutex lock_;
    std::atomic<bool> transaction_{false};
    std::atomic<bool> dirty_{false};
    std::atomic<bool> backupRunning_{false};
    std::atomic<bool> importRunning_{false};
    std::atomic<bool> checkRunning_{false};
    std::atomic<std::uint32_t> newSeries_{0};
    std::atomic<std::uint32_t> recordsWritten_{0};
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<std::uint32_t> entries_{0};
    // Copies of the current year header's update and backup days, written under the lock whenever
    // the headers change, so the read channel's most frequent questions need not wait for a commit.
    std::atomic<DayNumber> lastUpdateDay_{0};
    std::atomic<DayNumber> lastBackupDay_{0};
};

}  // namespace tessaro
