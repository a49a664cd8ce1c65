// A whole file mapped read/write (or read-only) into memory, for the builder's direct file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "server/store_builder.h"

namespace tessaro::builder_detail {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    // Opens an existing file; a missing file gives FileMissing.
    [[nodiscard]] BuildResult openExisting(const std::filesystem::path& path, bool writable);
    // Creates a new file of `size` zero bytes; an existing file gives FileExists and is not touched.
    [[nodiscard]] BuildResult createNew(const std::filesystem::path& path, std::size_t size);
    // Grows or shrinks the file (new bytes are zero) and maps it again.
    [[nodiscard]] BuildResult resize(std::size_t size);
    // Writes the mapped pages to the file.
    [[nodiscard]] BuildResult sync();
    void close();

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] std::uint8_t* data() { return data_; }
    [[nodiscard]] const std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    [[nodiscard]] BuildResult map();
    void unmap();

    int fd_ = -1;
    bool writable_ = false;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::filesystem::path path_;
};

// The lock a running engine holds on the work file "xxxx.TMP" of its store directory. Holding it
// keeps a server from opening the store while the builder writes, and tells the builder when a
// server has the store open.
class StoreDirectoryLock {
public:
    StoreDirectoryLock() = default;
    ~StoreDirectoryLock();
    StoreDirectoryLock(const StoreDirectoryLock&) = delete;
    StoreDirectoryLock& operator=(const StoreDirectoryLock&) = delete;

    // Takes the lock without waiting (creating the work file when it is missing, as the engine does at
    // every open); IoError "a server has the store open" when another process holds it.
    [[nodiscard]] BuildResult acquire(const std::filesystem::path& dir);

private:
    int fd_ = -1;
};

// "<what> <path>: <strerror(err)>"
[[nodiscard]] BuildResult systemFailure(const char* what, const std::filesystem::path& path, int err);

}  // namespace tessaro::builder_detail
