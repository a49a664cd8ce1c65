// Lookup-file text as a hand edit, another program or a damaged disk may leave it, read as
// "loWaehrung" (numbers), "abo.dat" (dates, short integers, cut texts) and as a table of unknown
// columns only. Whatever is read must be written back as text that reads
// to the same table: a save never loses or alters a value it did not touch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "db/mem_table.h"

namespace {

bool sameTable(const tessaro::db::TMemTable& a, const tessaro::db::TMemTable& b) {
    if (a.recordCount() != b.recordCount() || a.fields().size() != b.fields().size()) return false;
    for (std::size_t f = 0; f < a.fields().size(); ++f) {
        const std::string& name = a.fields()[f].name;
        if (name != b.fields()[f].name) return false;
        for (int r = 0; r < a.recordCount(); ++r) {
            const tessaro::db::Value x = a.value(r, name), y = b.value(r, name);
            // A value that is not a number compares unequal to itself.
            if (!(x == y) && !(x.isDouble() && y.isDouble() && x.asDouble() != x.asDouble() &&
                               y.asDouble() != y.asDouble()))
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* file : {"loWaehrung", "abo.dat", "unbekannt"}) {
        tessaro::db::TMemTable table(file);
        if (!tessaro::db::ok(table.loadText(text))) continue;
        tessaro::db::TMemTable again(file);
        if (!tessaro::db::ok(again.loadText(table.text())) || !sameTable(table, again)) std::abort();
    }
    return 0;
}
