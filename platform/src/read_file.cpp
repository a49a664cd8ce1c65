/*
 * Reads a regular file into a byte vector in one pass, refusing anything larger than maxSize, and
 * returns 0 or an errno value; out is left empty on every failure.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro {

int readWholeFile(const std::string& path, std::size_t maxSize, std::vector<std::uint8_t>& out) {
    out.clear();
    // O_NOFOLLOW makes a symbolic link as the last path component fail, and O_NONBLOCK keeps
    // opening a FIFO from hanging before the type check below refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
    } else if (static_cast<std::uint64_t>(st.st_size) > maxSize) {
        err = EFBIG;
    } else {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < out.size()) {
            // pread at offset done loops over short reads; an end reached before st_size bytes (n
            // == 0) is turned into EIO by the next check.
            const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = n < 0 ? errno : EIO;  // shorter than fstat said: changed under us
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (err != 0) out.clear();
    return err;
}

}  // namespace tessaro
