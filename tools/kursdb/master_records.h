// The master records (WKNStamm) of the securities a history import brings: which are missing, and
// creating them as the main program creates one it is asked to add (Sym empty, indices, sector,
// country and Sort 0), named as the import names the security.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

struct MasterRecord {
    std::uint32_t wkn = 0;
    std::string name;
};

// The records of `wanted` that the master data in stammDir lacks. False with `error` when the master
// database cannot be read.
[[nodiscard]] bool findMissingMasterRecords(const std::string& stammDir,
                                            const std::vector<MasterRecord>& wanted,
                                            std::vector<MasterRecord>& missing, std::string& error);

// Appends the records in one transaction (all or none).
[[nodiscard]] bool createMasterRecords(const std::string& stammDir, const std::vector<MasterRecord>& records,
                                       std::string& error);

}  // namespace tessaro
