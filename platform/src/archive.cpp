/*
 * Packs files into a zip archive and unpacks an archive into a directory, using libzip. Packing
 * opens every source file first and then any existing archive. It rebuilds the whole archive in
 * the temporary file that replaceFileUsing hands it: old entries that no new file replaces are
 * copied over, then the new files are added with their Unix permission bits. Unpacking plans every
 * entry first (name, kind, encryption, compression method, size limits) and writes nothing unless
 * all of them pass. Each file is written under a temporary name in its directory, synced and
 * renamed onto its name. Every outcome is an ArchiveResult holding the failure kind, the path or
 * entry concerned and the errno when there is one.
 */
#include "platform/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "platform/file_replace.h"

namespace tessaro {
namespace {

// Deleter for an archive that was never closed successfully: zip_discard frees it without writing
// any pending change.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

// Closes an entry opened for reading on early returns; copyEntryData releases it to check
// zip_fclose's result itself.
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

// Owns one file descriptor and closes it unless release() hands it to another owner, as
// openArchive, openSources and openDirectories do once the descriptor has one.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // A moved-from Fd holds -1, so exactly one object closes the descriptor.
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    [[nodiscard]] int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// systemError 0 means no errno belongs to the failure, and text() then shows none.
ArchiveResult failure(ArchiveFailure what, std::string name, int systemError = 0) {
    return ArchiveResult{what, std::move(name), systemError};
}

// The errno behind a library error, 0 when the system was not to blame.
int systemErrorOf(const zip_error_t* error) {
    // Only a ZIP_ET_SYS error carries an errno; zlib or library errors give 0.
    return zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
}

// An entry is named by the last path component, "/tmp/in/day.txt" packing as "day.txt"; a path
// without '/' is taken whole.
std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens an existing archive for reading: nullptr with the failure in *result when it cannot be
// opened or read as a zip archive. *missing tells a missing file apart (no failure then).
ZipArchive openArchive(const std::string& path, ArchiveResult* result, bool* missing = nullptr) {
    // ENOENT only counts as "missing" when the caller asked for it; then *result is left untouched
    // and the caller creates a new archive.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (missing && errno == ENOENT)
            *missing = true;
        else
            *result = failure(ArchiveFailure::ArchiveUnreadable, path, errno);
        return nullptr;
    }
    struct stat st {};
    // When fstat itself fails, st stays zeroed, so the failure carries no errno.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        // No zip archive is empty; an empty package is a broken transfer, not "nothing to unpack".
        *result = failure(ArchiveFailure::ArchiveUnreadable, path, S_ISDIR(st.st_mode) ? EISDIR : 0);
        return nullptr;
    }
    int error = 0;
    // ZIP_CHECKCONS asks libzip for consistency checks while opening, so a damaged archive already
    // fails here.
    zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        *result = failure(ArchiveFailure::ArchiveUnreadable, path);
        return nullptr;
    }
    // On failure above, fd still owns the descriptor and closes it; only success hands it over.
    fd.release();  // the archive owns it now
    return ZipArchive(archive);
}

// ---------------------------------------------------------------------------------------------------
// Packing

// A file to pack, opened before the archive is touched, so that what was checked is what is packed.
struct PackSource {
    std::string path;
    std::string entry;
    // The source's st_mode; addSources keeps only its permission bits.
    mode_t mode = 0;
    FILE* file = nullptr;  // until handed to the library
    PackSource() = default;
    // Not copyable, so the FILE* is closed exactly once; held through unique_ptr so the vector's
    // growth never moves it.
    PackSource(const PackSource&) = delete;
    PackSource& operator=(const PackSource&) = delete;
    ~PackSource() {
        if (file) std::fclose(file);
    }
};

