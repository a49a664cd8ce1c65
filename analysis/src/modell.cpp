#include "analysis/modell.h"

#include <algorithm>

#include "analysis/indicator_types.h"
#include "protocol/channel.h"

namespace tessaro::analysis {

std::unique_ptr<TIndicator> createIndicator(std::int32_t typeId, TModell& model) {
    switch (typeId) {
        case 1:
            return std::make_unique<TADRP>(model);
        case 2:
            return std::make_unique<TADR>(model);
        case 3:
            return std::make_unique<TGLD>(model);
        case 4:
            return std::make_unique<TMACD>(model);
        case 5:
            return std::make_unique<TMomentum>(model);
        case 6:
            return std::make_unique<TStochastik>(model);
        case 7:
            return std::make_unique<TGMI>(model);
        case 8:
            return std::make_unique<TGMPD>(model);
        case 9:
            return std::make_unique<TKursGMD>(model);
        default:
            return nullptr;
    }
}

std::int32_t tradingDaysBetween(DayNumber start, DayNumber end) {
    std::int32_t count = 0;
    for (DayNumber d = start; d <= end;) {
        const int wd = weekdayCode(d);
        if (wd == 0) {
            d += 2;
        } else if (wd == 1) {
            d += 1;
        } else {
            ++count;
            ++d;
        }
    }
    return count;
}

DayNumber moveBackTradingDays(DayNumber start, std::int32_t lookback) {
    for (std::int32_t i = 0; i < lookback; ++i) {
        --start;
        const int wd = weekdayCode(start);
        if (wd == 1)
            start -= 2;  // Sunday: back to Friday
        else if (wd == 0)
            start -= 1;  // Saturday: back to Friday
    }
    return start;
}

void combineSignals(const std::vector<const std::int16_t*>& signals, std::int32_t dayCount,
                    std::int16_t* out) {
    // First the day's verdict over all indicators (-1 some sell, 1 all buy or no opinion, 0 else),
    // one indicator at a time; then the phases, day by day.
    for (std::int32_t i = 0; i < dayCount; ++i) out[i] = kSignalBuy;
    for (const std::int16_t* s : signals)
        for (std::int32_t i = 0; i < dayCount; ++i) {
            const std::int16_t o = out[i];
            const std::int16_t v = s[i];
            out[i] = (o == kSignalSell || v == kSignalSell) ? kSignalSell : (v < 1 ? kSignalNone : o);
        }
    // The phase is the last verdict other than "none" (0 before the first): a verdict is marked only
    // when it differs from the phase, and "none" leaves the phase as it is. Without branches, since
    // the verdicts of real prices follow no pattern. (This plain loop is faster than an SSE2 scan over
    // blocks of eight days: measured 1.0 against 1.27 ns a day.)
    std::int16_t phase = kSignalNone;
    for (std::int32_t i = 0; i < dayCount; ++i) {
        const std::int16_t verdict = out[i];
        out[i] = verdict != phase ? verdict : kSignalNone;
        phase = verdict != kSignalNone ? verdict : phase;
    }
}

TModell::TModell(PriceSource& prices, ListTable& listTable, ModelTable& models, ListNames* listNames,
                 int currentYear)
    : Lists(listTable), Names(listNames), prices_(prices), models_(models), currentYear_(currentYear) {}

TModell::~TModell() = default;

void TModell::tell(const ModelMessage& message) {
    if (OnMessage) OnMessage(message);
}

MessageBoxRequest modelMessageBox(const ModelMessage& message) {
    switch (message.notice) {
        case ModelNotice::NoDefaultModel:
            return {"", "Kein Default-Modell vorhanden", MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok};
        case ModelNotice::DamagedModelDeleted:
            return {"",
                    "Die Daten von:   " + message.modelName +
                        "   sind fehlerhaft   .  \n\nDas Modell wird gelöscht.",
                    MsgIcon::Warning, MsgButtons::Ok, MsgAnswer::Ok};
        case ModelNotice::IndicatorNotImplemented:
            break;
    }
    return {"", "Indicator nicht implementiert\nAnalyse kann nicht durchgeführt werden", MsgIcon::None,
            MsgButtons::Ok, MsgAnswer::Ok};
}

void TModell::releaseIndicators() {
    indicators_.clear();
    ShownCount = 0;
    MaxLookback = 0;
}

std::optional<std::vector<std::int32_t>> TModell::ReadModelData(std::int32_t modelId) {
    LastDeletedName.clear();
    LastReadDeleted = false;
    const int recordNumber = models_.beginAccess();
    bool arbitraryRecord = false;
    if (!models_.locateId(modelId) && !models_.locateName(kDefaultModelName)) {
        tell({ModelNotice::NoDefaultModel, {}});
        if (OnTerminateRequest) OnTerminateRequest();
        // The current record is read all the same, but it is no model anybody asked for: it is never
        // deleted for being unreadable.
        arbitraryRecord = true;
        if (!models_.hasCurrent()) {
            models_.endAccess(recordNumber);
            return std::nullopt;
        }
    }
    std::vector<std::uint8_t> bytes;
    bool ok = models_.readData(bytes);
    std::vector<std::int32_t> words;
    if (ok) {
        // A record whose Data was never written (an empty field) holds a model without indicators;
        // it is not damaged, and deleting it would lose its name and description.
        words = bytes.empty() ? encodeModelWords({}) : wordsFromBytes(bytes);
        ModelDefinition def;
        // A blob whose words do not hold together cannot be used any more than an unreadable one.
        ok = decodeModelWords(words, def) == ModelDataStatus::Ok;
    }
    if (!ok) {
        if (!arbitraryRecord) {
            LastDeletedName = models_.currentName();
            LastReadDeleted = models_.deleteCurrent();
        }
        models_.endAccess(recordNumber);
        return std::nullopt;
    }
    words.resize(static_cast<std::size_t>(words[0]));
    models_.endAccess(recordNumber);
    return words;
}

bool TModell::WriteModelData(std::vector<std::int32_t> blob, std::int32_t modelId) {
    const int recordNumber = models_.beginAccess();
    if (!models_.locateId(modelId)) {
        models_.endAccess(recordNumber);
        return false;
    }
    std::size_t words = blob.empty() ? 0 : static_cast<std::size_t>(std::max(blob[0], 0));
    words = std::min(words, blob.size());
    const std::vector<std::uint8_t> bytes = bytesFromWords(std::span(blob).first(words));
    blob.clear();
    const bool ok = models_.writeData(bytes);
    models_.endAccess(recordNumber);
    return ok;
}

bool TModell::LoadModel(std::int32_t modelId, std::int32_t defaultList) {
    releaseIndicators();
    PriceWindow.clear();
    windowCapacity_ = 0;
    windowHolds_ = false;
    ModelId = modelId;
    DefaultList = defaultList;

    const std::optional<std::vector<std::int32_t>> blob = ReadModelData(modelId);
    if (!blob) {
        if (LastReadDeleted) tell({ModelNotice::DamagedModelDeleted, LastDeletedName});
        return false;
    }
    ModelDefinition def;
    if (decodeModelWords(*blob, def) != ModelDataStatus::Ok) return false;  // checked by ReadModelData
    for (const IndicatorParams& record : def.indicators) {
        std::unique_ptr<TIndicator> indicator = createIndicator(record.TypeId, *this);
        if (!indicator) {
            tell({ModelNotice::IndicatorNotImplemented, {}});
            releaseIndicators();
            return false;
        }
        indicator->LoadParams(record);
        MaxLookback = std::max(MaxLookback, indicator->Lookback);
        indicators_.push_back(std::move(indicator));
    }
    ShownCount = def.shownCount;
    windowCapacity_ = 0;
    return true;
}

void TModell::SetRange(DayNumber start, DayNumber end, bool listMode) {
    ListMode = listMode;
    RangeStart = start;
    RangeEnd = end;
    DayCount = tradingDaysBetween(start, end);
    windowHolds_ = false;
    // With no look-back a weekend start would take the Friday's slot and begin the window a trading day
    // early; the first trading day on or after it is where the window starts.
    const DayNumber windowStart = tradingDayOnOrAfter(moveBackTradingDays(start, MaxLookback));
    WindowWords = DayCount + MaxLookback + 2;
    Request.Count = static_cast<std::uint16_t>(std::min<std::int32_t>(DayCount + MaxLookback, 0xFFFF));
    YearsBack = currentYear_ - dateFromDay(windowStart).year;
    Request.FirstDay = windowStart;
    if (windowCapacity_ == 0 || windowCapacity_ < static_cast<std::size_t>(WindowWords)) {
        windowCapacity_ = static_cast<std::size_t>(WindowWords);
        PriceWindow.assign(windowCapacity_, 0);
    }
    for (auto& indicator : indicators_) indicator->Prepare();
}

const std::int32_t* TModell::FetchPrices(std::int32_t wkn, std::int32_t platz) {
    Request.WKN = static_cast<std::uint32_t>(wkn);
    Request.Platz = static_cast<std::uint16_t>(platz);
    const std::int32_t count = DayCount + MaxLookback;
    if (count > static_cast<std::int32_t>(protocol::kMaxFieldSeriesDays) ||
        PriceWindow.size() < static_cast<std::size_t>(count + 2)) {
        DataFlag = false;
        return nullptr;
    }
    // Within one Analyse the indicators of a security read the same closes: the window still holds
    // them when the last read was of this security (a list walk in between reads other members).
    if (windowHolds_ && windowWkn_ == wkn && windowPlatz_ == platz) return PriceWindow.data() + 2;
    windowHolds_ = false;
    if (prices_.readCloses(Request, PriceWindow.data()) != protocol::kStatusOk) {
        DataFlag = false;
        return nullptr;
    }
    windowHolds_ = true;
    windowWkn_ = wkn;
    windowPlatz_ = platz;
    return PriceWindow.data() + 2;
}

bool TModell::Analyse(std::int32_t wkn, std::int32_t platz, std::int32_t wkngm) {
    DataFlag = true;
    CurrentWKN = wkn;
    CurrentPlatz = platz;
    CurrentWKNGM = wkngm;
    AbortRequested.store(false, std::memory_order_relaxed);
    windowHolds_ = false;  // every security's first read goes to the server

    bool all = true;
    for (auto& indicator : indicators_)
        if (!indicator->Compute()) all = false;

    ModelSignals = std::make_shared<std::vector<std::int16_t>>(static_cast<std::size_t>(DayCount + 1), 0);
    signalRows_.clear();
    for (const auto& indicator : indicators_) signalRows_.push_back(indicator->PublishedSignals->data());
    combineSignals(signalRows_, DayCount, ModelSignals->data());
    return all;
}

}  // namespace tessaro::analysis
