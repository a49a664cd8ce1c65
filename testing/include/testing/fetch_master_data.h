// Test-only: the master data the web import opens, in a directory of an installation made for a test
// or benchmark: the database with its log tables, the lookup files and "abo.dat" with the given
// subscriptions.
#pragma once

#include <string>
#include <vector>

namespace tessaro::testing {

struct TestSubscription {
    int id = 0;
    std::string name;
    std::string key;
    std::string suffix;
};

// Creates (or completes) the master data in stammDir (ending with '/'); the reason in `error` and
// false when anything fails.
[[nodiscard]] bool writeFetchMasterData(const std::string& stammDir,
                                        const std::vector<TestSubscription>& subscriptions,
                                        std::string& error);
// Replaces "abo.dat" in stammDir.
[[nodiscard]] bool writeSubscriptionList(const std::string& stammDir,
                                         const std::vector<TestSubscription>& subscriptions,
                                         std::string& error);

}  // namespace tessaro::testing
