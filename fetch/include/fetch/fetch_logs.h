// The web import's two logs, tables of the master data directory (alias "TmpStamm"):
//   KursFetchLog  Datum, Zeit, Meldung (code), Text, WKNNeu, Kurse, Serial: the import log
//   DownloadLog   Datum, Zeit, Meldung (code), Text: the download log
// The texts of the codes are in the lookup file "loText" (log_codes.h lists the codes).
//
// Entries are appended and posted one by one, each its own committed change, so that a log read by
// another program (or after a crash) shows every step up to the last. An update changes the newest
// entry of its log (the entry of the running step: 150 becomes 108, 107 runs through 151 ... 108).
//
// Failures of the table (disk full, a database locked for longer than its busy time-out) are thrown
// as LogWriteError: a run that cannot record what it does stops (import code 110).
//
// Threads: the logs belong to the thread that runs the import while it runs (the window leaves
// them alone meanwhile); otherwise to the main thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/table.h"
#include "platform/clock.h"

namespace tessaro::fetch {

class LogWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class FetchLogs {
  public:
    explicit FetchLogs(const Clock& clock) : clock_(clock), importLog_(db_), downloadLog_(db_) {}

    // Opens the two tables of the master data directory; false (reason in lastError) when the
    // directory holds no database or the tables are missing (the programs never create them).
    [[nodiscard]] bool open(const std::string& stammDir);
    [[nodiscard]] const std::string& lastError() const { return error_; }

    // Import log: Datum = today if withDate, Zeit = now if withTime, Meldung = code, Text unless it
    // is a single blank, WKNNeu, Kurse and Serial each only when above 0.
    void AddImportLogEntry(bool withDate, bool withTime, long serial, long prices, long newSeries,
                           std::string_view text, int code);
    // The same assignments on the newest entry; Meldung only when code is above 0.
    void UpdateImportLogEntry(int code, std::string_view text, long newSeries, long prices, long serial);
    void AddDownloadLogEntry(bool withDate, bool withTime, std::string_view text, int code);
    void UpdateDownloadLogEntry(int code, std::string_view text);

    db::TTable& importLog() { return importLog_; }
    db::TTable& downloadLog() { return downloadLog_; }

  private:
    void set(db::TTable& t, std::string_view field, const db::Value& v);
    void post(db::TTable& t);
    void stamp(db::TTable& t, bool withDate, bool withTime);
    void toNewest(db::TTable& t);

    const Clock& clock_;
    db::TDatabase db_;
    db::TTable importLog_;
    db::TTable downloadLog_;
    std::string error_;
};

}  // namespace tessaro::fetch
