// What TSRServ does from its command line on a store that no server serves: the consistency check,
// a backup and the store information, for users without the window and for the tests.
//
//   TSRServ --check    the check (reference day: today - 7); prints the sizes, the counters and
//                      "OK" or "F"
//   TSRServ --backup   a backup now into BackUpDir + "Archive/"; prints the archive's path
//   TSRServ --info     the store information with the place names of "loPlatz"
//
// Each reads the configuration as the server does and opens the store itself. While a server runs
// (in this namespace, or on this store from another one) it refuses with a message: the running
// server's check and backup are reached through the channel or its window.
// Exit codes: 0 done (the check: "OK"), 1 refused, failed, or the check found damage ("F").
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/settings.h"

namespace tessaro {

enum class OfflineCommand { Check, Backup, Info };

// The command of a command-line switch ("--check", "--backup", "--info"); false for any other text.
[[nodiscard]] bool offlineCommandOf(std::string_view arg, OfflineCommand& out);

// Runs the command; its results go to `out`, refusals and failures to standard error (and boxes
// through the message-box function where the server shows one). Returns the exit code.
[[nodiscard]] int runOfflineCommand(OfflineCommand command, Settings& settings, const Clock& clock,
                                    const std::string& programDir, std::ostream& out);

}  // namespace tessaro
