/*
 * Tests TModell through the analysis rig: range setup, the day window and price request it
 * derives, how per-indicator signals are combined into model signals, loading models from the
 * model store, and writing and reading model blobs. A model is loaded first, then SetRange fixes
 * the days and the look-back window, and only then can Analyse or FetchPrices read prices for one
 * security and place. Failures while loading are reported through OnMessage rather than by message
 * boxes, and the Told helper checks that no box appears. The rig's fake price and model stores
 * count reads, reopens and deletions so each test can check how often the model touched them.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/message_box.h"
#include "testing/analysis_rig.h"

namespace tessaro::analysis::testing {
namespace {

using S = std::vector<std::int16_t>;
using V = std::vector<std::int32_t>;

// Records what a model tells, and every message box shown meanwhile: the model itself must show none
// (it runs on a chart's thread), the program shows modelMessageBox of what it was told.
struct Told {
    // Routes model messages into the list and swaps in a box handler that records each request and
    // answers with its default, keeping the old handler for the destructor.
    explicit Told(TModell& model) {
        model.OnMessage = [this](const ModelMessage& m) { messages.push_back(m); };
        previous = setMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxesShown.push_back(r);
            return r.defaultAnswer;
        });
    }
    // Restores the previous handler so a later test does not see this one.
    ~Told() { setMessageBoxHandler(previous); }
    // Builds the box text only when exactly one message came, so an extra message makes the text
    // comparison fail.
    [[nodiscard]] std::string onlyText() const {
        return messages.size() == 1 ? modelMessageBox(messages[0]).text : "";
    }
    std::vector<ModelMessage> messages;
    std::vector<MessageBoxRequest> boxesShown;
    MessageBoxHandler previous;
};

TEST(SetRange, DayCountsAndWindowStart) {
    struct Case {
        const char* what;
        DayNumber start, end;
        std::int32_t lookback;
        std::int32_t dayCount;
        DayNumber windowStart;
    };
    // The Wednesday lies in the year before the Saturday, so the look-back case also checks
    // YearsBack across a year boundary.
    const DayNumber sat = dayFromDate(2026, 1, 3), mon = dayFromDate(2026, 1, 5),
                    wed = dayFromDate(2025, 12, 31);
    const Case cases[] = {
        {"Saturday to the following Sunday", sat, sat + 8, 0, 5, mon},
        {"Monday to Friday", mon, mon + 4, 0, 5, mon},
        {"end before start", mon + 4, mon, 0, 0, mon + 4},
        {"look-back 3 from a Monday reaches the Wednesday before", mon, mon + 4, 3, 5, wed},
        {"look-back 1 from a Saturday is the Friday", sat, sat + 8, 1, 5, sat - 1},
        {"a weekend start without look-back moves to the Monday", sat + 1, sat + 8, 0, 5, mon},
    };
    for (const Case& c : cases) {
        Rig rig;
        // For type 3 the look-back is the first parameter minus one, so lookback + 1 gives the
        // look-back the case wants.
        IndicatorParams r = record(3, {c.lookback + 1, 0});
        ASSERT_TRUE(rig.load({r}));
        ASSERT_EQ(rig.model.MaxLookback, c.lookback);
        // Only weekdays count: Saturday to the Sunday eight days later holds Monday to Friday,
        // five days, and a weekend start moves the window start to the Monday.
        rig.model.SetRange(c.start, c.end, true);
        EXPECT_EQ(rig.model.DayCount, c.dayCount) << c.what;
        // The window holds two words ahead of the look-back days and the range days; with 5 days
        // and look-back 3 that is 10 words, while the request asks only for the 8 prices.
        EXPECT_EQ(rig.model.WindowWords, c.dayCount + c.lookback + 2) << c.what;
        EXPECT_EQ(rig.model.Request.Count, c.dayCount + c.lookback) << c.what;
        EXPECT_EQ(rig.model.Request.FirstDay, c.windowStart) << c.what;
        EXPECT_EQ(rig.model.YearsBack, Rig::kYear - dateFromDay(c.windowStart).year) << c.what;
    }
}

TEST(SetRange, RequestAndPreparedIndicators) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(3, {20, 0}), record(4, {26, 12, 0, 0})}));
    // Type 3 with 20 needs 19 days back and type 4 with 26 needs 25, and the model takes the
    // larger.
    EXPECT_EQ(rig.model.MaxLookback, 25);
    rig.range(10);
    // The shorter indicator starts 25 - 19 = 6 prices into the shared window, so both end on the
    // same last day.
    EXPECT_EQ(rig.model.Indicator(0).PriceOffset, 25 - 19);
    EXPECT_EQ(rig.model.Indicator(1).PriceOffset, 0);
    EXPECT_EQ(rig.model.Indicator(0).DayCount, 10);
    V closes(35);
    // 10 range days plus the 25-day look-back give the 35 prices the request must ask for.
    for (int i = 0; i < 35; ++i) closes[i] = 100 + i;
    rig.prices.set(7, 103, closes);
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.prices.lastRequest.WKN, 7u);
    EXPECT_EQ(rig.prices.lastRequest.Platz, 103u);
    EXPECT_EQ(rig.prices.lastRequest.Count, 35u);
    EXPECT_EQ(rig.prices.lastRequest.FirstDay, rig.model.Request.FirstDay);
    // The GLD's window ends on the range's last day: its values are the last ten closes.
    EXPECT_EQ(rig.values(0), V(closes.end() - 10, closes.end()));
}

TEST(Combine, SignalsOfOneIndicator) {
    const S in{1, 1, 2, -1, -1, 1};
    S out(6, 99);
    // The output starts at 99 so that every day must be overwritten: a 2 counts as buy, a repeated
    // buy or sell inside its phase gives 0, and the 1 after the sell phase is a new buy.
    combineSignals({in.data()}, 6, out.data());
    EXPECT_EQ(out, (S{1, 0, 0, -1, 0, 1}));
}

TEST(Combine, SeveralIndicators) {
    const S a{1, 2, 1, 0, -1, 2};
    const S b{0, 2, 2, 1, 2, 1};
    S out(6);
    combineSignals({a.data(), b.data()}, 6, out.data());
    // 1 and 0: no buy; 2 and 2: buy; still in the buy phase; a 0 does not end it; sell; buy again.
    EXPECT_EQ(out, (S{0, 1, 0, 0, -1, 1}));
    combineSignals({}, 3, out.data());
    // With no indicators every day counts as all buy, so only the first day opens a buy phase.
    EXPECT_EQ(S(out.begin(), out.begin() + 3), (S{1, 0, 0}));  // no indicators: one buy on the first day
}

// The combination without branches against the phase state machine written out, over random signals
// of one to four indicators and up to 60 days.
TEST(Combine, MatchesThePhaseStateMachine) {
    // A fixed seed makes a failing round and day reproducible.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const int days = 1 + static_cast<int>(rng() % 60);
        std::vector<S> inputs(1 + rng() % 4, S(static_cast<std::size_t>(days)));
        std::vector<const std::int16_t*> ptrs;
        for (S& in : inputs) {
            // Every other round mostly "no signal", so that phases last across blocks of days.
            for (auto& v : in)
                v = (round % 2 == 1 && rng() % 8 != 0)
                        ? std::int16_t{0}
                        : static_cast<std::int16_t>(static_cast<int>(rng() % 4) - 1);
            ptrs.push_back(in.data());
        }
        S out(static_cast<std::size_t>(days));
        combineSignals(ptrs, days, out.data());
        bool sellPhase = false, buyPhase = false;
        for (int i = 0; i < days; ++i) {
            bool anySell = false, allBuy = true;
            for (const S& in : inputs) {
                anySell = anySell || in[static_cast<std::size_t>(i)] == -1;
                allBuy = allBuy && in[static_cast<std::size_t>(i)] >= 1;
            }
            std::int16_t expected = 0;
            // Any -1 opens a sell phase and ends a buy phase; buy needs every indicator at 1 or
            // more, and only the first day of each phase gives a signal.
            if (anySell) {
                if (!sellPhase) expected = -1;
                sellPhase = true;
                buyPhase = false;
            } else if (allBuy && !buyPhase) {
                expected = 1;
                buyPhase = true;
                sellPhase = false;
            }
            ASSERT_EQ(out[static_cast<std::size_t>(i)], expected) << "round " << round << " day " << i;
        }
    }
}

TEST(Analyse, CombinesThroughRealIndicators) {
    Rig rig;
    ASSERT_TRUE(rig.load({closeRule()}));  // buy below 1.00, sell above 2.00
    rig.range(6);
    // Closes are in hundredths, so 50 and 60 are below 1.00 and buy, 150 lies between and gives 0,
    // and 250 and 260 sell.
    rig.prices.set(7, 103, {50, 60, 150, 250, 260, 90});
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_EQ(rig.signals(), (S{1, 1, 0, -1, -1, 1}));
    // The repeated buy and sell inside their phases become 0, and the array holds one word more
    // than the six days.
    EXPECT_EQ(*rig.model.ModelSignals, (S{1, 0, 0, -1, 0, 1, 0}));
    const auto first = rig.model.ModelSignals;
    ASSERT_TRUE(rig.model.Analyse(7, 103, 0));
    EXPECT_NE(rig.model.ModelSignals, first);  // a new array for the caller each time
}

TEST(Analyse, ChartModeHandsArraysOverListModeReuses) {
    Rig rig;
    IndicatorParams shown = record(3, {2, 0});
    IndicatorParams hidden = record(3, {2, 0});
    hidden.ShowInChart = 0;
    ASSERT_TRUE(rig.load({shown, hidden}));
    EXPECT_EQ(rig.model.ShownCount, 1);
    rig.prices.set(1, 103, {10, 20, 30, 40});
    rig.prices.set(2, 103, {40, 30, 20, 10});
    rig.range(3, false);
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    // Range set with false: each Analyse gives a shown indicator a new array, so the first
    // security's values stay valid while the hidden one's array is reused.
    const auto rowValues = rig.model.Indicator(0).PublishedValues;
    const auto hiddenValues = rig.model.Indicator(1).PublishedValues;
    ASSERT_TRUE(rig.model.Analyse(2, 103, 0));
    EXPECT_NE(rig.model.Indicator(0).PublishedValues, rowValues);
    EXPECT_EQ(*rowValues, (V{40, 20, 20, 30, 40}));  // the first row keeps its own values
    EXPECT_EQ(rig.model.Indicator(1).PublishedValues, hiddenValues);

    // With true the shown indicator's array is reused as well, so each Analyse overwrites the last
    // one.
    rig.range(3, true);
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    const auto listValues = rig.model.Indicator(0).PublishedValues;
    ASSERT_TRUE(rig.model.Analyse(2, 103, 0));
    EXPECT_EQ(rig.model.Indicator(0).PublishedValues, listValues);
}

TEST(LoadModel, EmptyModelAndDefaultModel) {
    Rig rig;
    rig.models.records = {
        {4, "Default Modell", encodeModelData(std::vector<IndicatorParams>{record(5, {1, 1, 1})})},
        {6, "Leer", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
    // Record 6 holds only a header, so the load succeeds with no indicators.
    ASSERT_TRUE(rig.model.LoadModel(6, 1));
    EXPECT_EQ(rig.model.IndicatorCount(), 0);
    // No record with id 77 exists, so the default model's record is loaded and its one type 5
    // indicator appears.
    ASSERT_TRUE(rig.model.LoadModel(77, 1));  // no such model: the default one
    ASSERT_EQ(rig.model.IndicatorCount(), 1);
    EXPECT_EQ(rig.model.Indicator(0).TypeId, 5);
    // Each load reopens the model store, so the two loads give at least two reopens.
    EXPECT_GE(rig.models.reopens, 2);
}

TEST(LoadModel, NoModelAndNoDefault) {
    Rig rig;
    Told told(rig.model);
    bool terminate = false;
    rig.model.OnTerminateRequest = [&] { terminate = true; };
    rig.models.records = {
        {6, "Anderes", encodeModelData(std::vector<IndicatorParams>{record(5, {1, 1, 1})})}};
    rig.models.current = 0;
    // With neither the asked-for model nor a default one, the record the store stands on is read,
    // termination is requested and one NoDefaultModel notice is sent.
    EXPECT_TRUE(rig.model.LoadModel(77, 1));  // the current record is read all the same
    EXPECT_TRUE(terminate);
    EXPECT_EQ(told.messages, (std::vector<ModelMessage>{{ModelNotice::NoDefaultModel, ""}}));
    EXPECT_EQ(told.onlyText(), "Kein Default-Modell vorhanden");
    EXPECT_TRUE(told.boxesShown.empty());

    // An unreadable record that nobody asked for is not deleted.
    rig.models.records[0].unreadable = true;
    // When that record cannot be read the load fails, but only a record asked for by id is
    // deleted.
    EXPECT_FALSE(rig.model.LoadModel(77, 1));
    EXPECT_TRUE(rig.models.deleted.empty());
}

TEST(LoadModel, UnreadableOrDamagedDataDeletesTheRecord) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        bool unreadable;
    };
    std::vector<std::uint8_t> cut = encodeModelData(std::vector<IndicatorParams>{record(5, {1, 1, 1})});
    // 40 bytes are 10 words, while the header claims 23 words: 3 of header plus 20 for a record
    // with three parameters.
    cut.resize(40);
    const Case cases[] = {
        {"the field cannot be read", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"cut short", cut, false},
        {"a single word", {3, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        Told told(rig.model);
        // A model is loaded first, so the test also sees that a failed load leaves no indicators
        // behind.
        ASSERT_TRUE(rig.load({record(5, {1, 1, 1})}));
        rig.models.records = {{3, "Keep", encodeModelData({})}, {9, "Kaputt", c.data, c.unreadable}};
        EXPECT_FALSE(rig.model.LoadModel(9, 1)) << c.what;
        EXPECT_EQ(rig.model.IndicatorCount(), 0) << c.what;
        // Only the damaged record is deleted; the other record stays in the store.
        EXPECT_EQ(rig.models.deleted, std::vector<std::string>{"Kaputt"}) << c.what;
        ASSERT_EQ(rig.models.records.size(), 1u);
        EXPECT_EQ(told.messages, (std::vector<ModelMessage>{{ModelNotice::DamagedModelDeleted, "Kaputt"}}))
            << c.what;
        EXPECT_EQ(told.onlyText(),
                  "Die Daten von:   Kaputt   sind fehlerhaft   .  \n\nDas Modell wird gelöscht.");
        EXPECT_EQ(modelMessageBox(told.messages.at(0)).icon, MsgIcon::Warning);
        EXPECT_TRUE(told.boxesShown.empty());
    }
}

TEST(LoadModel, EmptyDataIsAModelWithoutIndicators) {
    Rig rig;
    Told told(rig.model);
    // An empty field is a new model and not damaged data, unlike the single four-byte word above.
    rig.models.records = {{9, "Neu", {}}};
    EXPECT_TRUE(rig.model.LoadModel(9, 1));
    EXPECT_EQ(rig.model.IndicatorCount(), 0);
    EXPECT_TRUE(rig.models.deleted.empty());
    EXPECT_TRUE(told.messages.empty());
}

TEST(LoadModel, UnknownTypeIsRefused) {
    Rig rig;
    Told told(rig.model);
    IndicatorParams unknown = record(99, {});
    // One unknown type refuses the whole model, the known first record included, and the record is
    // not deleted.
    EXPECT_FALSE(rig.load({record(5, {1, 1, 1}), unknown}));
    EXPECT_EQ(rig.model.IndicatorCount(), 0);
    EXPECT_EQ(told.messages, (std::vector<ModelMessage>{{ModelNotice::IndicatorNotImplemented, ""}}));
    EXPECT_EQ(told.onlyText(), "Indicator nicht implementiert\nAnalyse kann nicht durchgeführt werden");
    EXPECT_TRUE(told.boxesShown.empty());
    EXPECT_TRUE(rig.models.deleted.empty());
}

TEST(ModelData, WriteAndReadBack) {
    Rig rig;
    rig.models.records = {{1, "A", encodeModelData({})}, {2, "B", encodeModelData({})}};
    rig.models.current = 1;
    std::vector<IndicatorParams> inds{record(6, {14, 3, 3, 1}), record(2, {0, 5, 1})};
    std::vector<std::int32_t> blob = encodeModelWords(inds);
    // Only as many words as word 0 gives are written, so this extra word must not reach the stored
    // data.
    blob.push_back(12345);  // beyond word 0: not written
    ASSERT_TRUE(rig.model.WriteModelData(blob, 1));
    // Writing moves to record 1 and then returns to the record the store stood on before.
    EXPECT_EQ(rig.models.current, 1u);  // back on the record it stood on
    EXPECT_EQ(rig.models.records[0].data, encodeModelData(inds));
    const auto read = rig.model.ReadModelData(1);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, encodeModelWords(inds));
    // A missing id and a failing store write both give false.
    EXPECT_FALSE(rig.model.WriteModelData(encodeModelWords(inds), 42));  // no such record
    rig.models.failWrites = true;
    EXPECT_FALSE(rig.model.WriteModelData(encodeModelWords(inds), 2));
}

TEST(FetchPrices, OneReadPerSecurityAndAnalyse) {
    Rig rig;
    ASSERT_TRUE(rig.load({record(3, {2, 0}), record(4, {3, 2, 0, 0}), record(6, {3, 2, 0, 0})}));
    rig.range(3);
    rig.prices.set(1, 103, {10, 20, 30, 40, 50, 60});
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    // Three indicators share one price read for each Analyse.
    EXPECT_EQ(rig.prices.reads, 1);
    // The prices are read again for each Analyse, so the changed last close reaches the values.
    rig.prices.set(1, 103, {10, 20, 30, 40, 50, 70});  // new prices arrived: the next Analyse sees them
    ASSERT_TRUE(rig.model.Analyse(1, 103, 0));
    EXPECT_EQ(rig.prices.reads, 2);
    EXPECT_EQ(rig.values(0).back(), 70);
}

TEST(FetchPrices, FailureClearsTheDataFlag) {
    Rig rig;
    ASSERT_TRUE(rig.load({}));
    rig.range(3);
    rig.prices.set(1, 103, {1, 2, 3});
    const std::int32_t* p = rig.model.FetchPrices(1, 103);
    ASSERT_NE(p, nullptr);
    // The pointer skips the window's two leading words, and with no look-back p[2] is the third
    // close.
    EXPECT_EQ(p, rig.model.PriceWindow.data() + 2);
    EXPECT_EQ(p[2], 3);
    EXPECT_TRUE(rig.model.DataFlag);
    EXPECT_EQ(rig.model.FetchPrices(2, 103), nullptr);
    // A failed read returns null and clears DataFlag, so a later caller cannot take stale prices
    // for valid ones.
    EXPECT_FALSE(rig.model.DataFlag);
    Rig fresh;
    ASSERT_TRUE(fresh.load({}));
    // Without SetRange there is no window, so no prices are read.
    EXPECT_EQ(fresh.model.FetchPrices(1, 103), nullptr);  // no range yet
}

}  // namespace
}  // namespace tessaro::analysis::testing
