// The store information: places with a name and stored days, sorted by their last day, and the
// names read from "loPlatz".
#include "server/store_information.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/open_store.h"

namespace tessaro {
namespace {

constexpr int kYear = 2026;

TEST(StoreInformation, ListsNamedPlacesWithStoredDaysByLastDay) {
    testing::OpenStore store(kYear, dayFromDate(kYear, 6, 1));
    store.open();
    StoreEngine& e = store.engine();
    const DayNumber d = tradingDayOnOrAfter(dayFromDate(kYear, 2, 2));
    const store::Quote q{120, 100, 110, 90, 1000};
    ASSERT_TRUE(e.writeQuote(1, 103, d, q).ok());
    ASSERT_TRUE(e.writeQuote(2, 103, d + 1, q).ok());
    ASSERT_TRUE(e.writeQuote(3, 10, d - 7, q).ok());
    ASSERT_TRUE(e.writeQuote(4, 12, d + 2, q).ok());  // place 12 has no name
    ASSERT_TRUE(e.commit().ok());

    const PlaceNames names{{10, "Xetra"}, {103, "Frankfurt"}, {150, "Berlin"}};
    const std::vector<PlaceInformation> rows = storeInformation(e, names);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (PlaceInformation{10, "Xetra", d - 7, d - 7, 1}));
    EXPECT_EQ(rows[1], (PlaceInformation{103, "Frankfurt", d, d + 1, 2}));
}

TEST(StoreInformation, ReadsPlaceNamesFromLookupFile) {
    testing::TempDir dir("placenames");
    {
        std::ofstream out(dir.path() / "loPlatz", std::ios::binary);
        out << "\xEF\xBB\xBFID\tName\tText\tLand\r\n"
               "103\tFFM\tFrankfurt\tDE\r\n"
               "10\tXETRA\tXetra\\tEins\tDE\n"
               "\n"
               "300\tBIG\tzu gross\tDE\n"
               "x\tBAD\tkeine Zahl\tDE\n"
               "12\tLEER\t\tDE\n"
               "7\tKURZ\n";
    }
    PlaceNames names;
    std::string error;
    ASSERT_TRUE(readPlaceNames(dir.dir(), names, error)) << error;
    EXPECT_EQ(names, (PlaceNames{{10, "Xetra\tEins"}, {103, "Frankfurt"}}));

    EXPECT_FALSE(readPlaceNames(dir.dir() + "fehlt", names, error));
    EXPECT_NE(error.find("loPlatz"), std::string::npos);
    {
        std::ofstream out(dir.path() / "loPlatz", std::ios::binary);
        out << "ID\tName\n1\tA\n";
    }
    EXPECT_FALSE(readPlaceNames(dir.dir(), names, error));
}

}  // namespace
}  // namespace tessaro
