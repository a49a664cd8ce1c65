// A whole store file mapped read/write (or read-only) for the builder's direct file work: the
// platform's MappedStoreFile with the file's path kept for the messages and every failure as a BuildResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/mapped_file.h"
#include "server/store_builder.h"

namespace tessaro::builder_detail {

class MappedStoreFile {
  public:
    // Opens an existing file; a missing file gives FileMissing.
    [[nodiscard]] BuildResult openExisting(const std::filesystem::path& path, bool writable);
    // Creates a new file of `size` zero bytes; an existing file gives FileExists and is not touched.
    [[nodiscard]] BuildResult createNew(const std::filesystem::path& path, std::size_t size);
    // Grows or shrinks the file (new bytes are zero) and maps it again.
    [[nodiscard]] BuildResult resize(std::size_t size);
    // Writes the mapped pages to the file.
    [[nodiscard]] BuildResult sync();
    void close() { file_.close(); }

    [[nodiscard]] bool isOpen() const { return file_.isOpen(); }
    [[nodiscard]] std::uint8_t* data() { return file_.data(); }
    [[nodiscard]] const std::uint8_t* data() const { return file_.data(); }
    // The whole file is mapped, so the mapping's size is the file's (an empty file is not mapped).
    [[nodiscard]] std::size_t size() const { return file_.mappedSize(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    [[nodiscard]] BuildResult map(std::size_t size);

    tessaro::MappedFile file_;
    bool writable_ = false;
    std::filesystem::path path_;
};

// The lock a running engine holds on the work file "xxxx.TMP" of its store directory. Holding it
// keeps a server from opening the store while the builder writes, and tells the builder when a
// server has the store open. Released when the object goes.
class StoreDirectoryLock {
  public:
    // Takes the lock without waiting (creating the work file when it is missing, as the engine does at
    // every open); IoError "a server has the store open" when another process holds it.
    [[nodiscard]] BuildResult acquire(const std::filesystem::path& dir);

  private:
    tessaro::MappedFile file_;  // never mapped: only its lock counts
};

// "<what> <path>: <strerror(err)>"
[[nodiscard]] BuildResult systemFailure(const char* what, const std::filesystem::path& path, int err);

}  // namespace tessaro::builder_detail
