// The store engine: open and close, the directory switch, the working index, buffered writes and
// transactions. The commit is in store_commit.cpp, the recovery of an interrupted one in
// store_recovery.cpp, the reads in store_reads.cpp.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "server/store_recovery.h"
#include "store_engine_impl.h"
#include "store_validation.h"

namespace tessaro {

// The Impl keeps a reference to the wiring, so the settings and hooks set below stay shared with
// every Impl made later by switchDirectory.
StoreEngine::StoreEngine(const Clock& clock)
    : clock_(clock),
      wiring_(std::make_unique<EngineWiring>()),
      impl_(std::make_unique<Impl>(*this, *wiring_)) {}

// Releases the store's files under the lock, so no locked call can run against them while they
// close.
StoreEngine::~StoreEngine() {
    std::lock_guard guard(lock_);
    impl_->release();
}

// Each setter writes the shared wiring under the lock; an Impl made later sees the same values.
void StoreEngine::setCommitProgress(CommitProgress* progress) {
    std::lock_guard guard(lock_);
    wiring_->progress = progress;
}

void StoreEngine::setConsistencyWarning(std::function<void(std::uint32_t)> warning) {
    std::lock_guard guard(lock_);
    wiring_->warning = std::move(warning);
}

void StoreEngine::setBackupHook(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    wiring_->backupHook = std::move(hook);
}

void StoreEngine::setSettings(const StoreSettings& settings) {
    std::lock_guard guard(lock_);
    wiring_->settings = settings;
}

StoreSettings StoreEngine::settings() const {
    std::lock_guard guard(lock_);
    return wiring_->settings;
}

void StoreEngine::setPollInterval(std::chrono::milliseconds interval) {
    std::lock_guard guard(lock_);
    wiring_->poll = interval;
}

void StoreEngine::setCommitStepHook(std::function<void(CommitStep)> hook) {
    std::lock_guard guard(lock_);
    wiring_->stepHook = std::move(hook);
}

void StoreEngine::setIndexCapacity(std::uint32_t entries) {
    std::lock_guard guard(lock_);
    // Requests above kMaxIndexEntries are clamped; findOrCreate then refuses new series once the
    // entry count would pass this capacity.
    wiring_->capacity = std::min<std::uint32_t>(entries, kMaxIndexEntries);
}

void StoreEngine::setPrefaultWorkFile(bool prefault) {
    std::lock_guard guard(lock_);
    wiring_->prefaultWorkFile = prefault;
}

// ---------------------------------------------------------------------------------------------
// open / close / switch

StoreStatus StoreEngine::Impl::openWorkFile() {
    // Never through a link, and only a regular file: the work file is truncated and written, and a
    // link named like it would take another file with it.
    if (int e = work.open(dir + kWorkFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK); e != 0)
        return fail(kOpenWorkFileCreate, e);
    // By the time of the checks below the file exists (O_CREAT), so an error here or a non-regular
    // file refuses the open before the lock is taken.
    std::uint64_t size = 0;
    bool regular = false;
    if (int e = work.fileInfo(size, regular); e != 0) return fail(kOpenWorkFileCreate, e);
    if (!regular) return fail(kOpenWorkFileCreate, EINVAL);
    // The lock keeps a second engine off the same directory, which would otherwise truncate the file
    // under this one's mapping.
    if (int e = work.lockExclusive(); e != 0) return fail(kOpenWorkFileCreate, e);
    // Truncating to 0 and then growing discards whatever an earlier engine left; the growth reads
    // back as zeros. Both steps come after the lock so that no second engine truncates under this
    // one's mapping.
    if (int e = work.truncate(0); e != 0) return fail(kOpenWorkFileMapping, e);
    if (int e = work.truncate(kWorkFileSize); e != 0) return fail(kOpenWorkFileMapping, e);
    // Nobody but this engine reads the work file and it is made anew at every open, so its mapping is
    // private: the pending writes never travel to the disk, and its pages are all present before the
    // first write instead of faulting in one by one during an import.
    if (int e = work.mapScratch(kWorkFileSize, wiring.prefaultWorkFile); e != 0)
        return fail(kOpenWorkFileView, e);
    // Both pointers lead into the work file's mapping and stay valid only while it is mapped.
    workIndex = work.data() + kWorkIndexOffset;
    pendingBase = work.data() + kPendingOffset;
    return okStatus();
}

StoreStatus StoreEngine::Impl::openYearFiles() {
    // The current year first; the list ends at the first file missing (the current and the previous
    // year must exist).
    for (int i = 0; i < kYearFiles; ++i) {
        // years[0] is the current year, years[i] the year i before it.
        YearFile& y = years[static_cast<std::size_t>(i)];
        y.year = year - i;
        // Only the current year's file is opened for writing; older years are read only.
        int e = y.file.open(dir + yearName(y.year) + kDataFileExtension, i == 0 ? O_RDWR : O_RDONLY);
        std::uint64_t size = 0;
        bool regular = false;
        if (e == 0) e = y.file.fileInfo(size, regular);
        if (e == 0 && !regular) e = EINVAL;
        if (e != 0) {
            y.file.close();
            // The current and the previous year are required; the first missing older year ends
            // the list.
            if (i < 2) return fail(kOpenDataMapping, e);
            break;
        }
        // yearCount counts every file opened, including an older year whose mapping fails below or
        // that is too short to map.
        yearCount = i + 1;
        // Sizes are stored in 32-bit fields (index block offsets, journal header), so a larger
        // file is refused.
        if (size > 0xFFFFFFFFu) return fail(kOpenDataDamaged);
        if (i == 0) {
            // The current year must hold at least the header and the slot table read next.
            if (size < kFirstBlockOffset) return fail(kOpenDataDamaged);
            if (int m = y.file.map(static_cast<std::size_t>(size), true); m != 0)
                return fail(kOpenDataView, m);
            std::memcpy(slots.data(), y.file.data() + kSlotTableOffset, kSlotTableBytes);
            base = slots[0];
            // dataSize is the committed size; dataEnd grows with new blocks until a commit, and
            // abortTransaction sets it back to dataSize.
            dataSize = dataEnd = size;
            // A damaged word 509 refuses writes (see validate); reads keep inside the block with the
            // year's own last slot.
            y.lastSlot =
                soundLastSlot(slots[kLastSlotWord])
                    ? slots[kLastSlotWord]
                    : static_cast<std::uint16_t>(kSlotSize * static_cast<std::size_t>(weekdaysInYear(year)));
            y.usable = true;
        } else if (size >= kFirstBlockOffset) {
            // Mapping costs no reads: older years are only read where a series read walks over them.
            if (int m = y.file.map(static_cast<std::size_t>(size), false); m != 0) {
                // For the previous year a mapping failure refuses the open; an older year is
                // skipped and the loop goes on to the next.
                if (i == 1) return fail(kOpenDataView, m);
                continue;
            }
            // An older year's last slot comes from its own file; usable stays set only when that
            // word is sound.
            y.lastSlot = load16(y.file.data() + kLastSlotFileOffset);
            y.usable = soundLastSlot(y.lastSlot);
        }
    }
    return okStatus();
}

StoreStatus StoreEngine::Impl::openIndex() {
    if (int e = index.open(dir + kIndexFileName, O_RDWR); e != 0) return fail(kOpenIndexOpen, e);
    std::uint64_t size = 0;
    bool regular = false;
    if (int e = index.fileInfo(size, regular); e != 0) return fail(kOpenIndexMapping, e);
    if (!regular) return fail(kOpenIndexOpen, EINVAL);
    // The index is copied into the working index area of the work file by loadWorkingIndex, so it
    // may not be larger than kWorkIndexBytes.
    if (size < kIndexEntriesOffset || size > kWorkIndexBytes) return fail(kOpenIndexDamaged);
    if (int e = index.map(static_cast<std::size_t>(size), true); e != 0) return fail(kOpenIndexView, e);
    indexSize = size;
    loadWorkingIndex();
    return okStatus();
}

// A missing journal is created and the directory synced so that its name survives a crash; any
// failure refuses writes with an explanation instead of failing the open.
void StoreEngine::Impl::openJournal() {
    const std::string path = dir + journal::kJournalFileName;
    int e = journalFile.openExisting(path);
    if (e == ENOENT) {
        step(CommitStep::CreateJournal);
        e = journalFile.create(path, 0600);
        if (e == 0) e = store::syncDirectory(dir);
    }
    // Only the first reason for refusing writes is kept; the journal text is appended after any
    // earlier condition text.
    if (e != 0 && refusal.ok()) {
        journalFile.close();
        refusal = commitFailure(e);
        if (!conditionText.empty()) conditionText += "\n";
        conditionText += std::string("xxxx.JNL kann nicht angelegt werden (") + std::strerror(e) + ").";
    }
}

void StoreEngine::Impl::validate() {
    // Older years are passed only up to kFirstBlockOffset bytes of their mapping, together with
    // their file size.
    std::vector<YearFileView> older;
    for (int i = 1; i < yearCount; ++i) {
        const MappedFile& f = years[static_cast<std::size_t>(i)].file;
        std::uint64_t size = 0;
        if (f.fileSize(size) != 0) size = 0;
        older.push_back({years[static_cast<std::size_t>(i)].year,
                         size,
                         {f.data(), std::min<std::size_t>(f.mappedSize(), kFirstBlockOffset)}});
    }
    const StoreFault fault =
        validateStore(year, {index.data(), static_cast<std::size_t>(indexSize)},
                      {years[0].file.data(), static_cast<std::size_t>(dataSize)}, older, wiring.capacity);
    // A commit flag left raised although nothing was recovered counts as a failed recovery, so
    // writes are refused below.
    if (fault.code == kInconsistentCommitFlag && recovered == Recovery::None) recovered = Recovery::Failed;
    // The journal is opened only for a store that passes validation and recovery; a refused store
    // never gets it, and commit then fails with EBADF.
    if (recovered == Recovery::Failed) {
        refusal = fail(kInconsistentCommitFlag);
    } else if (!fault.ok()) {
        refusal = fail(fault.code);
    } else {
        openJournal();
    }
    // Any recovery, Replayed included, reports kInconsistentCommitFlag as the consistency code, so
    // the warning callback in open fires after a replay too.
    consistency = recovered != Recovery::None ? kInconsistentCommitFlag : fault.code;
    // The validator's text is added unless it only repeats a commit-flag fault that the recovery
    // text already explains.
    if (!fault.ok() && !(fault.code == kInconsistentCommitFlag && !conditionText.empty())) {
        if (!conditionText.empty()) conditionText += "\n";
        conditionText += fault.text;
    }
    if (!refusal.ok()) conditionText += "\nDie Datenbank nimmt keine Kurse an, bis sie geprüft ist.";
    lastError = consistency != 0 ? fail(consistency) : okStatus();
}

// Everything held before is released first, so a failed open leaves the Impl closed rather than on
// the old store.
StoreStatus StoreEngine::Impl::open(const std::string& dirIn, int currentYear) {
    release();
    consistency = 0;
    recovered = Recovery::None;
    conditionText.clear();
    // The directory gets a trailing '/' because file names are appended to it directly; an empty
    // path stays empty.
    dir = dirIn.empty() || dirIn.back() == '/' ? dirIn : dirIn + "/";
    year = currentYear;
    yearLast = dayFromDate(year, 12, 31);
    const auto attempt = [&]() -> StoreStatus {
        // The order matters: the work file's lock first, then recovery, then mapping, so recovery
        // changes files that neither this nor another engine has mapped.
        if (StoreStatus st = openWorkFile(); !st.ok()) return st;
        // Under the work file's lock: an interrupted commit is settled before anything is mapped.
        const store::RecoveryOutcome r = store::recoverInterruptedCommit(dir, year, wiring.stepHook);
        recovered = r.what;
        conditionText = r.text;
        if (StoreStatus st = openYearFiles(); !st.ok()) return st;
        if (StoreStatus st = openIndex(); !st.ok()) return st;
        validate();
        return okStatus();
    };
    const StoreStatus st = attempt();
    // A failed open clears the recovery outcome and its text, so callers see no recovery from it.
    if (!st.ok()) {
        release();
        recovered = Recovery::None;
        conditionText.clear();
        lastError = st;
    }
    return st;
}

// Restarts the owner's counters for the store just opened or closed; the entry count and header
// days come from the current year's header, or 0 when nothing is open.
void StoreEngine::adoptOpenedState() {
    Impl& s = *impl_;
    transaction_ = false;
    dirty_ = false;
    newSeries_ = recordsWritten_ = pending_ = 0;
    entries_ = s.opened() ? s.count() : 0;
    lastUpdateDay_ = s.opened() ? load16(s.years[0].file.data() + kHdrLastUpdateDay) : 0;
    lastBackupDay_ = s.opened() ? load16(s.years[0].file.data() + kHdrLastBackupDay) : 0;
}

// The warning callback runs after the lock is released, so it can call the engine's locked
// methods.
StoreStatus StoreEngine::open(const std::string& dir) {
    std::function<void(std::uint32_t)> warning;
    std::uint32_t consistency = 0;
    StoreStatus st;
    {
        std::lock_guard guard(lock_);
        st = impl_->open(dir, clock_.currentYear());
        adoptOpenedState();
        consistency = impl_->consistency;
        warning = wiring_->warning;
    }
    if (st.ok() && consistency != 0 && warning) warning(consistency);
    return st;
}

// Waits while a backup runs, sleeping with the lock released so the backup can finish; then closes
// under the lock.
void StoreEngine::close() {
    for (;;) {
        std::unique_lock guard(lock_);
        if (!backupRunning_.load()) {
            impl_->release();
            adoptOpenedState();
            return;
        }
        const auto poll = wiring_->poll;
        guard.unlock();
        std::this_thread::sleep_for(poll);
    }
}

// Checks a client's path before any file is opened: absolute, no "." or ".." parts, resolved by
// realpath, a directory, and holding the index and the current and previous year files as regular
// files. The resolved path ends in '/'.
StoreStatus StoreEngine::checkStoreDirectory(const std::string& path, std::string& resolved) const {
    resolved.clear();
    // A path from a client: absolute, and without parts that lead elsewhere than they read.
    if (path.empty() || path.front() != '/') return fail(kOpenNoStoreDirectory, EINVAL);
    // Example "/a/b": the parts are "" (before the first '/'), "a" and "b"; the last part ends at
    // the path's end because find returns npos. Empty parts from "//" are allowed.
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part(path.data() + at, end - at);
        if (part == "." || part == "..") return fail(kOpenNoStoreDirectory, EINVAL);
        at = end + 1;
    }
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr) return fail(kOpenNoStoreDirectory, errno);
    struct stat st {};
    if (::stat(real, &st) != 0) return fail(kOpenNoStoreDirectory, errno);
    if (!S_ISDIR(st.st_mode)) return fail(kOpenNoStoreDirectory, ENOTDIR);
    std::string dir = real;
    if (dir.back() != '/') dir += '/';
    const auto regularFile = [](const std::string& file) {
        struct stat fs {};
        if (::stat(file.c_str(), &fs) != 0) return errno;
        return S_ISREG(fs.st_mode) ? 0 : EINVAL;
    };
    if (int e = regularFile(dir + kIndexFileName); e != 0) return fail(kOpenIndexOpen, e);
    const int year = clock_.currentYear();
    for (int y : {year, year - 1})
        if (int e = regularFile(dir + yearName(y) + kDataFileExtension); e != 0)
            return fail(kOpenDataMapping, e);
    resolved = dir;
    return okStatus();
}

