// Zip archives: the archiver that keeps backups, imported day files and downloaded packages, and the
// unpacker of price packages (*.TSK) and of the installation archive.
//
// Packing adds named files to an archive, creating it when it does not exist. An entry is named
// after its file without the directory; an entry of the same name already in the archive is
// replaced, every other entry is kept as it was (copied without unpacking it). The packed files are
// only read. The new archive is written under a temporary name beside the archive, flushed to the
// disk and renamed over the archive's name, so a failed or interrupted packing run (disk full,
// directory gone, power cut) leaves the old archive, or none, under that name, never a half-written
// one; a damaged existing archive is refused and left alone.
//
// Unpacking extracts a zip archive below a directory. Before anything is written, every entry is
// checked, and the whole archive refused when one of them fails:
//   - the name must be a plain relative path: not empty, no leading '/', no "..", "." or empty
//     component, no backslash (a path separator where packages come from), no control character;
//   - only files and directories: a symbolic link, device or pipe is refused;
//   - no encryption, a compression method the library can read, sizes within UnpackLimits.
// Then each file is written under a temporary name in its directory and renamed over its name
// (a file already there is replaced whole, a symbolic link there is replaced, never followed), and
// flushed with its directory before the call returns, so that a caller may delete the package
// afterwards. Directories on the way are made as needed and never followed through a symbolic link.
// File modes: 0644, or 0755 when the archive marks the file executable for its owner (programs of
// the installation archive); no other bits are taken from the archive. The data of each entry is
// checked against its size and checksum while it is written; an entry that fails stops the run with
// the files unpacked so far left in place.
//
// Failures are values (ArchiveResult): which failure, the file or entry it concerns and the system
// error code where the system refused. Nothing throws. Each call works on objects of its own, so
// calls from several threads at once are safe; two packing runs on the same archive at once must be
// kept apart by the callers (the last rename wins).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

enum class ArchiveFailure {
    None = 0,
    FileUnreadable,     // a file to pack cannot be opened or is no regular file
    DuplicateName,      // two files to pack would get the same entry name
    ArchiveUnreadable,  // the archive is no zip archive, is damaged, or cannot be opened
    WriteFailed,        // the new archive could not be written (nor a file read while packing), or an
                        // unpacked file or directory could not be written
    UnsafeName,         // an entry name that would leave the directory or is no plain relative path
    UnsupportedEntry,   // a symbolic link, device or pipe; or encrypted, or compressed unreadably
    TooLarge,           // an entry, or all entries together, larger than the limits
    TooManyEntries,     // more entries than the limit
    Damaged,            // an entry's data do not match its size or checksum
};

[[nodiscard]] const char* archiveFailureText(ArchiveFailure failure);

struct ArchiveResult {
    ArchiveFailure failure = ArchiveFailure::None;
    // The file (packing: its path; the archive for ArchiveUnreadable and WriteFailed) or the entry
    // (unpacking: its name as stored) that failed.
    std::string name;
    // The errno of the system call that failed, 0 where the system was not asked or not to blame.
    int systemError = 0;

    [[nodiscard]] bool ok() const { return failure == ArchiveFailure::None; }
    // One line for a log: what failed, the name and the system's reason.
    [[nodiscard]] std::string text() const;
};

// How the entries of the packed files are written: deflated, or stored as they are. Storing spends
// no time compressing: for data that hardly shrinks, such as the price store's files (a fifth at
// most), packed while every commit waits. Entries kept from the old archive stay as they were.
enum class PackCompression { Deflate, Store };

// Adds files (paths) to the archive at archivePath, creating it when it is missing. An empty list
// makes or keeps an archive without changing its entries.
[[nodiscard]] ArchiveResult packFiles(const std::string& archivePath, const std::vector<std::string>& files,
                                      PackCompression compression = PackCompression::Deflate);

struct UnpackLimits {
    std::uint64_t maxEntries = 10000;
    std::uint64_t maxEntrySize = std::uint64_t{1} << 30;  // unpacked bytes of one entry
    std::uint64_t maxTotalSize = std::uint64_t{4} << 30;  // unpacked bytes of all entries together
};

// Unpacks the archive at archivePath below directory, which must exist. See above for what is
// refused and how files are written.
[[nodiscard]] ArchiveResult unpackArchive(const std::string& archivePath, const std::string& directory,
                                          const UnpackLimits& limits = {});

}  // namespace tessaro
