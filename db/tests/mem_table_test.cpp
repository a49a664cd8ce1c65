/*
 * Tests the in-memory table on tab-separated lookup files: value round trips with length limits,
 * escapes and dates; files whose columns differ from the table's own; lookup by one or more
 * fields; sorting and bad input; and saves that keep file permissions and leave the old file whole
 * when writing fails. It also checks the case-blind file search and the tree file's default
 * content, its round trip and its rules for rejecting malformed JSON. Most tests save and reload
 * through a TempDir, whose dir() ends in a separator.
 */
#include "db/mem_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "db/tree_file.h"
#include "db_fixture.h"
#include "platform/day_number.h"
#include "testing/file_faults.h"

namespace tessaro::db::test {
namespace {

// A missing file reads as "".
std::string readAll(const std::string& path) {
    std::ifstream f(path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Overwrites any existing file; the stream is flushed and closed at the end of the statement.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(MemTable, RoundTripKeepsEveryKindOfValue) {
    TempDir dir;
    TMemTable abo("abo.dat");
    const int r = abo.append();
    ASSERT_EQ(abo.setValue(r, "ID", 0), DbStatus::Ok);
    // Contains a tab, a backslash and a newline, which the file format must escape and restore.
    ASSERT_EQ(abo.setValue(r, "Name", "Börse\tmit Tab und \\ Strich\nzweite ZeileXYZ"), DbStatus::Ok);
    ASSERT_EQ(abo.setValue(r, "LastUpdate", dayFromDate(2025, 1, 1)), DbStatus::Ok);
    ASSERT_EQ(abo.setValue(r, "Status", 1001), DbStatus::Ok);
    ASSERT_EQ(abo.setValue(r, "Key", "geheimerschluessel"), DbStatus::Ok);  // cut to 8
    ASSERT_EQ(abo.setValue(r, "Text", "ABCD"), DbStatus::Ok);
    // The out-of-range value is refused and the earlier 1001 stays in place, as checked after
    // reloading.
    EXPECT_EQ(abo.setValue(r, "Status", 99999), DbStatus::TypeMismatch);
    EXPECT_EQ(abo.setValue(r, "Unbekannt", 1), DbStatus::NoSuchField);
    // The record's fields are all left unset, and each must read back as null.
    abo.append();  // an empty record
    const std::string path = dir.dir() + "abo.dat";
    ASSERT_EQ(abo.save(path), DbStatus::Ok);

    TMemTable back("abo.dat");
    ASSERT_EQ(back.load(path), DbStatus::Ok);
    ASSERT_EQ(back.recordCount(), 2);
    EXPECT_EQ(back.value(0, "Name").asString(),
              "Börse\tmit Tab und \\ Strich\nzweite ZeileX");  // 40 characters
    EXPECT_EQ(back.value(0, "LastUpdate").asInt(), dayFromDate(2025, 1, 1));
    EXPECT_EQ(back.value(0, "Status").asInt(), 1001);
    EXPECT_EQ(back.value(0, "Key").asString(), "geheimer");
    // Only the first three characters of "ABCD" are kept.
    EXPECT_EQ(back.value(0, "Text").asString(), "ABC");
    EXPECT_TRUE(back.value(1, "ID").isNull());
    EXPECT_NE(readAll(path).find("01.01.2025"), std::string::npos);  // dates are readable in the file
}

TEST(MemTable, UnknownFieldsAreKeptAndMissingFieldsReadEmpty) {
    TempDir dir;
    const std::string path = dir.dir() + "loPlatz";
    // A file of another version: fields in another order, one unknown, WB missing.
    writeAll(path,
             "Text\tExtra\tID\tName\n"
             "Frankfurt Parkett\tx1\t10\tFFM\n"
             "Elektronischer Handel\tx2\t103\tXetra\n");
    TMemTable platz("loPlatz");
    // The header line decides the column order, so fields are matched by name rather than by
    // position.
    ASSERT_EQ(platz.load(path), DbStatus::Ok);
    ASSERT_EQ(platz.recordCount(), 2);
    auto row = platz.locate("ID", {103});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(platz.value(*row, "Name").asString(), "Xetra");
    // A column absent from the file is null, and its text is "".
    EXPECT_TRUE(platz.value(*row, "WB").isNull());
    EXPECT_EQ(platz.value(*row, "WB").asString(), "");
    EXPECT_EQ(platz.value(*row, "Extra").asString(), "x2");
    ASSERT_EQ(platz.setValue(*row, "WB", "XET"), DbStatus::Ok);
    ASSERT_EQ(platz.save(path), DbStatus::Ok);

    TMemTable again("loPlatz");
    ASSERT_EQ(again.load(path), DbStatus::Ok);
    // The unknown "Extra" column is written back and survives a second load, and the row order is
    // unchanged.
    EXPECT_EQ(again.value(1, "Extra").asString(), "x2");
    EXPECT_EQ(again.value(1, "WB").asString(), "XET");
    EXPECT_EQ(again.value(0, "Text").asString(), "Frankfurt Parkett");
    // Locate by two fields, and ignoring case.
    EXPECT_EQ(again.locate("ID;Name", {10, "FFM"}), 0);
    EXPECT_FALSE(again.locate("ID;Name", {10, "ffm"}).has_value());
    EXPECT_EQ(again.locate("Name", {"ffm"}, true), 0);
    // An unknown field name yields no row instead of an error.
    EXPECT_FALSE(again.locate("Nope", {1}).has_value());
}

TEST(MemTable, BadFilesAndSorting) {
    TempDir dir;
    TMemTable t("loText");
    EXPECT_EQ(t.load(dir.dir() + "fehlt"), DbStatus::IoError);
    EXPECT_FALSE(t.lastError().empty());
    // CRLF line endings and a blank line in the middle; the blank line yields no record, so the
    // table has two.
    writeAll(dir.dir() + "loText", "ID\tText\r\nabc\tkeine Zahl\r\n\r\n1000\tAktuell\r\n");
    ASSERT_EQ(t.load(dir.dir() + "loText"), DbStatus::Ok);
    ASSERT_EQ(t.recordCount(), 2);
    // "abc" cannot be parsed as a number, so ID reads as null.
    EXPECT_TRUE(t.value(0, "ID").isNull());  // an unreadable number reads as empty
    EXPECT_EQ(t.value(1, "Text").asString(), "Aktuell");
    t.sortBy("Text");
    EXPECT_EQ(t.value(0, "Text").asString(), "Aktuell");
    // Saving into a directory that does not exist fails and reports IoError.
    EXPECT_EQ(t.save(dir.dir() + "kein/Verzeichnis"), DbStatus::IoError);
}

// "abo.dat" holds the subscription key: owner-only from its first save, whatever the umask; every
// file keeps the permissions it has; a save that fails leaves the old file whole, permissions and all.
TEST(MemTable, SavingKeepsPermissionsAndTheOldFileOnFailure) {
    TempDir dir;
    // With umask 0 the process mask trims nothing, so any restriction seen below comes from the
    // save itself.
    tessaro::testing::ScopedUmask umask(0);
    auto bits = [](const std::string& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
    };
    using std::filesystem::perms;
    const std::string aboPath = dir.dir() + "abo.dat";
    TMemTable abo("abo.dat");
    abo.append();
    ASSERT_EQ(abo.setValue(0, "Key", "geheim"), DbStatus::Ok);
    ASSERT_EQ(abo.save(aboPath), DbStatus::Ok);
    // abo.dat is owner read/write only on its first save.
    EXPECT_EQ(bits(aboPath), perms::owner_read | perms::owner_write);

    const std::string platzPath = dir.dir() + "loPlatz";
    TMemTable platz("loPlatz");
    ASSERT_EQ(platz.save(platzPath), DbStatus::Ok);
    EXPECT_EQ(bits(platzPath),
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    // The narrower bits set by hand must survive the next save.
    std::filesystem::permissions(platzPath, perms::owner_read | perms::owner_write | perms::group_read);
    ASSERT_EQ(platz.save(platzPath), DbStatus::Ok);
    EXPECT_EQ(bits(platzPath), perms::owner_read | perms::owner_write | perms::group_read);

    const std::string before = readAll(aboPath);
    // 2000 records make the text far larger than the 1024-byte limit, so the save under that limit
    // cannot complete.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(abo.setValue(abo.append(), "Name", "Börse Nummer 1"), DbStatus::Ok);
    EXPECT_EQ(tessaro::testing::runWithFileSizeLimit(1024, [&] { return abo.save(aboPath) == DbStatus::Ok; }),
              0);
    EXPECT_EQ(readAll(aboPath), before);
    EXPECT_EQ(bits(aboPath), perms::owner_read | perms::owner_write);
    ASSERT_EQ(abo.save(aboPath), DbStatus::Ok);
    EXPECT_EQ(bits(aboPath), perms::owner_read | perms::owner_write);
    std::vector<std::string> names;  // no temporary file left behind
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"abo.dat", "loPlatz"}));
}

TEST(MemTable, SubscriptionListIsFoundWhateverTheCase) {
    TempDir dir;
    writeAll(dir.dir() + "abo.dat", "ID\n0\n");
    // The search returns the name as it is on disk, whether or not the directory ends in a
    // separator.
    EXPECT_EQ(findFileIgnoringCase(dir.path().string(), "ABO.DAT"), dir.dir() + "abo.dat");
    EXPECT_EQ(findFileIgnoringCase(dir.dir(), "Abo.Dat"), dir.dir() + "abo.dat");
    EXPECT_EQ(findFileIgnoringCase(dir.path().string(), "loPlatz"),
              dir.dir() + "loPlatz");  // not there: exact name
}

TEST(TreeFile, DefaultTreeRoundTrip) {
    TempDir dir;
    TreeFile tree = defaultTree();
    // Five top-level nodes, with "Limits" at index 3.
    ASSERT_EQ(tree.nodes.size(), 5u);
    EXPECT_EQ(tree.nodes[3].text, "Limits");
    EXPECT_EQ(tree.nodes[3].fontColor, 0x808000u);
    ASSERT_EQ(tree.nodes[3].children.size(), 3u);
    EXPECT_EQ(tree.nodes[3].children[1].stateIndex, 2001);
    EXPECT_EQ(tree.nodes[3].children[1].imageIndex, 2);
    TreeNode rubric = makeRubric("Meine Werte");
    rubric.expanded = true;
    rubric.children.push_back(makeList("Favoriten", 1, true));
    // The rubric is copied in, so later changes to it do not affect the tree.
    tree.nodes[0].children.push_back(rubric);

    const std::string path = dir.dir() + "TREE.DAT";
    ASSERT_EQ(writeTreeFile(path, tree), DbStatus::Ok);
    TreeFile back;
    std::string error;
    ASSERT_EQ(readTreeFile(path, back, error), DbStatus::Ok) << error;
    // Equality covers the whole tree, including expanded flags and the nested list.
    EXPECT_EQ(back, tree);
    // Colours are written as plain decimal numbers.
    EXPECT_NE(readAll(path).find("\"fontColor\": 16711680"), std::string::npos);
}

TEST(TreeFile, ReaderTakesDefaultsAndRefusesWrongShapes) {
    TreeFile t;
    std::string error;
    // Version 2 and the unknown "future" member are both accepted.
    ASSERT_EQ(treeFromJson(R"({"format":"Tessaro TREE.DAT","version":2,"nodes":[{"text":"A","imageIndex":12,
        "future":1,"children":[{"text":"B","stateIndex":4}]}]})",
                           t, error),
              DbStatus::Ok)
        << error;
    ASSERT_EQ(t.nodes.size(), 1u);
    EXPECT_EQ(t.nodes[0].selectedIndex, 12);
    EXPECT_EQ(t.nodes[0].children[0].stateIndex, 4);
    // A missing fontSize keeps the TreeNode default of 8.
    EXPECT_EQ(t.nodes[0].children[0].fontSize, 8);
    for (const char* bad : {"", "[]", R"({"nodes":[]})", R"({"format":"Tessaro TREE.DAT","nodes":{}})",
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"text":5}]})",
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"children":3}]})",
                            R"({"format":[1,2],"nodes":[]})", R"({"format":null,"nodes":[]})",
                            // Numbers the member's type cannot hold are as wrong as a text.
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"imageIndex":1.1e121}]})",
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"imageIndex":2147483648}]})",
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"fontSize":-2147483649}]})",
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"stateIndex":1.5}]})",
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"fontColor":-1}]})",
                            R"({"format":"Tessaro TREE.DAT","nodes":[{"fontColor":4294967296}]})"}) {
        // After each rejection the tree must be empty, even though the previous call filled it.
        EXPECT_EQ(treeFromJson(bad, t, error), DbStatus::IoError) << bad;
        EXPECT_TRUE(t.nodes.empty());
    }
    // The boundary values are accepted: 3.0 is whole, 4294967295 is the uint32_t maximum and
    // -2147483648 is the int minimum.
    ASSERT_EQ(treeFromJson(R"({"format":"Tessaro TREE.DAT","nodes":[{"imageIndex":3.0,"fontColor":4294967295,
        "stateIndex":-2147483648}]})",
                           t, error),
              DbStatus::Ok)
        << error;
    EXPECT_EQ(t.nodes[0].imageIndex, 3);
    EXPECT_EQ(t.nodes[0].fontColor, 4294967295u);
    // Written this way so that the literal stays of type int.
    EXPECT_EQ(t.nodes[0].stateIndex, -2147483647 - 1);
}

