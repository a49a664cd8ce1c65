// The store engine: open and close, the working index, buffered writes, transactions and the commit.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "store_engine_impl.h"

namespace tessaro {

namespace {

constexpr std::size_t kBlocksPerFlush = 100;
constexpr std::size_t kRecordsPerFlush = 1000;

}  // namespace

StoreEngine::StoreEngine(const Clock& clock) : clock_(clock), impl_(std::make_unique<Impl>(*this)) {}

StoreEngine::~StoreEngine() {
    std::lock_guard guard(lock_);
    impl_->release();
}

void StoreEngine::setCommitProgress(CommitProgress* progress) {
    std::lock_guard guard(lock_);
    impl_->progress = progress;
}

void StoreEngine::setConsistencyWarning(std::function<void(std::uint32_t)> warning) {
    std::lock_guard guard(lock_);
    impl_->warning = std::move(warning);
}

void StoreEngine::setBackupHook(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    impl_->backupHook = std::move(hook);
}

void StoreEngine::setSettings(const StoreSettings& settings) {
    std::lock_guard guard(lock_);
    impl_->settings = settings;
}

StoreSettings StoreEngine::settings() const {
    std::lock_guard guard(lock_);
    return impl_->settings;
}

void StoreEngine::setPollInterval(std::chrono::milliseconds interval) {
    std::lock_guard guard(lock_);
    impl_->poll = interval;
}

// ---------------------------------------------------------------------------------------------
// open / close

StoreStatus StoreEngine::open(const std::string& dirIn) {
    std::function<void(std::uint32_t)> warning;
    std::uint32_t consistency = 0;
    StoreStatus result;
    {
        std::lock_guard guard(lock_);
        Impl& s = *impl_;
        s.release();
        s.consistency = 0;
        transaction_ = false;
        dirty_ = false;
        newSeries_ = recordsWritten_ = pending_ = entries_ = 0;
        lastUpdateDay_ = lastBackupDay_ = 0;

        s.dir = dirIn.empty() || dirIn.back() == '/' ? dirIn : dirIn + "/";
        const auto failed = [&](std::uint32_t code, int err) {
            s.release();
            s.lastError = fail(code, err);
            return s.lastError;
        };

        // 1. The work file, always new. The lock keeps a second engine off the same directory, which
        //    would otherwise truncate the file under this one's mapping.
        if (int e = s.work.open(s.dir + kWorkFileName, O_RDWR | O_CREAT); e != 0)
            return failed(kOpenWorkFileCreate, e);
        if (int e = s.work.lockExclusive(); e != 0) return failed(kOpenWorkFileCreate, e);
        if (int e = s.work.truncate(0); e != 0) return failed(kOpenWorkFileMapping, e);
        if (int e = s.work.truncate(kWorkFileSize); e != 0) return failed(kOpenWorkFileMapping, e);
        // Nobody but this engine reads the work file and it is made anew at every open, so its
        // mapping is private: the pending writes never travel to the disk, and its pages are all
        // present before the first write instead of faulting in one by one during an import.
        if (int e = s.work.mapScratch(kWorkFileSize); e != 0) return failed(kOpenWorkFileView, e);
        s.workIndex = s.work.data() + kWorkIndexOffset;
        s.pendingBase = s.work.data() + kPendingOffset;

        // 2. The year files, current year first; the list ends at the first one missing.
        s.year = clock_.currentYear();
        s.yearLast = dayFromDate(s.year, 12, 31);
        for (int i = 0; i < kYearFiles; ++i) {
            YearFile& y = s.years[static_cast<std::size_t>(i)];
            y.year = s.year - i;
            const int e =
                y.file.open(s.dir + yearName(y.year) + kDataFileExtension, i == 0 ? O_RDWR : O_RDONLY);
            if (e != 0) {
                if (i < 2) return failed(kOpenDataMapping, e);  // current and previous year must exist
                break;
            }
            s.yearCount = i + 1;
        }

        // 3. Map the current year read/write and the previous year for reading.
        {
            YearFile& cur = s.years[0];
            std::uint64_t size = 0;
            if (int e = cur.file.fileSize(size); e != 0) return failed(kOpenDataMapping, e);
            if (size < kFirstBlockOffset || size > 0xFFFFFFFFu) return failed(kOpenDataDamaged, 0);
            if (int e = cur.file.map(static_cast<std::size_t>(size), true); e != 0)
                return failed(kOpenDataView, e);
            cur.tried = true;
            std::memcpy(s.slots.data(), cur.file.data() + kSlotTableOffset, kSlotTableBytes);
            cur.lastSlot = s.slots[kLastSlotWord];
            if (!Impl::soundLastSlot(cur.lastSlot)) return failed(kOpenDataDamaged, 0);
            cur.usable = true;
            s.base = s.slots[0];
            s.dataSize = s.dataEnd = size;

            YearFile& prev = s.years[1];
            if (int e = prev.file.fileSize(size); e != 0) return failed(kOpenDataMapping, e);
            if (size < kFirstBlockOffset || size > 0xFFFFFFFFu) return failed(kOpenDataDamaged, 0);
            if (int e = prev.file.map(static_cast<std::size_t>(size), false); e != 0)
                return failed(kOpenDataView, e);
            prev.tried = true;
            prev.lastSlot = load16(prev.file.data() + kLastSlotFileOffset);
            if (!Impl::soundLastSlot(prev.lastSlot)) return failed(kOpenDataDamaged, 0);
            prev.usable = true;
        }

        // 4. The index, copied whole into the work file.
        {
            if (int e = s.index.open(s.dir + kIndexFileName, O_RDWR); e != 0)
                return failed(kOpenIndexOpen, e);
            std::uint64_t size = 0;
            if (int e = s.index.fileSize(size); e != 0) return failed(kOpenIndexMapping, e);
            if (size < kIndexEntriesOffset || size > kWorkIndexBytes) return failed(kOpenIndexDamaged, 0);
            if (int e = s.index.map(static_cast<std::size_t>(size), true); e != 0)
                return failed(kOpenIndexView, e);
            s.indexSize = size;
            std::memcpy(s.workIndex, s.index.data(), static_cast<std::size_t>(size));
            const std::uint32_t n = s.count();
            if (n > kMaxIndexEntries || indexFileSize(n) > size) return failed(kOpenIndexDamaged, 0);
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint64_t off = load32(s.entry(i) + kEntBlockOffset);
                if (off < kFirstBlockOffset || off + kBlockSize > s.dataSize)
                    return failed(kOpenIndexDamaged, 0);
            }
            entries_ = n;
        }
        lastUpdateDay_ = load16(s.years[0].file.data() + kHdrLastUpdateDay);
        lastBackupDay_ = load16(s.years[0].file.data() + kHdrLastBackupDay);

        // 5. Consistency: the first failing test is recorded; the store serves anyway.
        const std::uint8_t* ih = s.index.data();
        const std::uint8_t* dh = s.years[0].file.data();
        if (load16(ih + kHdrCommitFlag) != 0) {
            consistency = kInconsistentCommitFlag;
        } else if (load32(ih + kHdrOwnSize) != s.indexSize) {
            consistency = kInconsistentIndexSize;
        } else if (load32(ih + kHdrPartnerSize) != s.dataSize) {
            consistency = kInconsistentIndexPartner;
        } else if (load32(dh + kHdrOwnSize) != s.dataSize) {
            consistency = kInconsistentDataSize;
        } else if (load32(dh + kHdrPartnerSize) != s.indexSize) {
            consistency = kInconsistentDataPartner;
        }
        s.consistency = consistency;
        s.lastError = consistency != 0 ? fail(consistency) : okStatus();
        warning = s.warning;
    }
    if (consistency != 0 && warning) warning(consistency);
    return result;
}

