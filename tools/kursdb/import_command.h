// `kursdb import`: price history from CSV files into a store, with the master records of new
// securities on request. See `kursdb --help`.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/history_import.h"

namespace tessaro {

struct ImportCommand {
    std::string dir;
    std::vector<std::string> files;
    HistoryImportOptions options;
    bool createMaster = false;
    std::optional<std::string> stammDir;  // else StammDir of the settings when their KursDir is `dir`
};

// Exit code as runKursdb gives it. `progress`: a progress line on `err` (for a terminal).
[[nodiscard]] int runImportCommand(const ImportCommand& command, const Clock& clock, std::ostream& out,
                                   std::ostream& err, bool progress);

}  // namespace tessaro
