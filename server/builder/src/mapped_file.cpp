/*
 * Gives the builder two POSIX wrappers: MappedFile owns one descriptor and a shared mmap of the
 * whole file, and StoreDirectoryLock holds a non-blocking exclusive flock on the store's work
 * file. Every failure comes back as a BuildResult, and system errors go through systemFailure with
 * the errno text. openExisting and createNew start with close(), so reusing an object drops its
 * earlier file. createNew sizes the file through resize, which unmaps, truncates and maps again,
 * so a pointer from data() taken before a resize no longer points into the mapping.
 */
#include "mapped_file.h"

#include "server/store_format.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tessaro::builder_detail {

// For example, "cannot open", path "/s/a.dat" and ENOENT give an IoError reading "cannot open
// /s/a.dat: " followed by the strerror text.
BuildResult systemFailure(const char* what, const std::filesystem::path& path, int err) {
    return BuildResult::failure(BuildStatus::IoError,
                                std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

StoreDirectoryLock::~StoreDirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

BuildResult StoreDirectoryLock::acquire(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / store::kWorkFileName;
    // O_CREAT lets the lock be taken even when no work file exists yet.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return systemFailure("cannot open", path, errno);
    // LOCK_NB makes flock fail at once with EWOULDBLOCK instead of waiting while another process
    // holds the lock.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because the close() below may overwrite it.
        const int err = errno;
        ::close(fd_);
        // The descriptor is reset so the destructor does not close it a second time.
        fd_ = -1;
        if (err == EWOULDBLOCK)
            return BuildResult::failure(BuildStatus::IoError, "a server has the store in " + dir.string() +
                                                                  " open; stop it first");
        return systemFailure("cannot lock", path, err);
    }
    return BuildResult::success();
}

MappedFile::~MappedFile() { close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // Releases this object's own mapping and descriptor first; the source ends with fd -1,
        // null data and size 0, so its destructor releases nothing.
        close();
        fd_ = std::exchange(other.fd_, -1);
        writable_ = other.writable_;
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        path_ = std::move(other.path_);
    }
    return *this;
}

BuildResult MappedFile::openExisting(const std::filesystem::path& path, bool writable) {
    // path_ and writable_ are set before opening so that failure messages name the new path.
    close();
    path_ = path;
    writable_ = writable;
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        if (err == ENOENT) return BuildResult::failure(BuildStatus::FileMissing, "missing file " + path.string());
        return systemFailure("cannot open", path, err);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        close();
        return systemFailure("cannot read the size of", path, err);
    }
    // Directories, devices and pipes are refused because their st_size is not a length that can be
    // mapped.
    if (!S_ISREG(st.st_mode)) {
        close();
        return BuildResult::failure(BuildStatus::IoError, path.string() + " is not a regular file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    return map();
}

BuildResult MappedFile::createNew(const std::filesystem::path& path, std::size_t size) {
    close();
    path_ = path;
    writable_ = true;
    // With O_EXCL the open fails with EEXIST when the path exists, so an existing file is never
    // truncated.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        const int err = errno;
        if (err == EEXIST)
            return BuildResult::failure(BuildStatus::FileExists, path.string() + " exists already; nothing was changed");
        return systemFailure("cannot create", path, err);
    }
    return resize(size);
}

BuildResult MappedFile::resize(std::size_t size) {
    // The mapping is dropped before the length changes; if ftruncate fails, data_ stays null while
    // size_ keeps the old length.
    unmap();
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return systemFailure("cannot set the size of", path_, errno);
    size_ = size;
    return map();
}

BuildResult MappedFile::map() {
    // A length of 0 is not mapped, so an empty file leaves data_ null and callers must check
    // data() before use.
    if (size_ == 0) return BuildResult::success();
    const int prot = writable_ ? (PROT_READ | PROT_WRITE) : PROT_READ;
    // MAP_SHARED sends stores through data() to the file itself.
    void* p = ::mmap(nullptr, size_, prot, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return systemFailure("cannot map", path_, errno);
    data_ = static_cast<std::uint8_t*>(p);
    return BuildResult::success();
}

void MappedFile::unmap() {
    if (data_ != nullptr) ::munmap(data_, size_);
    data_ = nullptr;
}

BuildResult MappedFile::sync() {
    // A read-only or unmapped file has nothing to flush; MS_SYNC waits until the pages are
    // written.
    if (data_ != nullptr && writable_ && ::msync(data_, size_, MS_SYNC) != 0)
        return systemFailure("cannot write", path_, errno);
    return BuildResult::success();
}

void MappedFile::close() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

}  // namespace tessaro::builder_detail
