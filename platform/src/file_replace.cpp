#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tessaro {
namespace {

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int writeAll(int fd, std::string_view contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A new, exclusively created temporary file beside path; -1 with errno set on failure. The name
// carries the process and a counter, so threads and processes never share one; a leftover of a
// killed writer with the same name is stepped over.
int createTemporary(const std::string& path, unsigned bits, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, bits);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int syncDirectory(const std::string& path) {
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Some file systems cannot flush a directory and say so with EINVAL; the rename is then as
    // durable as they make it.
    const int rc = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return rc;
}

}  // namespace

int replaceFileAtomically(const std::string& path, std::string_view contents, FileMode mode) {
    return replaceFileUsing(
        path,
        [&](const std::string& temporary) {
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) return errno;
            const int rc = writeAll(fd, contents);
            if (::close(fd) != 0 && rc == 0) return errno;
            return rc;
        },
        mode);
}

int replaceFileUsing(const std::string& path, const std::function<int(const std::string& temporary)>& fill,
                     FileMode mode) {
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && !S_ISREG(old.st_mode)) return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;

    std::string temp;
    int fd = createTemporary(path, mode.bits & 07777, temp);
    if (fd < 0) return errno;
    // A new file's bits are those the creation gave (the umask applied); fill may put a file of
    // other bits in its place, so they are set again on what is there in the end.
    struct stat created {};
    int rc = ::fstat(fd, &created) == 0 ? 0 : errno;
    ::close(fd);
    const unsigned bits = !mode.keepExisting ? mode.bits & 07777
                          : exists           ? old.st_mode & 07777
                                             : created.st_mode & 07777;
    if (rc == 0) rc = fill(temp);
    if (rc == 0) {
        fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) rc = errno;
    }
    if (rc == 0) {
        if (::fchmod(fd, bits) != 0 || ::fsync(fd) != 0) rc = errno;
        if (::close(fd) != 0 && rc == 0) rc = errno;
    }
    if (rc == 0 && ::rename(temp.c_str(), path.c_str()) != 0) rc = errno;
    if (rc != 0) {
        ::unlink(temp.c_str());
        return rc;
    }
    return syncDirectory(path);
}

}  // namespace tessaro
