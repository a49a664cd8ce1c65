// The main program and the web import share the master directory: logs are written while lists are
// read, by several threads (each with its own connection) and by several processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "db_fixture.h"

namespace tessaro::db::test {
namespace {

constexpr int kEntries = 150;

// Writes log entries and reads a list in turns; returns the number of failures.
int writeLogsAndReadLists(const std::string& masterDir, const std::string& userDir, int writer) {
    TDatabase master, user;
    if (!ok(master.open(masterDir)) || !ok(user.open(userDir))) return 1000;
    TTable log(master), list(user);
    if (!ok(log.open("KursFetchLog.db")) || !ok(list.open("WKNListen.DB"))) return 1000;
    if (!ok(list.setFilter("ID=1")) || !ok(list.setFiltered(true))) return 1000;
    int failures = 0;
    for (int i = 0; i < kEntries; ++i) {
        if (!ok(log.append()) || !ok(log.setValue("Meldung", 150)) || !ok(log.setValue("Serial", writer)) ||
            !ok(log.setValue("Kurse", i)) || !ok(log.post()))
            ++failures;
        int seen = 0;
        for (list.first(); !list.eof(); list.next()) seen += list.value("WKN").asInt() > 0 ? 1 : 0;
        if (seen != 20 || list.recordCount() != 20) ++failures;
    }
    return failures;
}

class SharedDirectoryTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        TTable list(user);
        ASSERT_EQ(list.open("WKNListen"), DbStatus::Ok);
        for (int i = 1; i <= 20; ++i) add(list, {{"ID", 1}, {"WKN", 1000 + i}, {"Platz", 103}});
        // The creating connections close so that only the workers hold the files.
        master.close();
        user.close();
    }

    void expectAllEntries(int writers) {
        TDatabase m;
        ASSERT_EQ(m.open(masterDir), DbStatus::Ok);
        TTable log(m);
        ASSERT_EQ(log.open("KursFetchLog"), DbStatus::Ok);
        EXPECT_EQ(log.recordCount(), writers * kEntries);
        for (int w = 0; w < writers; ++w) {
            ASSERT_EQ(log.setFiltered(true), DbStatus::Ok);
            ASSERT_EQ(log.setFilter("Serial = " + std::to_string(w)), DbStatus::Ok);
            EXPECT_EQ(log.recordCount(), kEntries) << "writer " << w;
            // Each writer's entries are in its own order.
            int expected = 0;
            for (log.first(); !log.eof(); log.next()) EXPECT_EQ(log.value("Kurse").asInt(), expected++);
        }
    }
};

TEST_F(SharedDirectoryTest, ThreadsWithTheirOwnConnections) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] { failures += writeLogsAndReadLists(masterDir, userDir, w); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    expectAllEntries(3);
}

TEST_F(SharedDirectoryTest, TwoProcessesAtOnce) {
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int f = writeLogsAndReadLists(masterDir, userDir, w);
            ::_exit(f == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    }
    expectAllEntries(2);
}

}  // namespace
}  // namespace tessaro::db::test
