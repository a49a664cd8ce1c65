/*
 * Offers the builder the same file and lock operations on top of tessaro::MappedFile, whose calls
 * report an int code that is 0 on success. Each nonzero code becomes a BuildResult through
 * systemFailure, which names the path. The object keeps the path and the writable flag, while the
 * descriptor, the mapping and the size live in file_. openExisting and createNew close any earlier
 * file first, and both createNew and resize go through truncate and then map.
 */
#include "mapped_store_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "server/store_format.h"

namespace tessaro::builder_detail {

BuildResult systemFailure(const char* what, const std::filesystem::path& path, int err) {
    return BuildResult::failure(BuildStatus::IoError,
                                std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

BuildResult StoreDirectoryLock::acquire(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / store::kWorkFileName;
    // Never through a link: the file is only locked here, but the engine truncates it at every open.
    if (const int err = file_.open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600); err != 0)
        return systemFailure("cannot open", path, err);
    std::uint64_t size = 0;
    bool regular = false;
    // A path that opens but is not a regular file is refused as well; because that case carries no
    // error code, EINVAL supplies the message text.
    if (const int err = file_.fileInfo(size, regular); err != 0 || !regular) {
        file_.close();
        return systemFailure("cannot use", path, err != 0 ? err : EINVAL);
    }
    // EWOULDBLOCK is taken to mean that another process holds the lock, and it gets its own
    // message telling the user to stop the server.
    if (const int err = file_.lockExclusive(); err != 0) {
        // Closing here means a failed acquire leaves nothing held.
        file_.close();
        if (err == EWOULDBLOCK)
            return BuildResult::failure(BuildStatus::IoError,
                                        "a server has the store in " + dir.string() + " open; stop it first");
        return systemFailure("cannot lock", path, err);
    }
    return BuildResult::success();
}

BuildResult MappedStoreFile::openExisting(const std::filesystem::path& path, bool writable) {
    // Any earlier file is closed first, and path_ and writable_ are set before opening so that
    // failure messages name the new path.
    close();
    path_ = path;
    writable_ = writable;
    if (const int err = file_.open(path, writable ? O_RDWR : O_RDONLY); err != 0) {
        if (err == ENOENT)
            return BuildResult::failure(BuildStatus::FileMissing, "missing file " + path.string());
        return systemFailure("cannot open", path, err);
    }
    std::uint64_t size = 0;
    bool regular = false;
    // The size and the regular flag come back through out-parameters; either failure closes the
    // file again, leaving the object closed.
    if (const int err = file_.fileInfo(size, regular); err != 0) {
        close();
        return systemFailure("cannot read the size of", path, err);
    }
    if (!regular) {
        close();
        return BuildResult::failure(BuildStatus::IoError, path.string() + " is not a regular file");
    }
    return map(static_cast<std::size_t>(size));
}

BuildResult MappedStoreFile::createNew(const std::filesystem::path& path, std::size_t size) {
    close();
    path_ = path;
    writable_ = true;
    // With O_EXCL the open fails with EEXIST when the path exists, so an existing file is never
    // opened for writing or truncated.
    if (const int err = file_.open(path, O_RDWR | O_CREAT | O_EXCL, 0644); err != 0) {
        if (err == EEXIST)
            return BuildResult::failure(BuildStatus::FileExists,
                                        path.string() + " exists already; nothing was changed");
        return systemFailure("cannot create", path, err);
    }
    return resize(size);
}

BuildResult MappedStoreFile::resize(std::size_t size) {
    // The mapping is dropped before truncate changes the length; if truncate fails, the function
    // returns before map(), so the file is left unmapped.
    file_.unmap();
    if (const int err = file_.truncate(size); err != 0)
        return systemFailure("cannot set the size of", path_, err);
    return map(size);
}

BuildResult MappedStoreFile::map(std::size_t size) {
    if (size == 0) return BuildResult::success();
    // writable_ chooses the mapping's access, so a file opened read-only is mapped without write
    // access.
    if (const int err = file_.map(size, writable_); err != 0) return systemFailure("cannot map", path_, err);
    return BuildResult::success();
}

BuildResult MappedStoreFile::sync() {
    // Read-only files report success without a flush; writable ones flush the whole mapped range,
    // from 0 to mappedSize().
    if (!writable_) return BuildResult::success();
    if (const int err = file_.flushSync(0, file_.mappedSize()); err != 0)
        return systemFailure("cannot write", path_, err);
    return BuildResult::success();
}

}  // namespace tessaro::builder_detail
