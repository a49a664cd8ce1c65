// Starting the suite's other programs from a window: "start and wait" (the import program from the
// main menu and from the settings dialog) keeps the windows painting while it waits, but takes no
// input until the program has ended; "start" leaves the program on its own. A program that is not
// there is said so in a box ("Das Programm ... ist nicht vorhanden."). GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessaro::app {

// Finds a program by name (the suite's findProgram: the program's own folder, then the current one);
// tests hand in their stand-ins.
using ProgramFinder = std::function<std::string(const std::string& name)>;

[[nodiscard]] std::string programMissingText(const std::string& name);

// True when the program ran to its end.
bool runProgramAndWait(const ProgramFinder& find, const std::string& name,
                       const std::vector<std::string>& args);
// True when the program was started.
bool startProgram(const ProgramFinder& find, const std::string& name, const std::vector<std::string>& args);

}  // namespace tessaro::app
