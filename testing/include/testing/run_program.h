// Runs a shell command line (a built program with its arguments) for a program test: its exit code
// and everything it wrote to standard output and standard error.
//
// The output goes through a temporary file, not a pipe: a program may start the price server, which
// inherits its standard output and may outlive it; reading a pipe would wait for the server's end.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessaro::testing {

struct ProgramRun {
    int status = -1;  // the exit code; -1 when it did not exit normally or could not start
    std::string out;  // standard output and standard error
};

inline ProgramRun runProgram(const std::string& commandLine) {
    ProgramRun r;
    std::string path = (std::filesystem::temp_directory_path() / "tessaro-run-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return r;
    ::close(fd);
    const std::string command = commandLine + " >'" + path + "' 2>&1 </dev/null";
    const int rc = std::system(command.c_str());
    r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream in(path, std::ios::binary);
    r.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return r;
}

}  // namespace tessaro::testing
