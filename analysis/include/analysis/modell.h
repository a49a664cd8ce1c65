// TModell: an analysis model. It loads a stored combination of indicators (the ModelData blob of a
// Modells record), fetches the closes of each security through the price source, lets every indicator
// compute and combines their per-day signals into alternating buy and sell marks.
//
// One thread uses a model at a time (a chart's indicator thread, or a command-line scan). Another
// thread may only set AbortRequested; the list-based indicators test it between list members and
// Analyse clears it when it starts a security.
//
// Failures are told through OnMessage (never a message box from here: the model runs on a chart's
// thread, where a box would touch widgets off the GUI thread). The program shows modelMessageBox(m)
// on its GUI or main thread:
//   no record with the ID and no "Default Modell": NoDefaultModel ("Kein Default-Modell vorhanden"),
//     then OnTerminateRequest (the application is asked to end); the current record is read all the
//     same.
//   unreadable or damaged Data: the record is deleted, LoadModel tells DamagedModelDeleted with the
//     record's name ("Die Daten von:   <Name>   sind fehlerhaft   .  \n\nDas Modell wird gelöscht.",
//     warning) and returns false. (An empty field is a model without indicators, not damage.)
//   a record of an unknown type: IndicatorNotImplemented ("Indicator nicht implementiert\nAnalyse kann
//     nicht durchgeführt werden"), LoadModel returns false and holds no indicators.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/indicator.h"
#include "analysis/sources.h"
#include "platform/day_number.h"
#include "platform/message_box.h"

namespace tessaro::analysis {

inline constexpr const char* kDefaultModelName = "Default Modell";

// What LoadModel and ReadModelData have to tell the user.
enum class ModelNotice {
    NoDefaultModel,           // neither the model asked for nor the "Default Modell" exists
    DamagedModelDeleted,      // the model's data could not be read; the record was deleted
    IndicatorNotImplemented,  // the model holds an indicator of an unknown type
};

struct ModelMessage {
    ModelNotice notice = ModelNotice::NoDefaultModel;
    std::string modelName;  // DamagedModelDeleted: the deleted record's name
    friend bool operator==(const ModelMessage&, const ModelMessage&) = default;
};

// The box a program shows for a message (caption empty: the application's title; button OK).
[[nodiscard]] MessageBoxRequest modelMessageBox(const ModelMessage& message);

class TModell {
  public:
    // currentYear: the year of today (years back are counted from it).
    TModell(PriceSource& prices, ListTable& listTable, ModelTable& models, ListNames* listNames,
            int currentYear);
    ~TModell();
    TModell(const TModell&) = delete;
    TModell& operator=(const TModell&) = delete;

    // Releases a model loaded before, reads the blob of modelId (or of the "Default Modell"), creates
    // the indicators in blob order and loads their parameters. False on the failures listed above.
    [[nodiscard]] bool LoadModel(std::int32_t modelId, std::int32_t defaultList);
    // Makes the model ready for the trading days from start to end (a weekend start or end counts
    // nothing) and prepares every indicator. listMode: only the last day's signal is wanted (no array
    // hand-over).
    void SetRange(DayNumber start, DayNumber end, bool listMode);
    // Computes every indicator for the security and fills a new ModelSignals. True only when every
    // indicator could read its closes.
    bool Analyse(std::int32_t wkn, std::int32_t platz, std::int32_t wkngm);
    // Reads the closes of a security into the price window: a pointer to the first close (DayCount +
    // MaxLookback closes, oldest first) or null when the read failed (the data flag is then cleared).
    // Within one Analyse, a security whose closes the window still holds is not read again.
    [[nodiscard]] const std::int32_t* FetchPrices(std::int32_t wkn, std::int32_t platz);

