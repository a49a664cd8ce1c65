/*
 * Tests the codec that turns a list of IndicatorParams into 32-bit words and little-endian bytes
 * and back. The word layout is checked first: a three-word header holding the total word count,
 * the record count and the count of shown records, then one length-prefixed record per indicator,
 * each closed by kRecordEndMarker. Damaged blobs are checked against the status the decoder must
 * report. The last test checks the indicator type table that gives each type its caption and
 * parameter count.
 */
#include "analysis/model_data.h"

#include <gtest/gtest.h>

namespace tessaro::analysis {
namespace {

// A record of type 4 with all four parameters and the signal and R2 options set, so that each
// optional field takes part in the round trip.
IndicatorParams macd() {
    IndicatorParams p;
    p.TypeId = 4;
    p.P = {26, 12, 3, 1};
    p.SignalOn = 1;
    p.SignalDays = 9;
    p.SignalMethod = 1;
    p.R2Percent = 0;
    p.R2KOn = 1;
    p.R2K = 2;
    p.R2VOn = 1;
    p.R2V = 3;
    return p;
}

// A hidden record of type 3 with two parameters; ShowInChart 0 keeps the header's shown count at
// 1.
IndicatorParams gld() {
    IndicatorParams p;
    p.ShowInChart = 0;
    p.TypeId = 3;
    p.P = {38, 0};
    p.R2KOn = 1;
    p.R2K = 10;
    return p;
}

TEST(ModelData, RoundTripAndLayout) {
    const std::vector<IndicatorParams> in{macd(), gld()};
    const std::vector<std::int32_t> words = encodeModelWords(in);
    // Header plus 21 and 19 record words: 3 + 21 + 19 = 43, the total that word 0 must repeat.
    ASSERT_EQ(words.size(), 3u + 21 + 19);
    EXPECT_EQ(words[0], 43);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 1);   // only the MACD is shown
    EXPECT_EQ(words[3], 21);  // RecordWords = n + 17
    EXPECT_EQ(words[5], 4);   // TypeId
    EXPECT_EQ(words[6], 4);   // ParamCount
    // The first record runs from word 3 to word 23 and the second from word 24 to word 42, each
    // ending on the marker.
    EXPECT_EQ(words[3 + 20], kRecordEndMarker);
    EXPECT_EQ(words[24], 19);
    EXPECT_EQ(words[42], kRecordEndMarker);

    const std::vector<std::uint8_t> bytes = encodeModelData(in);
    ASSERT_EQ(bytes.size(), 4u * 43);
    EXPECT_EQ(bytes[0], 43);  // little-endian
    EXPECT_EQ(bytes[1], 0);

    ModelDefinition out;
    ASSERT_EQ(decodeModelData(bytes, out), ModelDataStatus::Ok);
    EXPECT_EQ(out.indicators, in);
    EXPECT_EQ(out.shownCount, 1);
}

TEST(ModelData, EmptyModelAndTrailingBytes) {
    std::vector<std::uint8_t> bytes = encodeModelData({});
    // Only the header: total 3, no records, none shown, each word in four little-endian bytes.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    bytes.push_back(0xAB);  // not a whole word: ignored
    bytes.push_back(0xCD);
    ModelDefinition out;
    ASSERT_EQ(decodeModelData(bytes, out), ModelDataStatus::Ok);
    EXPECT_TRUE(out.indicators.empty());
}

TEST(ModelData, DamagedBlobsAreRefused) {
    const std::vector<std::int32_t> good = encodeModelWords(std::vector<IndicatorParams>{macd(), gld()});
    struct Case {
        const char* what;
        std::vector<std::int32_t> words;
        ModelDataStatus expected;
    };
    // Copies the good blob and replaces one word, so each case damages exactly one field.
    auto with = [&](std::size_t at, std::int32_t v) {
        auto w = good;
        w[at] = v;
        return w;
    };
    const Case cases[] = {
        {"two words only", {3, 0}, ModelDataStatus::TooShort},
        {"total beyond what was read", with(0, 44), ModelDataStatus::BadLength},
        {"total below the header", with(0, 2), ModelDataStatus::BadLength},
        {"negative record count", with(1, -1), ModelDataStatus::TooManyRecords},
        {"eleven records", with(1, 11), ModelDataStatus::TooManyRecords},
        {"one record more than stored", with(1, 3), ModelDataStatus::BadRecord},
        {"record length runs past the blob", with(3, 400), ModelDataStatus::BadRecord},
        {"record length too short for its words", with(3, 5), ModelDataStatus::BadRecord},
        {"cut in the middle of a record", std::vector<std::int32_t>(good.begin(), good.begin() + 30),
         ModelDataStatus::BadLength},
    };
    for (const Case& c : cases) {
        ModelDefinition out;
        EXPECT_EQ(decodeModelWords(c.words, out), c.expected) << c.what;
    }
}

TEST(ModelData, UnknownTypeIsReadWithItsOwnParamCount) {
    IndicatorParams p;
    p.TypeId = 99;  // what the editor stores for a type it does not know: n = 0, 17 words
    const auto words = encodeModelWords(std::vector<IndicatorParams>{p, gld()});
    ModelDefinition out;
    // The decoder steps over the record using the ParamCount stored in it, so the GLD that follows
    // still lines up.
    ASSERT_EQ(decodeModelWords(words, out), ModelDataStatus::Ok);
    ASSERT_EQ(out.indicators.size(), 2u);
    EXPECT_EQ(out.indicators[0].TypeId, 99);
    EXPECT_EQ(out.indicators[1], gld());
}

TEST(ModelData, TypeTable) {
    ASSERT_NE(findIndicatorType(9), nullptr);
    EXPECT_STREQ(findIndicatorType(9)->caption, "Kurs zu GM :");
    EXPECT_TRUE(findIndicatorType(9)->inverted);
    EXPECT_EQ(findIndicatorType(4)->paramCount, 4);
    EXPECT_EQ(findIndicatorType(3)->paramCount, 2);
    // 0 and 10 both lie outside the table and give no entry.
    EXPECT_EQ(findIndicatorType(0), nullptr);
    EXPECT_EQ(findIndicatorType(10), nullptr);
}

}  // namespace
}  // namespace tessaro::analysis
