/*
 * Wraps packFiles in an exclusive flock on the archive's directory, so packFilesShared calls that
 * write into the same directory run one after another; failures to create, open or lock the
 * directory are reported as WriteFailed naming it.
 */
#include "platform/shared_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro {

ArchiveResult packFilesShared(const std::string& archivePath, const std::vector<std::string>& files,
                              PackCompression compression) {
    const std::size_t slash = archivePath.find_last_of('/');
    // "a/b/37256KDB" gives "a/b/", and a bare name gives ".".
    const std::string dir = slash == std::string::npos ? std::string(".") : archivePath.substr(0, slash + 1);
    const auto failed = [&dir](int err) { return ArchiveResult{ArchiveFailure::WriteFailed, dir, err}; };
    // Only the last level is created; a directory that already exists is fine.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return failed(errno);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            return failed(err);
        }
    }
    ArchiveResult result = packFiles(archivePath, files, compression);
    ::close(fd);  // gives the lock back
    return result;
}

}  // namespace tessaro
