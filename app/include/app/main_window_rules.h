// The main window's rules that need no widget: its three widths and where it may stand, the search
// fields over the security master, the filter of the all-securities grid, and the texts and places of
// a few menu commands. TfrmTrialMain only shows and forwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/day_number.h"

namespace tessaro::app {

// ---- widths ----
inline constexpr int kWidthTreeOnly = 216;
inline constexpr int kWidthWithList = 502;
inline constexpr int kWidthWithAll = 918;
// A window at most this wide shows the tree only (btnListShow widens it).
inline constexpr int kListShownAbove = 500;
inline constexpr int kTreePanelWidth = 200;
inline constexpr int kSpacerWidth = 14;
inline constexpr int kSpacerWidthAgain = 16;
// The list panel fills the rest of the 502 pixels (the widths are the client area's here; the list
// grid's 270 pixels and the window's frame made up the same width on the original platform).
inline constexpr int kMiddleWidth = kWidthWithList - kTreePanelWidth - kSpacerWidth;
// The collapsed window keeps only its menu tool bar; above this client height it is unfolded.
inline constexpr int kCollapsedAbove = 30;

// "Liste anzeigen": a window whose right edge would leave the screen moves to screen width - width
// - 10 (else it stays).
[[nodiscard]] int leftForListWidth(int left, int width, int screenWidth);
// ">>": the left edge at most screen width - 918.
[[nodiscard]] int leftForAllWidth(int left, int screenWidth);
// Where the start-up puts the window before DivUser's position is read: screen width - 216 - 10.
[[nodiscard]] inline int initialLeft(int screenWidth) { return screenWidth - kWidthTreeOnly - 10; }

// The tree's floating tool strip: 168 pixels from the left when the tree's client area is at least
// 190 pixels wide, else 152.
[[nodiscard]] inline int treeToolBarLeft(int treeClientWidth) { return treeClientWidth >= 190 ? 168 : 152; }

// The help menu of the menu bar opens below the mouse: x - 40, but not further right than screen
// width - 170; y + 16.
struct MenuPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const MenuPoint&, const MenuPoint&) = default;
};
[[nodiscard]] MenuPoint helpMenuPosition(int mouseX, int mouseY, int screenWidth);

// ---- search over WKNStamm ----
// edtWKN takes digits and backspace only (the key as typed: a character, 8 = backspace).
[[nodiscard]] bool wknKeyAccepted(char32_t key);
inline constexpr int kMaxWknChars = 8;
// The text is long enough to look the number up (six digits and more).
[[nodiscard]] bool wknLocateDue(std::string_view text);
// Page Up / Page Down in the search fields move the grid by this many rows.
inline constexpr int kSearchPageRows = 10;
// A key typed anywhere in the main window that opens the quick chart's search.
[[nodiscard]] bool opensQuickSearch(char32_t key);

// ---- filter over WKNStamm ----
enum class FilterKind { Index, Branche, Land };
// "Index", "Branchen", "Land": the items of cbSelectFiltArt in this order.
[[nodiscard]] const char* filterKindItem(FilterKind kind);
// The lookup file the filter grid shows and its column: loIndex "Name", loBranche "Text", loLand "Text".
[[nodiscard]] std::string_view filterLookupFile(FilterKind kind);
[[nodiscard]] const char* filterLookupColumn(FilterKind kind);
// The cursor filter for a chosen lookup ID: for "Index" the securities whose Index1, Index2 or Index3
// is the ID, else those whose Branche (or Land) is.
[[nodiscard]] std::string securityFilter(FilterKind kind, int id);

// ---- texts ----
// "Info Datenbank": the store's last update day as dd.mm.yyyy.
[[nodiscard]] std::string infoDatabaseText(DayNumber lastUpdate);
inline constexpr const char* kNoServerText =
    "Kurs-Server kann nicht gestartet werden!\n\nKein Zugriff auf Kursdatenbank möglich";
inline constexpr const char* kTooManyText =
    "Es können nicht mehr als 1000\nEinträge auf einmal hinzugefügt werden. ";
inline constexpr const char* kNoPlacesText = "Keine Kursdaten für dieses Wertpapier vorhanden !";
// The key of subscription 0 when none was entered.
inline constexpr const char* kNoAboKey = "0";

// Help contexts of the main window.
namespace help {
inline constexpr int kTree = 10000;
inline constexpr int kHelp = 100000;
inline constexpr int kGlossary = 1001;
inline constexpr int kNoSubscription = 1000000;
inline constexpr int kDesktop = 1000002;
inline constexpr int kFreeSubscription = 1000003;
inline constexpr int kSettings = 300000;
inline constexpr int kSecurityInfo = 500000;
}  // namespace help

}  // namespace tessaro::app