void StoreEngine::close() {
    for (;;) {
        std::unique_lock guard(lock_);
        if (!backupRunning_.load()) {
            impl_->release();
            transaction_ = false;
            dirty_ = false;
            pending_ = entries_ = 0;
            lastUpdateDay_ = lastBackupDay_ = 0;
            return;
        }
        const auto poll = impl_->poll;
        guard.unlock();
        std::this_thread::sleep_for(poll);
    }
}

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

std::string StoreEngine::currentYearFilePath() const {
    std::lock_guard guard(lock_);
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

DayNumber StoreEngine::baseDay() const {
    std::lock_guard guard(lock_);
    return impl_->base;
}

// ---------------------------------------------------------------------------------------------
// index and writes

bool StoreEngine::lookupEntry(std::uint32_t key, std::uint16_t platz, IndexEntry& out) const {
    std::lock_guard guard(lock_);
    if (!impl_->work.isOpen()) return false;
    std::uint32_t pos = 0;
    if (!impl_->findSeries(key, platz, pos)) return false;
    out = impl_->entryAt(pos);
    return true;
}

StoreStatus StoreEngine::Impl::findOrCreate(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                            std::uint32_t extraPending, std::uint32_t& pos) {
    std::uint32_t pending = owner.pending_.load(std::memory_order_relaxed);
    if (findSeries(key, platz, pos)) {
        if (pending + std::uint64_t{extraPending} > kMaxPendingEntries) return fail(kStatusPendingFull);
        return okStatus();
    }
    // The series (0, 0) is its own place entry: creating it creates the place.
    std::uint32_t placePos = 0;
    const bool placeExists = findPlace(platz, placePos) || (key == platz && platz == 0);
    const std::uint32_t needEntries = placeExists ? 1 : 2;
    const std::uint64_t needPending = std::uint64_t{2} * needEntries + extraPending;
    const std::uint32_t n = count();
    if (n + std::uint64_t{needEntries} > kMaxIndexEntries ||
        indexSize + (std::uint64_t{newEntries} + needEntries) * kIndexEntrySize > kWorkIndexBytes ||
        dataEnd + std::uint64_t{needEntries} * kBlockSize > 0xFFFFFFFFu) {
        return fail(kStatusIndexFull);
    }
    if (pending + needPending > kMaxPendingEntries) return fail(kStatusPendingFull);
    findSeries(key, platz, pos);  // the place lookup moved the hint; pos is the insert position again

    const std::uint16_t day16 = static_cast<std::uint16_t>(day);
    const EndMarker marker = makeEndMarker();
    const std::uint32_t markerAt = years[0].lastSlot + kSlotSize;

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
        if (series < 0xFFFF) store16(c, static_cast<std::uint16_t>(series + 1));
    } else {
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
    findSeries(key, platz, pos);
    return okStatus();
}

// The place entry's last day follows the latest day written to any series of the place, so that
// the last day of a place and the store information show the place's newest prices.
void StoreEngine::Impl::raisePlaceLastDay(std::uint16_t platz, DayNumber day) {
    std::uint32_t pos = 0;
    if (!findPlace(platz, pos)) return;
    std::uint8_t* last = entry(pos) + kEntLastDay;
    if (day > load16(last)) store16(last, static_cast<std::uint16_t>(day));
}

template <class Fill>
StoreStatus StoreEngine::Impl::writeRecord(std::uint32_t key, std::uint16_t platz, DayNumber day,
                                           Fill&& fill) {
    if (!opened()) return fail(kStatusNotOpen);
    // A refused day creates nothing: no series, no place entry, no pending record.
    std::uint16_t offset = 0;
    if (const std::uint32_t st = slotOf(day, offset, kStatusBeforeBase); st != kStatusOk) return fail(st);
    std::uint32_t pos = 0;
    if (StoreStatus st = findOrCreate(key, platz, day, 1, pos); !st.ok()) return st;
    std::uint8_t* e = entry(pos);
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

StoreStatus StoreEngine::Impl::commit() {
    if (!opened()) return fail(kStatusNotOpen);
    MappedFile& data = years[0].file;
    const std::uint32_t n = newEntries;
    const std::uint64_t newDataSize = dataEnd;  // dataSize + n x 2904
    const std::uint64_t newIndexSize = indexSize + std::uint64_t{n} * kIndexEntrySize;
    CommitProgressValues v;
    v.newSeries = owner.newSeries_.load(std::memory_order_relaxed);
    v.records = uncommittedRecords;
    const auto failed = [&](int err) {
        publish(CommitProgressValues{});
        lastError = fail(kStatusCommitFailed + static_cast<std::uint32_t>(err), err);
        return lastError;
    };

    if (n > 0) {
        // [1] Grow the year file by one block per new entry. A retry after a failure further on finds
        //     it grown already; growing is then a no-op.
        v.phase = 1;
        publish(v);
        if (int e = data.grow(static_cast<std::size_t>(newDataSize)); e != 0) return failed(e);
        // [2] The new blocks: the grown bytes read as zero (the file was extended, nothing has been
        //     written there), so zeroing them again would only fault every page in twice. The blocks
        //     are still counted and flushed in batches of 100 for the progress display.
        v.phase = 2;
        v.total = n;
        v.done = 0;
        publish(v);
        for (std::uint32_t b = 0; b < n;) {
            const std::uint32_t step = std::min<std::uint32_t>(kBlocksPerFlush, n - b);
            if (int e = data.flushAsync(static_cast<std::size_t>(dataSize + std::uint64_t{b} * kBlockSize),
                                        std::size_t{step} * kBlockSize);
                e != 0) {
                return failed(e);
            }
            b += step;
            v.done = b;
            ++v.flushes;
            publish(v);
        }
        if (int e = data.flushAsync(0, static_cast<std::size_t>(newDataSize)); e != 0) return failed(e);
        ++v.flushes;
        // [3] Grow the index file by 16 bytes per new entry.
        v.phase = 3;
        v.total = v.done = 0;
        publish(v);
        if (int e = index.grow(static_cast<std::size_t>(newIndexSize)); e != 0) return failed(e);
    }

    // [4] The pending entries in the order they were written (a later write of a slot wins).
    const std::uint32_t pending = owner.pending_.load(std::memory_order_relaxed);
    v.phase = 4;
    v.total = pending;
    v.done = 0;
    publish(v);
    std::uint8_t* const base = data.data();
    const std::uint64_t limit = newDataSize - kSlotSize;  // every target was checked when written
    const std::uint8_t* p = pendingBase;
    for (std::uint32_t done = 0; done < pending;) {
        const std::uint32_t batchEnd = std::min<std::uint32_t>(pending, done + kRecordsPerFlush);
        for (; done < batchEnd; ++done, p += kPendingEntrySize) {
            const std::uint32_t target = load32(p);
            if (target <= limit) std::memcpy(base + target, p + 4, kSlotSize);
        }
        if (int e = data.flushAsync(0, static_cast<std::size_t>(newDataSize)); e != 0) return failed(e);
        ++v.flushes;
        v.done = done;
        publish(v);
    }
    // The records are on disk before the index names their blocks.
    if (int e = data.flushSync(0, static_cast<std::size_t>(newDataSize)); e != 0) return failed(e);
    ++v.flushes;
    owner.pending_.store(0, std::memory_order_relaxed);

    // [5] The index: commit flag up while the working copy goes over the file. The file's own header
    //     stays (the working copy's header is as old as the open); it gets its fields below.
    v.phase = 5;
    v.total = v.done = 0;
    publish(v);
    std::uint8_t* ih = index.data();
    std::uint8_t* dh = data.data();
    store16(ih + kHdrCommitFlag, 1);
    if (int e = index.flushSync(0, kHeaderFlushBytes); e != 0) return failed(e);
    std::memcpy(ih + kHeaderSize, workIndex + kHeaderSize,
                static_cast<std::size_t>(newIndexSize - kHeaderSize));
    if (int e = index.flushSync(0, static_cast<std::size_t>(newIndexSize)); e != 0) return failed(e);
    ++v.flushes;

    const auto u32 = [](std::uint64_t x) { return static_cast<std::uint32_t>(x); };
    store32(dh + kHdrTotalRecords, load32(dh + kHdrTotalRecords) + uncommittedRecords);
    store32(dh + kHdrOwnSize, u32(newDataSize));
    store32(dh + kHdrPartnerSize, u32(newIndexSize));
    if (int e = data.flushSync(0, kHeaderFlushBytes); e != 0) return failed(e);
    store32(ih + kHdrTotalRecords, load32(ih + kHdrTotalRecords) + uncommittedRecords);
    store32(ih + kHdrOwnSize, u32(newIndexSize));
    store32(ih + kHdrPartnerSize, u32(newDataSize));
    store16(ih + kHdrCommitFlag, 0);
    if (int e = index.flushSync(0, kHeaderFlushBytes); e != 0) return failed(e);
    v.flushes += 2;

    // [6] Clean again.
    dataSize = dataEnd = newDataSize;
    indexSize = newIndexSize;
    newEntries = 0;
    uncommittedRecords = 0;
    owner.newSeries_.store(0, std::memory_order_relaxed);
    owner.recordsWritten_.store(0, std::memory_order_relaxed);
    owner.dirty_.store(false, std::memory_order_relaxed);
    v = CommitProgressValues{};
    publish(v);
    return okStatus();
}

StoreStatus StoreEngine::findOrCreate(std::uint32_t key, std::uint16_t platz, DayNumber day) {
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    std::uint16_t offset = 0;
    if (const std::uint32_t st = s.slotOf(day, offset, kStatusBeforeBase); st != kStatusOk) return fail(st);
    std::uint32_t pos = 0;
    return s.findOrCreate(key, platz, day, 0, pos);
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
    if (!s.opened()) return fail(kStatusNotOpen);
    std::uint16_t offset = 0;
    const std::uint32_t st = s.slotOf(day, offset, kStatusBeforeBase);
    if (st == kStatusBeforeBase) return okStatus();  // every entry is skipped
    if (st != kStatusOk) return fail(st);
    const std::uint32_t n = s.count();
    std::uint32_t hits = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = s.entry(i);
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
            s.appendPending(pending, std::uint64_t{load32(e + kEntBlockOffset)} + offset, record);
        }
    }
    pending_.store(pending, std::memory_order_relaxed);
    dirty_.store(true, std::memory_order_relaxed);
    return okStatus();
}

