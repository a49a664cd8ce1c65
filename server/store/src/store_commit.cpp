// The commit: new blocks beyond the committed end, then the journal with its commit mark, then the
// records in place and the new index by a rename. Layout and order: commit_journal.h.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "crc32c.h"
#include "durable_file.h"
#include "store_engine_impl.h"

namespace tessaro {

namespace {

constexpr std::size_t kBlocksPerFlush = 100;
constexpr std::size_t kRecordsPerFlush = 1000;

// The new index as xxxx.IND, durable, renamed over 0000.IND, the rename durable. The copy keeps the
// mode of the index it replaces.
int replaceIndex(const std::string& dir, std::span<const std::uint8_t> image,
                 const std::function<void(CommitStep)>& step) {
    const std::string target = dir + kIndexFileName;
    const std::string copy = dir + journal::kIndexCopyName;
    unsigned mode = 0600;
    if (int e = store::fileMode(target, mode); e != 0 && e != ENOENT) return e;
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) return errno;
    store::DurableFile f;
    step(CommitStep::WriteIndexCopy);
    if (int e = f.create(copy, mode); e != 0) return e;
    if (int e = f.write(image); e != 0) return e;
    step(CommitStep::SyncIndexCopy);
    if (int e = f.sync(); e != 0) return e;
    f.close();
    step(CommitStep::RenameIndexCopy);
    if (::rename(copy.c_str(), target.c_str()) != 0) return errno;
    step(CommitStep::SyncIndexDirectory);
    return store::syncDirectory(dir);
}

}  // namespace

int clearJournal(store::DurableFile& journalFile, const std::function<void(CommitStep)>& step) {
    step(CommitStep::ClearJournal);
    if (int e = journalFile.truncate(0); e != 0) return e;
    return journalFile.sync();
}

int applyJournal(const std::string& dir, const journal::Parsed& j, MappedFile& data,
                 store::DurableFile& journalFile, const std::function<void(CommitStep)>& step,
                 const std::function<void(std::uint32_t done)>& recordsDone) {
    std::uint8_t* const base = data.data();
    const std::uint32_t n = j.header.records;
    const std::uint8_t* r = j.records.data();
    for (std::uint32_t done = 0; done < n;) {
        step(CommitStep::WriteRecords);
        const std::uint32_t batchEnd = std::min<std::uint32_t>(n, done + kRecordsPerFlush);
        for (; done < batchEnd; ++done, r += journal::kRecordSize) {
            const std::uint64_t target = load32(r);
            if (target + kSlotSize <= j.header.oldDataSize) std::memcpy(base + target, r + 4, kSlotSize);
        }
        if (int e = data.flushAsync(0, data.mappedSize()); e != 0) return e;
        if (recordsDone) recordsDone(done);
    }
    // Size, partner and total records; the days stay as they are (they change without a commit).
    std::memcpy(base + kHdrOwnSize, j.dataHeader.data() + kHdrOwnSize, kHdrTotalRecords + 4 - kHdrOwnSize);
    step(CommitStep::SyncDataFile);
    if (int e = data.flushSync(0, data.mappedSize()); e != 0) return e;
    if (int e = replaceIndex(dir, j.index, step); e != 0) return e;
    return clearJournal(journalFile, step);
}