// The check runs before the lock is taken; a refused path only records the error and leaves the
// current store open.
StoreStatus StoreEngine::switchDirectory(const std::string& path) {
    std::string target;
    if (StoreStatus st = checkStoreDirectory(path, target); !st.ok()) {
        std::lock_guard guard(lock_);
        impl_->lastError = st;
        return st;
    }
    std::function<void(std::uint32_t)> warning;
    std::uint32_t consistency = 0;
    StoreStatus st;
    // A backup holds the files as they are, so the switch waits for it, polling with the lock
    // released.
    for (;;) {
        std::unique_lock guard(lock_);
        if (backupRunning_.load()) {
            const auto poll = wiring_->poll;
            guard.unlock();
            std::this_thread::sleep_for(poll);
            continue;
        }
        if (target == impl_->dir) {
            // The same directory: its work file is this store's, so it is opened again in place.
            st = impl_->open(target, clock_.currentYear());
        } else {
            // The new store opens beside the current one, which goes only when that succeeded.
            auto fresh = std::make_unique<Impl>(*this, *wiring_);
            // The current store is released only after the new one opened, so a failed switch
            // leaves it in use.
            st = fresh->open(target, clock_.currentYear());
            if (!st.ok()) {
                impl_->lastError = st;
                return st;
            }
            impl_->release();
            impl_ = std::move(fresh);
        }
        adoptOpenedState();
        consistency = impl_->consistency;
        warning = wiring_->warning;
        break;
    }
    if (st.ok() && consistency != 0 && warning) warning(consistency);
    return st;
}

