// TDisplayList: the row structure in both modes, what clearing keeps, and the signal searches.
#include "charting/display_list.h"

#include <gtest/gtest.h>

namespace tessaro::charting {
namespace {

// The header's Max carries a marker so that moved rows can be identified after expanding and
// collapsing.
std::shared_ptr<const SeriesData> series(std::uint32_t max) {
    auto s = std::make_shared<SeriesData>();
    s->header.Max = max;
    return s;
}

std::shared_ptr<const ValueData> values(std::int32_t v) {
    return std::make_shared<const ValueData>(ValueData{v, v, v});
}

TEST(DisplayList, ExpandAndCollapseMoveThePriceRows) {
    TDisplayList list(3);
    for (int s = 0; s < 3; ++s) {
        list.Entry(s).WKN = 100 + s;
        list.Entry(s).Title = "Wert " + std::to_string(s);
        list.Entry(s).Series.publish(series(static_cast<std::uint32_t>(s)));
    }
    // These signals sit on security 1's only row; after expansion that row becomes row 3.
    list.Entry(1).Signals.publish(std::make_shared<const SignalData>(SignalData{1, 0}));
    // Two extra rows per security put the first rows at 0, 3 and 6.
    list.ExpandRows(2);
    EXPECT_EQ(list.RowsPerSecurity(), 3);
    EXPECT_EQ(list.EntryCount(), 9);
    EXPECT_EQ(list.SecurityCount(), 3);
    for (int s = 0; s < 3; ++s) {
        const DisplayEntry& e = list.Entry(3 * s);
        EXPECT_EQ(e.WKN, 100 + s);
        EXPECT_EQ(e.Title, "Wert " + std::to_string(s));
        ASSERT_NE(e.Series.get(), nullptr);
        EXPECT_EQ(e.Series.get()->header.Max, static_cast<std::uint32_t>(s));
        EXPECT_TRUE(list.IsLoaded(3 * s));
        EXPECT_FALSE(list.IsLoaded(3 * s + 1));
        EXPECT_FALSE(list.IsPriceRow(3 * s + 2));
    }
    // Row 3 is security 1's first row, so its signals moved along with it.
    EXPECT_NE(list.Entry(3).Signals.get(), nullptr);

    // An indicator row is loaded once its values are published.
    list.Entry(4).Values.publish(values(7));
    // Values was published on the line above, and that alone is what marks row 4 as loaded.
    list.Entry(4).Values2.publish(values(8));
    EXPECT_TRUE(list.IsLoaded(4));

    // Collapsing keeps rows 0, 3 and 6 and destroys the others, including row 4 and its values.
    list.CollapseRows();
    EXPECT_EQ(list.RowsPerSecurity(), 1);
    EXPECT_EQ(list.EntryCount(), 3);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(list.Entry(s).WKN, 100 + s);
    // Collapsing released the model's signals of the price rows but kept their series.
    EXPECT_EQ(list.Entry(1).Signals.get(), nullptr);
    EXPECT_TRUE(list.IsLoaded(1));
}

TEST(DisplayList, ClearingKeepsWhatItShould) {
    TDisplayList list(2);
    list.ExpandRows(1);
    auto shared = values(5);
    for (int s = 0; s < 2; ++s) {
        list.Entry(2 * s).WKN = 7 + s;
        list.Entry(2 * s).Title = "T";
        list.Entry(2 * s).BuyNow = true;
        list.Entry(2 * s).Series.publish(series(1));
        list.Entry(2 * s).Signals.publish(std::make_shared<const SignalData>(SignalData{1}));
        // Two securities share one array (a list-based indicator): released once, by reference.
        list.Entry(2 * s + 1).Values.publish(shared);
    }
    // Three owners: the local pointer plus rows 1 and 3.
    EXPECT_EQ(shared.use_count(), 3);
    list.ClearIndicatorRows();
    // Clearing both indicator rows leaves only the local pointer.
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_TRUE(list.IsLoaded(0));
    EXPECT_FALSE(list.IsLoaded(1));
    EXPECT_EQ(list.Entry(0).Signals.get(), nullptr);

    // The list is still expanded, so row 2 is security 1's first row. Its series goes, but its
    // WKN, title and flag stay.
    list.ClearAll();
    EXPECT_FALSE(list.IsLoaded(0));
    EXPECT_EQ(list.Entry(2).WKN, 8);
    EXPECT_EQ(list.Entry(2).Title, "T");
    EXPECT_TRUE(list.Entry(2).BuyNow);
}

TEST(DisplayList, SignalSearchesWithoutWrapAround) {
    // Securities 0..5; buys at 1 and 4, sells at 0 and 3.
    TDisplayList list(6);
    // With two rows per security the searches step by 2 through the even rows.
    list.ExpandRows(1);
    for (int s : {1, 4}) list.Entry(2 * s).BuyNow = true;
    for (int s : {0, 3}) list.Entry(2 * s).SellNow = true;
    // Row 11 is odd, so no search starting from an even position ever reaches it.
    list.Entry(2 * 5 + 1).BuyNow = true;  // an indicator row's flag is never looked at
    struct {
        const char* name;
        bool (TDisplayList::*find)(int, int&) const;
        int position;
        bool found;
        int security;
    } rows[] = {
        {"next buy from the start", &TDisplayList::FindNextBuy, 0, true, 1},
        {"next buy from a buy", &TDisplayList::FindNextBuy, 2, true, 4},
        {"next buy from the last buy", &TDisplayList::FindNextBuy, 8, false, -1},
        {"next buy from the last security", &TDisplayList::FindNextBuy, 10, false, -1},
        {"prior buy", &TDisplayList::FindPriorBuy, 10, true, 4},
        {"prior buy from the first buy", &TDisplayList::FindPriorBuy, 2, false, -1},
        {"next sell", &TDisplayList::FindNextSell, 0, true, 3},
        {"prior sell", &TDisplayList::FindPriorSell, 6, true, 0},
        {"prior sell from the first security", &TDisplayList::FindPriorSell, 0, false, -1},
    };
    // Each case starts with security at -1, which shows that a failed search leaves it unchanged.
    for (const auto& r : rows) {
        int security = -1;
        // Positions are row indices, not security numbers: position 8 is security 4.
        EXPECT_EQ((list.*r.find)(r.position, security), r.found) << r.name;
        EXPECT_EQ(security, r.security) << r.name;
    }
}

}  // namespace
}  // namespace tessaro::charting
