/*
 * Reads and writes the WKNStamm table in a master database directory for the history import. A
 * local helper opens the database and then the table. The lookup checks each wanted WKN against
 * that table, and the writer appends all given records inside one transaction. Each public call
 * builds its own database and table objects, so calls share no state. Failures come back as a
 * false result with the reason written to `error`.
 */
#include "master_records.h"

#include "db/database.h"
#include "db/table.h"

namespace tessaro {

namespace {

// The table is bound to `database` when it is constructed, so it can only be opened once the
// database itself has opened. The first step that fails names itself in `error`.
bool openStamm(db::TDatabase& database, db::TTable& table, const std::string& stammDir, std::string& error) {
    if (db::DbStatus s = database.open(stammDir); !db::ok(s)) {
        error = "cannot open the master data in " + stammDir + ": " + db::describe(s);
        return false;
    }
    if (db::DbStatus s = table.open("WKNStamm"); !db::ok(s)) {
        error = "cannot open WKNStamm in " + stammDir + ": " + db::describe(s);
        return false;
    }
    return true;
}

}  // namespace

bool findMissingMasterRecords(const std::string& stammDir, const std::vector<MasterRecord>& wanted,
                              std::vector<MasterRecord>& missing, std::string& error) {
    // Cleared first, so a caller that reuses the vector never sees records from an earlier call,
    // even when opening fails.
    missing.clear();
    db::TDatabase database;
    db::TTable stamm(database);
    if (!openStamm(database, stamm, stammDir, error)) return false;
    // Records are looked up by WKN alone. A missing WKN that appears twice in `wanted` is also
    // pushed twice.
    for (const MasterRecord& r : wanted)
        if (!stamm.locate("WKN", {db::Value(static_cast<long long>(r.wkn))})) missing.push_back(r);
    return true;
}

bool createMasterRecords(const std::string& stammDir, const std::vector<MasterRecord>& records,
                         std::string& error) {
    // An empty list returns true without opening anything, so a missing master directory is no
    // error in this case.
    if (records.empty()) return true;
    db::TDatabase database;
    db::TTable stamm(database);
    if (!openStamm(database, stamm, stammDir, error)) return false;
    if (db::DbStatus s = database.begin(); !db::ok(s)) {
        error = "cannot write the master data: " + database.lastError();
        return false;
    }
    for (const MasterRecord& r : records) {
        db::DbStatus s = stamm.append();
        const std::pair<const char*, db::Value> fields[] = {{"WKN", static_cast<long long>(r.wkn)},
                                                            {"Name", r.name},
                                                            {"Sym", ""},
                                                            {"Index1", 0},
                                                            {"Index2", 0},
                                                            {"Index3", 0},
                                                            {"Branche", 0},
                                                            {"Land", 0},
                                                            {"Sort", 0}};
        // Once a step fails, the remaining fields are skipped and `s` keeps the first failing
        // status, which the error text then reports.
        for (const auto& [name, value] : fields)
            if (db::ok(s)) s = stamm.setValue(name, value);
        if (db::ok(s)) s = stamm.post();
        if (!db::ok(s)) {
            // The rollback drops every record appended earlier in this call, so a failure on the
            // fifth record leaves none of the first four in the table.
            database.rollback();
            error = "cannot add the master record of WKN " + std::to_string(r.wkn) + ": " + db::describe(s) +
                    (stamm.lastError().empty() ? "" : " (" + stamm.lastError() + ")");
            return false;
        }
    }
    if (db::DbStatus s = database.commit(); !db::ok(s)) {
        error = "cannot write the master data: " + database.lastError();
        return false;
    }
    return true;
}

}  // namespace tessaro