// A store counts as open while its work file is open.
bool StoreEngine::isOpen() const {
    std::lock_guard guard(lock_);
    return impl_->work.isOpen();
}

int StoreEngine::currentYear() const {
    std::lock_guard guard(lock_);
    return impl_->year;
}

std::string StoreEngine::directory() const {
    std::lock_guard guard(lock_);
    return impl_->dir;
}

std::string StoreEngine::indexFilePath() const {
    std::lock_guard guard(lock_);
    return impl_->dir + kIndexFileName;
}

std::string StoreEngine::journalFilePath() const {
    std::lock_guard guard(lock_);
    return impl_->dir + journal::kJournalFileName;
}

std::string StoreEngine::currentYearFilePath() const {
    std::lock_guard guard(lock_);
    // Year 0 means no store has been opened, and the path is empty.
    return impl_->year == 0 ? std::string() : impl_->dir + yearName(impl_->year) + kDataFileExtension;
}

StoreStatus StoreEngine::lastError() const {
    std::lock_guard guard(lock_);
    return impl_->lastError;
}

std::uint32_t StoreEngine::consistencyFailure() const {
    std::lock_guard guard(lock_);
    return impl_->consistency;
}

Recovery StoreEngine::recovery() const {
    std::lock_guard guard(lock_);
    return impl_->recovered;
}

