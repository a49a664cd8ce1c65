/*
 * Holds the rules for the quick chart: which typed keys open it, which keys the entry field
 * accepts, and whether the text is a number (WKN) or a name. QuickChartSearch loads WKN and name
 * pairs from the master table in INAME index order and finds a row by exact number or by
 * case-folded name prefix. enterAction turns a search result into the Enter key's action.
 * beginMasterRecord starts a new master record filled with default fields.
 */
#include "charting/quick_chart_rules.h"

namespace tessaro::charting {

// Backspace is always accepted. In number mode the length is checked before the key is added, so
// with a limit of 6 a seventh character is refused. The first non-digit switches nameMode on
// through the reference, and the limit no longer applies.
bool acceptTypedKey(std::string_view text, bool backspace, char32_t ch, bool& nameMode) {
    if (backspace) return true;
    if (!nameMode && text.size() >= kMaxNumberChars) return false;
    if (!isDigit(ch)) nameMode = true;
    return true;
}

bool opensQuickChart(char32_t ch) {
    return isDigit(ch) || (ch >= U'A' && ch <= U'Z') || (ch >= U'a' && ch <= U'z');
}

// Only plain ASCII digits count. "0712" gives 712, while "12a", an empty text and a text over the
// limit give nullopt.
std::optional<std::int32_t> wknOfText(std::string_view text) {
    if (text.empty() || text.size() > kMaxNumberChars) return std::nullopt;
    std::int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

namespace {

// Lower case for the comparison: ASCII letters and the German capitals with umlauts (UTF-8).
std::string folded(std::string_view s) {
    // Works on bytes: ASCII capitals are lowered in place.
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c - 'A' + 'a');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // Ä, Ö and Ü are two-byte UTF-8 sequences starting 0xC3. Adding 0x20 to the second
            // byte gives the lowercase letter, and the continuation byte is skipped.
            const auto d = static_cast<unsigned char>(out[i + 1]);
            if (d == 0x84 || d == 0x96 || d == 0x9C) out[i + 1] = static_cast<char>(d + 0x20);  // Ä Ö Ü
            ++i;
        }
    }
    return out;
}

}  // namespace

// The rows are cleared first, so a failed open or index switch leaves an empty search list.
void QuickChartSearch::Reload() {
    rows_.clear();
    db::TTable t(master_);
    if (!db::ok(t.open("WKNStamm.DB")) || !db::ok(t.setIndexName("INAME"))) return;
    for ((void)t.first(); !t.eof(); (void)t.next())
        rows_.push_back({static_cast<std::int32_t>(t.value("WKN").asInt()), t.value("Name").asString()});
}

std::optional<int> QuickChartSearch::RowOf(std::int32_t wkn) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].wkn == wkn) return static_cast<int>(i);
    return std::nullopt;
}

QuickSearchResult QuickChartSearch::Search(std::string_view text, bool nameMode) const {
    QuickSearchResult r;
    // An empty text puts the cursor on row 0 but leaves found false.
    if (text.empty()) {
        r.row = 0;
        return r;
    }
    const std::optional<std::int32_t> wkn = nameMode ? std::nullopt : wknOfText(text);
    // A text that is no number (pasted, not typed) is a name.
    r.nameMode = nameMode || !wkn;
    if (r.nameMode) {
        const std::string prefix = folded(text);
        // Each name is folded and compared until the first match in index order, then the loop
        // stops because row is set.
        for (std::size_t i = 0; i < rows_.size() && !r.row; ++i)
            if (folded(rows_[i].name).starts_with(prefix)) r.row = static_cast<int>(i);
    } else {
        r.row = RowOf(*wkn);
    }
    r.found = r.row.has_value();
    return r;
}

EnterAction enterAction(bool found, int gridRow, std::string_view text) {
    // A found match or a selected grid row below the top picks. Row 0 alone does not.
    if (found || gridRow > 0) return EnterAction::Pick;
    // Only a number longer than three digits is asked of the server: "1234" gives AskServer, "123"
    // gives Nothing.
    if (text.size() > 3 && wknOfText(text)) return EnterAction::AskServer;
    return EnterAction::Nothing;
}

bool beginMasterRecord(db::TTable& t, std::int32_t wkn) {
    if (!db::ok(t.append())) return false;
    // Sets the WKN and zeroes or empties the other fields.
    for (const auto& [field, value] : {std::pair<const char*, db::Value>{"WKN", wkn},
                                       {"Sym", ""},
                                       {"Land", 0},
                                       {"Index1", 0},
                                       {"Index2", 0},
                                       {"Index3", 0},
                                       {"Branche", 0},
                                       {"Sort", 0}}) {
        // A failed field cancels the append. On success the record stays in append state, and the
        // caller has to post it.
        if (!db::ok(t.setValue(field, value))) {
            t.cancel();
            return false;
        }
    }
    return true;
}

}  // namespace tessaro::charting
