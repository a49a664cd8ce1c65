// The replay or the removal of an interrupted commit's journal (layout and order: commit_journal.h).
#include "server/store_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "durable_file.h"
#include "store_engine_impl.h"
#include "store_validation.h"

namespace tessaro::store {

namespace {

const char* const kReplayedText = "Ein unterbrochener Schreibvorgang wurde vollständig nachgetragen.";
const char* const kDiscardedText =
    "Ein unterbrochener Schreibvorgang wurde verworfen: keiner seiner Kurse steht in der Datenbank, alle "
    "früheren sind vollständig.";

RecoveryOutcome failedOutcome(const std::string& why) {
    return {Recovery::Failed, "Ein unterbrochener Schreibvorgang konnte nicht abgeschlossen werden: " + why};
}

std::string errorText(int err) { return std::strerror(err); }

// A data file longer than the size its header and the index agree on ends in blocks of a commit that
// never got its journal written: they belong to no committed entry and go.
RecoveryOutcome cutBack(const std::string& dir, int year, const std::function<void(CommitStep)>& step) {
    MappedFile data, index;
    std::uint64_t dataSize = 0, indexSize = 0;
    if (data.open(dir + yearFileName(year), O_RDWR) != 0 || data.fileSize(dataSize) != 0) return {};
    if (index.open(dir + kIndexFileName, O_RDONLY) != 0 || index.fileSize(indexSize) != 0) return {};
    if (dataSize < kFirstBlockOffset || indexSize < kIndexEntriesOffset || indexSize > kWorkIndexBytes)
        return {};
    if (data.map(kHeaderSize, false) != 0 || index.map(kHeaderSize, false) != 0) return {};
    const std::uint32_t committed = load32(data.data() + kHdrOwnSize);
    const bool agreed = load32(index.data() + kHdrPartnerSize) == committed &&
                        load32(index.data() + kHdrOwnSize) == indexSize &&
                        load32(data.data() + kHdrPartnerSize) == indexSize &&
                        load16(index.data() + kHdrCommitFlag) == 0;
    if (!agreed || committed < kFirstBlockOffset || (committed - kFirstBlockOffset) % kBlockSize != 0 ||
        dataSize <= committed || (dataSize - committed) % kBlockSize != 0) {
        return {};
    }
    data.unmap();
    step(CommitStep::CutBackDataFile);
    if (int e = data.truncate(committed); e != 0)
        return failedOutcome(yearFileName(year) + " kann nicht gekürzt werden (" + errorText(e) + ").");
    if (int e = data.map(committed, true); e != 0 || (e = data.flushSync(0, committed)) != 0)
        return failedOutcome(yearFileName(year) + " kann nicht gesichert werden (" + errorText(e) + ").");
    return {Recovery::Discarded, kDiscardedText};
}

// The commit flag of 0000.IND, or -1 when it cannot be read.
int indexCommitFlag(const std::string& dir) {
    MappedFile index;
    std::uint64_t size = 0;
    if (index.open(dir + kIndexFileName, O_RDONLY) != 0 || index.fileSize(size) != 0 || size < kHeaderSize ||
        index.map(kHeaderSize, false) != 0)
        return -1;
    return load16(index.data() + kHdrCommitFlag);
}

RecoveryOutcome replay(const std::string& dir, const journal::Parsed& j, DurableFile& journalFile,
                       const std::function<void(CommitStep)>& step) {
    std::vector<std::uint8_t> live;
    if (int e = readWholeFile(dir + kIndexFileName, kWorkIndexBytes, live); e != 0)
        return failedOutcome("0000.IND kann nicht gelesen werden (" + errorText(e) + ").");
    const std::uint32_t identity = journal::indexIdentity(live);
    const bool before = live.size() == j.header.oldIndexSize && identity == j.header.oldIndexIdentity;
    const bool after = live.size() == j.header.newIndexSize && identity == journal::indexIdentity(j.index);
    if (!before && !after)
        return failedOutcome(
            "0000.IND passt weder zum Stand vor noch zu dem nach dem Schreibvorgang im Journal.");
    if (!before) {
        // The new index was renamed into place only after the records were durable: all is done but
        // emptying the journal.
        if (int e = clearJournal(journalFile, step); e != 0)
            return failedOutcome("xxxx.JNL kann nicht geleert werden (" + errorText(e) + ").");
        return {Recovery::Replayed, kReplayedText};
    }

    const std::string dataName = yearFileName(static_cast<int>(j.header.year));
    MappedFile data;
    std::uint64_t size = 0;
    bool regular = false;
    if (int e = data.open(dir + dataName, O_RDWR); e != 0 || (e = data.fileInfo(size, regular)) != 0)
        return failedOutcome(dataName + " kann nicht geöffnet werden (" + errorText(e) + ").");
    if (!regular || size != j.header.newDataSize)
        return failedOutcome(dataName + " hat " + std::to_string(size) + " Bytes, das Journal erwartet " +
                             std::to_string(j.header.newDataSize) + ".");
    if (int e = data.map(static_cast<std::size_t>(size), true); e != 0)
        return failedOutcome(dataName + " kann nicht eingeblendet werden (" + errorText(e) + ").");
    if (int e = applyJournal(dir, j, data, journalFile, step, {}); e != 0)
        return failedOutcome("das Nachtragen scheiterte (" + errorText(e) +
                             "); das Journal bleibt erhalten.");
    return {Recovery::Replayed, kReplayedText};
}

}  // namespace

RecoveryOutcome recoverInterruptedCommit(const std::string& dir, int currentYear,
                                         const std::function<void(CommitStep)>& stepIn) {
    const std::function<void(CommitStep)> step = stepIn ? stepIn : [](CommitStep) {};
    // A copy of the index that was never renamed over 0000.IND is only ever a leftover.
    ::unlink((dir + journal::kIndexCopyName).c_str());

    const std::string path = dir + journal::kJournalFileName;
    std::vector<std::uint8_t> bytes;
    const int e = readWholeFile(path, journal::kMaxJournalSize, bytes);
    if (e == ENOENT || (e == 0 && bytes.empty())) return cutBack(dir, currentYear, step);
    if (e != 0 && e != EFBIG)
        return failedOutcome("xxxx.JNL kann nicht gelesen werden (" + errorText(e) + ").");
    DurableFile journalFile;
    if (int o = journalFile.openExisting(path); o != 0)
        return failedOutcome("xxxx.JNL kann nicht geöffnet werden (" + errorText(o) + ").");

    journal::Parsed j;
    if (e == 0 && journal::parse(bytes, j)) return replay(dir, j, journalFile, step);

    // No valid commit mark: nothing in place was touched, unless the index's commit flag says that
    // the records were being written when the journal was damaged afterwards; then nothing can be
    // undone.
    if (indexCommitFlag(dir) != 0)
        return failedOutcome("xxxx.JNL ist beschädigt, und seine Kurse wurden schon teilweise eingetragen.");
    // The blocks the batch added go, then the journal.
    RecoveryOutcome outcome = cutBack(dir, currentYear, step);
    if (outcome.what == Recovery::Failed) return outcome;
    if (int c = clearJournal(journalFile, step); c != 0)
        return failedOutcome("xxxx.JNL kann nicht geleert werden (" + errorText(c) + ").");
    return {Recovery::Discarded, kDiscardedText};
}

}  // namespace tessaro::store
