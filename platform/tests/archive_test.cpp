/*
 * Tests packFiles and unpackArchive against real files in temporary directories. The packing tests
 * check that entries are added and replaced by name, that each refusal reports the failure kind,
 * the culprit and the errno, and that a write cut off by a file size limit leaves the old archive
 * as it was. The unpacking tests build archives with the test zip helper, including links, FIFOs,
 * encrypted entries and hostile names, and check the extracted tree, file modes, links already in
 * the target and that refused archives write nothing. The tree helper lists every path left
 * behind, so a stray temporary file fails the comparisons.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/file_faults.h"
#include "testing/temp_dir.h"
#include "testing/zip_files.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates or truncates the file and writes data in binary mode.
void writeFile(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// lstat, so a symbolic link reports its own mode; only permission bits are kept, and 0 stands for
// a path that cannot be examined.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every name below dir, relative, sorted: what a run left behind (temporary files included).
std::vector<std::string> tree(const fs::path& dir) {
    // Directories get a trailing "/" so an empty directory still shows and is told apart from a
    // file.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// The same seed and length always give the same bytes, so tests recompute expected content by
// calling it again instead of keeping a copy.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

using Entry = testing::ZipEntry;
using testing::makeZip;
const auto entriesOf = testing::zipEntries;

using Entries = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------------------------------
// Packing

TEST(PackFiles, CreatesTheArchiveThenAddsAndReplacesEntriesLeavingTheFilesAlone) {
    testing::TempDir dir("archive");
    const std::string in = dir.sub("MailImport");
    // Paths from dir.sub are used as prefixes that file names are appended to directly, as the
    // tree below shows.
    const std::string archive = dir.sub("Archive") + "37256KDB";
    writeFile(in + "37256000.DAT", randomBytes(5000, 1));
    writeFile(in + "37256000.IND", "index");
    // The source's modification time is taken before packing to prove packing does not write to
    // its inputs.
    const auto before = fs::last_write_time(in + "37256000.DAT");

    // Entries are named by the file's base name only, as entriesOf shows.
    ArchiveResult r = packFiles(archive, {in + "37256000.DAT", in + "37256000.IND"});
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(entriesOf(archive),
              (Entries{{"37256000.DAT", randomBytes(5000, 1)}, {"37256000.IND", "index"}}));

    // A second run keeps what is there, adds the new file and replaces the one of the same name.
    writeFile(in + "37256000.IND", "index, second version");
    writeFile(in + "37257000.DAT", "next day");
    // 37256000.DAT is not in this list but stays in the archive, so a run adds or replaces and
    // never removes.
    r = packFiles(archive, {in + "37257000.DAT", in + "37256000.IND"});
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(entriesOf(archive), (Entries{{"37256000.DAT", randomBytes(5000, 1)},
                                           {"37256000.IND", "index, second version"},
                                           {"37257000.DAT", "next day"}}));
    // No list leaves the entries as they are.
    ASSERT_TRUE(packFiles(archive, {}).ok());
    EXPECT_EQ(entriesOf(archive).size(), 3u);

    EXPECT_EQ(readFile(in + "37256000.DAT"), randomBytes(5000, 1));
    EXPECT_EQ(fs::last_write_time(in + "37256000.DAT"), before);
    // The exact tree proves no temporary file is left beside the archive and no input was moved or
    // deleted.
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{
                                    "Archive/", "Archive/37256KDB", "MailImport/", "MailImport/37256000.DAT",
                                    "MailImport/37256000.IND", "MailImport/37257000.DAT"}));
}

// Every refusal leaves the archive exactly as it was and no temporary file beside it.
TEST(PackFiles, RefusalsNameTheCulpritAndLeaveTheArchiveAlone) {
    testing::TempDir dir("archive");
    const std::string files = dir.sub("files");
    writeFile(files + "a.DAT", "a");
    const std::string other = dir.sub("other");
    writeFile(other + "a.DAT", "another a");
    const std::string archive = dir.sub("Archive") + "1KDB";
    ASSERT_TRUE(packFiles(archive, {files + "a.DAT"}).ok());
    const std::string good = readFile(archive);
    const std::string damaged = dir.dir() + "damaged.zip";
    // Begins like an archive but is not one, so it gets past a first look and fails when read.
    writeFile(damaged, "PK\3\4 this is no archive");

    struct Case {
        std::string archive;
        std::vector<std::string> files;
        ArchiveFailure failure;
        std::string name;
        int systemError;
    };
    // Each case gives the failure kind, the path named as culprit and the errno, 0 where there is
    // none. The second case passes a directory as a file, the third two inputs with the same base
    // name from different directories, where the second is named, and the last an archive in a
    // directory that does not exist.
    const Case cases[] = {
        {archive,
         {files + "a.DAT", files + "missing.DAT"},
         ArchiveFailure::FileUnreadable,
         files + "missing.DAT",
         ENOENT},
        {archive, {files}, ArchiveFailure::FileUnreadable, files, EISDIR},
        {archive, {files + "a.DAT", other + "a.DAT"}, ArchiveFailure::DuplicateName, other + "a.DAT", 0},
        {damaged, {files + "a.DAT"}, ArchiveFailure::ArchiveUnreadable, damaged, 0},
        {dir.dir() + "gone/1KDB",
         {files + "a.DAT"},
         ArchiveFailure::WriteFailed,
         dir.dir() + "gone/1KDB",
         ENOENT},
    };
    for (const Case& c : cases) {
        const ArchiveResult r = packFiles(c.archive, c.files);
        EXPECT_EQ(r.failure, c.failure) << r.text();
        EXPECT_EQ(r.name, c.name) << r.text();
        EXPECT_EQ(r.systemError, c.systemError) << r.text();
    }
    // Both archives are compared byte for byte after all five refusals, so a partial write by any
    // of them would show.
    EXPECT_EQ(readFile(archive), good);
    EXPECT_EQ(readFile(damaged), "PK\3\4 this is no archive");
    EXPECT_EQ(tree(dir.dir() + "Archive"), std::vector<std::string>{"1KDB"});
    // A failed run must not create the missing directory.
    EXPECT_FALSE(fs::exists(dir.dir() + "gone"));
}

// The disk fills up while the new archive is written: the old archive stays under its name, whole,
// and the failure is reported, not a backup that is not there.
TEST(PackFiles, AFullDiskLeavesTheOldArchiveWhole) {
    testing::TempDir dir("archive");
    const std::string archive = dir.dir() + "37256KDB";
    writeFile(dir.dir() + "0000.IND", "the index");
    ASSERT_TRUE(packFiles(archive, {dir.dir() + "0000.IND"}).ok());
    const std::string good = readFile(archive);
    writeFile(dir.dir() + "2024.DAT", randomBytes(256 * 1024, 2));  // does not compress

    // The lambda turns the expected failure into its errno and anything else into 255, so the
    // check below also fails for a wrong failure kind or name; 256 KiB of random data cannot fit
    // under a 64 KiB limit.
    const int error = testing::runWithFileSizeLimit(64 * 1024, [&] {
        const ArchiveResult r = packFiles(archive, {dir.dir() + "2024.DAT"});
        return r.failure == ArchiveFailure::WriteFailed && r.name == archive ? r.systemError : 255;
    });
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readFile(archive), good);
    // No half-written temporary archive is left in the directory.
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"0000.IND", "2024.DAT", "37256KDB"}));
}

// ---------------------------------------------------------------------------------------------------
// Unpacking

TEST(UnpackArchive, ExtractsTheTreeWithProgramsExecutableAndReplacesWhatIsThere) {
    testing::TempDir dir("archive");
    const fs::path zip = dir.path() / "BUILD.DAT";
    // Modes are full st_mode values: 0100755 an executable regular file, 0100666 a regular file,
    // 040755 a directory; the other entries carry no explicit mode.
    makeZip(zip, {{"Bin/TessaroT", "program", 0100755},
                  {"Bin/readme.txt", "text", 0100666},
                  {"Daten/KursDat/", "", 040755},
                  {"Daten/Import/", ""},
                  {"Help/Tessaro/1.html", "<p>help</p>"},
                  {"37256000.DAT", randomBytes(100000, 3)}});
    const std::string target = dir.sub("target");
    const std::string outside = dir.sub("outside");
    writeFile(target + "37256000.DAT", "old day file");
    writeFile(outside + "keep", "keep me");
    fs::create_directories(target + "Help/Tessaro");
    // A symbolic link sits where an archive file will go and points outside target; extraction
    // must replace the link, not write through it.
    fs::create_symlink(outside + "keep", target + "Help/Tessaro/1.html");

    const ArchiveResult r = unpackArchive(zip, target);
    ASSERT_TRUE(r.ok()) << r.text();
    EXPECT_EQ(tree(target),
              (std::vector<std::string>{"37256000.DAT", "Bin/", "Bin/TessaroT", "Bin/readme.txt", "Daten/",
                                        "Daten/Import/", "Daten/KursDat/", "Help/", "Help/Tessaro/",
                                        "Help/Tessaro/1.html"}));
    EXPECT_EQ(readFile(target + "Bin/TessaroT"), "program");
    // Only the owner's bits are checked for the program, and for the text file only that no
    // execute bit is set, so the umask does not decide the outcome.
    EXPECT_EQ(modeOf(target + "Bin/TessaroT") & 0700, 0700u);
    EXPECT_EQ(modeOf(target + "Bin/readme.txt") & 0111, 0u);
    EXPECT_EQ(readFile(target + "37256000.DAT"), randomBytes(100000, 3));
    // The link was replaced by the file, the file it led to was not written.
    EXPECT_FALSE(fs::is_symlink(target + "Help/Tessaro/1.html"));
    EXPECT_EQ(readFile(target + "Help/Tessaro/1.html"), "<p>help</p>");
    EXPECT_EQ(readFile(outside + "keep"), "keep me");
}

// Deflated or stored, the files come back as they were; stored entries keep their size in the archive.
TEST(UnpackArchive, PacksAndUnpacksTheSameFiles) {
    const std::string zeros(100000, '\0');
    for (const PackCompression compression : {PackCompression::Deflate, PackCompression::Store}) {
        SCOPED_TRACE(compression == PackCompression::Store ? "stored" : "deflated");
        testing::TempDir dir("archive");
        writeFile(dir.dir() + "37256000.DAT", randomBytes(3000, 4));
        writeFile(dir.dir() + "37256000.IND", "");
        writeFile(dir.dir() + "2026.DAT", zeros);
        const std::string package = dir.dir() + "day.TSK";
        ASSERT_TRUE(
            packFiles(package, {dir.dir() + "37256000.DAT", dir.dir() + "37256000.IND"}, compression).ok());
        // The second call adds to the existing archive, so unpacking also covers entries appended
        // later.
        ASSERT_TRUE(packFiles(package, {dir.dir() + "2026.DAT"}, compression).ok());
        // Stored, the archive cannot be smaller than its 103000 bytes of content; deflated, the
        // 100000 zeros shrink so far that the whole must stay under 3000 + 10000 = 13000 bytes.
        const std::uintmax_t size = fs::file_size(package);
        if (compression == PackCompression::Store)
            EXPECT_GT(size, zeros.size() + 3000);
        else
            EXPECT_LT(size, 3000 + zeros.size() / 10);
        const std::string target = dir.sub("MailImport");
        ASSERT_TRUE(unpackArchive(package, target).ok());
        EXPECT_EQ(tree(target), (std::vector<std::string>{"2026.DAT", "37256000.DAT", "37256000.IND"}));
        EXPECT_EQ(readFile(target + "37256000.DAT"), randomBytes(3000, 4));
        EXPECT_EQ(readFile(target + "2026.DAT"), zeros);
    }
}

// A hostile archive is refused whole before anything is written, and the refusal names the entry.
TEST(UnpackArchive, RefusesEntriesThatWouldLeaveTheDirectoryOrAreNoPlainFiles) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        ArchiveFailure failure;
        std::string name;
        UnpackLimits limits{};
    };
    // The explicit length keeps the embedded NUL; built from the literal alone the name would end
    // after a.DAT.
    const std::string nulName("a.DAT\0/../../../x", 17);
    // The last three cases set limits that their expectations read as entry count, largest single
    // entry and total size: three entries against 2, 101 bytes against 100, and 60 + 60 = 120
    // against a total of 100, where the entry that crosses the total is named. An empty name means
    // the archive itself is reported.
    const std::vector<Case> cases = {
        {"absolute", {{"ok.DAT", "x"}, {"/tmp/evil", "x"}}, ArchiveFailure::UnsafeName, "/tmp/evil"},
        {"parent", {{"../evil", "x"}}, ArchiveFailure::UnsafeName, "../evil"},
        {"parent inside", {{"a/../../evil", "x"}}, ArchiveFailure::UnsafeName, "a/../../evil"},
        {"parent of a directory", {{"a/../", ""}}, ArchiveFailure::UnsafeName, "a/../"},
        {"backslashes", {{"..\\..\\evil", "x"}}, ArchiveFailure::UnsafeName, "..\\..\\evil"},
        {"dot", {{"./a", "x"}}, ArchiveFailure::UnsafeName, "./a"},
        {"empty component", {{"a//b", "x"}}, ArchiveFailure::UnsafeName, "a//b"},
        {"control character", {{"a\nb", "x"}}, ArchiveFailure::UnsafeName, "a\nb"},
        // The library reads a NUL inside a stored name as a space; the name is never cut short there.
        {"nul", {{nulName, "x"}}, ArchiveFailure::UnsafeName, "a.DAT /../../../x"},
        {"symlink",
         {{"ok.DAT", "x"}, {"link", "/etc/passwd", 0120777}},
         ArchiveFailure::UnsupportedEntry,
         "link"},
        {"fifo", {{"pipe", "", 010644}}, ArchiveFailure::UnsupportedEntry, "pipe"},
        {"encrypted",
         {{"secret.DAT", "x", std::nullopt, true}},
         ArchiveFailure::UnsupportedEntry,
         "secret.DAT"},
        {"too many", {{"1", "x"}, {"2", "x"}, {"3", "x"}}, ArchiveFailure::TooManyEntries, "", {2, 100, 100}},
        {"entry too large",
         {{"big", std::string(101, 'x')}},
         ArchiveFailure::TooLarge,
         "big",
         {10, 100, 1000}},
        {"all too large",
         {{"1", std::string(60, 'x')}, {"2", std::string(60, 'x')}},
         ArchiveFailure::TooLarge,
         "2",
         {10, 100, 100}},
    };
    for (const Case& c : cases) {
        testing::TempDir dir("archive");
        const fs::path zip = dir.path() / "package.TSK";
        // The NUL goes into the file after writing: the library takes names as C strings.
        std::vector<Entry> entries = c.entries;
        // Every NUL becomes 'N' for makeZip; for the NUL case each "a.DATN" in the written bytes,
        // local and central headers alike, then gets its sixth byte set back to NUL.
        for (Entry& e : entries) std::replace(e.name.begin(), e.name.end(), '\0', 'N');
        makeZip(zip, entries);
        if (c.entries[0].name == nulName) {
            std::string bytes = readFile(zip);
            for (std::size_t p = 0; (p = bytes.find("a.DATN", p)) != std::string::npos; ++p)
                bytes[p + 5] = '\0';
            writeFile(zip, bytes);
        }
        // The target is nested one level down so that an entry climbing out by one ".." would land
        // inside the temporary directory and show in the tree.
        const std::string target = dir.sub("target/inner");
        const ArchiveResult r = unpackArchive(zip, target, c.limits);
        EXPECT_EQ(r.failure, c.failure) << c.what << ": " << r.text();
        EXPECT_EQ(r.name, c.name.empty() ? zip.string() : c.name) << c.what;
        // Only the archive and the two empty target directories may exist: nothing of a refused
        // archive is written, not even the entries before the bad one.
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"package.TSK", "target/", "target/inner/"}))
            << c.what;
    }
}

TEST(UnpackArchive, NeverWritesThroughALinkedDirectory) {
    testing::TempDir dir("archive");
    const std::string outside = dir.sub("outside");
    const std::string target = dir.sub("target");
    // A directory link inside target leads outside; the entry Bin/TessaroT must fail rather than
    // follow it.
    fs::create_directory_symlink(outside, target + "Bin");
    const fs::path zip = dir.path() / "BUILD.DAT";
    makeZip(zip, {{"Bin/TessaroT", "program", 0100755}});
    const ArchiveResult r = unpackArchive(zip, target);
    EXPECT_EQ(r.failure, ArchiveFailure::WriteFailed) << r.text();
    // The failure names the entry, not the path it would have reached.
    EXPECT_EQ(r.name, "Bin/TessaroT");
    EXPECT_TRUE(fs::is_empty(outside));
}

// Archives that cannot be read, data that do not match, a target that is not there.
TEST(UnpackArchive, ReportsUnreadableArchivesDamagedDataAndMissingTargets) {
    testing::TempDir dir("archive");
    const std::string target = dir.sub("target");
    const std::string empty = dir.dir() + "empty.TSK";
    writeFile(empty, "");
    const std::string noZip = dir.dir() + "text.TSK";
    writeFile(noZip, "37256000.DAT");
    // Neither an empty file nor plain text is an archive; the missing archive also reports ENOENT.
    EXPECT_EQ(unpackArchive(empty, target).failure, ArchiveFailure::ArchiveUnreadable);
    EXPECT_EQ(unpackArchive(noZip, target).failure, ArchiveFailure::ArchiveUnreadable);
    const ArchiveResult missing = unpackArchive(dir.dir() + "missing.TSK", target);
    EXPECT_EQ(missing.failure, ArchiveFailure::ArchiveUnreadable);
    EXPECT_EQ(missing.systemError, ENOENT);

    const fs::path zip = dir.path() / "day.TSK";
    makeZip(zip,
            {{"first.DAT", "fine"}, {"37256000.DAT", "0123456789 day records", std::nullopt, false, true}});
    // A target directory that does not exist is a WriteFailed with ENOENT.
    const ArchiveResult noTarget = unpackArchive(zip, dir.dir() + "gone");
    EXPECT_EQ(noTarget.failure, ArchiveFailure::WriteFailed);
    EXPECT_EQ(noTarget.systemError, ENOENT);

    // One flipped byte in the stored data: the checksum no longer matches.
    std::string bytes = readFile(zip);
    // The content is located in the raw archive bytes, and 'X' replaces its first digit.
    bytes[bytes.find("0123456789")] = 'X';
    writeFile(zip, bytes);
    const ArchiveResult r = unpackArchive(zip, target);
    EXPECT_EQ(r.failure, ArchiveFailure::Damaged) << r.text();
    EXPECT_EQ(r.name, "37256000.DAT");
    // What came before stays; the damaged file is not there, not even half.
    EXPECT_EQ(tree(target), std::vector<std::string>{"first.DAT"});
}

}  // namespace
}  // namespace tessaro