StoreStatus StoreEngine::beginTransaction() {
    std::lock_guard guard(lock_);
    if (!impl_->opened()) return fail(kStatusNotOpen);
    transaction_.store(true);
    if (dirty_.load()) {
        if (StoreStatus st = impl_->commit(); !st.ok()) return st;
    }
    // Only the displayed count starts again; new entries are 0 after a commit, and a failed commit
    // keeps them so that the next one still grows the files for their blocks.
    newSeries_.store(0, std::memory_order_relaxed);
    return okStatus();
}

StoreStatus StoreEngine::endTransaction() {
    for (;;) {
        std::unique_lock guard(lock_);
        transaction_.store(false);
        if (!impl_->opened()) return fail(kStatusNotOpen);
        if (!dirty_.load()) return okStatus();
        if (!backupRunning_.load()) return impl_->commit();
        const auto poll = impl_->poll;
        guard.unlock();
        std::this_thread::sleep_for(poll);
    }
}

StoreStatus StoreEngine::commit() {
    std::lock_guard guard(lock_);
    return impl_->commit();
}

// ---------------------------------------------------------------------------------------------
// header days, counters, check

DayNumber StoreEngine::lastUpdateDay() const { return lastUpdateDay_.load(std::memory_order_relaxed); }

DayNumber StoreEngine::lastBackupDay() const { return lastBackupDay_.load(std::memory_order_relaxed); }

