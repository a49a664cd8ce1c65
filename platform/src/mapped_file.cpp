/*
 * Wraps one file descriptor and at most one memory mapping of it, held in fd_, data_ and size_,
 * and every fallible call returns 0 or an errno value. A caller opens the file, sizes it with
 * truncate, and maps it either shared (map) or copy-on-write (mapScratch). It can then enlarge the
 * mapping with grow or resize and push changes to disk with the flush calls. close releases the
 * mapping before the descriptor and leaves fd_ at -1.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro {

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

int MappedFile::open(const std::string& path, int flags, unsigned mode) {
    close();
    // O_CLOEXEC keeps the descriptor out of programs started later with exec.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    fd_ = fd;
    return 0;
}

int MappedFile::lockExclusive() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

int MappedFile::fileSize(std::uint64_t& size) const {
    bool regular = false;
    return fileInfo(size, regular);
}

int MappedFile::fileInfo(std::uint64_t& size, bool& regular) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    size = static_cast<std::uint64_t>(st.st_size);
    regular = S_ISREG(st.st_mode);
    return 0;
}

int MappedFile::truncate(std::uint64_t size) {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int MappedFile::map(std::size_t length, bool writable) {
    return mapWith(length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED);
}

int MappedFile::mapScratch(std::size_t length, bool populate) {
    return mapWith(length, PROT_READ | PROT_WRITE, MAP_PRIVATE | (populate ? MAP_POPULATE : 0));
}

int MappedFile::mapWith(std::size_t length, int protection, int flags) {
    unmap();
    // unmap has already run, so a zero length leaves the object with nothing mapped rather than
    // with its old mapping.
    if (length == 0) return EINVAL;
    void* p = ::mmap(nullptr, length, protection, flags, fd_, 0);
    if (p == MAP_FAILED) return errno;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = length;
    return 0;
}

int MappedFile::grow(std::size_t length) {
    if (length <= size_) return 0;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return errno;
    // The file is extended first so the new tail is backed. MREMAP_MAYMOVE may move the mapping,
    // so any pointer taken from the old data_ is invalid afterwards.
    void* p = ::mremap(data_, size_, length, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return errno;
    data_ = static_cast<std::uint8_t*>(p);
    size_ = length;
    return 0;
}

int MappedFile::resize(std::size_t length) {
    // The old mapping is dropped before the file changes size, so a failure leaves nothing mapped.
    // Unlike grow, this can shrink the file, and it always maps shared and writable.
    unmap();
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return errno;
    return map(length, true);
}

int MappedFile::flushAsync(std::size_t offset, std::size_t length) {
    return flushWith(offset, length, MS_ASYNC);
}

int MappedFile::flushSync(std::size_t offset, std::size_t length) {
    return flushWith(offset, length, MS_SYNC);
}

int MappedFile::flushWith(std::size_t offset, std::size_t length, int mode) {
    if (data_ == nullptr || length == 0) return 0;
    // msync wants a page-aligned start; widen the range down to its page.
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, offset 5000 and length 100 give start 4096, so msync covers 1004 bytes
    // from there.
    const std::size_t start = offset - offset % page;
    return ::msync(data_ + start, length + (offset - start), mode) == 0 ? 0 : errno;
}

void MappedFile::unmap() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

void MappedFile::close() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace tessaro
