/*
 * Pure rules for the main window: window placement, help menu position, which keys the
 * security-number field and quick search accept, and the names, lookup sources and filter
 * expressions for index, sector and country filters.
 */
#include "app/main_window_rules.h"

#include <algorithm>

namespace tessaro::app {

int leftForListWidth(int left, int width, int screenWidth) {
    // Keeps a list window 10 pixels short of the right edge: left 900, width 300 and screen 1024
    // give 714.
    return left + width > screenWidth ? screenWidth - width - 10 : left;
}

int leftForAllWidth(int left, int screenWidth) { return std::min(left, screenWidth - kWidthWithAll); }

MenuPoint helpMenuPosition(int mouseX, int mouseY, int screenWidth) {
    // Near the right edge the menu is pinned 170 pixels in; elsewhere it opens 40 pixels left of
    // the mouse, and always 16 pixels below it.
    const int x = mouseX > screenWidth - 170 ? screenWidth - 170 : mouseX - 40;
    return {x, mouseY + 16};
}

// Digits and key code 8, the ASCII backspace, are let through.
bool wknKeyAccepted(char32_t key) { return (key >= U'0' && key <= U'9') || key == 8; }

bool wknLocateDue(std::string_view text) { return text.size() >= 6; }

bool opensQuickSearch(char32_t key) {
    return (key >= U'0' && key <= U'9') || (key >= U'A' && key <= U'Z') || (key >= U'a' && key <= U'z');
}

const char* filterKindItem(FilterKind kind) {
    switch (kind) {
        case FilterKind::Index:
            return "Index";
        case FilterKind::Branche:
            return "Branchen";
        case FilterKind::Land:
            return "Land";
    }
    return "";
}

std::string_view filterLookupFile(FilterKind kind) {
    switch (kind) {
        case FilterKind::Index:
            return "loIndex";
        case FilterKind::Branche:
            return "loBranche";
        case FilterKind::Land:
            return "loLand";
    }
    return "";
}

const char* filterLookupColumn(FilterKind kind) { return kind == FilterKind::Index ? "Name" : "Text"; }

std::string securityFilter(FilterKind kind, int id) {
    const std::string v = std::to_string(id);
    switch (kind) {
        case FilterKind::Index:
            // A security matches if any of its three index fields holds the id: 12 gives "(Index1
            // = 12) or (Index2 = 12) or (Index3 = 12)".
            return "(Index1 = " + v + ") or (Index2 = " + v + ") or (Index3 = " + v + ")";
        case FilterKind::Branche:
            return "Branche = " + v;
        case FilterKind::Land:
            return "Land = " + v;
    }
    return "";
}

std::string infoDatabaseText(DayNumber lastUpdate) {
    return "Die Kursdatenbank ist auf dem Stand vom:  \n\n                         " +
           formatDay(lastUpdate, "dd.mm.yyyy") + "\n";
}

}  // namespace tessaro::app
