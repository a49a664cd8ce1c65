/*
 * Runs one fetch-and-import pass on a worker thread. Execute resets the progress state, rebuilds
 * the download and file lists from every subscription row, downloads what is listed, then imports
 * the listed packages in list order. ImportFile checks, reads and archives each package, pairs its
 * records with its index file and hands them to writePackage. writePackage commits them in one
 * transaction and a marker quote in a second. state_ is written here and read as progress by other
 * code; the run's outcome lands in state_.RunResult and the logs before OnTerminate is called on
 * the worker thread.
 */
#include "fetch/import_thread.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "fetch/log_codes.h"
#include "platform/message_box.h"
#include "platform/read_file.h"
#include "platform/shared_archive.h"

namespace tessaro::fetch {
namespace {

namespace fs = std::filesystem;

// A size that cannot be read comes back as 0, which checkPackage then treats like a package too
// short for its header.
std::uintmax_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// With the error_code overload a path that cannot be examined counts as absent, as does a
// directory.
bool isFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// Joining here keeps the thread from running Execute on a destroyed object.
TImportThread::~TImportThread() { wait(); }

void TImportThread::start() {
    // Assigning to a std::thread that is still joinable calls std::terminate, so an earlier run is
    // joined first.
    wait();
    thread_ = std::thread([this] { Execute(); });
}

void TImportThread::wait() {
    // wait may be called any number of times: a joined or never-started thread is not joinable.
    if (thread_.joinable()) thread_.join();
}

// A nonzero error outranks an abort, and an abort outranks completion; an exception anywhere ends
// the run as kException.
void TImportThread::Execute() {
    FetchLogs& logs = dm_.logs();
    try {
        state_.Phase = phase::kIdle;
        state_.SubscriptionCount = dm_.subscriptions().recordCount();
        state_.SubscriptionsDone = 0;
        state_.RunResult = run::kCompleted;
        logs.AddImportLogEntry(true, true, 0, 0, 0, " ", code::kRunBegins);

        // The lists belong to this run alone: a second run of the same program starts afresh.
        dm_.clearWorkLists();
        // BuildFileLists fills both the download list and the file list; a package already in the
        // import directory is in the file list without a download entry.
        for (int row = 0; row < dm_.subscriptions().recordCount(); ++row) dm_.BuildFileLists(row);
        int error = 0;
        if (!dm_.downloadList().empty()) error = dm_.DownloadAll(state_);
        // Import runs only when the download returned 0.
        if (error == 0 && !dm_.fileList().empty()) error = ImportAll();

        if (error == error::kHostUnreachable) {
            logs.AddImportLogEntry(false, true, 0, 0, 0, " ", code::kNoConnection);
            // Empty texts are logged as a single space, as everywhere in this file.
            logs.AddDownloadLogEntry(false, true, dm_.hostError().empty() ? " " : dm_.hostError(),
                                     code::kNoConnection);
            state_.RunResult = run::kHostFailed;
        } else if (error != 0) {
            logs.AddImportLogEntry(false, true, 0, 0, error, " ", code::kRunErrorNumber);
            state_.RunResult = run::kErrorNumber;
        } else if (state_.AbortRequested) {
            logs.AddImportLogEntry(false, true, 0, 0, 0, " ", code::kRunAborted);
            state_.RunResult = run::kAborted;
        } else {
            logs.AddImportLogEntry(false, true, 0, 0, 0, " ", code::kRunCompleted);
            state_.RunResult = run::kCompleted;
        }
    } catch (const std::exception& e) {
        try {
            logs.AddImportLogEntry(false, true, 0, 0, 0, " ", code::kRunException);
        } catch (const std::exception&) {
            // The log itself failed; the result and the message below still tell.
        }
        // Silent suppresses only the message box; the log entry and RunResult are still written.
        if (!state_.Silent) messageBox("", e.what(), MsgIcon::Error);
        state_.RunResult = run::kException;
    }
    // Finished and Phase are set on every path, including after an exception, before OnTerminate
    // runs.
    state_.Finished = true;
    state_.Phase = phase::kFinished;
    if (OnTerminate) OnTerminate();
}

// archivePath_ is set by ImportAll, so this is only meaningful while ImportAll is running.
void TImportThread::archive(const std::string& path) {
    // The archive is a copy for safe keeping; a failure to pack leaves the import as it is, and
    // says so where someone may see it.
    if (const ArchiveResult r = packFilesShared(archivePath_, {path}); !r.ok())
        std::cerr << "KursFetch: Archiv " << archivePath_ << ": " << r.text() << "\n";
}

// Returns the first nonzero error of ImportFile, which leaves the remaining files and the update
// date untouched. SubscriptionsDone counts changes of AboNum between consecutive entries, so a
// subscription whose entries are not adjacent is announced and counted again.
int TImportThread::ImportAll() {
    state_.Phase = phase::kImporting;
    DayNumber backupDay = 0;
    (void)dm_.server().lastBackupDate(backupDay);
    // For example BackUpDir "/b/" and day 45000 give "/b/Archive/45000KDB".
    archivePath_ = dm_.BackUpDir + "Archive/" + std::to_string(backupDay) + "KDB";

    const std::vector<FileEntry>& files = dm_.fileList();
    state_.FilesTotal = static_cast<int>(files.size());
    state_.FilesDone = 0;
    // Starts the comparison so that the first entry announces its subscription.
    int previous = 9999;  // none
    for (const FileEntry& entry : files) {
        if (entry.AboNum != previous) {
            previous = entry.AboNum;
            // An unknown subscription yields row -1, an empty name and text, and a log text of a
            // single space.
            const int row = dm_.subscriptionRow(entry.AboNum);
            const std::string name = row >= 0 ? dm_.subscriptions().value(row, "Name").asString() : "";
            state_.setSubscription(name, row >= 0 ? dm_.subscriptions().value(row, "Text").asString() : "");
            dm_.logs().AddImportLogEntry(false, true, 0, 0, 0, name.empty() ? " " : name,
                                         code::kSubscription);
            ++state_.SubscriptionsDone;
        }
        if (const int error = ImportFile(entry); error != 0) return error;
        // Checked after each file: the file just imported is not counted in FilesDone, and the
        // update date is not set.
        if (state_.AbortRequested) return 0;
        ++state_.FilesDone;
    }
    // LastImportedDay is the day of the last package that reached the store; a failure here is
    // only reported on stderr.
    const client::Status st = dm_.server().setUpdateDate(state_.LastImportedDay);
    if (st != 0) std::cerr << "KursFetch: letzter Update-Tag nicht gesetzt (Status " << st << ")\n";
    return 0;
}

// Missing files, damaged packages and missing indexes are logged and skipped with 0; only
// writePackage errors end the run. The package is deleted when damaged or once committed, and
// stays otherwise.
int TImportThread::ImportFile(const FileEntry& entry) {
    FetchLogs& logs = dm_.logs();
    const std::string path = dm_.NetImpDir + entry.FileName;
    state_.setFileName(entry.FileName);
    state_.setSubscriptionName(dm_.aboName(entry.AboNum));
    // The day comes from the first five characters of the name; a name that does not start with
    // five digits gives day 0.
    const DayNumber day = packageDay(entry.FileName).value_or(0);
    state_.PackageDay = day;
    state_.RecordsWritten = 0;
    state_.RecordsTotal = 0;
    // This entry is opened here and its code is replaced by each later UpdateImportLogEntry, so a
    // finished package shows only its last code.
    logs.AddImportLogEntry(false, true, 0, 0, 0, formatDay(day, "dd.mm.yy"), code::kPackageBegins);

    if (!isFile(path)) {
        logs.UpdateImportLogEntry(code::kFileMissing, " ", 0, 0, 0);
        return 0;
    }
    // A package too short for its header, or larger than any package can be, is no package: it is
    // removed so that the next run fetches the day again.
    const std::uintmax_t size = fileSize(path);
    std::vector<std::uint8_t> package;
    // The size is checked before reading so an oversized file is never read, and again on the
    // bytes actually read.
    if (checkPackage(size) != PackageFault::None || readWholeFile(path, kMaxPackageBytes, package) != 0 ||
        checkPackage(package.size()) != PackageFault::None) {
        logs.UpdateImportLogEntry(code::kPackageDamaged, entry.FileName, 0, 0, 0);
        std::error_code ec;
        fs::remove(path, ec);
        return 0;
    }
    // n counts the header record too: a 1000-byte package of 89 records plus 10 stray bytes gives
    // 90.
    const std::size_t n = packageRecordCount(package.size());
    state_.RecordsTotal = static_cast<int>(n);
    logs.UpdateImportLogEntry(code::kPackageReading, " ", 0, static_cast<long>(n), 0);
    logs.UpdateImportLogEntry(code::kPackageRead, " ", 0, 0, 0);

    // Archived before the index is looked for, so a package without an index is still archived.
    archive(path);

    // The serial picks the index: serial 7 with suffix "FFM" gives "7FFM" plus the index
    // extension.
    const std::uint16_t serial = *packageSerial(package);
    const std::string indexPath = dm_.NetImpDir + indexFileName(serial, state_.texts().Suffix);
    if (!isFile(indexPath)) {
        logs.UpdateImportLogEntry(code::kIndexMissing, " ", 0, 0, serial);
        return 0;
    }
    logs.UpdateImportLogEntry(code::kIndexPresent, " ", 0, 0, serial);
    std::vector<std::uint8_t> index;
    if (readWholeFile(indexPath, kMaxIndexBytes, index) != 0) {
        logs.UpdateImportLogEntry(code::kIndexMissing, " ", 0, 0, serial);
        return 0;
    }
    logs.UpdateImportLogEntry(code::kIndexRead, " ", 0, 0, 0);
    state_.Phase = phase::kImporting;

    const PackagePairing pairing = pairPackage(package, index);
    long newSeries = 0;
    // On failure the package file is kept and the error ends the run.
    if (const int error = writePackage(day, pairing, newSeries); error != 0) return error;

    std::error_code ec;
    fs::remove(path, ec);
    logs.UpdateImportLogEntry(code::kDone, " ", newSeries, 0, 0);
    // The refused count goes into its own log entry, after the package's entry is closed with
    // kDone.
    if (pairing.refused > 0)
        logs.AddImportLogEntry(false, true, 0, static_cast<long>(pairing.refused), 0, entry.FileName,
                               code::kRecordsRefused);
    state_.LastImportedDay = day;
    return 0;
}

// Two transactions: the records first, then a marker quote for key 0, place 0 and the package's
// day. The marker's High holds the series created and Open the records written; each failing step
// returns its own error code.
int TImportThread::writePackage(DayNumber day, const PackagePairing& pairing, long& newSeries) {
    client::PriceServer& server = dm_.server();
    if (server.beginWrite() != 0) return error::kBeginWrite;
    for (const PackageRecord& r : pairing.records) {
        client::StoredRecord stored;
        // Copies all of r.stored, so StoredRecord must be at least that large.
        std::copy(r.stored.begin(), r.stored.end(), stored.begin());
        // A refused write ends the package before its commit: nothing of it reaches the store.
        if (server.writeStoredRecord(r.wkn, r.platz, day, stored) != 0) return error::kCommitRecords;
        // Counts every accepted write, including those before a later failure.
        ++state_.RecordsWritten;
    }
    dm_.logs().UpdateImportLogEntry(code::kRecordsSent, " ", 0, 0, 0);
    // The series this transaction created: the counter runs from the last commit.
    std::uint32_t created = 0;
    // Read before the commit; a failed query counts as no new series.
    if (server.createdCount(created) != 0) created = 0;
    if (server.commit() != 0) return error::kCommitRecords;
    newSeries = static_cast<long>(created);

    // The records are already committed, so a failing marker leaves them in the store while the
    // run still ends with an error.
    if (server.beginWrite() != 0) return error::kBeginMarker;
    client::Prices marker{};
    marker.High = created;
    marker.Open = static_cast<std::uint32_t>(state_.RecordsWritten.load());
    if (server.writeQuote(0, 0, day, marker) != 0) return error::kCommitMarker;
    if (server.commit() != 0) return error::kCommitMarker;
    return 0;
}

}  // namespace tessaro::fetch
