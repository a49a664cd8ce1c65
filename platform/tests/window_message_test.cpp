#include "platform/window_message.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "testing/ipc_namespace.h"

namespace tessaro {
namespace {

class WindowMessageTest : public ::testing::Test {
  protected:
    testing::ScopedIpcNamespace ns_{"wm"};
};

// Runs body in a child process and returns its exit code (-1 when it did not end normally).
int inChild(const std::function<int()>& body, pid_t* pid = nullptr) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    if (pid) *pid = child;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(WindowMessageTest, AMessagePostedByAnotherProcessArrivesWithItsParametersAndSender) {
    EXPECT_FALSE(findWindow("ShdClass"));
    EXPECT_EQ(postMessage("ShdClass", kWmQuit, 1, 0), ECONNREFUSED);

    int error = 0;
    auto listener = WindowClassListener::listen("ShdClass", &error);
    ASSERT_NE(listener, nullptr) << std::strerror(error);
    EXPECT_FALSE(listener->read());

    pid_t poster = 0;
    ASSERT_EQ(inChild(
                  [] {
                      if (!findWindow("ShdClass")) return 10;
                      if (findWindow("TfrmSplash")) return 11;
                      if (postMessage("ShdClass", kWmQuit, 1, 0) != 0) return 12;
                      // wParam and lParam as the model editor packs them: IDs and days times 65536, and
                      // negatives.
                      return postMessage("ShdClass", kWmUser + 64, 7 + 3 * 65536, -1 - (40000LL << 16));
                  },
                  &poster),
              0);

    const auto quit = listener->wait(1000);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->message, kWmQuit);
    EXPECT_EQ(quit->wParam, 1);
    EXPECT_EQ(quit->lParam, 0);
    EXPECT_EQ(quit->sender, poster);
    const auto notify = listener->read();
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->message, 1088u);
    EXPECT_EQ(notify->wParam, 7 + 3 * 65536);
    EXPECT_EQ(notify->lParam, -1 - (40000LL << 16));
    EXPECT_FALSE(listener->read());
    EXPECT_EQ(listener->dropped(), 0u);

    listener.reset();
    EXPECT_FALSE(findWindow("ShdClass"));
}

// The scheduler's single instance: a second owner is refused while the first lives, and the name is
// free again the moment the owner dies, even by kill -9.
TEST_F(WindowMessageTest, OneOwnerPerClassUntilItDies) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t owner = ::fork();
    if (owner == 0) {
        auto listener = WindowClassListener::listen("ShdClass");
        const char ready = listener ? 'y' : 'n';
        if (::write(fds[1], &ready, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');
    ::close(fds[0]);
    ::close(fds[1]);

    int error = 0;
    EXPECT_EQ(WindowClassListener::listen("ShdClass", &error), nullptr);
    EXPECT_EQ(error, EADDRINUSE);
    EXPECT_TRUE(findWindow("ShdClass"));
    // Another class and another namespace are free.
    EXPECT_NE(WindowClassListener::listen("TfrmSplash"), nullptr);
    ::setenv("TESSARO_IPC", "wm-other-namespace", 1);
    EXPECT_FALSE(findWindow("ShdClass"));
    EXPECT_NE(WindowClassListener::listen("ShdClass"), nullptr);
    ::setenv("TESSARO_IPC", ns_.prefix().c_str(), 1);

    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    EXPECT_FALSE(findWindow("ShdClass"));
    EXPECT_NE(WindowClassListener::listen("ShdClass", &error), nullptr) << std::strerror(error);
}

// Another user's process may reach the name (abstract names have no permissions), but its messages
// are dropped; so is anything that is no message of ours. Messages of our own still get through.
TEST_F(WindowMessageTest, StrangersAndForeignDatagramsAreDropped) {
    auto listener = WindowClassListener::listen("ShdClass");
    ASSERT_NE(listener, nullptr);

    const bool root = ::getuid() == 0;
    if (root) {
        ASSERT_EQ(inChild([] {
                      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 20;
                      return postMessage("ShdClass", kWmQuit, 1, 0);
                  }),
                  0);
    }
    // Datagrams of other sizes or without our mark, sent straight to the socket.
    const int raw = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = windowClassAddress("ShdClass");
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const std::string junk[] = {std::string("quit"), std::string(24, 'x'), std::string(25, '\0'),
                                std::string(4096, 'T')};
    for (const std::string& j : junk)
        ASSERT_EQ(::sendto(raw, j.data(), j.size(), 0, reinterpret_cast<const sockaddr*>(&addr), length),
                  static_cast<ssize_t>(j.size()));
    ::close(raw);
    ASSERT_EQ(postMessage("ShdClass", kWmUser + 64, 5, 6), 0);

    const auto m = listener->wait(1000);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, kWmUser + 64);
    EXPECT_EQ(m->wParam, 5);
    EXPECT_EQ(listener->dropped(), std::size(junk) + (root ? 1u : 0u));
    EXPECT_FALSE(listener->read());
    if (!root) GTEST_SKIP() << "the stranger's message needs root to post as another user";
}

// A listener that does not read: the sender is never held up, it is told the queue is full.
// What was queued arrives in order once the listener reads.
TEST_F(WindowMessageTest, AFullQueueIsReportedNotWaitedFor) {
    auto listener = WindowClassListener::listen("TfrmModCheck");
    ASSERT_NE(listener, nullptr);
    int queued = 0;
    int rc = 0;
    while (queued < 100000 && (rc = postMessage("TfrmModCheck", kWmUser + 64, queued, 0)) == 0) ++queued;
    EXPECT_EQ(rc, EAGAIN);
    EXPECT_GT(queued, 0);
    for (int i = 0; i < queued; ++i) {
        const auto m = listener->read();
        ASSERT_TRUE(m) << i;
        ASSERT_EQ(m->wParam, i);
    }
    EXPECT_FALSE(listener->read());
    EXPECT_EQ(postMessage("TfrmModCheck", kWmQuit), 0);
}

TEST_F(WindowMessageTest, WaitEndsWithAMessageOrItsTime) {
    auto listener = WindowClassListener::listen("TfrmSplash");
    ASSERT_NE(listener, nullptr);
    EXPECT_FALSE(listener->wait(0));
    EXPECT_FALSE(listener->wait(20));
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)postMessage("TfrmSplash", kWmQuit, 1, 0);
    });
    const auto m = listener->wait(-1);
    poster.join();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, kWmQuit);
}

// Socket names have room for 107 bytes; longer namespaces are shortened, alike on every side and
// still apart from each other.
TEST_F(WindowMessageTest, LongNamespacesAreShortenedAlikeAndKeptApart) {
    const std::string longPrefix(150, 'p');
    ::setenv("TESSARO_IPC", (longPrefix + "-a").c_str(), 1);
    const std::string a = windowClassAddress("ShdClass");
    auto listener = WindowClassListener::listen("ShdClass");
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(findWindow("ShdClass"));
    EXPECT_EQ(postMessage("ShdClass", kWmQuit), 0);
    EXPECT_TRUE(listener->read());
    ::setenv("TESSARO_IPC", (longPrefix + "-b").c_str(), 1);
    EXPECT_LE(windowClassAddress("ShdClass").size(), 107u);
    EXPECT_NE(windowClassAddress("ShdClass"), a);
    EXPECT_FALSE(findWindow("ShdClass"));
}

}  // namespace
}  // namespace tessaro
