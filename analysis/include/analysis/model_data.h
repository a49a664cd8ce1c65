// The stored form of an analysis model: the ModelData blob in the Data field of a Modells record, and
// the IndicatorParams record of each of its indicators.
//
// ModelData is a sequence of 32-bit little-endian signed words; its size in bytes is 4 x word 0:
//   word 0   total number of words: 3 plus the RecordWords of every record
//   word 1   number of indicator records
//   word 2   number of records whose ShowInChart word is 1
//   word 3.. the IndicatorParams records, one after the other, in the order of the editor's tabs
// A model without indicators is 3, 0, 0 (12 bytes). Trailing bytes beyond the last whole word are
// ignored when reading.
//
// IndicatorParams, n = number of period parameters of the type, k = 4 + n:
//   0 RecordWords (n + 17)   1 ShowInChart   2 TypeId   3 ParamCount (n)   4..3+n P1..Pn
//   k SignalOn  k+1 SignalDays  k+2 SignalMethod (0 arithmetic, 1 exponential)  k+3 R2Percent
//   k+4 R1KOn  k+5 R1K  k+6 R2KOn  k+7 R2K  k+8 R1VOn  k+9 R1V  k+10 R2VOn  k+11 R2V
//   k+12 end marker 99999999
// Readers walk from record to record by RecordWords and read each word at the position the type's n
// gives (a record of an unknown type is read with its own ParamCount).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaro::analysis {

inline constexpr std::int32_t kRecordEndMarker = 99999999;
inline constexpr int kMaxModelIndicators = 10;  // the model object holds at most ten; the editor nine
inline constexpr int kModelHeaderWords = 3;

// The fixed facts of the nine indicator types (the TypeId is the ID of the type's IndDef record).
struct IndicatorTypeInfo {
    std::int32_t typeId;
    const char* className;   // "TADRP", ...
    const char* caption;     // "AD Prozent", ... (row titles of the chart)
    const char* panelTitle;  // title of the editor's panel
    int paramCount;          // n
    bool inverted;           // rule 1 runs the other way (only "Kurs zu GM")
    bool signedFamily;       // averaging routines of the signed family
};

// Null for a type that does not exist (anything but 1..9).
[[nodiscard]] const IndicatorTypeInfo* findIndicatorType(std::int32_t typeId);

// One indicator of a model, as the editor writes it. Thresholds and margins are "as entered": the
// integer of the shown value (the indicator scales them per type when it loads).
struct IndicatorParams {
    std::int32_t ShowInChart = 1;
    std::int32_t TypeId = 0;
    std::vector<std::int32_t> P;  // P1..Pn; n = P.size()
    std::int32_t SignalOn = 0;
    std::int32_t SignalDays = 1;
    std::int32_t SignalMethod = 0;
    std::int32_t R2Percent = 1;
    std::int32_t R1KOn = 0;
    std::int32_t R1K = 0;
    std::int32_t R2KOn = 0;
    std::int32_t R2K = 0;
    std::int32_t R1VOn = 0;
    std::int32_t R1V = 0;
    std::int32_t R2VOn = 0;
    std::int32_t R2V = 0;

    friend bool operator==(const IndicatorParams&, const IndicatorParams&) = default;
};

// The record words of one indicator (n + 17 words, end marker included).
[[nodiscard]] std::vector<std::int32_t> encodeIndicatorParams(const IndicatorParams& params);

// Reads one record that starts at words[0]. n is the type's number of period parameters (or the
// record's own ParamCount for an unknown type). False when the record is cut short or its
// RecordWords cannot be right.
[[nodiscard]] bool decodeIndicatorParams(std::span<const std::int32_t> words, IndicatorParams& out);

enum class ModelDataStatus {
    Ok,
    TooShort,        // fewer than the three header words
    BadLength,       // word 0 below 3 or beyond the data read
    BadRecord,       // a record that runs past word 0 or does not hold its words
    TooManyRecords,  // more than ten indicators, or a negative count
};

// A whole model: the records in blob order plus the stored shown count (word 2).
struct ModelDefinition {
    std::vector<IndicatorParams> indicators;
    std::int32_t shownCount = 0;
    friend bool operator==(const ModelDefinition&, const ModelDefinition&) = default;
};

// The blob words of a model; word 2 is counted from the records' ShowInChart words.
[[nodiscard]] std::vector<std::int32_t> encodeModelWords(std::span<const IndicatorParams> indicators);
// The same as the bytes that go into the Data field (4 x word 0 bytes, little-endian).
[[nodiscard]] std::vector<std::uint8_t> encodeModelData(std::span<const IndicatorParams> indicators);

// Field bytes <-> words. Trailing bytes beyond the last whole word are dropped.
[[nodiscard]] std::vector<std::int32_t> wordsFromBytes(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::vector<std::uint8_t> bytesFromWords(std::span<const std::int32_t> words);

// Parses blob words (as many as were read; words beyond word 0 are ignored).
[[nodiscard]] ModelDataStatus decodeModelWords(std::span<const std::int32_t> words, ModelDefinition& out);
[[nodiscard]] ModelDataStatus decodeModelData(std::span<const std::uint8_t> bytes, ModelDefinition& out);

}  // namespace tessaro::analysis
