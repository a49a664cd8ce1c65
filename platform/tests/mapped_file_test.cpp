/*
 * Tests MappedFile against a fresh file in each test's temporary directory, covering several
 * behaviours. Growing a writable mapping keeps the old bytes and zero-fills the new ones, and a
 * scratch mapping's writes stay private. Failed opens and zero-length maps are refused, and
 * fileInfo tells regular files from others. An exclusive lock follows the object through a move.
 * Each test opens the file before truncating, mapping or locking it, and every call returns an
 * errno value where zero means success.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "testing/temp_dir.h"

namespace tessaro {
namespace {

class MappedFileTest : public ::testing::Test {
  protected:
    testing::TempDir tmp_{"tessaro-mapped-file-test"};
    const std::string path_ = tmp_.dir() + "data.bin";
};

TEST_F(MappedFileTest, GrowKeepsTheContentsAndTheNewBytesReadZero) {
    MappedFile f;
    ASSERT_EQ(f.open(path_, O_RDWR | O_CREAT), 0);
    ASSERT_EQ(f.truncate(100), 0);
    ASSERT_EQ(f.map(100, true), 0);
    std::memset(f.data(), 0xAB, 100);
    // 3 * 4096 + 7 is 12295 bytes, three whole pages plus seven bytes of a fourth, so the new size
    // is not a page multiple and the last byte checked is at offset 12294.
    ASSERT_EQ(f.grow(3 * 4096 + 7), 0);
    ASSERT_EQ(f.mappedSize(), 3u * 4096 + 7);
    EXPECT_EQ(f.data()[0], 0xAB);
    EXPECT_EQ(f.data()[99], 0xAB);
    EXPECT_EQ(f.data()[100], 0);
    EXPECT_EQ(f.data()[3 * 4096 + 6], 0);
    EXPECT_EQ(f.grow(10), 0) << "a smaller size leaves the mapping as it is";
    EXPECT_EQ(f.mappedSize(), 3u * 4096 + 7);
    // A range that starts inside a page is widened to its page.
    EXPECT_EQ(f.flushAsync(4097, 10), 0);
    EXPECT_EQ(f.flushSync(5, 4096 * 3), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(f.fileSize(size), 0);
    // The file grew along with the mapping, to the same 12295 bytes.
    EXPECT_EQ(size, 3u * 4096 + 7);
}

TEST_F(MappedFileTest, ScratchWritesNeverReachTheFile) {
    {
        MappedFile f;
        ASSERT_EQ(f.open(path_, O_RDWR | O_CREAT), 0);
        ASSERT_EQ(f.truncate(4096), 0);
        ASSERT_EQ(f.mapScratch(4096), 0);
        f.data()[0] = 1;
    }
    MappedFile g;
    ASSERT_EQ(g.open(path_, O_RDONLY), 0);
    // A fresh read-only mapping sees the zero that truncate left there, not the 1 written through
    // the scratch mapping before f was destroyed.
    ASSERT_EQ(g.map(4096, false), 0);
    EXPECT_EQ(g.data()[0], 0);
}

TEST_F(MappedFileTest, RefusalsAndTheKindOfFile) {
    MappedFile f;
    EXPECT_EQ(f.open(tmp_.dir() + "missing", O_RDWR), ENOENT);
    EXPECT_FALSE(f.isOpen());
    ASSERT_EQ(f.open(path_, O_RDWR | O_CREAT), 0);
    EXPECT_EQ(f.map(0, true), EINVAL);
    // size starts at 1 so that reading back 0 shows fileInfo really wrote it.
    std::uint64_t size = 1;
    bool regular = false;
    ASSERT_EQ(f.fileInfo(size, regular), 0);
    EXPECT_TRUE(regular);
    EXPECT_EQ(size, 0u);

    MappedFile dir;
    ASSERT_EQ(dir.open(tmp_.path().string(), O_RDONLY), 0);
    ASSERT_EQ(dir.fileInfo(size, regular), 0);
    EXPECT_FALSE(regular);
}

TEST_F(MappedFileTest, OneExclusiveLockAtATimeAndItMovesWithTheObject) {
    MappedFile first;
    ASSERT_EQ(first.open(path_, O_RDWR | O_CREAT), 0);
    ASSERT_EQ(first.lockExclusive(), 0);
    MappedFile second;
    ASSERT_EQ(second.open(path_, O_RDWR), 0);
    // The lock is tried without waiting: a second descriptor on the same file gets EWOULDBLOCK at
    // once.
    EXPECT_EQ(second.lockExclusive(), EWOULDBLOCK);

    MappedFile moved = std::move(first);
    EXPECT_FALSE(first.isOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_TRUE(moved.isOpen());
    EXPECT_EQ(second.lockExclusive(), EWOULDBLOCK) << "the lock went along with the file";
    moved.close();
    // Closing the moved-to object releases the lock, so the second object can now take it.
    EXPECT_EQ(second.lockExclusive(), 0);
}

}  // namespace
}  // namespace tessaro
