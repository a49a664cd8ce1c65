/*
 * Exercises DirectoryWatch, whose wait() reports one of four results for the watched directory. It
 * answers Changed when a file arrived or changed since the last wait, TimedOut when nothing
 * happened, Stopped after stop(), and Gone when the directory itself went away. Each test opens a
 * watch on a fresh temporary directory, acts on the file system, then checks the Result. wait
 * takes a timeout in milliseconds, with 0 polling and -1 waiting without end, and pending changes
 * collapse into one Changed. open returns null for a missing or non-directory path and puts the
 * errno value into its optional out parameter.
 */
#include "platform/directory_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using Result = DirectoryWatch::Result;

// Writes text in binary mode and replaces the file by default; passing std::ios::app appends
// instead, which is how an existing file gets modified.
void writeFile(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path, std::ios::binary | mode) << text;
}

// What happens in the watched directory, and whether the import thread must wake for it.
TEST(DirectoryWatch, WakesForFilesCreatedWrittenOrMovedInOnly) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir, const fs::path& elsewhere)> act;
        bool wakes;
    };
    const Case cases[] = {
        {"file created", [](auto& d, auto&) { writeFile(d / "37256000.DAT", "day"); }, true},
        {"empty file created", [](auto& d, auto&) { writeFile(d / "37256000.IND", ""); }, true},
        {"file written", [](auto& d, auto&) { writeFile(d / "old.DAT", "more", std::ios::app); }, true},
        {"package moved in",
         [](auto& d, auto& e) {
             writeFile(e / "day.TSK", "zip");
             fs::rename(e / "day.TSK", d / "day.TSK");
         },
         true},
        {"file renamed inside", [](auto& d, auto&) { fs::rename(d / "old.DAT", d / "new.DAT"); }, true},
        {"file removed", [](auto& d, auto&) { fs::remove(d / "old.DAT"); }, false},
        {"file read", [](auto& d, auto&) { std::ifstream(d / "old.DAT").get(); }, false},
        {"permissions changed", [](auto& d, auto&) { fs::permissions(d / "old.DAT", fs::perms::owner_read); },
         false},
        {"file moved away", [](auto& d, auto& e) { fs::rename(d / "old.DAT", e / "old.DAT"); }, false},
        {"subdirectory made", [](auto& d, auto&) { fs::create_directory(d / "Archive"); }, false},
        {"file made in a subdirectory", [](auto& d, auto&) { writeFile(d / "sub" / "x.DAT", "x"); }, false},
    };
    // Every case builds its own tree, with old.DAT and the subdirectory sub made before the watch
    // opens, so the setup writes never count as changes.
    for (const Case& c : cases) {
        testing::TempDir dir("watch");
        const fs::path watched = dir.sub("MailImport");
        const fs::path elsewhere = dir.sub("NetImport");
        writeFile(watched / "old.DAT", "old");
        fs::create_directory(watched / "sub");
        int error = 0;
        auto watch = DirectoryWatch::open(watched.string(), &error);
        ASSERT_NE(watch, nullptr) << error;
        c.act(watched, elsewhere);
        // Waking cases get five seconds to be reported, while a quiet case passes when nothing
        // arrives within 50 ms.
        EXPECT_EQ(watch->wait(c.wakes ? 5000 : 50), c.wakes ? Result::Changed : Result::TimedOut) << c.what;
    }
}

// Changes made while nobody waits are not lost, and many changes make one return.
TEST(DirectoryWatch, ChangesWaitForTheNextWaitAndAreTakenTogether) {
    testing::TempDir dir("watch");
    auto watch = DirectoryWatch::open(dir.dir());
    ASSERT_NE(watch, nullptr);
    // Nothing has happened yet, so an immediate poll times out.
    EXPECT_EQ(watch->wait(0), Result::TimedOut);
    for (int i = 0; i < 50; ++i) writeFile(dir.path() / (std::to_string(37256 + i) + "000.DAT"), "day");
    EXPECT_EQ(watch->wait(0), Result::Changed);
    // The fifty writes were all taken by the one Changed, so nothing is left for the next poll.
    EXPECT_EQ(watch->wait(0), Result::TimedOut);

    // A file that arrives while the thread waits wakes it.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeFile(dir.path() / "late.DAT", "day");
    });
    // The writer sleeps 20 ms first, so the change arrives while wait(-1) is already blocked.
    EXPECT_EQ(watch->wait(-1), Result::Changed);
    writer.join();
}

TEST(DirectoryWatch, StopEndsTheWaitThatRunsAndEveryLaterOne) {
    testing::TempDir dir("watch");
    auto watch = DirectoryWatch::open(dir.dir());
    ASSERT_NE(watch, nullptr);
    Result result = Result::TimedOut;
    // result is written by the waiter thread and read only after join, which orders the two
    // accesses.
    std::thread waiter([&] { result = watch->wait(-1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch->stop();
    waiter.join();
    EXPECT_EQ(result, Result::Stopped);
    // A stop wins over changes that wait.
    writeFile(dir.path() / "x.DAT", "x");
    // Even with a fresh change pending and a timeout given, the stopped watch answers Stopped.
    EXPECT_EQ(watch->wait(1000), Result::Stopped);
}

TEST(DirectoryWatch, AWatchOnNothingIsRefusedAndARemovedDirectoryEndsIt) {
    testing::TempDir dir("watch");
    int error = 0;
    EXPECT_EQ(DirectoryWatch::open(dir.dir() + "missing", &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    writeFile(dir.path() / "file", "x");
    EXPECT_EQ(DirectoryWatch::open(dir.dir() + "file", &error), nullptr);
    EXPECT_EQ(error, ENOTDIR);

    const fs::path watched = dir.sub("MailImport");
    auto watch = DirectoryWatch::open(watched.string());
    ASSERT_NE(watch, nullptr);
    writeFile(watched / "x.DAT", "x");
    // The file write and the removal both happen before any wait, so they are pending together.
    fs::remove_all(watched);
    // The change before the end is reported first, then the end, for good.
    EXPECT_EQ(watch->wait(5000), Result::Changed);
    EXPECT_EQ(watch->wait(5000), Result::Gone);
    EXPECT_EQ(watch->wait(-1), Result::Gone);

    const fs::path moved = dir.sub("moved");
    watch = DirectoryWatch::open(moved.string());
    ASSERT_NE(watch, nullptr);
    // Renaming the watched directory away also ends the watch, although the directory still exists
    // under another name.
    fs::rename(moved, dir.path() / "elsewhere");
    EXPECT_EQ(watch->wait(5000), Result::Gone);
}

}  // namespace
}  // namespace tessaro
