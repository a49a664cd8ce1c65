// Zip archives as they come in: price packages from the mail import directory and the installation
// archive. Whatever the bytes, unpacking writes only below its directory, makes no links and leaves
// no temporary file behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/archive.h"

namespace fs = std::filesystem;

namespace {

// One scratch directory per process below TMPDIR (scripts/fuzz.sh points it at its own scratch space,
// in memory where the system offers it, and removes it afterwards).
const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tessaro-fuzz-unzip-" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = scratch();
    const fs::path archive = dir / "package.TSK";
    const fs::path target = dir / "target";
    fs::remove_all(target);
    fs::create_directory(target);
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const tessaro::UnpackLimits limits{64, 1 << 20, 4 << 20};
    const tessaro::ArchiveResult result = tessaro::unpackArchive(archive.string(), target.string(), limits);
    if (result.ok() != (result.failure == tessaro::ArchiveFailure::None)) std::abort();

    std::uintmax_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
        if (e.is_symlink() || (!e.is_regular_file() && !e.is_directory())) std::abort();
        if (e.path().filename().string().rfind(".unpack", 0) == 0) std::abort();
        if (e.is_regular_file()) total += e.file_size();
    }
    if (total > limits.maxTotalSize) std::abort();
    // Nothing beside the target: no entry found its way out.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path() != archive && e.path() != target) std::abort();
    return 0;
}
