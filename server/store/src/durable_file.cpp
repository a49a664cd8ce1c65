/*
 * Thin POSIX wrappers for the files of the commit: every call reports 0 or errno and never throws.
 * A DurableFile owns one descriptor, closed by the destructor or by the next open; create refuses
 * any existing name, while openExisting keeps a descriptor only when it refers to a regular file.
 * write and writeAt loop until all bytes are written, and sync makes the data durable; a new or
 * renamed name becomes durable only through syncDirectory on its directory.
 */
#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro::store {

int DurableFile::create(const std::string& path, unsigned mode) {
    close();
    // O_EXCL makes an existing name, a symbolic link included, fail with EEXIST instead of being
    // reused; the file starts at 0600 and gets its real mode from fchmod below.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return errno;
    // The mode asked for exactly, whatever the umask.
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

namespace {

// Keeps `fd` when it is a regular file, else closes it.
int keepRegular(int fd, int& out) {
    struct stat st {};
    // A failing fstat or a non-regular file closes the descriptor and leaves `out` unchanged, so
    // the DurableFile stays closed.
    const int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err != 0) {
        ::close(fd);
        return err;
    }
    out = fd;
    return 0;
}

}  // namespace

int DurableFile::openExisting(const std::string& path) {
    close();
    // O_NONBLOCK keeps the open from blocking when the name is a FIFO; keepRegular then refuses
    // it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    return keepRegular(fd, fd_);
}

int DurableFile::openOrCreate(const std::string& path, unsigned mode, bool& created) {
    created = false;
    // Success and any error other than a missing file end here; only ENOENT goes on to create.
    if (int e = openExisting(path); e != ENOENT) return e;
    // EEXIST means the name appeared between the two calls, so the existing file is opened
    // instead; `created` stays false then.
    if (int e = create(path, mode); e != EEXIST) {
        created = e == 0;
        return e;
    }
    return openExisting(path);  // made by someone else meanwhile
}

int DurableFile::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    // write may accept fewer bytes than asked; the loop goes on from where it stopped and retries
    // a call interrupted by a signal.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

int DurableFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // pwrite leaves the file position alone, so the offset is advanced here by what each call
        // wrote.
        const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        offset += static_cast<std::uint64_t>(n);
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

int DurableFile::truncate(std::uint64_t size) {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// fdatasync also covers a changed file size, but not a new name in the directory.
int DurableFile::sync() { return ::fdatasync(fd_) == 0 ? 0 : errno; }

void DurableFile::close() {
    if (fd_ >= 0) ::close(fd_);
    // Closing twice is harmless: the descriptor is set to -1 after the first close.
    fd_ = -1;
}

int syncDirectory(const std::string& dir) {
    // A directory can only be opened read-only; fsync on that descriptor makes the directory's
    // entries durable.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

int fileMode(const std::string& path, unsigned& mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    mode = static_cast<unsigned>(st.st_mode & 07777);
    return 0;
}

}  // namespace tessaro::store