// Each path is opened and checked once, and its open FILE* is what gets packed later. The first
// failure returns at once; sources already in out are closed when the caller's vector goes. Two
// paths with the same last component, "/a/x.txt" and "/b/x.txt", give DuplicateName for the
// second.
ArchiveResult openSources(const std::vector<std::string>& files,
                          std::vector<std::unique_ptr<PackSource>>& out) {
    std::set<std::string> names;
    for (const std::string& path : files) {
        auto source = std::make_unique<PackSource>();
        source->path = path;
        source->entry = fileNameOf(path);
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return failure(ArchiveFailure::FileUnreadable, path, errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return failure(ArchiveFailure::FileUnreadable, path, errno);
        if (!S_ISREG(st.st_mode))
            return failure(ArchiveFailure::FileUnreadable, path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        if (!names.insert(source->entry).second) return failure(ArchiveFailure::DuplicateName, path);
        source->mode = st.st_mode;
        // fdopen takes the descriptor over only on success; on failure fd still closes it.
        source->file = ::fdopen(fd.get(), "rb");
        if (!source->file) return failure(ArchiveFailure::FileUnreadable, path, errno);
        fd.release();
        out.push_back(std::move(source));
    }
    return {};
}

// Copies the entries of the old archive that no new file replaces, without unpacking them.
bool copyKeptEntries(zip_t* out, zip_t* old, const std::vector<std::unique_ptr<PackSource>>& sources) {
    const zip_int64_t count = zip_get_num_entries(old, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(old, index, 0);
        if (!name) return false;
        bool replaced = false;
        // Every kept entry is compared with every new file's entry name, so this costs entries
        // times files comparisons.
        for (const auto& s : sources) replaced = replaced || s->entry == name;
        if (replaced) continue;
        zip_source_t* data = zip_source_zip(out, old, index, 0, 0, -1);
        if (!data) return false;
        // A failed add leaves the source with the caller, who frees it; after success the new
        // archive owns it.
        const zip_int64_t added = zip_file_add(out, name, data, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
        if (added < 0) {
            zip_source_free(data);
            return false;
        }
        // External attributes and modification time are carried over so a kept entry keeps its
        // permissions and time; any failure stops the whole packing.
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_file_get_external_attributes(old, index, 0, &system, &attributes) != 0 ||
            zip_file_set_external_attributes(out, static_cast<zip_uint64_t>(added), 0, system, attributes) !=
                0 ||
            zip_stat_index(old, index, 0, &st) != 0 ||
            ((st.valid & ZIP_STAT_MTIME) &&
             zip_file_set_mtime(out, static_cast<zip_uint64_t>(added), st.mtime, 0) != 0))
            return false;
    }
    return true;
}

bool addSources(zip_t* out, const std::vector<std::unique_ptr<PackSource>>& sources,
                PackCompression compression) {
    for (const auto& s : sources) {
        // On success the library owns the FILE*, so file is nulled at once to keep ~PackSource
        // from closing it a second time.
        zip_source_t* data = zip_source_filep(out, s->file, 0, -1);
        if (!data) return false;
        s->file = nullptr;  // owned by the source now
        const zip_int64_t added =
            zip_file_add(out, s->entry.c_str(), data, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
        if (added < 0) {
            zip_source_free(data);
            return false;
        }
        // Only Store sets a method; otherwise the library's default compression applies.
        if (compression == PackCompression::Store &&
            zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0) != 0)
            return false;
        // Unix attributes hold st_mode in the upper 16 bits; mode 0640 gives (0100000 | 0640) <<
        // 16 = 0x81A00000. The 0777 mask drops setuid, setgid and sticky bits.
        const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFREG | (s->mode & 0777)) << 16;
        if (zip_file_set_external_attributes(out, static_cast<zip_uint64_t>(added), 0, ZIP_OPSYS_UNIX,
                                             attributes) != 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Unpacking

struct PlannedEntry {
    zip_uint64_t index = 0;
    std::string name;  // as stored
    // For a file, the directories leading to it; for a directory entry, all of its components.
    std::vector<std::string> directories;
    std::string file;  // empty for a directory entry
    std::uint64_t size = 0;
    // Taken from the owner's execute bit, and only for entries stored with Unix attributes.
    bool executable = false;
};

// Splits a stored name into its components; false when it is no plain relative path.
bool splitSafeName(std::string_view name, std::vector<std::string>& parts, bool& isDirectory) {
    // "a/b/" gives parts {a, b} as a directory. "", "/etc", "a//b", "./a" and "a/../b" are
    // refused, as are control characters and backslashes. Only one trailing slash is removed, so
    // "a//" leaves an empty last part and fails.
    isDirectory = !name.empty() && name.back() == '/';
    if (isDirectory) name.remove_suffix(1);
    if (name.empty() || name.front() == '/') return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return false;
    parts.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part =
            name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts.emplace_back(part);
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Checks the whole archive before anything is written; the first bad entry ends planning, and the
// caller drops the partial plan.
ArchiveResult planEntries(zip_t* archive, const std::string& archivePath, const UnpackLimits& limits,
                          std::vector<PlannedEntry>& plan) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return failure(ArchiveFailure::ArchiveUnreadable, archivePath);
    if (static_cast<std::uint64_t>(count) > limits.maxEntries)
        return failure(ArchiveFailure::TooManyEntries, archivePath);
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        PlannedEntry entry;
        entry.index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, entry.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return failure(ArchiveFailure::ArchiveUnreadable, archivePath);
        entry.name = st.name;
        std::vector<std::string> parts;
        bool isDirectory = false;
        if (!splitSafeName(entry.name, parts, isDirectory))
            return failure(ArchiveFailure::UnsafeName, entry.name);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, entry.index, 0, &system, &attributes) != 0)
            return failure(ArchiveFailure::ArchiveUnreadable, entry.name);
        // Entries from other systems decide their kind by the trailing slash alone and are never
        // executable. Type bits of 0 are accepted.
        if (system == ZIP_OPSYS_UNIX) {
            const auto mode = static_cast<mode_t>(attributes >> 16);
            const mode_t type = mode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return failure(ArchiveFailure::UnsupportedEntry, entry.name);
            // A name without a trailing slash but with S_IFDIR mode is a directory, and all its
            // components are kept as directories.
            isDirectory = isDirectory || type == S_IFDIR;
            entry.executable = (mode & S_IXUSR) != 0;
        }
        if (!isDirectory) {
            entry.file = parts.back();
            parts.pop_back();
            if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD))
                return failure(ArchiveFailure::ArchiveUnreadable, entry.name);
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                return failure(ArchiveFailure::UnsupportedEntry, entry.name);
            if (!zip_compression_method_supported(st.comp_method, 0))
                return failure(ArchiveFailure::UnsupportedEntry, entry.name);
            entry.size = st.size;
            // Subtracting instead of adding avoids overflow: with maxTotalSize 100, total 90 and
            // size 20, 20 > 10 gives TooLarge. Since every addition is checked, total never
            // exceeds maxTotalSize. Directory entries add nothing.
            if (entry.size > limits.maxEntrySize || entry.size > limits.maxTotalSize - total)
                return failure(ArchiveFailure::TooLarge, entry.name);
            total += entry.size;
        }
        entry.directories = std::move(parts);
        plan.push_back(std::move(entry));
    }
    return {};
}