std::string StoreEngine::consistencyText() const {
    std::lock_guard guard(lock_);
    return impl_->conditionText;
}

StoreStatus StoreEngine::writeRefusal() const {
    std::lock_guard guard(lock_);
    return impl_->refusal;
}

DayNumber StoreEngine::baseDay() const {
    std::lock_guard guard(lock_);
    return impl_->base;
}

// ---------------------------------------------------------------------------------------------
// index and writes

bool StoreEngine::lookupEntry(std::uint32_t key, std::uint16_t platz, IndexEntry& out) const {
    std::lock_guard guard(lock_);
    // A closed engine finds nothing.
    if (!impl_->work.isOpen()) return false;
    std::uint32_t pos = 0;
    if (!impl_->findSeries(key, platz, pos)) return false;
    out = impl_->entryAt(pos);
    return true;
}

// Returns the position of the series (key, platz), creating it and, when missing, its place entry.
// Each new entry takes one new block and two pending entries (block header and end marker).
// Example: a new series at a new place with extraPending 1 needs 2 entries and 2 x 2 + 1 = 5
// pending entries.
StoreStatus StoreEngine::Impl::findOrCreate(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                            std::uint32_t extraPending, std::uint32_t& pos) {
    std::uint32_t pending = owner.pending_.load(std::memory_order_relaxed);
    if (findSeries(key, platz, pos)) {
        // An existing series needs room only for the pending entries the caller is about to add.
        if (pending + std::uint64_t{extraPending} > kMaxPendingEntries) return fail(kStatusPendingFull);
        return okStatus();
    }
    // The series (0, 0) is its own place entry: creating it creates the place.
    std::uint32_t placePos = 0;
    // The series (0, 0) is itself the place entry of place 0, so only one entry is needed for it.
    const bool placeExists = findPlace(platz, placePos) || (key == platz && platz == 0);
    const std::uint32_t needEntries = placeExists ? 1 : 2;
    const std::uint64_t needPending = std::uint64_t{2} * needEntries + extraPending;
    const std::uint32_t n = count();
    // All limits are checked before anything changes, so a refusal leaves the index and pending
    // writes as they were.
    if (n + std::uint64_t{needEntries} > wiring.capacity ||
        indexSize + (std::uint64_t{newEntries} + needEntries) * kIndexEntrySize > kWorkIndexBytes ||
        dataEnd + std::uint64_t{needEntries} * kBlockSize > 0xFFFFFFFFu) {
        return fail(kStatusIndexFull);
    }
    if (pending + needPending > kMaxPendingEntries) return fail(kStatusPendingFull);
    findSeries(key, platz, pos);  // the place lookup moved the hint; pos is the insert position again

    const std::uint16_t day16 = static_cast<std::uint16_t>(day);
    const EndMarker marker = makeEndMarker();
    // The end marker sits right after the current year's last slot within the new block.
    const std::uint32_t markerAt = years[0].lastSlot + kSlotSize;

    // The new series' block is the next one beyond dataEnd.
    insertEntry(pos, IndexEntry{key, platz, 0, day16, 0, static_cast<std::uint32_t>(dataEnd)});
    const BlockHeader header = makeBlockHeader(key, platz, day, platz);
    appendPending(pending, dataEnd, &header);
    appendPending(pending, dataEnd + markerAt, &marker);
    dataEnd += kBlockSize;
    ++newEntries;
    owner.newSeries_.store(owner.newSeries_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    if (findPlace(platz, placePos)) {
        std::uint8_t* c = entry(placePos) + kEntCount;
        const std::uint16_t series = load16(c);
        // The place's series count stops at 0xFFFF instead of wrapping.
        if (series < 0xFFFF) store16(c, static_cast<std::uint16_t>(series + 1));
    } else {
        // A new place gets the block after the series' block, since dataEnd has already moved on.
        insertEntry(placePos, IndexEntry{platz, 0, 0, day16, 1, static_cast<std::uint32_t>(dataEnd)});
        const BlockHeader placeHeader = makeBlockHeader(platz, 0, day, 0);
        appendPending(pending, dataEnd, &placeHeader);
        appendPending(pending, dataEnd + markerAt, &marker);
        dataEnd += kBlockSize;
        ++newEntries;
    }
    owner.pending_.store(pending, std::memory_order_relaxed);
    owner.entries_.store(count(), std::memory_order_relaxed);
    owner.dirty_.store(true, std::memory_order_relaxed);
    // Inserting the place entry can shift the series, so its position is looked up again.
    findSeries(key, platz, pos);
    return okStatus();
}

// The place entry's last day follows the latest day written to any series of the place, so that
// the last day of a place and the store information show the place's newest prices.
void StoreEngine::Impl::raisePlaceLastDay(std::uint16_t platz, DayNumber day) {
    std::uint32_t pos = 0;
    if (!findPlace(platz, pos)) return;
    std::uint8_t* last = entry(pos) + kEntLastDay;
    // Only raises the last day; an earlier day leaves it as it is.
    if (day > load16(last)) store16(last, static_cast<std::uint16_t>(day));
}

// The day is checked before findOrCreate so a refused day creates nothing. The pending entry is
// the 32-bit target (block offset plus the day's slot offset) followed by the slot that `fill`
// writes at p + 4.
template <class Fill>
StoreStatus StoreEngine::Impl::writeRecord(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                           Fill&& fill) {
    if (StoreStatus st = writable(); !st.ok()) return st;
    // A refused day creates nothing: no series, no place entry, no pending record.
    std::uint16_t offset = 0;
    if (const std::uint32_t st = slotOf(day, offset, kStatusBeforeBase); st != kStatusOk) return fail(st);
    std::uint32_t pos = 0;
    if (StoreStatus st = findOrCreate(key, platz, day, 1, pos); !st.ok()) return st;
    std::uint8_t* e = entry(pos);
    // The series' last day only grows; writing an older day keeps it.
    if (day > load16(e + kEntLastDay)) store16(e + kEntLastDay, static_cast<std::uint16_t>(day));
    raisePlaceLastDay(platz, day);
    const std::uint32_t pending = owner.pending_.load(std::memory_order_relaxed);
    std::uint8_t* p = pendingBase + std::size_t{pending} * kPendingEntrySize;
    store32(p, load32(e + kEntBlockOffset) + offset);
    fill(p + 4);
    owner.pending_.store(pending + 1, std::memory_order_relaxed);
    owner.recordsWritten_.store(owner.recordsWritten_.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
    ++uncommittedRecords;
    owner.dirty_.store(true, std::memory_order_relaxed);
    return okStatus();
}

StoreStatus StoreEngine::findOrCreate(std::uint32_t key, std::uint16_t platz, DayNumber day) {
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (StoreStatus st = s.writable(); !st.ok()) return st;
    std::uint16_t offset = 0;
    // Same day check as writeQuote, but no pending room is reserved for a record.
    if (const std::uint32_t st = s.slotOf(day, offset, kStatusBeforeBase); st != kStatusOk) return fail(st);
    std::uint32_t pos = 0;
    return s.findOrCreate(key, platz, day, 0, pos);
}

StoreStatus StoreEngine::coverHistory(std::uint32_t key, std::uint16_t platz, DayNumber firstDay,
                                      DayNumber lastDay) {
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (StoreStatus st = s.writable(); !st.ok()) return st;
    // Place 0, an empty or inverted range, a first day below 1 or a last day beyond the year's end
    // are refused.
    if (platz == 0 || firstDay < 1 || firstDay > lastDay || lastDay > s.yearLast)
        return fail(kStatusBadRequest);
    std::uint32_t pos = 0;
    if (StoreStatus st = s.findOrCreate(key, platz, firstDay, 0, pos); !st.ok()) return st;
    // Only widens: a range inside the present one changes nothing.
    const auto widen = [firstDay, lastDay](std::uint8_t* e) {
        if (firstDay < DayNumber{load16(e + kEntFirstDay)})
            store16(e + kEntFirstDay, static_cast<std::uint16_t>(firstDay));
        if (lastDay > DayNumber{load16(e + kEntLastDay)})
            store16(e + kEntLastDay, static_cast<std::uint16_t>(lastDay));
    };
    widen(s.entry(pos));
    std::uint32_t placePos = 0;
    if (s.findPlace(platz, placePos)) widen(s.entry(placePos));
    // Marks the store dirty without any pending record, so the next commit writes only the changed
    // index.
    dirty_.store(true, std::memory_order_relaxed);
    return okStatus();
}

StoreStatus StoreEngine::writeQuote(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                    const Quote& quote) {
    std::lock_guard guard(lock_);
    return impl_->writeRecord(key, platz, day, [&quote](std::uint8_t* dst) { encodeQuoteInto(quote, dst); });
}

StoreStatus StoreEngine::writeStoredRecord(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                           const DayRecord& record) {
    std::lock_guard guard(lock_);
    return impl_->writeRecord(key, platz, day, [&record](std::uint8_t* dst) { storeRecord(dst, record); });
}

StoreStatus StoreEngine::markNotTraded(std::uint16_t platz, DayNumber day,
                                       const std::array<std::uint8_t, 10>& values) {
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (StoreStatus refused = s.writable(); !refused.ok()) return refused;
    std::uint16_t offset = 0;
    const std::uint32_t st = s.slotOf(day, offset, kStatusBeforeBase);
    // A day before the base matches no slot in any entry, so nothing is written and the call
    // succeeds.
    if (st == kStatusBeforeBase) return okStatus();  // every entry is skipped
    if (st != kStatusOk) return fail(st);
    const std::uint32_t n = s.count();
    std::uint32_t hits = 0;
    // The first pass only counts, so a full pending buffer is refused before anything is appended.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = s.entry(i);
        // Only entries of this place whose last day reaches the day are marked; for example three
        // such series add three pending entries.
        if (load16(e + kEntPlatz) == platz && DayNumber{load16(e + kEntLastDay)} >= day) ++hits;
    }
    std::uint32_t pending = pending_.load(std::memory_order_relaxed);
    if (pending + std::uint64_t{hits} > kMaxPendingEntries) return fail(kStatusPendingFull);
    if (hits == 0) return okStatus();
    std::uint8_t record[kSlotSize];
    std::memcpy(record, values.data(), 10);
    record[kRecFlags] = kFlagNotTraded;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = s.entry(i);
        if (load16(e + kEntPlatz) == platz && DayNumber{load16(e + kEntLastDay)} >= day) {
            // Each target is the entry's block offset plus the day's slot offset.
            s.appendPending(pending, std::uint64_t{load32(e + kEntBlockOffset)} + offset, record);
        }
    }
    pending_.store(pending, std::memory_order_relaxed);
    dirty_.store(true, std::memory_order_relaxed);
    return okStatus();
}

