/*
 * Tests replaceFileAtomically, which writes new content under a path and returns 0 or an errno
 * value. The cases check the permission bits a new or replaced file receives under keepModeOr and
 * exactMode. They also check that a failed write leaves the old content and bits untouched, and
 * that a fifo, a directory or a missing parent is refused and left in place. namesIn is used
 * throughout to confirm that no temporary file remains in the directory.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/file_faults.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using testing::ScopedUmask;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    // Masks to the permission, setuid, setgid and sticky bits; a failed stat yields 0, which
    // matches no expected mode in these tests.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every file of a directory; a writer must leave no temporary file behind.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFileAtomically, PermissionsOfNewAndReplacedFiles) {
    struct Case {
        const char* what;
        int oldBits;  // -1: no file yet
        mode_t umask;
        FileMode mode;
        unsigned expected;
    };
    // keepModeOr gives a new file its bits minus the umask (0666 & ~022 = 0644) but leaves a
    // replaced file's bits as they were, wider or narrower; exactMode sets its bits whatever the
    // umask or old file.
    const Case cases[] = {
        {"new file, umask applies", -1, 022, keepModeOr(0666), 0644},
        {"new secret file", -1, 0, keepModeOr(0600), 0600},
        {"replaced file keeps its bits", 0600, 0, keepModeOr(0644), 0600},
        {"replaced file keeps wider bits too", 0664, 077, keepModeOr(0600), 0664},
        {"exact bits whatever the umask", -1, 0277, exactMode(0600), 0600},
        {"exact bits over an old file", 0644, 022, exactMode(0600), 0600},
    };
    for (const Case& c : cases) {
        testing::TempDir dir("file_replace");
        const std::string path = dir.dir() + "abo.dat";
        if (c.oldBits >= 0) {
            std::ofstream(path) << "old";
            ::chmod(path.c_str(), static_cast<mode_t>(c.oldBits));
        }
        // The umask is set only after the old file exists, so it affects just the file that
        // replaceFileAtomically creates.
        ScopedUmask mask(c.umask);
        ASSERT_EQ(replaceFileAtomically(path, "new\ncontent", c.mode), 0) << c.what;
        EXPECT_EQ(readText(path), "new\ncontent") << c.what;
        EXPECT_EQ(modeOf(path), c.expected) << c.what;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"abo.dat"}) << c.what;
    }
}

TEST(ReplaceFileAtomically, AFailedWriteLeavesTheOldFileAsItWas) {
    testing::TempDir dir("file_replace");
    const std::string path = dir.dir() + "abo.dat";
    std::ofstream(path) << "ID\tKey\n0\tsecret\n";
    ::chmod(path.c_str(), 0600);
    const std::string big(64 * 1024, 'x');
    // The disk is "full" after 1 KiB: the temporary file cannot take the new content.
    EXPECT_EQ(testing::runWithFileSizeLimit(1024, [&] { return replaceFileAtomically(path, big); }), EFBIG);
    EXPECT_EQ(readText(path), "ID\tKey\n0\tsecret\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"abo.dat"});
    // Without the limit the same write goes through.
    EXPECT_EQ(replaceFileAtomically(path, big), 0);
    EXPECT_EQ(readText(path), big);
    // This second write, made without an explicit mode, still leaves the old file's 0600.
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(ReplaceFileAtomically, RefusesWhatIsNoRegularFile) {
    testing::TempDir dir("file_replace");
    const std::string fifo = dir.dir() + "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(replaceFileAtomically(fifo, "x"), EINVAL);
    // The fifo is still a fifo and has not been replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
    const std::string sub = dir.sub("sub");
    EXPECT_EQ(replaceFileAtomically(dir.dir() + "sub", "x"), EISDIR);
    EXPECT_TRUE(fs::is_directory(sub));
    // A missing parent directory yields ENOENT, and no directory is created for it.
    EXPECT_EQ(replaceFileAtomically(dir.dir() + "missing/file", "x"), ENOENT);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"pipe", "sub"}));
}

// A link is replaced by the new file; the file it pointed to is not written through it.
TEST(ReplaceFileAtomically, ALinkIsReplacedNotFollowed) {
    testing::TempDir dir("file_replace");
    const std::string target = dir.dir() + "elsewhere";
    std::ofstream(target) << "keep me";
    ::chmod(target.c_str(), 0640);
    const std::string link = dir.dir() + "TREE.DAT";
    fs::create_symlink(target, link);
    ASSERT_EQ(replaceFileAtomically(link, "tree"), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readText(link), "tree");
    EXPECT_EQ(modeOf(link), 0640u);  // the bits of the file the name led to
    // Replacing the link only swapped the name; the target keeps its content.
    EXPECT_EQ(readText(target), "keep me");
}

}  // namespace
}  // namespace tessaro