    // Blob access on the Modells table. ReadModelData returns the blob words of the model (or of the
    // "Default Modell"); null when the Data field cannot be read or is damaged, in which case that
    // record has been deleted (LastReadDeleted, LastDeletedName). WriteModelData takes the blob and
    // writes 4 x word 0 bytes into the Data field of the model's record; false when there is no such
    // record or the write fails.
    [[nodiscard]] std::optional<std::vector<std::int32_t>> ReadModelData(std::int32_t modelId);
    [[nodiscard]] bool WriteModelData(std::vector<std::int32_t> blob, std::int32_t modelId);

    // Results.
    [[nodiscard]] int IndicatorCount() const { return static_cast<int>(indicators_.size()); }
    [[nodiscard]] TIndicator& Indicator(int i) { return *indicators_[static_cast<std::size_t>(i)]; }
    [[nodiscard]] const TIndicator& Indicator(int i) const {
        return *indicators_[static_cast<std::size_t>(i)];
    }
    // The combined signals of the last Analyse (DayCount + 1 entries: 1 buy, -1 sell, 0 none); a new
    // array per Analyse, which the caller may keep.
    std::shared_ptr<std::vector<std::int16_t>> ModelSignals;

    std::int32_t ModelId = 0;
    std::int32_t ShownCount = 0;
    DayNumber RangeStart = 0;
    DayNumber RangeEnd = 0;
    std::int32_t DayCount = 0;
    std::int32_t MaxLookback = 0;
    std::int32_t WindowWords = 0;
    std::int32_t YearsBack = 0;
    std::int32_t CurrentWKN = 0;
    std::int32_t CurrentPlatz = 0;
    std::int32_t CurrentWKNGM = 0;
    std::int32_t DefaultList = 0;
    bool DataFlag = true;
    bool ListMode = false;
    std::atomic<bool> AbortRequested{false};
    bool LastReadDeleted = false;  // the last ReadModelData deleted an unreadable record
    std::string LastDeletedName;   // ... of this name

    // The request of the last fetch: the closes of the window.
    PriceRequest Request{};
    // Maximum, minimum, then the closes of the last successful fetch.
    std::vector<std::int32_t> PriceWindow;

    ListTable& Lists;
    ListNames* Names;
    // Both run on the thread that calls LoadModel or ReadModelData, in the middle of the call: they
    // must not call back into the model or touch widgets. A window passes the message on to its GUI
    // thread (a queued call) and shows the box there; a program without threads may show it at once.
    // The message of a failure to tell; nothing is shown when unset.
    std::function<void(const ModelMessage&)> OnMessage;
    // Called after NoDefaultModel (the application should end).
    std::function<void()> OnTerminateRequest;

  private:
    void releaseIndicators();
    void tell(const ModelMessage& message);

    PriceSource& prices_;
    ModelTable& models_;
    int currentYear_;
    std::size_t windowCapacity_ = 0;
    // The price window holds the closes of (windowWkn_, windowPlatz_) read during this Analyse.
    bool windowHolds_ = false;
    std::int32_t windowWkn_ = 0;
    std::int32_t windowPlatz_ = 0;
    std::vector<std::unique_ptr<TIndicator>> indicators_;
    std::vector<const std::int16_t*>
        signalRows_;  // Analyse's list for the combination, kept for its capacity
};

// The combination of Analyse: day by day, a sell when any indicator says sell (marked only on the
// first day of a sell phase), else a buy when every indicator says buy or has no opinion (marked only on
// the first day of a buy phase). out receives dayCount entries.
void combineSignals(const std::vector<const std::int16_t*>& signals, std::int32_t dayCount,
                    std::int16_t* out);

// Number of Monday-to-Friday days from start to end, both included (0 when end is before start).
[[nodiscard]] std::int32_t tradingDaysBetween(DayNumber start, DayNumber end);
// start moved back by lookback trading days (a weekend counts nothing).
[[nodiscard]] DayNumber moveBackTradingDays(DayNumber start, std::int32_t lookback);

}  // namespace tessaro::analysis
