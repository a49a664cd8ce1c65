/*
 * Describes the nine indicator types and converts model definitions between their word and byte
 * forms. A model blob is a header (its total word count, the record count and the shown count)
 * followed by one record per indicator. Each record holds its own length, ShowInChart, TypeId, the
 * period count, the periods, twelve signal and rule words and an end marker. Words are stored as
 * four bytes each, least significant first. Decoding checks every length against what was read
 * before indexing, and leaves its output untouched on failure.
 */
#include "analysis/model_data.h"

#include <array>

namespace tessaro::analysis {

namespace {

// Entry k describes type k + 1, the order findIndicatorType indexes by.
constexpr std::array<IndicatorTypeInfo, 9> kTypes{{
    {1, "TADRP", "AD Prozent", "AD Prozent", 3, false, false},
    {2, "TADR", "AD Ratio", "AD Ratio", 3, false, false},
    {3, "TGLD", "GLD", "GLD", 2, false, false},
    {4, "TMACD", "MACD", "MACD", 4, false, true},
    {5, "TMomentum", "Momentum", "Momentum", 3, false, false},
    {6, "TStochastik", "Stochastik", "Stochastik", 4, false, false},
    {7, "TGMI", "GM Index", "GM-Index", 3, false, true},
    {8, "TGMPD", "GM %Diff", "GM %Diff", 3, false, true},
    {9, "TKursGMD", "Kurs zu GM :", "Kurs zu GM", 3, true, true},
}};

// Words of a record beyond its period parameters: the four header words and the twelve words from
// SignalOn to R2V. The end marker makes the seventeenth.
constexpr int kFixedWords = 16;

}  // namespace

const IndicatorTypeInfo* findIndicatorType(std::int32_t typeId) {
    // Ids outside 1 to 9 give null.
    if (typeId < 1 || typeId > 9) return nullptr;
    return &kTypes[static_cast<std::size_t>(typeId - 1)];
}

std::vector<std::int32_t> encodeIndicatorParams(const IndicatorParams& p) {
    const auto n = static_cast<std::int32_t>(p.P.size());
    std::vector<std::int32_t> w;
    w.reserve(static_cast<std::size_t>(n + kFixedWords + 1));
    // The length word counts the whole record, itself and the end marker included: three periods
    // give 3 + 16 + 1 = 20 words. The count word is the size of P, not the type's period count.
    w.insert(w.end(), {n + kFixedWords + 1, p.ShowInChart, p.TypeId, n});
    w.insert(w.end(), p.P.begin(), p.P.end());
    w.insert(w.end(), {p.SignalOn, p.SignalDays, p.SignalMethod, p.R2Percent, p.R1KOn, p.R1K, p.R2KOn, p.R2K,
                       p.R1VOn, p.R1V, p.R2VOn, p.R2V, kRecordEndMarker});
    return w;
}

bool decodeIndicatorParams(std::span<const std::int32_t> words, IndicatorParams& out) {
    if (words.size() < 4) return false;
    const std::int32_t recordWords = words[0];
    const IndicatorTypeInfo* type = findIndicatorType(words[2]);
    // For a known type the table's period count is used and the record's own count word is
    // ignored.
    const std::int32_t n = type ? type->paramCount : words[3];
    if (n < 0 || n > 64) return false;
    // The words up to R2V must lie inside the record, and the record inside what was read.
    if (recordWords < n + kFixedWords || static_cast<std::size_t>(recordWords) > words.size()) return false;
    IndicatorParams p;
    p.ShowInChart = words[1];
    p.TypeId = words[2];
    p.P.assign(words.begin() + 4, words.begin() + 4 + n);
    const std::size_t k = 4 + static_cast<std::size_t>(n);
    p.SignalOn = words[k];
    p.SignalDays = words[k + 1];
    p.SignalMethod = words[k + 2];
    p.R2Percent = words[k + 3];
    p.R1KOn = words[k + 4];
    p.R1K = words[k + 5];
    p.R2KOn = words[k + 6];
    p.R2K = words[k + 7];
    p.R1VOn = words[k + 8];
    p.R1V = words[k + 9];
    p.R2VOn = words[k + 10];
    p.R2V = words[k + 11];
    out = std::move(p);
    return true;
}

std::vector<std::int32_t> encodeModelWords(std::span<const IndicatorParams> indicators) {
    std::vector<std::int32_t> words{kModelHeaderWords, static_cast<std::int32_t>(indicators.size()), 0};
    for (const IndicatorParams& p : indicators) {
        // Only records whose ShowInChart is exactly 1 count as shown.
        if (p.ShowInChart == 1) ++words[2];
        const std::vector<std::int32_t> record = encodeIndicatorParams(p);
        words.insert(words.end(), record.begin(), record.end());
    }
    // The first word starts as the header size and is replaced by the blob's full length once all
    // records are in.
    words[0] = static_cast<std::int32_t>(words.size());
    return words;
}

std::vector<std::uint8_t> encodeModelData(std::span<const IndicatorParams> indicators) {
    return bytesFromWords(encodeModelWords(indicators));
}

std::vector<std::int32_t> wordsFromBytes(std::span<const std::uint8_t> bytes) {
    // Trailing bytes that do not fill a whole word are dropped.
    std::vector<std::int32_t> words(bytes.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint32_t u = static_cast<std::uint32_t>(bytes[4 * i]) |
                                static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                                static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        words[i] = static_cast<std::int32_t>(u);
    }
    return words;
}

std::vector<std::uint8_t> bytesFromWords(std::span<const std::int32_t> words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto u = static_cast<std::uint32_t>(words[i]);
        bytes[4 * i] = static_cast<std::uint8_t>(u);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(u >> 16);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(u >> 24);
    }
    return bytes;
}

// Words past the stated total are ignored. The stored shown count is taken as it is, not recounted
// from the records.
ModelDataStatus decodeModelWords(std::span<const std::int32_t> words, ModelDefinition& out) {
    if (words.size() < static_cast<std::size_t>(kModelHeaderWords)) return ModelDataStatus::TooShort;
    const std::int32_t total = words[0];
    if (total < kModelHeaderWords || static_cast<std::size_t>(total) > words.size())
        return ModelDataStatus::BadLength;
    const std::int32_t count = words[1];
    if (count < 0 || count > kMaxModelIndicators) return ModelDataStatus::TooManyRecords;
    ModelDefinition def;
    def.shownCount = words[2];
    // Each record is decoded within this span, so no record's length can reach past the stated
    // total.
    const std::span<const std::int32_t> blob = words.first(static_cast<std::size_t>(total));
    std::size_t pos = kModelHeaderWords;
    for (std::int32_t i = 0; i < count; ++i) {
        // A blob that ends before the stated number of records is damaged.
        if (pos >= blob.size()) return ModelDataStatus::BadRecord;
        IndicatorParams p;
        if (!decodeIndicatorParams(blob.subspan(pos), p)) return ModelDataStatus::BadRecord;
        // Every accepted record's length word is at least 16, so each step moves forward and the
        // loop cannot stall.
        pos += static_cast<std::size_t>(blob[pos]);
        def.indicators.push_back(std::move(p));
    }
    out = std::move(def);
    return ModelDataStatus::Ok;
}

// Bytes are joined into words first, so the stated lengths are checked in words.
ModelDataStatus decodeModelData(std::span<const std::uint8_t> bytes, ModelDefinition& out) {
    return decodeModelWords(wordsFromBytes(bytes), out);
}

}  // namespace tessaro::analysis