int syncFd(int fd) {
    // Some file systems cannot flush a directory and say so with EINVAL.
    return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

// Opens (making it when missing) each directory of the chain below root, never through a link.
// The innermost directory, or -1 with errno set.
int openDirectories(int root, const std::vector<std::string>& directories) {
    // Works on a duplicate so that replacing current never closes the caller's root. An empty
    // chain returns that duplicate of root itself.
    Fd current(::dup(root));
    if (current.get() < 0) return -1;
    for (const std::string& name : directories) {
        // An existing name is fine here; the openat below then refuses it when it is a link
        // (O_NOFOLLOW) or no directory (O_DIRECTORY).
        if (::mkdirat(current.get(), name.c_str(), 0755) == 0) {
            // The parent is synced after each new directory so the new entry itself is flushed.
            if (const int rc = syncFd(current.get()); rc != 0) {
                errno = rc;
                return -1;
            }
        } else if (errno != EEXIST) {
            return -1;
        }
        Fd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return -1;
        current = std::move(next);
    }
    return current.release();
}

// Retries after EINTR and continues after short writes; returns the errno of the failing write, 0
// when all bytes went.
int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies the entry's data into fd, checking its size and (through the library) its checksum.
ArchiveResult copyEntryData(zip_t* archive, const PlannedEntry& entry, int fd) {
    ZipFile data(zip_fopen_index(archive, entry.index, 0));
    if (!data) return failure(ArchiveFailure::Damaged, entry.name, systemErrorOf(zip_get_error(archive)));
    // 64 KiB chunks on the heap, so an entry of any size needs this much memory only.
    static constexpr std::size_t kChunk = 64 * 1024;
    const auto buffer = std::make_unique<char[]>(kChunk);
    std::uint64_t done = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(data.get(), buffer.get(), kChunk);
        if (n < 0)
            return failure(ArchiveFailure::Damaged, entry.name,
                           systemErrorOf(zip_file_get_error(data.get())));
        if (n == 0) break;
        done += static_cast<std::uint64_t>(n);
        // Never more than the stated size, which the limits were checked against.
        if (done > entry.size) return failure(ArchiveFailure::Damaged, entry.name);
        if (const int rc = writeAll(fd, buffer.get(), static_cast<std::size_t>(n)); rc != 0)
            return failure(ArchiveFailure::WriteFailed, entry.name, rc);
    }
    // Fewer bytes than stated count as damage too, so the file matches the size the limits were
    // checked against.
    if (done != entry.size) return failure(ArchiveFailure::Damaged, entry.name);
    // release() hands the pointer to zip_fclose so its result can be checked and the deleter does
    // not close it again.
    if (zip_fclose(data.release()) != 0) return failure(ArchiveFailure::Damaged, entry.name);
    return {};
}

