// Replacing a file whole, so that a reader, a crash or a power cut only ever finds the old
// content or the new one, never a mixture or an empty file. The settings file, the lookup files and
// TREE.DAT are written this way, and so are archives (whose library writes the file by name).
//
// The steps: the content goes into a new temporary file in the same directory (so the rename stays
// on one file system), is flushed to the disk (fsync), renamed over the path, and the directory is
// flushed so the rename itself survives a power cut. On any failure before the rename the temporary
// file is removed and the old file is left exactly as it was.
//
// Safe to call from several threads and processes at once (each writer has its own temporary file;
// the last rename wins). Writers that read, change and write back must lock against each other
// themselves (the settings file takes its own lock).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tessaro {

// The permission bits the new file gets.
struct FileMode {
    unsigned bits = 0644;
    // true: a file that is replaced keeps its own bits, and `bits` (less the umask, as for any new
    // file) apply only when there is none yet. false: exactly `bits`, whatever the umask or the old
    // file.
    bool keepExisting = true;
};

// The old file's bits are kept; a new file gets `bits` less the umask.
[[nodiscard]] constexpr FileMode keepModeOr(unsigned bits) { return FileMode{bits, true}; }
// Exactly these bits.
[[nodiscard]] constexpr FileMode exactMode(unsigned bits) { return FileMode{bits, false}; }

// Replaces (or creates) the file at path with contents. Returns 0, or the errno of the step that
// failed. A failure after the rename (the directory's flush) is reported too, with the new content
// already in place. path must name a regular file or nothing: a directory, pipe or device there is
// refused with EISDIR or EINVAL and left alone. A symbolic link at path is replaced by the file, not
// followed.
[[nodiscard]] int replaceFileAtomically(const std::string& path, std::string_view contents,
                                        FileMode mode = keepModeOr(0644));

// The same replacement for content that another writer produces by file name (an archive library
// that writes its file itself). fill gets the name of the new temporary file, created empty beside
// path, and returns 0 or an errno; it may write the file or put another one in its place by rename.
// Whatever lies under that name when fill returns 0 gets the permission bits, is flushed and renamed
// over path. A failure of fill is returned as it is, with the temporary file removed and path left
// alone; fill must leave nothing else behind.
[[nodiscard]] int replaceFileUsing(const std::string& path,
                                   const std::function<int(const std::string& temporary)>& fill,
                                   FileMode mode = keepModeOr(0644));

}  // namespace tessaro
