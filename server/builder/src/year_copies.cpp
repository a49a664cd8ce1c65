#include "year_copies.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "import_journal.h"

namespace tessaro::builder_detail {

namespace {

constexpr std::size_t kChunkBlocks = 64;  // blocks per write

class CopyWriter {
  public:
    CopyWriter(const std::filesystem::path& dir, const YearCopy& c, std::span<const IndexEntry> entries,
               std::uint64_t indexSize, std::vector<std::uint8_t>& buffer)
        : dir_(dir), c_(c), o_(*c.year), entries_(entries), indexSize_(indexSize), buffer_(buffer) {}

    ~CopyWriter() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
    }

    BuildResult write() {
        const std::filesystem::path path = importCopyPath(dir_, o_.year);
        mode_t mode = 0644;
        if (!o_.added) {
            const std::filesystem::path old = o_.file.path();
            in_ = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
            if (in_ < 0) return systemFailure("cannot open", old, errno);
            std::error_code ec;
            const auto perms = std::filesystem::status(old, ec).permissions();
            if (!ec) mode = static_cast<mode_t>(perms) & 0777;
        }
        std::error_code ec;
        std::filesystem::remove(path, ec);
        out_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (out_ < 0) return systemFailure("cannot create", path, errno);
        writes_.assign(c_.writes.begin(), c_.writes.end());
        std::sort(writes_.begin(), writes_.end(),
                  [](const OlderDays& a, const OlderDays& b) { return a.blockOffset < b.blockOffset; });
        for (std::uint64_t start = 0; start < o_.newSize;) {
            const std::uint64_t end =
                std::min(o_.newSize, (start == 0 ? kFirstBlockOffset : start) + kChunkBlocks * kBlockSize);
            if (BuildResult r = chunk(start, end, path); !r.ok()) return r;
            start = end;
        }
        if (::fdatasync(out_) != 0) return systemFailure("cannot sync", path, errno);
        return BuildResult::success();
    }

  private:
    // Bytes [start, end) of the new file: the old ones, then frames of new blocks, then the days.
    BuildResult chunk(std::uint64_t start, std::uint64_t end, const std::filesystem::path& path) {
        const auto size = static_cast<std::size_t>(end - start);
        buffer_.assign(size, 0);
        std::uint8_t* p = buffer_.data();
        if (o_.added && start == 0) {
            for (std::size_t k = 0; k < kSlotTableWords; ++k)
                store16(p + kSlotTableOffset + 2 * k, o_.slots[k]);
        } else if (start < o_.size) {
            const auto old = static_cast<std::size_t>(std::min(end, o_.size) - start);
            for (std::size_t done = 0; done < old;) {
                const ssize_t n = ::pread(in_, p + done, old - done, static_cast<off_t>(start + done));
                if (n <= 0 && !(n < 0 && errno == EINTR))
                    return systemFailure("cannot read", o_.file.path(), n < 0 ? errno : EIO);
                if (n > 0) done += static_cast<std::size_t>(n);
            }
        }
        const std::uint64_t grownFrom =
            std::max(start, o_.added ? std::uint64_t{kFirstBlockOffset} : o_.size);
        const std::uint16_t lastSlot = o_.slots[kLastSlotWord];
        for (auto e =
                 std::lower_bound(entries_.begin(), entries_.end(), grownFrom,
                                  [](const IndexEntry&x, std::uint64_t at) { return x.blockOffset < at; });
             e != entries_.end() && e->blockOffset + std::uint64_t{kBlockSize} <= end; ++e)
            writeBlockFrame(p + (e->blockOffset - start), *e, lastSlot);
        for (auto w =
                 std::lower_bound(writes_.begin(), writes_.end(), start,
                                  [](const OlderDays&x, std::uint64_t at) { return x.blockOffset < at; });
             w != writes_.end() && w->blockOffset < end; ++w) {
            std::uint8_t* block = p + (w->blockOffset - start);
            forWritten(*w, [&](const PreparedDay& d) {
                std::memcpy(block + o_.slotOf(d.day), d.record, kSlotSize);
            });
        }
        if (start == 0) {
            store32(p + kHdrOwnSize, static_cast<std::uint32_t>(o_.newSize));
            store32(p + kHdrPartnerSize, static_cast<std::uint32_t>(indexSize_));
        }
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::pwrite(out_, p + done, size - done, static_cast<off_t>(start + done));
            if (n < 0 && errno != EINTR) return systemFailure("cannot write", path, errno);
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        return BuildResult::success();
    }

    const std::filesystem::path& dir_;
    const YearCopy& c_;
    const OlderYear& o_;
    std::span<const IndexEntry> entries_;
    std::uint64_t indexSize_;
    std::vector<std::uint8_t>& buffer_;
    std::vector<OlderDays> writes_;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace

BuildResult writeYearCopies(const std::filesystem::path& dir, std::span<const YearCopy> copies,
                            std::span<const IndexEntry> entries, std::uint64_t indexSize) {
    std::vector<BuildResult> results(copies.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::vector<std::uint8_t> buffer;
        for (std::size_t i; (i = next.fetch_add(1)) < copies.size();)
            results[i] = CopyWriter(dir, copies[i], entries, indexSize, buffer).write();
    };
    const std::size_t threads =
        std::min<std::size_t>(copies.size(), std::max(1u, std::thread::hardware_concurrency()));
    {
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
    }
    for (BuildResult& r : results)
        if (!r.ok()) return std::move(r);
    return BuildResult::success();
}

}  // namespace tessaro::builder_detail
