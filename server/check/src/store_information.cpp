/*
 * Builds the store information rows from a Platz-to-name map by asking the engine for each place's
 * entry, and fills that map from the loPlatz text table.
 */
#include "server/store_information.h"

#include <algorithm>
#include <charconv>

#include "platform/text_table.h"

namespace tessaro {

std::vector<PlaceInformation> storeInformation(const StoreEngine& engine, const PlaceNames& names) {
    std::vector<PlaceInformation> rows;
    for (const auto& [platz, name] : names) {
        // The map is ordered by Platz, so the first number above 255 means every later one is
        // above 255 too.
        if (platz > 255) break;
        EntryFacts facts;
        if (!engine.entryFacts(platz, 0, facts).ok() || facts.lastDay < 1) continue;
        rows.push_back({platz, name, facts.firstDay, facts.lastDay, facts.count});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const PlaceInformation& a, const PlaceInformation& b) {
        return a.lastDay < b.lastDay;
    });
    return rows;
}

bool readPlaceNames(const std::string& stammDir, PlaceNames& out, std::string& error) {
    out.clear();
    std::string path = stammDir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kPlaceNamesFile;
    TextTable table;
    if (!readTextTable(path, table, error)) return false;
    const int id = table.column("ID");
    const int text = table.column("Text");
    if (id < 0 || text < 0) {
        error = path + ": Spalte ID oder Text fehlt";
        return false;
    }
    for (const auto& row : table.rows) {
        // Rows too short for either column or with empty Text are skipped. The ID must be digits
        // only, so "12a", "" or "300" are dropped. emplace keeps the first row when an ID appears
        // twice.
        if (static_cast<std::size_t>(std::max(id, text)) >= row.size() || row[text].empty()) continue;
        const std::string& cell = row[id];
        std::uint32_t platz = 0;
        const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), platz);
        if (ec != std::errc() || end != cell.data() + cell.size() || platz > 255) continue;
        out.emplace(platz, row[text]);
    }
    return true;
}

}  // namespace tessaro