// The pid and an atomic counter keep names distinct across threads of one process; a clash with
// another process is met by O_EXCL in unpackFile.
std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    return ".unpack" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
}

ArchiveResult unpackFile(zip_t* archive, const PlannedEntry& entry, int directory) {
    std::string temp;
    Fd fd;
    // Up to 100 names are tried while the name exists; any other error ends the loop and is
    // reported.
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = temporaryName();
        fd = Fd(::openat(directory, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         entry.executable ? 0755 : 0644));
        if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) return failure(ArchiveFailure::WriteFailed, entry.name, errno);
    ArchiveResult result = copyEntryData(archive, entry, fd.get());
    // The data is flushed before the rename, and close is checked because it can report a failed
    // write too.
    if (result.ok() && ::fsync(fd.get()) != 0)
        result = failure(ArchiveFailure::WriteFailed, entry.name, errno);
    if (::close(fd.release()) != 0 && result.ok())
        result = failure(ArchiveFailure::WriteFailed, entry.name, errno);
    // The rename replaces whatever file or link holds the name, and never writes through it.
    if (result.ok() && ::renameat(directory, temp.c_str(), directory, entry.file.c_str()) != 0)
        result = failure(ArchiveFailure::WriteFailed, entry.name, errno);
    // On any failure the temporary file is removed and an existing file of the entry's name stays
    // as it was.
    if (!result.ok()) {
        ::unlinkat(directory, temp.c_str(), 0);
        return result;
    }
    // The directory is synced so that the rename itself is flushed.
    if (const int rc = syncFd(directory); rc != 0)
        return failure(ArchiveFailure::WriteFailed, entry.name, rc);
    return {};
}

}  // namespace

