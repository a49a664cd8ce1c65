// A request path as any client may send it (the host answers whoever connects). Whatever it holds,
// the file served must be "test.rtf" or two plain names below the host's directory: no "..", no
// leading '.', no third level, nothing absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pkghost/package_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaro::pkghost;
    const std::string path(reinterpret_cast<const char*>(data), size);
    const std::string file = servedFile(path);
    if (file.empty() || file == "test.rtf") return 0;
    const auto slash = file.find('/');
    if (slash == std::string::npos || file.find('/', slash + 1) != std::string::npos) std::abort();
    if (!isPlainName(file.substr(0, slash)) || !isPlainName(file.substr(slash + 1))) std::abort();
    if (path != "/kurse/" + file) std::abort();
    return 0;
}