StoreStatus StoreEngine::beginTransaction() {
    for (;;) {
        std::unique_lock guard(lock_);
        if (StoreStatus st = impl_->writable(); !st.ok()) return st;
        // A backup reads the files as one commit left them: the commit of earlier writes waits too.
        if (dirty_.load() && backupRunning_.load()) {
            const auto poll = wiring_->poll;
            guard.unlock();
            std::this_thread::sleep_for(poll);
            continue;
        }
        // The transaction flag is set before the commit of earlier writes, and stays set when that
        // commit fails.
        transaction_.store(true);
        if (dirty_.load()) {
            if (StoreStatus st = impl_->commit(); !st.ok()) return st;
        }
        // Only the displayed count starts again; new entries are 0 after a commit, and a failed commit
        // keeps them so that the next one still grows the files for their blocks.
        newSeries_.store(0, std::memory_order_relaxed);
        return okStatus();
    }
}

StoreStatus StoreEngine::abortTransaction() {
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    // The import sets its flag before its first write and clears it after its last commit, so under
    // the lock the flag tells whether the batch may hold its writes.
    if (importRunning_.load()) return fail(kStatusNotAvailable);
    transaction_.store(false);
    if (!s.opened()) return fail(kStatusNotOpen);
    // The committed index is the index file (a commit that failed after its journal refuses writes,
    // so there is nothing of it to keep here).
    if (s.index.isOpen()) s.loadWorkingIndex();
    // New blocks beyond the committed size are forgotten; the next commit resizes the data file to
    // the committed size.
    s.dataEnd = s.dataSize;
    s.newEntries = 0;
    s.uncommittedRecords = 0;
    pending_.store(0, std::memory_order_relaxed);
    newSeries_.store(0, std::memory_order_relaxed);
    recordsWritten_.store(0, std::memory_order_relaxed);
    entries_.store(s.count(), std::memory_order_relaxed);
    dirty_.store(false, std::memory_order_relaxed);
    return okStatus();
}

