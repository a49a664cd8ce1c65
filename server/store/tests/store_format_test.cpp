/*
 * Checks how encodeQuote packs a Quote into a DayRecord and how decodeRecord reads it back. High
 * alone picks one scale for all four prices, and the volume gets a scale of its own; both end up
 * in the flags, and decoding multiplies the stored values back, so any digits dropped by scaling
 * stay lost. A High of 0 marks a day without a quote, and the file layout constants are pinned to
 * fixed numbers.
 */
#include "server/store_format.h"

#include <gtest/gtest.h>

namespace tessaro::store {
namespace {

// One row of the table: the input quote, the record expected on disk, and what decoding that
// record must give.
struct EncodeCase {
    Quote in;
    DayRecord stored;
    Quote readBack;
};

// The scale is chosen by High alone; the volume has its own scale.
TEST(StoreFormat, EncodingBoundaries) {
    // Rows sit on either side of each scale limit. High 649999 is stored as 64999 and reads back
    // as 649990, and Close 100009 becomes 10000, so scaling truncates rather than rounds. Past the
    // last scale, High 6500001 clips all four prices to 65000, and a clipped volume of 65000001
    // reads back as 65000.
    const EncodeCase cases[] = {
        {{65000, 64000, 63000, 62000, 10},
         {65000, 64000, 63000, 62000, 10, 0x80},
         {65000, 64000, 63000, 62000, 10}},
        {{65001, 65001, 65001, 65001, 0}, {6500, 6500, 6500, 6500, 0, 0x81}, {65000, 65000, 65000, 65000, 0}},
        {{649999, 500000, 100009, 1, 0}, {64999, 50000, 10000, 0, 0, 0x81}, {649990, 500000, 100000, 0, 0}},
        {{650000, 650000, 123456, 99, 0}, {6500, 6500, 1234, 0, 0, 0x83}, {650000, 650000, 123400, 0, 0}},
        {{6500000, 1, 1, 1, 0}, {65000, 0, 0, 0, 0, 0x83}, {6500000, 0, 0, 0, 0}},
        {{6500001, 1, 1, 1, 0},
         {65000, 65000, 65000, 65000, 0, 0x93},
         {6500000, 6500000, 6500000, 6500000, 0}},
        {{100, 100, 100, 100, 65000}, {100, 100, 100, 100, 65000, 0x80}, {100, 100, 100, 100, 65000}},
        {{100, 100, 100, 100, 65001}, {100, 100, 100, 100, 6500, 0x84}, {100, 100, 100, 100, 65000}},
        {{100, 100, 100, 100, 650000}, {100, 100, 100, 100, 65000, 0x84}, {100, 100, 100, 100, 650000}},
        {{100, 100, 100, 100, 650001}, {100, 100, 100, 100, 650, 0x8C}, {100, 100, 100, 100, 650000}},
        {{100, 100, 100, 100, 65000000}, {100, 100, 100, 100, 65000, 0x8C}, {100, 100, 100, 100, 65000000}},
        {{100, 100, 100, 100, 65000001}, {100, 100, 100, 100, 65000, 0x90}, {100, 100, 100, 100, 65000}},
        // High 0: no quote, four prices of 1, the volume still encoded.
        {{0, 500, 500, 500, 7}, {1, 1, 1, 1, 7, 0x00}, {1, 1, 1, 1, 7}},
        {{0, 0, 0, 0, 100000}, {1, 1, 1, 1, 10000, 0x04}, {1, 1, 1, 1, 100000}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "High " << c.in.high << " Volume " << c.in.volume);
        const DayRecord r = encodeQuote(c.in);
        // The unary plus promotes narrow fields to int, so a failure prints numbers rather than
        // characters.
        EXPECT_EQ(+r.high, +c.stored.high);
        EXPECT_EQ(+r.open, +c.stored.open);
        EXPECT_EQ(+r.close, +c.stored.close);
        EXPECT_EQ(+r.low, +c.stored.low);
        EXPECT_EQ(+r.volume, +c.stored.volume);
        EXPECT_EQ(+r.flags, +c.stored.flags);
        EXPECT_EQ(decodeRecord(r), c.readBack);
    }
}

TEST(StoreFormat, HighZeroIsNoQuote) {
    EXPECT_FALSE(encodeQuote({0, 100, 100, 100, 100}).hasQuote());
    EXPECT_TRUE(encodeQuote({1, 0, 0, 0, 0}).hasQuote());
}

// Only High picks the scale; another price of a bad quote that does not fit is clipped and marked,
// never wrapped to a small number.
TEST(StoreFormat, PriceAboveHighIsClippedNotWrapped) {
    // High 60000 needs no scale, so Open 70000 has no room in its field; it is held at the 65000
    // ceiling, and flags read 0x90 instead of the plain 0x80.
    const DayRecord r = encodeQuote({60000, 70000, 100, 100, 0});
    EXPECT_EQ(+r.open, 65000);
    EXPECT_EQ(+r.high, 60000);
    EXPECT_EQ(+r.flags, 0x90);
}

// Fixed numbers pin the file layout and the scale lookup. Under the same flags 0x83, fieldFactor
// gives a price field 100 and the volume field 1.
TEST(StoreFormat, LayoutOffsets) {
    EXPECT_EQ(kFirstBlockOffset + 3 * kBlockSize, blockOffset(3));
    EXPECT_EQ(dataFileSize(0), 1056u);
    EXPECT_EQ(indexFileSize(2), 80u);
    EXPECT_EQ(kWorkIndexOffset + kIndexEntriesOffset, 304u);
    EXPECT_EQ(kLastSlotFileOffset, 0x41Au);
    EXPECT_EQ(fieldFactor(0x83, kRecClose), 100u);
    EXPECT_EQ(fieldFactor(0x83, kRecVolume), 1u);
    EXPECT_EQ(fieldFactor(0x8C, kRecVolume), 1000u);
}

}  // namespace
}  // namespace tessaro::store