namespace {

// Writes a 16-bit day into both headers and flushes their first 256 bytes.
StoreStatus writeHeaderDay(MappedFile& data, MappedFile& index, std::size_t field, DayNumber day) {
    store16(data.data() + field, static_cast<std::uint16_t>(day));
    store16(index.data() + field, static_cast<std::uint16_t>(day));
    int e = data.flushSync(0, kHeaderFlushBytes);
    if (e == 0) e = index.flushSync(0, kHeaderFlushBytes);
    return e == 0 ? okStatus() : fail(kStatusCommitFailed + static_cast<std::uint32_t>(e), e);
}

}  // namespace

StoreStatus StoreEngine::raiseLastUpdateDay(DayNumber day) {
    std::function<void()> hook;
    {
        std::lock_guard guard(lock_);
        Impl& s = *impl_;
        if (!s.opened()) return fail(kStatusNotOpen);
        if (day < 0 || day > 0xFFFF) return fail(kStatusBadRequest);
        std::uint8_t* dh = s.years[0].file.data();
        if (day <= DayNumber{load16(dh + kHdrLastUpdateDay)}) return okStatus();
        if (StoreStatus st = writeHeaderDay(s.years[0].file, s.index, kHdrLastUpdateDay, day); !st.ok())
            return st;
        lastUpdateDay_ = day;
        const DayNumber lastBackup = load16(dh + kHdrLastBackupDay);
        if (s.settings.autoBackup && std::int64_t{lastBackup} + s.settings.autoBackupDays <= day)
            hook = s.backupHook;
    }
    if (hook) hook();
    return okStatus();
}