StoreStatus StoreEngine::endTransaction() {
    for (;;) {
        std::unique_lock guard(lock_);
        transaction_.store(false);
        if (StoreStatus st = impl_->writable(); !st.ok()) return st;
        // Nothing written means nothing to commit.
        if (!dirty_.load()) return okStatus();
        // The commit waits while a backup runs, polling with the lock released.
        if (!backupRunning_.load()) return impl_->commit();
        const auto poll = wiring_->poll;
        guard.unlock();
        std::this_thread::sleep_for(poll);
    }
}

// Commits at once, without waiting for a running backup.
StoreStatus StoreEngine::commit() {
    std::lock_guard guard(lock_);
    return impl_->commit();
}

// ---------------------------------------------------------------------------------------------
// header days, counters, check

DayNumber StoreEngine::lastUpdateDay() const { return lastUpdateDay_.load(std::memory_order_relaxed); }

// Read without the lock from the atomic copy set by open and by the header writes.
DayNumber StoreEngine::lastBackupDay() const { return lastBackupDay_.load(std::memory_order_relaxed); }

namespace {

// Writes a 16-bit day into both headers and flushes their first 256 bytes.
StoreStatus writeHeaderDay(MappedFile& data, MappedFile& index, std::size_t field, DayNumber day) {
    store16(data.data() + field, static_cast<std::uint16_t>(day));
    store16(index.data() + field, static_cast<std::uint16_t>(day));
    int e = data.flushSync(0, kHeaderFlushBytes);
    if (e == 0) e = index.flushSync(0, kHeaderFlushBytes);
    return e == 0 ? okStatus() : commitFailure(e);
}

}  // namespace

