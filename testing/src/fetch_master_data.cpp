/*
 * Writes the master data a fetch test needs into one directory: writeFetchMasterData creates the
 * master database and its tables, then the lookup files, then the subscription list. It stops at
 * the first step that fails and leaves that step's message in `error`.
 */
#include "testing/fetch_master_data.h"

#include "db/database.h"
#include "db/mem_table.h"
#include "setup/master_data.h"

namespace tessaro::testing {

bool writeSubscriptionList(const std::string& stammDir, const std::vector<TestSubscription>& subscriptions,
                           std::string& error) {
    db::TMemTable abo(db::kAboFile);
    for (const TestSubscription& s : subscriptions) {
        const int row = abo.append();
        (void)abo.setValue(row, "ID", s.id);
        (void)abo.setValue(row, "Name", s.name);
        (void)abo.setValue(row, "Status", 1000);
        (void)abo.setValue(row, "Key", s.key);
        (void)abo.setValue(row, "Text", s.suffix);
    }
    // stammDir is joined to the file name as is, so it has to end with a path separator; the
    // results of setValue are not checked, only the save.
    if (!db::ok(abo.save(stammDir + "abo.dat"))) {
        error = "abo.dat: " + abo.lastError();
        return false;
    }
    return true;
}

bool writeFetchMasterData(const std::string& stammDir, const std::vector<TestSubscription>& subscriptions,
                          std::string& error) {
    db::TDatabase master;
    if (!db::ok(master.create(stammDir)) || !db::ok(master.createTables(db::Alias::Master))) {
        error = "master database in " + stammDir + ": " + master.lastError();
        return false;
    }
    if (const setup::SetupResult r = setup::writeLookupFiles(stammDir); !r.ok) {
        error = r.message;
        return false;
    }
    return writeSubscriptionList(stammDir, subscriptions, error);
}

}  // namespace tessaro::testing