StoreStatus StoreEngine::writeLastBackupDay(DayNumber day) {
    std::lock_guard guard(lock_);
    Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    if (day < 0 || day > 0xFFFF) return fail(kStatusBadRequest);
    StoreStatus st = writeHeaderDay(s.years[0].file, s.index, kHdrLastBackupDay, day);
    if (st.ok()) lastBackupDay_ = day;
    return st;
}

void StoreEngine::resetCounters() {
    newSeries_.store(0, std::memory_order_relaxed);
    recordsWritten_.store(0, std::memory_order_relaxed);
}

std::uint32_t StoreEngine::dataBlockCount() const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    return s.opened() ? static_cast<std::uint32_t>((s.dataSize - kFirstBlockOffset) / kBlockSize) : 0;
}

std::uint32_t StoreEngine::indexFileEntryCount() const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    return s.opened() ? load32(s.index.data() + kIndexCountOffset) : 0;
}

StoreStatus StoreEngine::readBlockHeader(std::uint32_t i, BlockHeader& out) const {
    std::lock_guard guard(lock_);
    const Impl& s = *impl_;
    if (!s.opened()) return fail(kStatusNotOpen);
    const std::uint64_t at = blockOffset(i);
    if (at + kBlockSize > s.dataSize) return fail(kStatusBadRequest);
    out = loadRecord<BlockHeader>(s.years[0].file.data() + at);
    return okStatus();
}

}  // namespace tessaro