StoreStatus StoreEngine::raiseLastUpdateDay(DayNumber day) {
    std::function<void()> hook;
    {
        std::lock_guard guard(lock_);
        Impl& s = *impl_;
        if (StoreStatus st = s.writable(); !st.ok()) return st;
        // Header days are 16-bit fields.
        if (day < 0 || day > 0xFFFF) return fail(kStatusBadRequest);
        std::uint8_t* dh = s.years[0].file.data();
        // Only raises: a day at or below the stored one does nothing and starts no backup.
        if (day <= DayNumber{load16(dh + kHdrLastUpdateDay)}) return okStatus();
        if (StoreStatus st = writeHeaderDay(s.years[0].file, s.index, kHdrLastUpdateDay, day); !st.ok())
            return st;
        lastUpdateDay_ = day;
        const DayNumber lastBackup = load16(dh + kHdrLastBackupDay);
        // Example: last backup on day 100 and autoBackupDays 7 start the backup hook from day 107
        // on.
        if (wiring_->settings.autoBackup &&
            std::int64_t{lastBackup} + wiring_->settings.autoBackupDays <= day)
            hook = wiring_->backupHook;
    }
    // The hook runs after the lock is released, so it can use the engine.
    if (hook) hook();
    return okStatus();
}

StoreStatus StoreEngine::writeLastBackupDay(DayNumber day) {
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (StoreStatus refused = s.writable(); !refused.ok()) return refused;
    if (day < 0 || day > 0xFFFF) return fail(kStatusBadRequest);
    // Unlike raiseLastUpdateDay, any day in range is written, lower ones too.
    StoreStatus st = writeHeaderDay(s.years[0].file, s.index, kHdrLastBackupDay, day);
    if (st.ok()) lastBackupDay_ = day;
    return st;
}

// The counters are atomics, so they are cleared without the lock.
void StoreEngine::resetCounters() {
    newSeries_.store(0, std::memory_order_relaxed);
    recordsWritten_.store(0, std::memory_order_relaxed);
}

std::uint32_t StoreEngine::dataBlockCount() const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    // Counts committed blocks only. Example: a data file of kFirstBlockOffset + 3 x kBlockSize
    // bytes has 3.
    return s.opened() ? static_cast<std::uint32_t>((s.dataSize - kFirstBlockOffset) / kBlockSize) : 0;
}

std::uint32_t StoreEngine::indexFileEntryCount() const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    // Reads the count from the mapped index file, so entries not yet committed are not included.
    return s.opened() && s.index.isOpen() ? load32(s.index.data() + kIndexCountOffset) : 0;
}

StoreStatus StoreEngine::readBlockHeader(std::uint32_t i, BlockHeader& out) const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    const std::uint64_t at = blockOffset(i);
    // Only committed blocks can be read; a block beyond dataSize is refused.
    if (at + kBlockSize > s.dataSize) return fail(kStatusBadRequest);
    out = loadRecord<BlockHeader>(s.years[0].file.data() + at);
    return okStatus();
}

}  // namespace tessaro
