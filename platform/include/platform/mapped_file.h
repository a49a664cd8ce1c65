// A file and one mapping of it as a whole: the store engine's and the store builder's door to the
// operating system for the store files. Every call returns 0 or the errno of the call that failed;
// nothing throws. One owner at a time: the object may be moved, never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace tessaro {

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
    MappedFile& operator=(MappedFile&& other) noexcept;

    // open(2) with O_CLOEXEC added; the file is not mapped yet.
    [[nodiscard]] int open(const std::string& path, int flags, unsigned mode = 0600);
    // An exclusive advisory lock, not waiting (EWOULDBLOCK when another process holds it).
    [[nodiscard]] int lockExclusive();
    [[nodiscard]] int fileSize(std::uint64_t& size) const;
    // The size and whether the file is a regular one (not a directory, device or pipe).
    [[nodiscard]] int fileInfo(std::uint64_t& size, bool& regular) const;
    [[nodiscard]] int truncate(std::uint64_t size);
    // Maps the first `length` bytes (read/write when `writable`).
    [[nodiscard]] int map(std::size_t length, bool writable);
    // Maps the first `length` bytes as private scratch memory, every page faulted in at once unless
    // `populate` is false: what is written there never goes back to the file (for the work file, made
    // anew at every open).
    [[nodiscard]] int mapScratch(std::size_t length, bool populate = true);
    // Grows the file to `length` (the new bytes read as zero) and the mapping with it. On a failure
    // the old mapping stays valid.
    [[nodiscard]] int grow(std::size_t length);
    // Sets the file to exactly `length` bytes (growing with zeros or cutting) and maps it whole again
    // (read/write). On a failure nothing is mapped.
    [[nodiscard]] int resize(std::size_t length);
    // Starts writing dirty pages back without waiting (the cheap flush of a batch).
    [[nodiscard]] int flushAsync(std::size_t offset, std::size_t length);
    // Writes the range back and waits for it.
    [[nodiscard]] int flushSync(std::size_t offset, std::size_t length);
    void unmap();
    void close();

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::size_t mappedSize() const { return size_; }

  private:
    [[nodiscard]] int mapWith(std::size_t length, int protection, int flags);
    [[nodiscard]] int flushWith(std::size_t offset, std::size_t length, int mode);

    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tessaro
