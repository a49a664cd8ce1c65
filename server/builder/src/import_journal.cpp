/*
 * Serializes, stores, parses and acts on the import journal. serialize lays out the fields and
 * appends an FNV-1a 64 checksum. writeImportJournal stores the bytes through a temporary file,
 * fsync, rename and directory sync, and parseImportJournal checks the magic and checksum before a
 * bounds-checked Reader decodes the body. settleInterruptedImport asks commitHappened, through an
 * engine that has the store open, whether the commit point was passed. It then renames the
 * remaining copies over their year files or removes them, and removes the journal last. Without a
 * journal it only removes stray copies.
 */
#include "import_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "mapped_store_file.h"
#include "store_layout.h"

namespace tessaro::builder_detail {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'I', 'M', 'P', 'J', '0', '1'};

// Standard FNV-1a 64 offset basis and prime, taken over the first `length` bytes. Both serialize
// and parse hash everything before the checksum, magic included.
std::uint64_t fnv1a(const std::string& bytes, std::size_t length) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < length; ++i) {
        h ^= static_cast<unsigned char>(bytes[i]);
        h *= 0x100000001B3ull;
    }
    return h;
}

// Appends the value's bytes as they lie in memory, with nothing between values. The explicit zero
// u16 fields are the only padding.
template <class T>
void put(std::string& out, T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.append(b, sizeof v);
}

// Holds a reference, so the string must outlive the Reader. A failed get leaves the cursor where
// it was.
class Reader {
  public:
    explicit Reader(const std::string& b) : b_(b) {}
    template <class T>
    bool get(T& v) {
        if (at_ + sizeof v > b_.size()) return false;
        std::memcpy(&v, b_.data() + at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    // A count whose items (each `itemSize` bytes) fit into what is left.
    bool count(std::uint32_t& n, std::size_t itemSize) {
        // The product is computed in 64 bits so a huge count cannot wrap. A count whose items
        // cannot fit is rejected before any item is pushed. For example, n = 1000 with 12-byte
        // items needs 12000 bytes left.
        return get(n) && std::uint64_t{n} * itemSize <= b_.size() - at_;
    }
    [[nodiscard]] std::size_t at() const { return at_; }

  private:
    const std::string& b_;
    std::size_t at_ = 0;
};

// Item widths are 12 bytes per copy (2+2+8), 12 per new series (4+2+2+4) and 8 per moved-back
// series (4+2+2). parseImportJournal checks its counts against these.
std::string serialize(const ImportJournal& j) {
    std::string out(kMagic, sizeof kMagic);
    put(out, static_cast<std::uint32_t>(j.copies.size()));
    for (const auto& c : j.copies) {
        put(out, static_cast<std::uint16_t>(c.year));
        put(out, std::uint16_t{0});
        put(out, c.size);
    }
    put(out, static_cast<std::uint32_t>(j.newSeries.size()));
    for (const auto& s : j.newSeries) {
        put(out, s.key);
        put(out, s.platz);
        put(out, std::uint16_t{0});
        put(out, s.blockOffset);
    }
    put(out, static_cast<std::uint32_t>(j.movedBack.size()));
    for (const auto& s : j.movedBack) {
        put(out, s.key);
        put(out, s.platz);
        put(out, s.firstDay);
    }
    put(out, j.totalBefore);
    put(out, j.currentRecords);
    put(out, fnv1a(out, out.size()));
    return out;
}

// write may take fewer bytes than asked, so it loops and retries after EINTR. The fsync puts the
// bytes on disk before the caller renames the file.
BuildResult writeAll(int fd, const std::string& bytes, const std::filesystem::path& path) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemFailure("cannot write", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return systemFailure("cannot sync", path, errno);
    return BuildResult::success();
}

bool readWhole(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// If the index cannot be opened or read, the buffer stays zero and 0 is returned.
std::uint32_t indexRecordTotal(const std::filesystem::path& dir) {
    std::ifstream in(indexFilePath(dir), std::ios::binary);
    char b[4] = {};
    in.seekg(static_cast<std::streamoff>(kHdrTotalRecords));
    in.read(b, 4);
    return load32(reinterpret_cast<const std::uint8_t*>(b));
}

// Only the first non-empty group decides. With no new or moved-back series, a commit of
// current-year records shows in the index total: 5000 before and 5120 now means it happened. With
// none of these there was no engine part, so it counts as done.
bool commitHappened(const StoreEngine& engine, const std::filesystem::path& dir, const ImportJournal& j) {
    if (!j.newSeries.empty()) {
        for (const auto& s : j.newSeries) {
            IndexEntry e{};
            if (!engine.lookupEntry(s.key, s.platz, e) || e.blockOffset != s.blockOffset) return false;
        }
        return true;
    }
    if (!j.movedBack.empty()) {
        for (const auto& s : j.movedBack) {
            IndexEntry e{};
            if (!engine.lookupEntry(s.key, s.platz, e) || e.firstDay > s.firstDay) return false;
        }
        return true;
    }
    if (j.currentRecords > 0) return indexRecordTotal(dir) != j.totalBefore;
    return true;
}

// Removes every "<year>.DAT.import" in dir.
BuildResult removeStrayCopies(const std::filesystem::path& dir, bool& removed) {
    removed = false;
    std::error_code ec;
    std::vector<std::filesystem::path> stray;
    // Matching paths are collected first and removed afterwards, so the directory is not changed
    // while it is being listed.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Tests the length, the suffix and the four characters after the first four. The first
        // four characters themselves are not tested.
        if (name.size() == 8 + std::strlen(kImportCopySuffix) && name.ends_with(kImportCopySuffix) &&
            name.substr(4, 4) == kDataFileExtension)
            stray.push_back(it->path());
    }
    if (ec) return systemFailure("cannot list", dir, ec.value());
    for (const auto& p : stray) {
        if (!std::filesystem::remove(p, ec) && ec) return systemFailure("cannot remove", p, ec.value());
        removed = true;
    }
    return BuildResult::success();
}

}  // namespace

std::filesystem::path importJournalPath(const std::filesystem::path& dir) { return dir / kImportJournalName; }

std::filesystem::path importCopyPath(const std::filesystem::path& dir, int year) {
    return yearFilePath(dir, year).string() + kImportCopySuffix;
}

BuildResult syncDirectory(const std::filesystem::path& dir) {
    // errno is saved before the descriptor is closed, so close cannot overwrite the fsync error.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemFailure("cannot open", dir, errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) return systemFailure("cannot sync", dir, err);
    return BuildResult::success();
}

// The journal's name appears only through the rename, so a reader sees either no journal or a
// whole one. A temporary file left by a failed write or rename is removed.
BuildResult writeImportJournal(const std::filesystem::path& dir, const ImportJournal& journal) {
    const std::filesystem::path path = importJournalPath(dir);
    const std::filesystem::path temp = path.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return systemFailure("cannot create", temp, errno);
    BuildResult r = writeAll(fd, serialize(journal), temp);
    ::close(fd);
    if (r.ok() && ::rename(temp.c_str(), path.c_str()) != 0) r = systemFailure("cannot rename", temp, errno);
    if (!r.ok()) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return r;
    }
    return syncDirectory(dir);
}

