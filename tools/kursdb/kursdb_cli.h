// The command line of `kursdb`, the store builder tool, as a function so tests can run it in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace tessaro {

// Exit codes: 0 done, 1 the operation was refused or failed (message on `err`), 2 a bad command line.
inline constexpr int kKursdbOk = 0;
inline constexpr int kKursdbFailed = 1;
inline constexpr int kKursdbUsage = 2;

// `args` without the program name. `progress`: long imports show a progress line on `err` (for a
// terminal). The clock gives today and the current year of the import.
[[nodiscard]] int runKursdb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                            bool progress = false, const Clock& clock = SystemClock::instance());

}  // namespace tessaro
