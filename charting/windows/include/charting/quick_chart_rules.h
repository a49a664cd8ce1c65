// The rules of the quick chart window that need no widget: which typed keys the edit takes, the
// search by WKN or by the beginning of the name over the security master in name order, what Enter
// does, and the new master record of a security the store knows and the master data does not.
// Plain C++; the cursors belong to the user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/table.h"

namespace tessaro::charting {

// Window heights: the edit row only, or with the grid; the grid shows from kGridVisibleHeight on.
inline constexpr int kQuickEditHeight = 67;
inline constexpr int kQuickGridHeight = 300;
inline constexpr int kGridVisibleHeight = 71;
inline constexpr int kQuickDefaultPlatz = 103;
// In number mode the edit holds at most this many characters.
inline constexpr std::size_t kMaxNumberChars = 9;

inline constexpr const char* kCreateMasterRecordText =
    "Diese WKN ist zwar in der Kursdatenbank vorhanden,\nEs existiert aber leider kein Stammdatensatz.\n\n"
    "Möchten Sie dieses Wertpapier in die Stammdaten aufnehmen ?  ";

// Whether a typed character may go into the edit that holds `text` (backspace always may). In number
// mode a text of more than 8 characters takes no further character; a character that is not a digit
// switches to name mode.
[[nodiscard]] bool acceptTypedKey(std::string_view text, bool backspace, char32_t ch, bool& nameMode);

[[nodiscard]] inline bool isDigit(char32_t ch) { return ch >= U'0' && ch <= U'9'; }
// A digit or an ASCII letter: what opens the quick chart from another window.
[[nodiscard]] bool opensQuickChart(char32_t ch);
// The WKN a text stands for: all digits, at most nine of them.
[[nodiscard]] std::optional<std::int32_t> wknOfText(std::string_view text);

struct QuickChartRow {
    std::int32_t wkn = 0;
    std::string name;
};

// What a change of the edit's text located.
struct QuickSearchResult {
    bool found = false;
    std::optional<int> row;  // the grid row to go to; nothing leaves the grid where it is
    bool nameMode = false;
};

// The security master in name order and the search over it.
class QuickChartSearch {
  public:
    explicit QuickChartSearch(db::TDatabase& master) : master_(master) {}
    // Reads the rows again (the master data may have changed since the last time).
    void Reload();
    [[nodiscard]] const std::vector<QuickChartRow>& Rows() const { return rows_; }

    // After every change of the text: an empty text goes back to number mode and the first row; in
    // name mode the first security whose name begins with the text (ignoring case) is located, else
    // the security whose WKN is the number.
    [[nodiscard]] QuickSearchResult Search(std::string_view text, bool nameMode) const;
    // The row of a WKN.
    [[nodiscard]] std::optional<int> RowOf(std::int32_t wkn) const;

  private:
    db::TDatabase& master_;
    std::vector<QuickChartRow> rows_;
};

// Enter in the edit.
enum class EnterAction {
    Pick,       // the located security, or the row the user moved to in the grid
    AskServer,  // a number of more than 3 digits that the master data lacks: ask the server
    Nothing,
};
[[nodiscard]] EnterAction enterAction(bool found, int gridRow, std::string_view text);

// Appends the master record of a security the store knows (WKN, Sym empty, Land, Index1 to 3,
// Branche and Sort 0) and leaves it open for the dialog; the caller posts or cancels it.
[[nodiscard]] bool beginMasterRecord(db::TTable& wknStamm, std::int32_t wkn);

}  // namespace tessaro::charting
