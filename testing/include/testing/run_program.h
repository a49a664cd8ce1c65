// Runs a shell command line (a built program with its arguments) for a program test: its exit code
// and everything it wrote to standard output and standard error.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace tessaro::testing {

struct ProgramRun {
    int status = -1;  // the exit code; -1 when it did not exit normally or could not start
    std::string out;  // standard output and standard error
};

inline ProgramRun runProgram(const std::string& commandLine) {
    ProgramRun r;
    const std::string command = commandLine + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int rc = ::pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

}  // namespace tessaro::testing
