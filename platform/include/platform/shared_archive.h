// Packing into an archive that several writers add to: the price server's import (the day files) and
// backup (the store) and the web import (its packages) all write the archives of one directory. Each
// packing run rewrites the whole archive under a temporary name (platform/archive.h), so two runs on
// one archive at once would lose the entries of one of them: the writers take turns through an
// exclusive lock (flock) on the archive's directory, across threads and processes alike.
#pragma once

#include <string>
#include <vector>

#include "platform/archive.h"

namespace tessaro {

// packFiles() under the directory's lock. The archive's directory is made when it is missing (only
// the last level, mode 0755: its parent must exist). Failures as packFiles(); a directory that cannot
// be made or locked gives WriteFailed with the directory's path and the system's error code.
[[nodiscard]] ArchiveResult packFilesShared(const std::string& archivePath,
                                            const std::vector<std::string>& files,
                                            PackCompression compression = PackCompression::Deflate);

}  // namespace tessaro