bool parseImportJournal(const std::string& bytes, ImportJournal& out) {
    // Reset first, so every failure leaves an empty journal behind.
    out = ImportJournal{};
    if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    std::uint64_t sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - 8, 8);
    if (sum != fnv1a(bytes, bytes.size() - 8)) return false;
    // The body excludes the magic and the checksum, and the final at() test rejects trailing
    // bytes.
    const std::string body = bytes.substr(sizeof kMagic, bytes.size() - sizeof kMagic - 8);
    Reader r(body);
    std::uint32_t n = 0;
    std::uint16_t pad = 0;
    if (!r.count(n, 12)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint16_t year = 0;
        ImportJournal::Copy c;
        if (!r.get(year) || !r.get(pad) || !r.get(c.size)) return false;
        c.year = year;
        out.copies.push_back(c);
    }
    if (!r.count(n, 12)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        ImportJournal::NewSeries s;
        if (!r.get(s.key) || !r.get(s.platz) || !r.get(pad) || !r.get(s.blockOffset)) return false;
        out.newSeries.push_back(s);
    }
    if (!r.count(n, 8)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        ImportJournal::MovedBack s;
        if (!r.get(s.key) || !r.get(s.platz) || !r.get(s.firstDay)) return false;
        out.movedBack.push_back(s);
    }
    return r.get(out.totalBefore) && r.get(out.currentRecords) && r.at() == body.size();
}

BuildResult settleInterruptedImport(const StoreEngine& engine, const std::filesystem::path& dir,
                                    ImportSettled& outcome) {
    outcome = ImportSettled::Nothing;
    const std::filesystem::path journalPath = importJournalPath(dir);
    std::error_code ec;
    // A temporary journal that never reached its rename does not count as a journal.
    std::filesystem::remove(journalPath.string() + ".tmp", ec);
    bool removed = false;
    if (!std::filesystem::exists(journalPath, ec)) {
        // An import that stopped before its journal left at most copies: the store is the old one.
        if (BuildResult r = removeStrayCopies(dir, removed); !r.ok()) return r;
        if (!removed) return BuildResult::success();
        outcome = ImportSettled::Undone;
        return syncDirectory(dir);
    }
    std::string bytes;
    if (!readWhole(journalPath, bytes)) return systemFailure("cannot read", journalPath, errno);
    ImportJournal j;
    // Written whole before the commit point or not at all: a journal that does not parse was never
    // acted on, so the store is the old one.
    const bool sound = parseImportJournal(bytes, j);
    const bool forward = sound && commitHappened(engine, dir, j);
    if (forward) {
        // A first pass checks every remaining copy's size before any rename, so a mismatch fails
        // with nothing changed.
        for (const auto& c : j.copies) {
            const auto copy = importCopyPath(dir, c.year);
            if (!std::filesystem::exists(copy, ec)) continue;  // renamed before the interruption
            const auto size = std::filesystem::file_size(copy, ec);
            if (ec || size != c.size)
                return BuildResult::failure(
                    BuildStatus::Inconsistent,
                    copy.string() + " is not the file the interrupted import wrote (" + journalPath.string() +
                        " names " + std::to_string(c.size) + " bytes); nothing was changed");
        }
        for (const auto& c : j.copies) {
            const auto copy = importCopyPath(dir, c.year);
            if (!std::filesystem::exists(copy, ec)) continue;
            // Each rename replaces the year file in one step.
            if (::rename(copy.c_str(), yearFilePath(dir, c.year).c_str()) != 0)
                return systemFailure("cannot rename", copy, errno);
        }
        if (BuildResult r = syncDirectory(dir); !r.ok()) return r;
    } else if (BuildResult r = removeStrayCopies(dir, removed); !r.ok()) {
        return r;
    }
    // The journal is removed only after the copies are dealt with and the directory is synced. An
    // interruption before this point repeats the settling, and copies already renamed are skipped
    // by the existence test.
    if (!std::filesystem::remove(journalPath, ec) && ec)
        return systemFailure("cannot remove", journalPath, ec.value());
    outcome = forward ? ImportSettled::Completed : ImportSettled::Undone;
    return syncDirectory(dir);
}

}  // namespace tessaro::builder_detail
