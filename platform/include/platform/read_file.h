// Reading a small file whole, never through a symbolic link (a link is refused with ELOOP): the
// store's journal and index copy, day files from the mail import directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// Reads a regular file whole. 0, or the errno of the call that failed: ENOENT when it is absent,
// ELOOP for a link, EINVAL when it is no regular file, EFBIG when it is larger than `maxSize`, EIO
// when it was shorter than its size said (changed while read). `out` is empty on failure.
[[nodiscard]] int readWholeFile(const std::string& path, std::size_t maxSize, std::vector<std::uint8_t>& out);

}  // namespace tessaro
