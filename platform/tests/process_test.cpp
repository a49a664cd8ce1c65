/*
 * Tests the process helpers: finding this executable's folder and other programs, running a child
 * with its own environment, and starting a detached program. A child's exit code and environment
 * are checked through wait, and dropping its handle must kill and reap it. The detached program is
 * checked only through files it writes, so the test polls for them. The shell writes its listing
 * under a temporary name and renames it into place, so a non-empty output file means the listing
 * is complete.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into a string; a missing or unreadable file yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls every 10 ms, up to ms / 10 tries, for a file that exists and is non-empty; 5000 gives 500
// tries, about five seconds plus read time.
bool waitForFile(const fs::path& path, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        if (fs::exists(path) && !readFile(path).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ProcessTest : public ::testing::Test {
  protected:
    testing::TempDir tmp_{"tessaro-process-test"};
    const fs::path dir_ = tmp_.path();
};

TEST_F(ProcessTest, ProgramDirectoryIsThisExecutablesFolder) {
    const std::string dir = programDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::exists(dir + "platform_tests"));
}

TEST_F(ProcessTest, FindProgramLooksInProgramDirectoryThenCurrentDirectory) {
    EXPECT_EQ(findProgram("platform_tests"), programDirectory() + "platform_tests");

    const fs::path script = dir_ / "tessaro-test-tool";
    // Written with default permissions, the script is not yet executable.
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    const auto oldCwd = fs::current_path();
    // Moving into the directory lets findProgram fall back to the current directory; the old one
    // is restored at the end.
    fs::current_path(dir_);
    EXPECT_EQ(findProgram("tessaro-test-tool"), "") << "not executable yet";
    fs::permissions(script, fs::perms::owner_all);
    // Once owner_all adds execute permission, the bare name resolves to the script's path.
    EXPECT_EQ(fs::path(findProgram("tessaro-test-tool")), script);
    EXPECT_EQ(findProgram("no-such-program-here"), "");
    fs::current_path(oldCwd);
}

TEST_F(ProcessTest, ChildProcessGivesExitCodeEnvironmentAndIsKilledWhenDropped) {
    auto child =
        ChildProcess::start("/bin/sh", {"-c", "test \"$TESSARO_X\" = yes && exit 3"}, {"TESSARO_X=yes"});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->wait(5000), 3);

    int error = 0;
    EXPECT_EQ(ChildProcess::start((dir_ / "missing").string(), {}, {}, &error), nullptr);
    EXPECT_EQ(error, ENOENT);

    pid_t pid = 0;
    {
        auto sleeper = ChildProcess::start("/bin/sleep", {"30"});
        ASSERT_NE(sleeper, nullptr);
        pid = sleeper->pid();
        EXPECT_EQ(sleeper->wait(20), std::nullopt);
    }
    // Signal 0 only checks that the pid exists; a nonzero result means the child was gone once the
    // handle was dropped.
    EXPECT_NE(::kill(pid, 0), 0) << "dropping the handle kills and reaps the child";
}

// The detached program runs in its own session, outlives nothing of ours, and sees none of our file
// descriptors besides the standard streams.
TEST_F(ProcessTest, DetachedProgramHasOwnSessionAndNoInheritedDescriptors) {
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int leak = ::dup2(opened, 57);  // deliberately without close-on-exec
    ::close(opened);
    ASSERT_EQ(leak, 57);
    const fs::path out = dir_ / "out.txt";
    // The shell lists its descriptors and writes its session id, then renames the listing to
    // out.txt last, so sid.tmp is already written when out.txt appears.
    const std::string cmd = "ls /proc/self/fd > '" + (dir_ / "fds.tmp").string() + "'; " +
                            "ps -o sid= -p $$ > '" + (dir_ / "sid.tmp").string() + "'; " + "mv '" +
                            (dir_ / "fds.tmp").string() + "' '" + out.string() + "'";
    pid_t pid = 0;
    int error = 0;
    ASSERT_TRUE(startDetached("/bin/sh", {"-c", cmd}, &error, &pid)) << error;
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(waitForFile(out, 5000));
    ::close(leak);

    // ls lists 0, 1, 2 and its own directory handle: nothing of ours.
    std::string fds = readFile(out);
    int count = 0;
    for (char c : fds) count += c == '\n';
    EXPECT_LE(count, 4) << fds;
    EXPECT_EQ(fds.find(std::to_string(leak) + "\n"), std::string::npos) << fds;
    const std::string sid = readFile(dir_ / "sid.tmp");
    // An empty session file skips the comparison.
    if (!sid.empty()) {
        EXPECT_NE(std::stol(sid), static_cast<long>(::getsid(0)));
    }

    EXPECT_FALSE(startDetached((dir_ / "missing").string(), {}, &error));
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace tessaro
