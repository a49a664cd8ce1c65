/*
 * Starts external programs with fork and execve. The argument and environment arrays are built
 * before fork, and an exec failure comes back through a close-on-exec pipe that reads end of file
 * on success. startDetached double-forks so the program runs in a new session and is never reaped
 * here. ChildProcess::start keeps the child; its ChildProcess polls waitpid, caches the exit code,
 * and kills and reaps an uncollected child on destruction.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

extern char** environ;

namespace tessaro {

namespace {

void setError(int* error, int value) {
    if (error) *error = value;
}

// Requires a regular file the caller may execute, so a directory with execute permission is
// rejected.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Everything the child needs is built before fork(): between fork and exec only async-signal-safe
// calls are allowed in a program with threads.
struct ExecArgs {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    std::vector<std::string> envStorage;
    std::vector<char*> envp;

    // argv[0] is the program and also the path execve opens. An inherited variable is dropped when
    // any extraEnv entry has the same text before '=': extraEnv {"LANG=C"} removes the inherited
    // LANG entry and appends LANG=C.
    ExecArgs(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>* extraEnv) {
        storage.push_back(program);
        storage.insert(storage.end(), args.begin(), args.end());
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (extraEnv) {
            for (char** e = environ; *e; ++e) {
                const std::string entry = *e;
                const std::string key = entry.substr(0, entry.find('='));
                bool replaced = false;
                for (const auto& x : *extraEnv) replaced |= x.substr(0, x.find('=')) == key;
                if (!replaced) envStorage.push_back(entry);
            }
            envStorage.insert(envStorage.end(), extraEnv->begin(), extraEnv->end());
            for (auto& s : envStorage) envp.push_back(s.data());
            envp.push_back(nullptr);
        }
    }
    // Without extraEnv, envp stays empty and the child gets the parent's environment unchanged.
    char* const* env() { return envp.empty() ? environ : envp.data(); }
};

// Closes every descriptor above standard error except keep (async-signal-safe).
void closeInherited(int keep) {
    // keep splits the range in two. With keep at 3 or below, the lower range is skipped.
    const bool below = keep <= 3 || ::close_range(3, static_cast<unsigned>(keep - 1), 0) == 0;
    const bool above = ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0) == 0;
    if (below && above) return;
    struct rlimit rl {};
    int limit = 65536;
    // If either close_range call fails, descriptors up to the soft limit are closed one by one.
    // 65536 is used when that limit is unlimited or 1048576 or more.
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < 1048576) {
        limit = static_cast<int>(rl.rlim_cur);
    }
    for (int fd = 3; fd < limit; ++fd) {
        if (fd != keep) ::close(fd);
    }
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; false on end of file first.
bool readAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Runs in the child: never returns. The exec error goes through the close-on-exec pipe; end of file
// on it tells the parent that the exec succeeded.
[[noreturn]] void execChild(ExecArgs& exec, int errorPipe) {
    closeInherited(errorPipe);
    ::signal(SIGPIPE, SIG_DFL);
    // The signal mask and ignored dispositions survive execve, so the child restores default
    // SIGPIPE and unblocks all signals before exec.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(exec.argv[0], exec.argv.data(), exec.env());
    const int code = errno;
    writeAll(errorPipe, &code, sizeof code);
    ::_exit(127);
}

}  // namespace

std::string programDirectory() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    // Keeps the trailing slash, so /opt/app/bin/tool gives /opt/app/bin/. An unreadable link gives
    // an empty string.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

std::string findProgram(const std::string& name) {
    // An empty name or one containing a slash is checked as given. A bare name is looked for only
    // beside this executable and then in the working directory, never on PATH.
    if (name.empty() || name.find('/') != std::string::npos) {
        return isExecutableFile(name) ? name : std::string{};
    }
    if (const std::string dir = programDirectory(); !dir.empty() && isExecutableFile(dir + name)) {
        return dir + name;
    }
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) {
        std::string path = std::string(cwd) + "/" + name;
        if (isExecutableFile(path)) return path;
    }
    return {};
}

bool startDetached(const std::string& program, const std::vector<std::string>& args, int* error, pid_t* pid) {
    ExecArgs exec(program, args, nullptr);
    // pidPipe carries the grandchild's id from the middle process; execPipe carries an exec failure.
    int pidPipe[2];
    int execPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
        setError(error, errno);
        return false;
    }
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        setError(error, errno);
        ::close(pidPipe[0]);
        ::close(pidPipe[1]);
        return false;
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        setError(error, errno);
        for (int fd : {pidPipe[0], pidPipe[1], execPipe[0], execPipe[1]}) ::close(fd);
        return false;
    }
    if (middle == 0) {
        // The middle process starts a new session and leaves at once, so the program is adopted by
        // init (or the subreaper) and never becomes our zombie.
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pidPipe[1]);
            execChild(exec, execPipe[1]);
        }
        writeAll(pidPipe[1], &child, sizeof child);
        ::_exit(child < 0 ? 1 : 0);
    }
    ::close(pidPipe[1]);
    ::close(execPipe[1]);
    int status = 0;
    // The middle process exits right after its fork, so this wait is short and reaps it.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t child = -1;
    // A child id of -1 means the middle process could not fork. That case and a missing id both
    // report EAGAIN.
    const bool gotPid = readAll(pidPipe[0], &child, sizeof child) && child > 0;
    ::close(pidPipe[0]);
    int execError = 0;
    // This side has closed its write ends and the middle process is gone. The read therefore
    // blocks until the grandchild either execs, giving end of file and false, or writes its errno.
    const bool execFailed = gotPid && readAll(execPipe[0], &execError, sizeof execError);
    ::close(execPipe[0]);
    if (!gotPid) {
        setError(error, EAGAIN);
        return false;
    }
    if (execFailed) {
        setError(error, execError);
        return false;
    }
    if (pid) *pid = child;
    return true;
}

// ---------------------------------------------------------------------------------------------------

ChildProcess::~ChildProcess() {
    // An unreaped child is killed and reaped so it is left neither running nor as a zombie.
    if (!exitCode_) {
        ::kill(pid_, SIGKILL);
        (void)wait(-1);
    }
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::vector<std::string>& extraEnv, int* error) {
    ExecArgs exec(program, args, &extraEnv);
    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        setError(error, errno);
        return nullptr;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        setError(error, errno);
        ::close(execPipe[0]);
        ::close(execPipe[1]);
        return nullptr;
    }
    if (pid == 0) execChild(exec, execPipe[1]);
    ::close(execPipe[1]);
    int execError = 0;
    // Blocks until the child execs or reports failure, since it holds the only write end.
    const bool execFailed = readAll(execPipe[0], &execError, sizeof execError);
    ::close(execPipe[0]);
    std::unique_ptr<ChildProcess> child(new ChildProcess(pid));
    if (execFailed) {
        (void)child->wait(-1);
        setError(error, execError);
        return nullptr;
    }
    return child;
}

std::optional<int> ChildProcess::wait(int timeoutMs) {
    if (exitCode_) return exitCode_;
    using Clock = std::chrono::steady_clock;
    // A negative timeout blocks inside waitpid. Zero polls once, and only non-negative timeouts
    // use the deadline.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            // A death by signal is reported as 128 plus the signal number, so SIGKILL gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (r < 0 && errno != EINTR) {
            exitCode_ = -1;  // not our child any more: nothing left to wait for
            return exitCode_;
        }
        if (timeoutMs >= 0 && Clock::now() >= deadline) return std::nullopt;
        if (timeoutMs >= 0) {
            std::this_thread::sleep_for(pause);
            // The pause grows 1, 2, 4, 8, 16, 32 ms and then stays at 32, because doubling stops
            // once it reaches 20.
            if (pause < std::chrono::milliseconds(20)) pause *= 2;
        }
    }
}

// Once the exit is recorded no signal is sent, since the process id may already belong to another
// process.
bool ChildProcess::kill(int signal) { return !exitCode_ && ::kill(pid_, signal) == 0; }

}  // namespace tessaro