// Cases the fuzzer found: what a lookup file holds is written back so that it reads the same.
TEST(MemTable, WhatIsReadIsWrittenSoThatItReadsTheSame) {
    struct Case {
        const char* what;
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"a date before the year 1000 (its year was written with two digits)", "abo.dat",
         "ID\tLastUpdate\n1\t15.06.0026\n"},
        {"the empty record of a one-column table (it was written as a blank line)", "unbekannt",
         "Spalte\n\t\nx\n\t\n"},
        {"unknown columns, escapes and a carriage return inside a field", "loWaehrung",
         "ID\tZusatz\tKurs\r\n7\ta\\tb\\r\t0.5\r\n"},
        {"a text saved twice with a byte-order mark (the second one was kept in the field name)", "unbekannt",
         "\xEF\xBB\xBF\xEF\xBB\xBFSpalte\nx\n"},
    };
    for (const Case& c : cases) {
        TMemTable first(c.file);
        // loadText parses the file's text from a string, with no file involved.
        ASSERT_EQ(first.loadText(c.text), DbStatus::Ok) << c.what;
        TMemTable again(c.file);
        // The first table's own serialised text must load into an equal table.
        ASSERT_EQ(again.loadText(first.text()), DbStatus::Ok) << c.what;
        ASSERT_EQ(again.recordCount(), first.recordCount()) << c.what;
        // Equal field counts catch a byte-order mark that ends up inside a field name.
        ASSERT_EQ(again.fields().size(), first.fields().size()) << c.what;
        for (const FieldDef& f : first.fields())
            for (int r = 0; r < first.recordCount(); ++r)
                EXPECT_EQ(again.value(r, f.name), first.value(r, f.name))
                    << c.what << " " << f.name << " " << r;
    }
}

}  // namespace
}  // namespace tessaro::db::test