StoreStatus StoreEngine::Impl::commit() {
    if (StoreStatus st = writable(); !st.ok()) return lastError = st;
    if (!owner.dirty_.load(std::memory_order_relaxed)) return okStatus();
    MappedFile& data = years[0].file;
    const std::uint32_t n = newEntries;
    const std::uint64_t oldDataSize = dataSize;
    const std::uint64_t newDataSize = dataEnd;  // dataSize + n x 2904
    const std::uint64_t newIndexSize = indexSize + std::uint64_t{n} * kIndexEntrySize;
    const std::uint32_t pending = owner.pending_.load(std::memory_order_relaxed);
    const auto stepHook = [this](CommitStep s) { step(s); };
    if (!journalFile.isOpen()) return lastError = commitFailure(EBADF);
    CommitProgressValues v;
    v.newSeries = owner.newSeries_.load(std::memory_order_relaxed);
    v.records = uncommittedRecords;
    const auto failed = [&](int err) {
        publish(CommitProgressValues{});
        lastError = commitFailure(err);
        return lastError;
    };
    // Before the journal is durable nothing committed has changed: the journal is emptied again and
    // the pending writes stay for the next commit.
    const auto failedBeforeMark = [&](int err) {
        if (journalFile.truncate(0) == 0) (void)journalFile.sync();
        return failed(err);
    };

    // [1] The year file at its new size exactly (a failed attempt may have left it larger).
    if (n > 0) {
        v.phase = 1;
        publish(v);
    }
    if (data.mappedSize() != newDataSize) {
        step(CommitStep::GrowDataFile);
        if (int e = data.resize(static_cast<std::size_t>(newDataSize)); e != 0) {
            // The old mapping is gone with the failed resize: map what the file holds again.
            std::uint64_t size = 0;
            if (data.fileSize(size) != 0 || data.map(static_cast<std::size_t>(size), true) != 0) {
                dataSize = dataEnd = 0;  // no read reaches into the unmapped file
                refusal = commitFailure(e);
                conditionText = "Die Kursdatei konnte nach einem Fehler nicht wieder eingeblendet werden.";
            }
            return failedBeforeMark(e);
        }
    }

    // [2] Everything aimed at the new blocks goes there now (block headers, end markers and their
    //     records: nobody reads beyond the committed size); the rest is collected for the journal.
    journal::Header h;
    h.year = static_cast<std::uint32_t>(year);
    h.oldDataSize = static_cast<std::uint32_t>(oldDataSize);
    h.newDataSize = static_cast<std::uint32_t>(newDataSize);
    h.oldIndexSize = static_cast<std::uint32_t>(indexSize);
    h.newIndexSize = static_cast<std::uint32_t>(newIndexSize);
    std::vector<std::uint8_t> jbuf(journal::kJournalHeaderSize);
    jbuf.reserve(journal::kJournalHeaderSize + std::size_t{pending} * journal::kRecordSize +
                 journal::kDataHeaderSize + static_cast<std::size_t>(newIndexSize));
    if (n > 0) {
        v.phase = 2;
        v.total = n;
        v.done = 0;
        publish(v);
    }
    std::uint8_t* const dbase = data.data();
    std::uint32_t inPlace = 0;
    {
        const std::uint8_t* p = pendingBase;
        for (std::uint32_t i = 0; i < pending; ++i, p += kPendingEntrySize) {
            const std::uint64_t target = load32(p);
            if (target >= oldDataSize) {
                if (target + kSlotSize <= newDataSize) std::memcpy(dbase + target, p + 4, kSlotSize);
            } else {
                jbuf.insert(jbuf.end(), p, p + kPendingEntrySize);
                ++inPlace;
            }
        }
    }
    for (std::uint32_t b = 0; b < n;) {
        const std::uint32_t stepBlocks = std::min<std::uint32_t>(kBlocksPerFlush, n - b);
        if (int e = data.flushAsync(static_cast<std::size_t>(oldDataSize + std::uint64_t{b} * kBlockSize),
                                    std::size_t{stepBlocks} * kBlockSize);
            e != 0) {
            return failedBeforeMark(e);
        }
        b += stepBlocks;
        v.done = b;
        ++v.flushes;
        publish(v);
    }
    if (n > 0) {
        step(CommitStep::SyncNewBlocks);
        if (int e = data.flushSync(static_cast<std::size_t>(oldDataSize),
                                   static_cast<std::size_t>(newDataSize - oldDataSize));
            e != 0) {
            return failedBeforeMark(e);
        }
        ++v.flushes;
    }

    // [3] The journal: the new data header and the new index after the records. The index keeps the
    //     file's own first 32 bytes (its days may have changed since the open) with the new fields.
    v.phase = 3;
    v.total = v.done = 0;
    publish(v);
    const auto u32 = [](std::uint64_t x) { return static_cast<std::uint32_t>(x); };
    h.records = inPlace;
    h.oldIndexIdentity = journal::indexIdentity({index.data(), static_cast<std::size_t>(indexSize)});
    journal::encodeHeader(jbuf.data(), h);
    const std::size_t dataHeaderAt = jbuf.size();
    jbuf.insert(jbuf.end(), dbase, dbase + journal::kDataHeaderSize);
    std::uint8_t* dh = jbuf.data() + dataHeaderAt;
    store32(dh + kHdrTotalRecords, load32(dh + kHdrTotalRecords) + uncommittedRecords);
    store32(dh + kHdrOwnSize, u32(newDataSize));
    store32(dh + kHdrPartnerSize, u32(newIndexSize));
    const std::size_t indexAt = jbuf.size();
    jbuf.insert(jbuf.end(), index.data(), index.data() + kHeaderSize);
    jbuf.insert(jbuf.end(), workIndex + kHeaderSize, workIndex + newIndexSize);
    std::uint8_t* ih = jbuf.data() + indexAt;
    store32(ih + kHdrTotalRecords, load32(ih + kHdrTotalRecords) + uncommittedRecords);
    store32(ih + kHdrOwnSize, u32(newIndexSize));
    store32(ih + kHdrPartnerSize, u32(newDataSize));
    store16(ih + kHdrCommitFlag, 0);
    const auto mark = journal::commitMark(jbuf);
    jbuf.insert(jbuf.end(), mark.begin(), mark.end());

    step(CommitStep::WriteJournal);
    if (int e = journalFile.writeAt(0, jbuf); e != 0) return failedBeforeMark(e);
    step(CommitStep::SyncJournal);
    if (int e = journalFile.sync(); e != 0) return failedBeforeMark(e);

    // Committed: the batch is whole from here on, now or by the replay at the next open.
    dataSize = newDataSize;
    indexSize = newIndexSize;
    newEntries = 0;
    uncommittedRecords = 0;
    owner.pending_.store(0, std::memory_order_relaxed);
    owner.newSeries_.store(0, std::memory_order_relaxed);
    owner.recordsWritten_.store(0, std::memory_order_relaxed);
    owner.dirty_.store(false, std::memory_order_relaxed);
    const auto afterMark = [&](int err) {
        refusal = commitFailure(err);
        conditionText =
            "Ein Schreibvorgang ist im Journal gesichert, konnte aber nicht eingetragen werden "
            "(Fehler " +
            std::to_string(err) + "); er wird beim nächsten Öffnen nachgetragen.";
        return failed(err);
    };

    // [4] The records in place, the commit flag up meanwhile for readers that do not know the journal.
    v.phase = 4;
    v.total = pending;
    v.done = pending - inPlace;
    publish(v);
    // Not made durable on its own: the flag only tells readers that do not know the journal.
    step(CommitStep::RaiseCommitFlag);
    store16(index.data() + kHdrCommitFlag, 1);

    journal::Parsed j;
    j.header = h;
    j.records = {jbuf.data() + journal::kJournalHeaderSize, std::size_t{inPlace} * journal::kRecordSize};
    j.dataHeader = {jbuf.data() + dataHeaderAt, journal::kDataHeaderSize};
    j.index = {jbuf.data() + indexAt, static_cast<std::size_t>(newIndexSize)};
    const std::uint32_t alreadyDone = v.done;
    const auto recordsDone = [&](std::uint32_t done) {
        v.done = alreadyDone + done;
        ++v.flushes;
        publish(v);
    };
    // [5] is inside: the index replaced, the journal cleared.
    const auto phase5 = [&](CommitStep s) {
        if (s == CommitStep::WriteIndexCopy) {
            v.phase = 5;
            v.total = v.done = 0;
            publish(v);
        }
        stepHook(s);
    };
    if (int e = applyJournal(dir, j, data, journalFile, phase5, recordsDone); e != 0) return afterMark(e);
    v.flushes += 3;

    // The index file is a new file now: map it in place of the old one.
    index.close();
    if (int e = index.open(dir + kIndexFileName, O_RDWR | O_NOFOLLOW); e != 0) return afterMark(e);
    if (int e = index.map(static_cast<std::size_t>(newIndexSize), true); e != 0) return afterMark(e);

    // [6] Clean again.
    dataEnd = dataSize;
    publish(CommitProgressValues{});
    return okStatus();
}

}  // namespace tessaro
