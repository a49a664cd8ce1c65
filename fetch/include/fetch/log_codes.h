// The message codes of the web import's logs (texts in the lookup file "loText"), the subscription
// states, the error numbers that end a run and the run results.
#pragma once

namespace tessaro::fetch {

namespace code {
inline constexpr int kSubscription = 0;        // import: the import reaches a subscription's packages
inline constexpr int kRunBegins = 103;         // import: date and time
inline constexpr int kRunCompleted = 104;      // import
inline constexpr int kPackageBegins = 107;     // import: text = the package's date
inline constexpr int kDone = 108;              // import: package imported; download: file received
inline constexpr int kRunException = 110;      // import
inline constexpr int kRunAborted = 124;        // import
inline constexpr int kIndexMissing = 128;      // import: Serial = n
inline constexpr int kDownloadBegins = 144;    // download: date and time
inline constexpr int kDownloadFinished = 145;  // download: date and time
inline constexpr int kHttpError = 148;         // download: text = the client's message
inline constexpr int kRequest = 150;           // download: text = file name
inline constexpr int kPackageReading = 151;    // import: Kurse = N
inline constexpr int kIndexPresent = 152;      // import: Serial = n
inline constexpr int kPackageRead = 153;       // import
inline constexpr int kFileMissing = 155;       // import: package missing; download: not received
inline constexpr int kNoConnection = 156;      // import and download
inline constexpr int kRunErrorNumber = 157;    // import: WKNNeu = the error number
inline constexpr int kIndexRead = 164;         // import
inline constexpr int kRecordsSent = 165;       // import
// Codes of our own for packages the host sent damaged.
inline constexpr int kRecordsRefused = 166;  // import: Kurse = day records (or index entries) not written
inline constexpr int kPackageDamaged = 167;  // import: a package shorter than its header, or too large
}  // namespace code

// Subscription Status values.
inline constexpr int kStatusUpToDate = 1000;
inline constexpr int kStatusDue = 1001;

// Error numbers that end a run.
namespace error {
inline constexpr int kHostUnreachable = 1000;
inline constexpr int kBeginWrite = 2000;
inline constexpr int kCommitRecords = 3000;
inline constexpr int kBeginMarker = 4000;
inline constexpr int kCommitMarker = 5000;
}  // namespace error

// RunResult values.
namespace run {
inline constexpr int kHostFailed = 0;
inline constexpr int kCompleted = 3;
inline constexpr int kErrorNumber = 5;
inline constexpr int kException = 6;
inline constexpr int kAborted = 7;
}  // namespace run

// Phase values.
namespace phase {
inline constexpr int kIdle = 0;
inline constexpr int kContacting = 1;
inline constexpr int kDownloading = 2;
inline constexpr int kImporting = 3;
inline constexpr int kFinished = 4;
}  // namespace phase

}  // namespace tessaro::fetch