const char* archiveFailureText(ArchiveFailure failure) {
    switch (failure) {
        case ArchiveFailure::None:
            return "ok";
        case ArchiveFailure::FileUnreadable:
            return "file to pack not readable";
        case ArchiveFailure::DuplicateName:
            return "two files of the same name to pack";
        case ArchiveFailure::ArchiveUnreadable:
            return "archive not readable";
        case ArchiveFailure::WriteFailed:
            return "writing failed";
        case ArchiveFailure::UnsafeName:
            return "entry name leaves the directory or is not a plain relative path";
        case ArchiveFailure::UnsupportedEntry:
            return "entry of an unsupported kind";
        case ArchiveFailure::TooLarge:
            return "entry too large";
        case ArchiveFailure::TooManyEntries:
            return "too many entries";
        case ArchiveFailure::Damaged:
            return "entry damaged";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// For WriteFailed on "/srv/a.zip" with ENOSPC this gives "writing failed: /srv/a.zip (No space
// left on device)".
std::string ArchiveResult::text() const {
    std::string out = archiveFailureText(failure);
    if (!name.empty()) out += ": " + name;
    if (systemError != 0) out += std::string(" (") + std::strerror(systemError) + ")";
    return out;
}

// Sources are opened before the archive, so an unreadable file fails with the archive untouched. A
// missing archive is made new; an existing one that cannot be read stops packing instead of being
// overwritten.
ArchiveResult packFiles(const std::string& archivePath, const std::vector<std::string>& files,
                        PackCompression compression) {
    std::vector<std::unique_ptr<PackSource>> sources;
    if (ArchiveResult r = openSources(files, sources); !r.ok()) return r;
    ArchiveResult result;
    bool missing = false;
    const ZipArchive old = openArchive(archivePath, &result, &missing);
    if (!old && !missing) return result;

    // The lambda writes the whole new archive to the temporary path and returns an errno-style
    // code; result already holds the detail when it fails.
    const int rc = replaceFileUsing(archivePath, [&](const std::string& temporary) {
        int error = 0;
        // ZIP_TRUNCATE starts an empty archive whatever the temporary file holds.
        ZipArchive out(zip_open(temporary.c_str(), ZIP_TRUNCATE, &error));
        if (!out) {
            result = failure(ArchiveFailure::WriteFailed, archivePath);
            return EIO;
        }
        // Kept entries go first, then the new files; zip_close does the real writing, reading
        // every source only then.
        if ((old && !copyKeptEntries(out.get(), old.get(), sources)) ||
            !addSources(out.get(), sources, compression) || zip_close(out.get()) != 0) {
            const int system = systemErrorOf(zip_get_error(out.get()));
            result = failure(ArchiveFailure::WriteFailed, archivePath, system);
            return system != 0 ? system : EIO;
        }
        // A successful zip_close frees the handle, so it must not reach zip_discard; after a
        // failed close out still owns it and discards it.
        out.release();  // closed
        return 0;
    });
    // A non-zero rc while result is still ok means replaceFileUsing failed outside the lambda.
    if (rc != 0 && result.ok()) result = failure(ArchiveFailure::WriteFailed, archivePath, rc);
    return result;
}

// The destination directory must already exist and may itself be a link; below it openDirectories
// follows none. Entries are written in archive order, and a failure stops there with earlier
// entries left in place.
ArchiveResult unpackArchive(const std::string& archivePath, const std::string& directory,
                            const UnpackLimits& limits) {
    ArchiveResult result;
    const ZipArchive archive = openArchive(archivePath, &result);
    if (!archive) return result;
    std::vector<PlannedEntry> plan;
    if (result = planEntries(archive.get(), archivePath, limits, plan); !result.ok()) return result;

    const Fd root(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return failure(ArchiveFailure::WriteFailed, directory, errno);
    for (const PlannedEntry& entry : plan) {
        // Each entry's directory chain is walked again from root, so a directory made by an
        // earlier entry is simply opened.
        const Fd parent(openDirectories(root.get(), entry.directories));
        if (parent.get() < 0) return failure(ArchiveFailure::WriteFailed, entry.name, errno);
        // A directory entry only needs its chain to exist.
        if (entry.file.empty()) continue;
        if (result = unpackFile(archive.get(), entry, parent.get()); !result.ok()) return result;
    }
    return {};
}

}  // namespace tessaro
