// The rules of the main window, the settings dialog and the security information window that need no
// widget.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/main_window_rules.h"
#include "app/security_info_rules.h"
#include "app/settings_rules.h"
#include "testing/temp_dir.h"

namespace tessaro::app {
namespace {

namespace fs = std::filesystem;

// The cases sit on each side of a clamp: with a list 502 wide on a 1280 screen, a left of 100
// stays, but 1054 would run off the screen and becomes 1280 - 502 - 10 = 768. In the same way, 500
// with the full width becomes 362.
TEST(MainWindowRules, WhereTheWindowMayStand) {
    EXPECT_EQ(leftForListWidth(100, 502, 1280), 100);
    EXPECT_EQ(leftForListWidth(1054, 502, 1280), 1280 - 502 - 10);  // the tree-only start position
    EXPECT_EQ(leftForAllWidth(300, 1280), 300);
    EXPECT_EQ(leftForAllWidth(500, 1280), 1280 - 918);
    EXPECT_EQ(initialLeft(1280), 1054);
    // The tree tool bar's left edge jumps between 189 and 190, from 152 to 168.
    EXPECT_EQ(treeToolBarLeft(190), 168);
    EXPECT_EQ(treeToolBarLeft(189), 152);
    // The menu's top is always the given y plus 16. Its left is x - 40 up to x = 1110, then the
    // screen width minus 170.
    EXPECT_EQ(helpMenuPosition(500, 20, 1280), (MenuPoint{460, 36}));
    EXPECT_EQ(helpMenuPosition(1110, 20, 1280), (MenuPoint{1070, 36}));  // at the limit: x - 40
    EXPECT_EQ(helpMenuPosition(1111, 20, 1280), (MenuPoint{1110, 36}));  // further right: width - 170
}

// Only digits and the control code 8 may be typed into the search field, and six characters start
// the lookup while five do not.
TEST(MainWindowRules, SearchKeys) {
    for (char32_t c : {U'0', U'5', U'9', char32_t{8}}) EXPECT_TRUE(wknKeyAccepted(c)) << static_cast<int>(c);
    for (char32_t c : {U':', U'/', U'a', U' ', U'-', U'ä'})
        EXPECT_FALSE(wknKeyAccepted(c)) << static_cast<int>(c);
    EXPECT_FALSE(wknLocateDue("51510"));
    EXPECT_TRUE(wknLocateDue("515100"));
    // The quick search opens only for ASCII letters and digits. '@' and '[' lie just outside 'A'
    // to 'Z', and 'ä' shows that other letters do not count.
    for (char32_t c : {U'0', U'9', U'A', U'Z', U'a', U'z'}) EXPECT_TRUE(opensQuickSearch(c));
    for (char32_t c : {U' ', U'-', U'ä', U'/', U'@', U'['}) EXPECT_FALSE(opensQuickSearch(c));
}

TEST(MainWindowRules, Filters) {
    // An index filter matches any of the three index columns, while the other kinds test a single
    // column.
    EXPECT_EQ(securityFilter(FilterKind::Index, 3), "(Index1 = 3) or (Index2 = 3) or (Index3 = 3)");
    EXPECT_EQ(securityFilter(FilterKind::Branche, 12), "Branche = 12");
    EXPECT_EQ(securityFilter(FilterKind::Land, 1), "Land = 1");
    EXPECT_STREQ(filterLookupColumn(FilterKind::Index), "Name");
    EXPECT_STREQ(filterLookupColumn(FilterKind::Land), "Text");
    EXPECT_EQ(filterLookupFile(FilterKind::Branche), "loBranche");
    EXPECT_STREQ(filterKindItem(FilterKind::Branche), "Branchen");
}

// The date is written as dd.mm.yyyy with zero padding, after a blank line and a run of spaces.
TEST(MainWindowRules, InfoDatabaseText) {
    EXPECT_EQ(infoDatabaseText(dayFromDate(2026, 3, 6)),
              "Die Kursdatenbank ist auf dem Stand vom:  \n\n                         06.03.2026\n");
}

// An entry of fewer than two characters is TooShort; "/h" already counts as Changed.
TEST(SettingsRules, DirectoryFields) {
    const std::string current = "/home/anna/Tessaro/Daten/UserDat/";
    struct {
        const char* text;
        DirField state;
    } rows[] = {
        {"", DirField::TooShort},
        {"/", DirField::TooShort},
        {"/home/anna/Tessaro/Daten/UserDat/", DirField::Same},
        {"/home/anna/tessaro/daten/userdat", DirField::Same},  // case and the trailing '/' ignored
        {"/HOME/ANNA/TESSARO/DATEN/USERDAT/", DirField::Same},
        {"/home/anna/Tessaro/Daten/UserDat2", DirField::Changed},
        {"/h", DirField::Changed},
    };
    for (const auto& r : rows) EXPECT_EQ(directoryFieldState(r.text, current), r.state) << r.text;
    // Adding the slash is idempotent, so it can be applied to a path that already ends in one.
    EXPECT_EQ(withTrailingSlash("/a"), "/a/");
    EXPECT_EQ(withTrailingSlash("/a/"), "/a/");
    // The case folding also covers non-ASCII letters such as Ä.
    EXPECT_TRUE(sameDirectory("/Daten/Ä", "/daten/ä/"));
    EXPECT_FALSE(sameDirectory("/daten/a", "/daten/b"));
}

// A key is savable only at exactly eight characters.
TEST(SettingsRules, SubscriptionKey) {
    EXPECT_FALSE(aboKeySavable("abcdefg"));
    EXPECT_TRUE(aboKeySavable("abcdefgh"));
    EXPECT_FALSE(aboKeySavable("abcdefghi"));
    EXPECT_TRUE(aboKeySavable("äbcdefgh"));  // characters, not bytes
    // The key is stored in lower case and shown in upper case, and digits pass through both
    // unchanged.
    EXPECT_EQ(aboKeyStored("AbC12xYz"), "abc12xyz");
    EXPECT_EQ(aboKeyShown("abc12xyz"), "ABC12XYZ");
    EXPECT_EQ(aboKeyShown("0"), "0");
}

// The copy must recreate empty directories and nested files, and return 0 on success.
TEST(SettingsRules, CopyingADirectoryTree) {
    testing::TempDir dir("copy-test");
    const std::string from = dir.sub("alt"), to = dir.dir() + "neu/";
    fs::create_directories(from + "leer");
    fs::create_directories(from + "Unter/tiefer");
    std::ofstream(from + "a.txt") << "eins";
    std::ofstream(from + "Unter/tiefer/b.txt") << "zwei";
    // A read-only file at the target is overwritten.
    fs::create_directories(to);
    std::ofstream(to + "a.txt") << "alt";
    ::chmod((to + "a.txt").c_str(), 0444);

    // Success here also means the read-only a.txt was replaced by the source's "eins".
    EXPECT_EQ(copyDirectoryTree(from, to), 0);
    EXPECT_TRUE(fs::is_directory(to + "leer"));
    std::ifstream a(to + "a.txt"), b(to + "Unter/tiefer/b.txt");
    std::string sa, sb;
    a >> sa;
    b >> sb;
    EXPECT_EQ(sa, "eins");
    EXPECT_EQ(sb, "zwei");

    // A new directory inside the old one is not copied into itself.
    const std::string inner = from + "Kopie/";
    // Copying into a subdirectory of the source must not recurse into the new copy, otherwise
    // Kopie/Kopie/... would grow.
    EXPECT_EQ(copyDirectoryTree(from, inner), 0);
    EXPECT_TRUE(fs::exists(inner + "Unter/tiefer/b.txt"));
    EXPECT_FALSE(fs::exists(inner + "Kopie"));
    // A missing source gives a positive result rather than 0.
    EXPECT_GT(copyDirectoryTree(dir.dir() + "fehlt/", to), 0);
}

TEST(SecurityInfoRules, Texts) {
    // A part whose number is 0 is left out, and the parts are joined with " / ".
    EXPECT_EQ(indexText("TDX", 0, "", 0, ""), "TDX");
    EXPECT_EQ(indexText("TDX", 3, "Tech", 0, ""), "TDX / Tech");
    EXPECT_EQ(indexText("TDX", 3, "Tech", 4, "Euro50"), "TDX / Tech / Euro50");
    // The number 0 means automatic whatever name is passed, and a nonzero number without a name
    // gives the not-found text.
    EXPECT_EQ(comparisonListText(0, std::string("x")), "Automatisch");
    EXPECT_EQ(comparisonListText(5, std::string("DAX")), "DAX");
    EXPECT_EQ(comparisonListText(5, std::nullopt), "Liste nicht gefunden");
    // The split line uses a two-digit year, unlike the database text above.
    EXPECT_EQ(splitLine(1, 2, dayFromDate(2026, 3, 6)), "Aktiensplit  1 : 2   zum 06.03.26");
}

// An unmodified note is never touched. An existing note of up to two characters is deleted and
// from three on replaced, while a note that was not found is always appended, even when empty.
TEST(SecurityInfoRules, WhatClosingDoesWithTheNote) {
    struct {
        bool modified, found;
        const char* memo;
        NoteAction action;
    } rows[] = {
        {false, true, "x", NoteAction::None},
        {true, true, "x", NoteAction::Delete},  // reduced to one character: deleted
        {true, true, "ab", NoteAction::Delete},
        {true, true, "äö", NoteAction::Delete},  // characters, not bytes
        {true, true, "abc", NoteAction::Replace},
        {true, false, "x", NoteAction::Append},  // a new note of one character is kept
        {true, false, "", NoteAction::Append},
    };
    for (const auto& r : rows) EXPECT_EQ(noteAction(r.modified, r.found, r.memo), r.action) << r.memo;
}

}  // namespace
}  // namespace tessaro::app
