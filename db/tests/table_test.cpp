/*
 * Tests for TTable cursors over the fixture's user and master databases. They cover filter texts
 * in a small grammar, the orders given by index names, navigation and record numbers, and edit,
 * post and cancel states. They also check field widths and type checks, read-only auto-increment
 * and lookup fields, and the file modes of the database and its journals. ListTest seeds the list
 * table before each test, and the DbTest tests open their own tables. Rows are written through the
 * fixture's add helper, and a view's values are read back with its column helper.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "db/mem_table.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "testing/file_faults.h"

namespace tessaro::db::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Opens WKNListen and writes seven rows spread over lists 5, 7, 1001 and 1002. List 5 holds four
// of them, WKN 300, 100, 200 and 150 in that order, with Sort 2, 3, 1 and 7. That is why most
// tests filter on "ID=5".
class ListTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // The ".DB" suffix is accepted here, while later tests reopen the same rows as plain
        // "WKNListen", so both spellings reach one table.
        ASSERT_EQ(lists.open("WKNListen.DB"), DbStatus::Ok);
        // Inserted out of WKN and Sort order on purpose: (ID, WKN, Platz, Sort).
        const int rows[][4] = {{5, 300, 103, 2},    {5, 100, 103, 3},   {5, 200, 20, 1}, {7, 400, 103, 9},
                               {1001, 500, 103, 5}, {1002, 600, 10, 4}, {5, 150, 103, 7}};
        // Each row also sets WKNGM to 0. Only ID, WKN, Platz and Sort vary between rows.
        for (const auto& r : rows)
            add(lists, {{"ID", r[0]}, {"WKN", r[1]}, {"Platz", r[2]}, {"WKNGM", 0}, {"Sort", r[3]}});
    }
    TTable lists{user};
};

// upperCase and foldCase undo each other for ASCII and accented letters written as multi-byte
// UTF-8. ß has no capital here, so "grüße" becomes "GRÜßE" with the ß kept as it is.
TEST(CaseFolding, LettersBothWaysOthersUntouched) {
    struct Case {
        const char* small;
        const char* capital;
    };
    for (const Case& c : std::vector<Case>{{"abc xyz 09", "ABC XYZ 09"},
                                           {"äöü àþ", "ÄÖÜ ÀÞ"},
                                           {"× ÷ ß", "× ÷ ß"},  // no letters / no capital
                                           {"grüße", "GRÜßE"}}) {
        // Each case is checked in both directions, so a letter mapped only one way fails one of
        // the two expectations.
        EXPECT_EQ(upperCase(c.small), c.capital) << c.small;
        EXPECT_EQ(foldCase(c.capital), c.small) << c.capital;
    }
    // The lone byte comes back unchanged rather than being dropped or replaced.
    EXPECT_EQ(upperCase("\xC3"), "\xC3");  // a cut character stays as it is
}

// Keywords and field names match regardless of case ("id", "AND"), and a literal may stand on
// either side of the operator. For example, "5 = ID and Sort < 3" keeps the list-5 rows whose Sort
// values are 2 and 1, which are WKN 300 and 200. A blank text selects every row, and with no index
// set every result keeps insertion order.
TEST_F(ListTest, FiltersOfTheWindowsSelectTheRightRows) {
    struct Case {
        const char* filter;
        std::vector<long long> wkns;  // in insertion order
    };
    const Case cases[] = {
        {"ID=5", {300, 100, 200, 150}},
        {"ID = 1001 or ID = 1002", {500, 600}},
        {"ID=0", {}},
        {"id = 5 AND Platz <> 103", {200}},
        {"(ID = 5) and not (WKN >= 200)", {100, 150}},
        {"Platz = 103 and (ID = 7 or ID = 1001)", {400, 500}},
        {"5 = ID and Sort < 3", {300, 200}},
        {"  ", {300, 100, 200, 400, 500, 600, 150}},
    };
    // Filtering is switched on first, so each successful setFilter below takes effect at once
    // without toggling the flag again.
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    for (const Case& c : cases) {
        // lastError is streamed so that a refused filter shows the parser's message in the failure
        // output.
        ASSERT_EQ(lists.setFilter(c.filter), DbStatus::Ok) << c.filter << ": " << lists.lastError();
        EXPECT_EQ(column(lists, "WKN"), c.wkns) << c.filter;
        // recordCount counts only the rows inside the current view, not the whole table.
        EXPECT_EQ(lists.recordCount(), static_cast<int>(c.wkns.size())) << c.filter;
    }
}

// The filter text, the filtered flag and the index name survive close. Reopening WKNListen applies
// them again, giving list 5's place-103 rows (300, 100, 150) in IWKN order.
TEST_F(ListTest, FilterAndIndexOutliveCloseAndFitTheNextTable) {
    ASSERT_EQ(lists.setFilter("ID=5 and Platz=103"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    ASSERT_EQ(lists.setIndexName("IWKN"), DbStatus::Ok);
    lists.close();
    ASSERT_EQ(lists.open("WKNListen"), DbStatus::Ok);
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(100, 150, 300));
    // ListLayout has neither the index nor the field Platz.
    lists.close();
    // ListLayout lacks both the index and the Platz field, so open drops the index and the filter
    // instead of failing. The table is still empty at this point, hence a count of 0.
    ASSERT_EQ(lists.open("ListLayout"), DbStatus::Ok);
    EXPECT_EQ(lists.indexName(), "");
    EXPECT_EQ(lists.filter(), "");
    EXPECT_EQ(lists.recordCount(), 0);
}

// Each text breaks the grammar in a different way. The examples are a statement separator, an
// unknown field, a quoted text compared with a number, a missing operand, an unclosed parenthesis,
// a dangling "or", "==", trailing words, a comment marker and an unterminated quote. Every one
// returns FilterSyntax and keeps the previous filter.
TEST_F(ListTest, FilterTextsOutsideTheGrammarAreRefusedAndTheOldFilterStays) {
    ASSERT_EQ(lists.setFilter("ID=7"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    for (const char* bad : {"ID=5; DELETE FROM WKNListen", "Nope = 1", "ID = 'x'", "ID =", "(ID=5",
                            "ID = 5 or", "ID == 5", "ID = 5 garbage", "WKN = 1 -- comment", "ID = \"open"}) {
        EXPECT_EQ(lists.setFilter(bad), DbStatus::FilterSyntax) << bad;
        EXPECT_EQ(lists.filter(), "ID=7");
    }
    // The view is still the one row of list 7, so a refused text changed neither the stored text
    // nor the selection.
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(400));
    ASSERT_EQ(lists.setFiltered(false), DbStatus::Ok);
    EXPECT_EQ(lists.recordCount(), 7);  // nothing was deleted by any of the texts
}

// Inside a quoted value, a doubled single quote stands for one quote. The second filter is
// therefore a single literal compared with Name, and no row carries that name.
TEST_F(ListTest, QuotesInTextValuesStayValues) {
    TTable stamm(master);
    ASSERT_EQ(stamm.open("WKNStamm"), DbStatus::Ok);
    add(stamm, {{"WKN", 1}, {"Name", "O'Neil Werke"}});
    add(stamm, {{"WKN", 2}, {"Name", "Andere AG"}});
    ASSERT_EQ(stamm.setFiltered(true), DbStatus::Ok);
    ASSERT_EQ(stamm.setFilter("Name = 'O''Neil Werke'"), DbStatus::Ok);
    EXPECT_THAT(column(stamm, "WKN"), ElementsAre(1));
    ASSERT_EQ(stamm.setFilter("Name = 'x'' or ''1''=''1'"), DbStatus::Ok);
    EXPECT_EQ(stamm.recordCount(), 0);
}

// With no index the view keeps insertion order and IWKN orders by WKN. On this table INAME orders
// by Sort, giving Sort 1, 2, 3, 7. Setting the empty name returns to insertion order.
TEST_F(ListTest, TheThreeOrdersOfAList) {
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(300, 100, 200, 150));  // order of insertion
    ASSERT_EQ(lists.setIndexName("IWKN"), DbStatus::Ok);
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(100, 150, 200, 300));
    ASSERT_EQ(lists.setIndexName("INAME"), DbStatus::Ok);
    EXPECT_THAT(column(lists, "Sort"), ElementsAre(1, 2, 3, 7));
    ASSERT_EQ(lists.setIndexName(""), DbStatus::Ok);
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(300, 100, 200, 150));
    // An unknown index name is refused with NoSuchIndex, and the index name in force before the
    // call is kept.
    EXPECT_EQ(lists.setIndexName("IFOO"), DbStatus::NoSuchIndex);
    EXPECT_EQ(lists.indexName(), "");
}

// Changing the index keeps the cursor on the same record, and recNo gives its place in the new
// order. WKN 200 is third both in insertion order (300, 100, 200) and by WKN (100, 150, 200), but
// first under INAME because its Sort is 1.
TEST_F(ListTest, ChangingTheIndexKeepsTheCurrentRecord) {
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    ASSERT_TRUE(lists.locate("WKN", {200}));
    EXPECT_EQ(lists.recNo(), 3);
    ASSERT_EQ(lists.setIndexName("IWKN"), DbStatus::Ok);
    EXPECT_EQ(lists.value("WKN").asInt(), 200);
    EXPECT_EQ(lists.recNo(), 3);
    ASSERT_EQ(lists.setIndexName("INAME"), DbStatus::Ok);
    EXPECT_EQ(lists.recNo(), 1);
}

// After WKN 999 is added, list 5 is [300, 100, 200, 150, 999] and n is 5. The four rotations give
// [100, 200, 150, 999, 300], then [200, 150, 999, 300, 100], then [150, 999, 300, 100, 200], and
// finally [999, 300, 100, 200, 150].
TEST_F(ListTest, QuickListRotationKeepsTheNewestFirstInDefaultOrder) {
    // The quick list puts a security at the front by taking the first row and appending it again,
    // N-1 times: this relies on appended rows coming last in the default order.
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    add(lists, {{"ID", 5}, {"WKN", 999}, {"Platz", 103}, {"Sort", 0}});
    const int n = lists.recordCount();
    for (int i = 0; i < n - 1; ++i) {
        lists.first();
        // Both values are read before remove, because remove moves the cursor to the following
        // record.
        const long long wkn = lists.value("WKN").asInt(), platz = lists.value("Platz").asInt();
        ASSERT_EQ(lists.remove(), DbStatus::Ok);
        // Only WKN and Platz are carried over. Sort is written as 0 rather than the removed row's
        // own value.
        add(lists, {{"ID", 5}, {"WKN", wkn}, {"Platz", platz}, {"Sort", 0}});
    }
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(999, 300, 100, 200, 150));
}

// recNo counts from 1 within the filtered view of four rows. moveBy past either end stops on the
// last or first record and sets eof or bof. From eof, prior steps back one record from the last.
// prior at the first record stays there with bof still set.
TEST_F(ListTest, NavigationAndRecordNumbers) {
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    lists.first();
    EXPECT_TRUE(lists.bof());
    EXPECT_FALSE(lists.eof());
    EXPECT_EQ(lists.recNo(), 1);
    lists.moveBy(2);
    EXPECT_EQ(lists.value("WKN").asInt(), 200);
    EXPECT_EQ(lists.recNo(), 3);
    lists.moveBy(10);
    EXPECT_TRUE(lists.eof());
    EXPECT_EQ(lists.recNo(), 4);
    lists.prior();
    EXPECT_EQ(lists.value("WKN").asInt(), 200);
    lists.moveBy(-10);
    EXPECT_TRUE(lists.bof());
    EXPECT_EQ(lists.value("WKN").asInt(), 300);
    lists.prior();
    EXPECT_TRUE(lists.bof());
    EXPECT_EQ(lists.recNo(), 1);
    lists.last();
    EXPECT_EQ(lists.value("WKN").asInt(), 150);
    lists.next();
    EXPECT_TRUE(lists.eof());
    // setRecNo takes a 1-based place. A place beyond the four rows returns NoRecord.
    EXPECT_EQ(lists.setRecNo(2), DbStatus::Ok);
    EXPECT_EQ(lists.value("WKN").asInt(), 100);
    EXPECT_EQ(lists.setRecNo(9), DbStatus::NoRecord);

    // An empty view has bof and eof both set and recNo 0, and reading a field gives a null value.
    // edit and remove have no record to act on, so both return NoRecord.
    ASSERT_EQ(lists.setFilter("ID=0"), DbStatus::Ok);
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_TRUE(lists.bof());
    EXPECT_TRUE(lists.eof());
    EXPECT_EQ(lists.recNo(), 0);
    EXPECT_TRUE(lists.value("WKN").isNull());
    EXPECT_EQ(lists.edit(), DbStatus::NoRecord);
    EXPECT_EQ(lists.remove(), DbStatus::NoRecord);
}

// Trace: removing 100 from [300, 100, 200, 150] leaves [300, 200, 150] with the cursor on 200 at
// place 2. Removing the last row, 150, then puts the cursor on the new last row and sets eof.
TEST_F(ListTest, RecordNumbersAfterDeleteAndAppend) {
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    ASSERT_TRUE(lists.locate("WKN", {100}));
    ASSERT_EQ(lists.recNo(), 2);
    ASSERT_EQ(lists.remove(), DbStatus::Ok);
    // The record that followed takes the place.
    EXPECT_EQ(lists.recNo(), 2);
    EXPECT_EQ(lists.value("WKN").asInt(), 200);
    EXPECT_EQ(lists.recordCount(), 3);
    lists.last();
    ASSERT_EQ(lists.remove(), DbStatus::Ok);  // the last one: the cursor goes to the new last
    EXPECT_TRUE(lists.eof());
    EXPECT_EQ(lists.recNo(), 2);
    EXPECT_EQ(lists.value("WKN").asInt(), 200);

    // An appended row inside the view becomes the current record. Here that is [300, 200, 777],
    // with the new row at place 3.
    add(lists, {{"ID", 5}, {"WKN", 777}, {"Platz", 103}, {"Sort", 0}});
    EXPECT_EQ(lists.value("WKN").asInt(), 777);
    EXPECT_EQ(lists.recNo(), 3);
    EXPECT_EQ(lists.recordCount(), 3);
    // A row appended to another list is written but leaves the view; the cursor stays in place.
    add(lists, {{"ID", 8}, {"WKN", 888}, {"Platz", 103}, {"Sort", 0}});
    EXPECT_EQ(lists.recordCount(), 3);
    EXPECT_EQ(lists.value("ID").asInt(), 5);
}

// Every locate searches the filtered view again from scratch. The loop therefore ends once no ID-5
// row is left: four are removed and list 1001's row stays.
TEST_F(ListTest, RemoveEveryRowOfAListByLocateAndDelete) {
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    ASSERT_EQ(lists.setFilter("ID = 1001 or ID = 5"), DbStatus::Ok);
    int deleted = 0;
    while (lists.locate("ID", {5})) {
        ASSERT_EQ(lists.remove(), DbStatus::Ok);
        ++deleted;
    }
    EXPECT_EQ(deleted, 4);
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(500));
}

// remove already advances the cursor to the following record, so next is called only for a kept
// row. With Platz 103, 103, 20, 103, the walk removes, removes, steps and removes, which is four
// visits in all.
TEST_F(ListTest, DeletingWhileWalkingVisitsEveryRecordOnce) {
    // Remove the rows at place 103, keep the others, in one pass.
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    int visited = 0;
    for (lists.first(); !lists.eof(); ++visited) {
        if (lists.value("Platz").asInt() == 103)
            ASSERT_EQ(lists.remove(), DbStatus::Ok);
        else
            lists.next();
    }
    EXPECT_EQ(visited, 4);
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(200));
}

// Several fields are joined with ";" and take one value each in the same order. A failed locate
// leaves the cursor where it was. An unknown field, or a value count that does not match the
// fields, gives false rather than an error status.
TEST_F(ListTest, LocateByTwoFieldsWithinTheView) {
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    EXPECT_TRUE(lists.locate("WKN;Platz", {200, 20}));
    EXPECT_EQ(lists.recNo(), 3);
    EXPECT_FALSE(lists.locate("WKN;Platz", {200, 103}));
    EXPECT_EQ(lists.recNo(), 3);               // stays where it was
    EXPECT_FALSE(lists.locate("WKN", {400}));  // row of list 7: outside the view
    EXPECT_FALSE(lists.locate("WKN;Nope", {200, 1}));
    EXPECT_FALSE(lists.locate("WKN;Platz", {200}));  // value count must match
}

// The second cursor, all, changes the table, and lists sees the change without reopening. After
// 300 is removed and 50 appended, lists' view is [100, 200, 150, 50], so its record, 200, moves
// from place 3 to 2.
TEST_F(ListTest, CursorsOnOneTableSeeEachOthersChanges) {
    TTable all(user);
    ASSERT_EQ(all.open("WKNListen"), DbStatus::Ok);
    ASSERT_EQ(all.setFilter("ID = 1001 or ID = 1002"), DbStatus::Ok);
    ASSERT_EQ(all.setFiltered(true), DbStatus::Ok);
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    ASSERT_TRUE(lists.locate("WKN", {200}));

    // Changing all's filter does not touch lists' filter. Only the row changes made through all
    // reach the other cursor.
    ASSERT_EQ(all.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_TRUE(all.locate("WKN", {300}));
    ASSERT_EQ(all.remove(), DbStatus::Ok);
    add(all, {{"ID", 5}, {"WKN", 50}, {"Platz", 103}, {"Sort", 0}});

    // The first cursor stays on its record, which moved one place up.
    EXPECT_EQ(lists.value("WKN").asInt(), 200);
    EXPECT_EQ(lists.recNo(), 2);
    EXPECT_EQ(lists.recordCount(), 4);
    EXPECT_THAT(column(lists, "WKN"), ElementsAre(100, 200, 150, 50));
}

// lists is unfiltered here. The record it is editing is deleted through the other cursor. post
// then returns NoRecord and drops the edit buffer, and neither the edited row nor its new Platz
// value comes back.
TEST_F(ListTest, EditingARecordThatAnotherCursorDeleted) {
    TTable other(user);
    ASSERT_EQ(other.open("WKNListen"), DbStatus::Ok);
    ASSERT_TRUE(lists.locate("WKN", {400}));
    ASSERT_EQ(lists.edit(), DbStatus::Ok);
    ASSERT_EQ(lists.setValue("Platz", 10), DbStatus::Ok);
    ASSERT_TRUE(other.locate("WKN", {400}));
    ASSERT_EQ(other.remove(), DbStatus::Ok);
    EXPECT_EQ(lists.post(), DbStatus::NoRecord);
    EXPECT_EQ(lists.state(), TableState::Browse);
    EXPECT_EQ(lists.recordCount(), 6);
    EXPECT_FALSE(lists.locate("WKN", {400}));
}

// setValue before edit is refused with WrongState. value shows the unposted change, and cancel
// restores Platz 103. Moving the cursor with next posts the change. Setting ID 6 moves the row out
// of the ID=5 view, so the count falls to 3, and a second post without a new edit is WrongState.
TEST_F(ListTest, EditPostCancel) {
    ASSERT_EQ(lists.setFilter("ID=5"), DbStatus::Ok);
    ASSERT_EQ(lists.setFiltered(true), DbStatus::Ok);
    ASSERT_TRUE(lists.locate("WKN", {100}));
    EXPECT_EQ(lists.setValue("Platz", 256), DbStatus::WrongState);
    ASSERT_EQ(lists.edit(), DbStatus::Ok);
    ASSERT_EQ(lists.setValue("Platz", 256), DbStatus::Ok);
    EXPECT_EQ(lists.value("Platz").asInt(), 256);
    lists.cancel();
    EXPECT_EQ(lists.value("Platz").asInt(), 103);
    ASSERT_EQ(lists.edit(), DbStatus::Ok);
    ASSERT_EQ(lists.setValue("Platz", 256), DbStatus::Ok);
    lists.next();  // moving posts the changed record
    ASSERT_TRUE(lists.locate("WKN", {100}));
    EXPECT_EQ(lists.value("Platz").asInt(), 256);
    // An edit that moves the record out of the view.
    ASSERT_EQ(lists.edit(), DbStatus::Ok);
    ASSERT_EQ(lists.setValue("ID", 6), DbStatus::Ok);
    ASSERT_EQ(lists.post(), DbStatus::Ok);
    EXPECT_EQ(lists.recordCount(), 3);
    EXPECT_EQ(lists.post(), DbStatus::WrongState);
}

// Over-long text is cut without an error: Name keeps 30 characters and Sym keeps 6. Index1 refuses
// both 40000 and the text "drei", while Sort accepts the numeric text "12". An Index1 that was
// never set stays null and reads as 0.
TEST_F(DbTest, AlphaFieldsAreCutAndNumbersChecked) {
    TTable stamm(master);
    ASSERT_EQ(stamm.open("WKNStamm.DB"), DbStatus::Ok);
    ASSERT_EQ(stamm.append(), DbStatus::Ok);
    ASSERT_EQ(stamm.setValue("WKN", 4711), DbStatus::Ok);
    ASSERT_EQ(stamm.setValue("Name", "Süddeutsche Überlandwerke Holding und Söhne"),
              DbStatus::Ok);  // 43 chars
    ASSERT_EQ(stamm.setValue("Sym", "ABCDEFGH"), DbStatus::Ok);
    EXPECT_EQ(stamm.setValue("Index1", 40000), DbStatus::TypeMismatch);
    EXPECT_EQ(stamm.setValue("Index1", "drei"), DbStatus::TypeMismatch);
    EXPECT_EQ(stamm.setValue("Sort", "12"), DbStatus::Ok);
    EXPECT_EQ(stamm.setValue("Nope", 1), DbStatus::NoSuchField);
    ASSERT_EQ(stamm.post(), DbStatus::Ok);
    // The cut counts characters, not UTF-8 bytes. "Süddeutsche" is 11 characters, "Überlandwerke"
    // 13, "Hold" 4, and with two spaces that makes 30.
    EXPECT_EQ(stamm.value("Name").asString(), "Süddeutsche Überlandwerke Hold");
    EXPECT_EQ(stamm.value("Sym").asString(), "ABCDEF");
    EXPECT_EQ(stamm.value("Sort").asInt(), 12);
    EXPECT_TRUE(stamm.value("Index1").isNull());
    EXPECT_EQ(stamm.value("Index1").asInt(), 0);
}

// A duplicate WKN makes post fail with KeyViolation, but the table stays in Insert with the buffer
// kept. The caller can then correct the value or cancel, and cancel leaves only the first row.
TEST_F(DbTest, KeyViolationKeepsTheBufferForCancel) {
    TTable stamm(master);
    ASSERT_EQ(stamm.open("WKNStamm"), DbStatus::Ok);
    add(stamm, {{"WKN", 1}, {"Name", "Erste"}});
    ASSERT_EQ(stamm.append(), DbStatus::Ok);
    ASSERT_EQ(stamm.setValue("WKN", 1), DbStatus::Ok);
    EXPECT_EQ(stamm.post(), DbStatus::KeyViolation);
    EXPECT_EQ(stamm.state(), TableState::Insert);
    stamm.cancel();
    EXPECT_EQ(stamm.recordCount(), 1);
}

// The default order is the WKN key. INAME compares names without case, so "alpha Bau" comes before
// "Zeta Textil", and "Ölmühle Nord" sorts after both. partialKey matches "ÖLM" as a prefix only
// when caseInsensitive is set. A numeric field can be located with a text value ("300").
TEST_F(DbTest, SecuritiesByNameAndByNumber) {
    TTable stamm(master);
    ASSERT_EQ(stamm.open("WKNStamm"), DbStatus::Ok);
    add(stamm, {{"WKN", 300}, {"Name", "Zeta Textil"}, {"Index1", 1}, {"Branche", 4}});
    add(stamm, {{"WKN", 100}, {"Name", "alpha Bau"}, {"Index2", 2}, {"Branche", 4}});
    add(stamm, {{"WKN", 200}, {"Name", "Ölmühle Nord"}, {"Index3", 1}, {"Land", 2}});
    EXPECT_THAT(column(stamm, "WKN"), ElementsAre(100, 200, 300));  // key order
    ASSERT_EQ(stamm.setIndexName("INAME"), DbStatus::Ok);
    EXPECT_THAT(column(stamm, "WKN"), ElementsAre(100, 300, 200));  // names ignoring case
    EXPECT_TRUE(stamm.locate("Name", {"ÖLM"}, {.caseInsensitive = true, .partialKey = true}));
    EXPECT_EQ(stamm.value("WKN").asInt(), 200);
    EXPECT_FALSE(stamm.locate("Name", {"ÖLM"}, {.caseInsensitive = false, .partialKey = true}));
    EXPECT_TRUE(stamm.locate("WKN", {"300"}));
    EXPECT_EQ(stamm.value("Name").asString(), "Zeta Textil");
    // The security filters of the list search.
    ASSERT_EQ(stamm.setFiltered(true), DbStatus::Ok);
    // The filtered view keeps INAME order (100, 300, 200). Of these rows, 300 has Index1 1 and 200
    // has Index3 1, while 100 has only Index2 2.
    ASSERT_EQ(stamm.setFilter("(Index1 = 1) or (Index2 = 1) or (Index3 = 1)"), DbStatus::Ok);
    EXPECT_THAT(column(stamm, "WKN"), ElementsAre(300, 200));
    ASSERT_EQ(stamm.setFilter("Branche = 4"), DbStatus::Ok);
    EXPECT_EQ(stamm.recordCount(), 2);
    ASSERT_EQ(stamm.setFilter("Land = 2"), DbStatus::Ok);
    EXPECT_THAT(column(stamm, "WKN"), ElementsAre(200));
}

// The search starts at 1, and IDs 0, 1000 and 2000 do not block it. With 0, 1, 2 and 4 taken, the
// answer is 3. After 3 is added it becomes 5, and removing 2 makes 2 free again.
TEST_F(DbTest, SmallestFreeListId) {
    TTable layout(user);
    ASSERT_EQ(layout.open("ListLayout"), DbStatus::Ok);
    EXPECT_EQ(smallestFreeListId(user), 1);
    for (int id : {0, 1, 2, 4, 1000, 2000}) add(layout, {{"ID", id}, {"Name", "L" + std::to_string(id)}});
    EXPECT_EQ(smallestFreeListId(user), 3);
    add(layout, {{"ID", 3}});
    EXPECT_EQ(smallestFreeListId(user), 5);
    ASSERT_TRUE(layout.locate("ID", {2}));
    ASSERT_EQ(layout.remove(), DbStatus::Ok);
    EXPECT_EQ(smallestFreeListId(user), 2);
}

// The ID is assigned on post and increases by one per row. After the second row is removed, the
// next ID is second + 1, so a number is never reused. Writing ID is ReadOnlyField even during an
// edit. The 12-byte Data value reads back at full length.
TEST_F(DbTest, AutoIncIsReadOnlyAndNeverReused) {
    TTable models(user);
    ASSERT_EQ(models.open("Modells.DB"), DbStatus::Ok);
    add(models, {{"Name", "Default Modell"}});
    const long long first = models.value("ID").asInt();
    add(models, {{"Name", "Zweites"}, {"Data", Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
    const long long second = models.value("ID").asInt();
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(models.value("Data").asBytes().size(), 12u);
    ASSERT_EQ(models.remove(), DbStatus::Ok);
    add(models, {{"Name", "Drittes"}});
    EXPECT_EQ(models.value("ID").asInt(), second + 1);
    ASSERT_EQ(models.edit(), DbStatus::Ok);
    EXPECT_EQ(models.setValue("ID", 1), DbStatus::ReadOnlyField);
    models.cancel();
}

// Zeit holds milliseconds after midnight: 73800000 is 20.5 × 3,600,000, which is 20:30. 24 × 3600
// × 1000 is a whole day and is refused, so valid times lie below it. Datum keeps the day number
// 46000 and is null where it was not set.
TEST_F(DbTest, DatesTimesAndLogicalsKeepTheirValues) {
    TTable log(master);
    ASSERT_EQ(log.open("KursFetchLog.db"), DbStatus::Ok);
    add(log, {{"Zeit", 73800000}, {"Meldung", 107}, {"Text", "Paket"}});
    add(log, {{"Datum", 46000}, {"Zeit", 1000}, {"Meldung", 103}});
    EXPECT_EQ(log.value("Datum").asInt(), 46000);
    log.first();
    EXPECT_TRUE(log.value("Datum").isNull());  // progress entries have no date
    EXPECT_EQ(log.value("Zeit").asInt(), 73800000);
    ASSERT_EQ(log.edit(), DbStatus::Ok);
    EXPECT_EQ(log.setValue("Zeit", 24 * 3600 * 1000), DbStatus::TypeMismatch);
    log.cancel();
    TTable divUser(user);
    ASSERT_EQ(divUser.open("DivUser"), DbStatus::Ok);
    // NotifyOnLimit reads back 5 as 1, while TWx keeps the negative value -10 unchanged.
    add(divUser, {{"NotifyOnLimit", 5}, {"TWx", -10}});
    EXPECT_EQ(divUser.value("NotifyOnLimit").asInt(), 1);
    EXPECT_EQ(divUser.value("TWx").asInt(), -10);
}

// loName is looked up in master's WKNStamm by WKN and cut to 30 characters, like Name. loPlatz is
// looked up in the memory table by Platz. A key with no match reads as an empty string, and lookup
// fields are read-only even during an edit.
TEST_F(DbTest, LookupFieldsNameAndPlatz) {
    TTable stamm(master);
    ASSERT_EQ(stamm.open("WKNStamm"), DbStatus::Ok);
    add(stamm, {{"WKN", 123456}, {"Name", "Nordlicht Energie Aktiengesellschaft"}});
    TMemTable loPlatz("loPlatz");
    // append returns the new row's index, which setValue takes as its first argument.
    const int r = loPlatz.append();
    ASSERT_EQ(loPlatz.setValue(r, "ID", 103), DbStatus::Ok);
    ASSERT_EQ(loPlatz.setValue(r, "Name", "Xetra"), DbStatus::Ok);

    TTable lists(user);
    ASSERT_EQ(lists.open("WKNListen"), DbStatus::Ok);
    lists.addNameLookup(master);
    lists.addPlatzLookup(loPlatz);
    add(lists, {{"ID", 1}, {"WKN", 123456}, {"Platz", 103}});
    add(lists, {{"ID", 1}, {"WKN", 9}, {"Platz", 256}});
    lists.first();
    EXPECT_EQ(lists.value("loName").asString(), "Nordlicht Energie Aktiengesell");
    EXPECT_EQ(lists.value("loPlatz").asString(), "Xetra");
    lists.next();
    EXPECT_EQ(lists.value("loName").asString(), "");
    EXPECT_EQ(lists.value("loPlatz").asString(), "");
    ASSERT_EQ(lists.edit(), DbStatus::Ok);
    EXPECT_EQ(lists.setValue("loName", "x"), DbStatus::ReadOnlyField);
    lists.cancel();
}

TEST_F(DbTest, LogMessagesThroughTheirTexts) {
    TMemTable texts("loText");
    const int r = texts.append();
    ASSERT_EQ(texts.setValue(r, "ID", 1001), DbStatus::Ok);
    ASSERT_EQ(texts.setValue(r, "Text", "Update fällig für diese Abonnements"), DbStatus::Ok);
    TTable log(master);
    ASSERT_EQ(log.open("DownloadLog"), DbStatus::Ok);
    // The arguments are the lookup's name, the key field in the log, a width of 30, the memory
    // table, its key field and its result field. The width cuts the text to "Update fällig für
    // diese Abonne", which is 30 characters.
    log.addMemTableLookup("loMeldung", "Meldung", 30, texts, "ID", "Text");
    add(log, {{"Meldung", 1001}});
    add(log, {{"Meldung", 9}});
    log.first();
    EXPECT_EQ(log.value("loMeldung").asString(), "Update fällig für diese Abonne");
    log.next();
    EXPECT_EQ(log.value("loMeldung").asString(), "");
}

// open checks that the table belongs to the cursor's database: WKNStamm is refused on user. A
// cursor that was never opened answers first with NotActive. TDatabase::open on a missing
// directory returns CannotOpen instead of creating one.
TEST_F(DbTest, TablesAreOpenedOnlyWhereTheyExist) {
    TTable t(user);
    EXPECT_EQ(t.open("WKNStamm.DB"), DbStatus::NoSuchTable);  // a master table, not in the user database
    EXPECT_EQ(t.open("Unbekannt"), DbStatus::NoSuchTable);
    EXPECT_EQ(t.first(), DbStatus::NotActive);
    TDatabase none;
    EXPECT_EQ(none.open(dir.sub("Leer")), DbStatus::CannotOpen);  // the programs never create a database
    TTable emptied(user);
    ASSERT_EQ(emptied.open("WKNListen"), DbStatus::Ok);
    add(emptied, {{"ID", 1}, {"WKN", 1}});
    add(emptied, {{"ID", 2}, {"WKN", 2}});
    ASSERT_EQ(emptied.setFiltered(true), DbStatus::Ok);
    ASSERT_EQ(emptied.setFilter("ID=1"), DbStatus::Ok);
    // emptyTable removes the rows outside the filter too. Once the filter is switched off, neither
    // the ID-1 nor the ID-2 row remains.
    ASSERT_EQ(emptied.emptyTable(), DbStatus::Ok);
    ASSERT_EQ(emptied.setFiltered(false), DbStatus::Ok);
    EXPECT_EQ(emptied.recordCount(), 0);
}

// Lists, limits and notes are the user's own: the database and its journals are 0600 whatever the
// umask, also the journals a later connection makes after the last one removed them.
TEST(Database, FilesAreTheOwnersOnlyWhateverTheUmask) {
    // The same checks run under umask 0 and 022, so a mode of 0600 cannot come from the process
    // umask alone.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        TempDir dir;
        tessaro::testing::ScopedUmask umask(mask);
        // Returns the permission bits of the database file with the given suffix, or 0 when that
        // file does not exist.
        auto modeOf = [&](const char* suffix) {
            struct stat st {};
            const std::string path = dir.dir() + std::string(kDatabaseFileName) + suffix;
            return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
        };
        auto writeOneRow = [](TDatabase& db) {
            TTable t(db);
            ASSERT_EQ(t.open("WKNListen"), DbStatus::Ok);
            ASSERT_EQ(t.append(), DbStatus::Ok);
            ASSERT_EQ(t.setValue("ID", 1), DbStatus::Ok);
            ASSERT_EQ(t.post(), DbStatus::Ok);
        };
        {
            TDatabase db;
            // create makes a new database in the temporary directory, and createTables then adds
            // the user alias's tables, including WKNListen.
            ASSERT_EQ(db.create(dir.dir()), DbStatus::Ok);
            ASSERT_EQ(db.createTables(Alias::User), DbStatus::Ok);
            writeOneRow(db);
            // A row is written first because that write leaves the "-wal" and "-shm" journals on
            // disk, and each must be 0600 like the database.
            for (const char* suffix : {"", "-wal", "-shm"})
                EXPECT_EQ(modeOf(suffix), 0600u) << mask << suffix;
        }
        // db has been destroyed at the end of the block above, so its close has already run.
        ASSERT_EQ(modeOf("-wal"), 0u);  // the last connection's close removed the journal
        TDatabase again;
        // A second connection makes fresh journals after the old ones were removed. Those must
        // also come out 0600.
        ASSERT_EQ(again.open(dir.dir()), DbStatus::Ok);
        writeOneRow(again);
        for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(suffix), 0600u) << mask << suffix;
    }
}

}  // namespace
}  // namespace tessaro::db::test
