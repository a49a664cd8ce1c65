// TREE.DAT text as another program or a damaged disk may leave it. Whatever reads as a tree must be
// written back as text that reads to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/tree_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tessaro::db::TreeFile tree;
    std::string error;
    if (!tessaro::db::ok(tessaro::db::treeFromJson(text, tree, error))) return 0;
    tessaro::db::TreeFile again;
    if (!tessaro::db::ok(tessaro::db::treeFromJson(tessaro::db::treeToJson(tree), again, error)) ||
        !(again == tree))
        std::abort();
    return 0;
}
