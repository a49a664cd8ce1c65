/*
 * Writes the two run logs, KursFetchLog for imports and DownloadLog for downloads, in the database
 * opened from the Stamm directory. Each Add appends a record stamped with the clock's day and/or
 * milliseconds of day, and each Update edits the newest record, so an Add followed by an Update
 * fills one entry in two steps. A text of a single space, a code of zero or less on update, and
 * counts of zero or less leave their fields untouched. Any failing append, edit, set or post
 * throws LogWriteError.
 */
#include "fetch/fetch_logs.h"

namespace tessaro::fetch {

// Stops at the first failure; lastError() then names the directory or table, and adds the
// database's own message when there is one.
bool FetchLogs::open(const std::string& stammDir) {
    if (db::DbStatus s = db_.open(stammDir); !db::ok(s)) {
        error_ =
            stammDir + ": " + db::describe(s) + (db_.lastError().empty() ? "" : " (" + db_.lastError() + ")");
        return false;
    }
    for (auto [table, name] :
         {std::pair{&importLog_, "KursFetchLog"}, std::pair{&downloadLog_, "DownloadLog"}}) {
        if (db::DbStatus s = table->open(name); !db::ok(s)) {
            error_ = std::string(name) + ": " + db::describe(s) +
                     (table->lastError().empty() ? "" : " (" + table->lastError() + ")");
            return false;
        }
    }
    return true;
}

void FetchLogs::set(db::TTable& t, std::string_view field, const db::Value& v) {
    if (db::DbStatus s = t.setValue(field, v); !db::ok(s))
        throw LogWriteError("Log " + std::string(field) + ": " + db::describe(s));
}

// The pending record is cancelled before the throw, so a failed entry is not left half-written for
// the next append or edit.
void FetchLogs::post(db::TTable& t) {
    if (db::DbStatus s = t.post(); !db::ok(s)) {
        const std::string reason =
            db::describe(s) + (t.lastError().empty() ? "" : " (" + t.lastError() + ")");
        t.cancel();
        throw LogWriteError("Log: " + reason);
    }
}

// Datum holds the day number and Zeit the milliseconds since midnight, which is how the log
// printer reads them back.
void FetchLogs::stamp(db::TTable& t, bool withDate, bool withTime) {
    const LocalTime now = clock_.now();
    if (withDate) set(t, "Datum", now.day);
    if (withTime) set(t, "Zeit", millisecondsOfDay(now));
}

void FetchLogs::toNewest(db::TTable& t) {
    // Logs have no key: their order is the order of insertion, so the last record is the newest.
    t.last();
    // An empty log throws instead of editing, so calling an Update before any Add fails.
    if (t.isEmpty()) throw LogWriteError("Log: kein Eintrag zum Ändern");
    if (db::DbStatus s = t.edit(); !db::ok(s)) throw LogWriteError(std::string("Log: ") + db::describe(s));
}

void FetchLogs::AddImportLogEntry(bool withDate, bool withTime, long serial, long prices, long newSeries,
                                  std::string_view text, int code) {
    if (db::DbStatus s = importLog_.append(); !db::ok(s))
        throw LogWriteError(std::string("Log: ") + db::describe(s));
    stamp(importLog_, withDate, withTime);
    set(importLog_, "Meldung", code);
    if (text != " ") set(importLog_, "Text", text);
    if (newSeries > 0) set(importLog_, "WKNNeu", newSeries);
    if (prices > 0) set(importLog_, "Kurse", prices);
    if (serial > 0) set(importLog_, "Serial", serial);
    post(importLog_);
}

// The counts come in the order newSeries, prices, serial, which differs from AddImportLogEntry's
// serial, prices, newSeries.
void FetchLogs::UpdateImportLogEntry(int code, std::string_view text, long newSeries, long prices,
                                     long serial) {
    toNewest(importLog_);
    if (code > 0) set(importLog_, "Meldung", code);
    if (text != " ") set(importLog_, "Text", text);
    if (newSeries > 0) set(importLog_, "WKNNeu", newSeries);
    if (prices > 0) set(importLog_, "Kurse", prices);
    if (serial > 0) set(importLog_, "Serial", serial);
    post(importLog_);
}

void FetchLogs::AddDownloadLogEntry(bool withDate, bool withTime, std::string_view text, int code) {
    if (db::DbStatus s = downloadLog_.append(); !db::ok(s))
        throw LogWriteError(std::string("Log: ") + db::describe(s));
    stamp(downloadLog_, withDate, withTime);
    set(downloadLog_, "Meldung", code);
    if (text != " ") set(downloadLog_, "Text", text);
    post(downloadLog_);
}

void FetchLogs::UpdateDownloadLogEntry(int code, std::string_view text) {
    toNewest(downloadLog_);
    if (code > 0) set(downloadLog_, "Meldung", code);
    if (text != " ") set(downloadLog_, "Text", text);
    post(downloadLog_);
}

}  // namespace tessaro::fetch
