// The few file operations of the commit and its recovery beyond the mapped store files: writing a
// new file and making it durable, and making a directory's entries durable (reading a small file
// whole is platform/read_file.h). Every call returns 0 or the errno of the call that failed; nothing
// throws. Paths are never followed through a symbolic link: a link named like one of the engine's
// files is refused (ELOOP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/read_file.h"

namespace tessaro::store {

class DurableFile {
  public:
    DurableFile() = default;
    ~DurableFile() { close(); }
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Creates `path` for writing with exactly `mode`; EEXIST when anything has that name already.
    [[nodiscard]] int create(const std::string& path, unsigned mode);
    // Opens an existing regular file for writing (EINVAL when it is not a regular file).
    [[nodiscard]] int openExisting(const std::string& path);
    // Opens a regular file for writing, creating it with exactly `mode` when it is missing; `created`
    // tells which (a new name is durable only after syncDirectory).
    [[nodiscard]] int openOrCreate(const std::string& path, unsigned mode, bool& created);
    // Writes all of `bytes` at the current position, or at `offset`.
    [[nodiscard]] int write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] int writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    [[nodiscard]] int truncate(std::uint64_t size);
    // fdatasync: what was written, and the file's size, are on the disk when it returns.
    [[nodiscard]] int sync();
    void close();
    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// fsync of a directory: a file created, renamed or removed in it is durable once this returns.
[[nodiscard]] int syncDirectory(const std::string& dir);
// The mode bits (permissions) of an existing file, so that a replacement keeps them.
[[nodiscard]] int fileMode(const std::string& path, unsigned& mode);

}  // namespace tessaro::store
