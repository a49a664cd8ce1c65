// Starting other programs of the suite. A detached start is what the suite's programs do with each
// other (a client starts the server, the main program starts the import): the new program runs in a
// session of its own, is never a child the starter has to reap, and inherits no file descriptors
// besides standard input, output and error. ChildProcess is the waitable form used where a caller
// wants the exit code (tests, "start and wait").
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The directory of the running program's executable, with a trailing '/'; empty when unknown.
[[nodiscard]] std::string programDirectory();

// Finds an executable by name, first in the running program's directory, then in the current
// directory. The full path, or empty when neither holds an executable file of that name.
[[nodiscard]] std::string findProgram(const std::string& name);

// Starts program (a path; no search in PATH) with the given arguments (argv[0] is the program path)
// detached. True when the program was executed; false with the system error code in *error (e.g.
// ENOENT when it does not exist, EACCES when it is not executable). *pid, when given, receives the
// new process's id (it is not our child: it cannot be waited for, only signalled).
[[nodiscard]] bool startDetached(const std::string& program, const std::vector<std::string>& args,
                                 int* error = nullptr, pid_t* pid = nullptr);

// A started child process that the starter waits for. Destroying a running child kills it (SIGKILL)
// and reaps it, so a failing test never leaves a process behind.
class ChildProcess {
  public:
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts program with args; extraEnv entries ("NAME=value") are added to (or replace in) the
    // environment. nullptr with the system error code in *error when it could not be executed.
    static std::unique_ptr<ChildProcess> start(const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::vector<std::string>& extraEnv = {},
                                               int* error = nullptr);

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Waits at most timeoutMs (negative: no limit) for the end. The exit code (128 + signal number
    // when a signal ended it), or nullopt when it still runs.
    [[nodiscard]] std::optional<int> wait(int timeoutMs);
    // Sends a signal; true when it was delivered (false once the child has been reaped).
    bool kill(int signal);

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    std::optional<int> exitCode_;
};

}  // namespace tessaro
