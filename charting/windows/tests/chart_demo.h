// The chart window tests' installation: a small demo installation (40 securities, prices up to a day in
// June of the current year) in a temporary installation of its own, the real price server started
// through the client library, the data module over its tables, the message boxes recorded and
// answered from a script, and a few securities of the test's own:
//   - list kSignalList "Signale" with six securities whose prices end on the store's last day in a
//     buy (900002, 900005), a sell (900003) or nothing, and the model "Schwelle" (buy below 1.00,
//     sell above 2.00) that says so;
//   - WKN kUnknownWkn with prices at place 103 and no master record.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/model_data.h"
#include "app/tdm.h"
#include "client/operations.h"
#include "client/price_server.h"
#include "db/list_layout.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "setup/installation.h"
#include "setup/master_data.h"
#include "testing/temp_installation.h"

namespace tessaro::charting::test {

inline constexpr std::int32_t kSignalList = 60;
inline constexpr std::int32_t kUnknownWkn = 777777;
inline constexpr std::int32_t kSignalWkns[6] = {900001, 900002, 900003, 900004, 900005, 900006};

// Runs the event loop until `done` holds (true) or the time is up (false).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents();
    return true;
}

class ChartDemo {
  public:
    // The installation's June day the demo's prices end on, at 20:00.
    static DayNumber DemoDay() {
        DayNumber d = dayFromDate(SystemClock::instance().currentYear(), 6, 20);
        while (!isTradingDay(d)) --d;
        return d;
    }

    void SetUp() {
        std::string error;
        inst_ = testing::TempInstallation::create(error);
        ASSERT_TRUE(inst_) << error;
        const std::string root = (inst_->root() / "demo").string();
        const std::string registry = (inst_->root() / "demo.ini").string();
        ::setenv("TESSARO_REGISTRY", registry.c_str(), 1);  // the server reads it too
        settings_ = std::make_unique<Settings>(registry);
        FixedClock built(DemoDay(), 20, 0);
        setup::DemoOptions options;
        options.securities = 40;
        options.historyYears = 1;
        const setup::SetupResult made = setup::createDemoInstallation(root, *settings_, built, options);
        ASSERT_TRUE(made.ok) << made.message;

        previousBoxes_ = setMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes.push_back(r);
            if (answers.empty()) return r.defaultAnswer;
            const MsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        });
        dm = std::make_unique<app::Tdm>(*settings_);
        ASSERT_TRUE(dm->InitDatabase());
        ASSERT_EQ(client::SrvConnect(), 1) << client::LastServerStatus();
        ASSERT_EQ(prices.lastUpdateDate(lastUpdate), protocol::kStatusOk);
        ASSERT_EQ(lastUpdate, DemoDay());
        addSignalList();
        addUnknownSeries();
    }

    void TearDown() {
        dm.reset();
        (void)client::SrvDisconnect();
        setMessageBoxHandler(previousBoxes_);
        inst_.reset();
    }

    // The securities of the demo's master data that have prices (in name order).
    [[nodiscard]] std::vector<std::int32_t> SecuritiesWithPrices(int n) {
        std::vector<std::int32_t> out;
        db::TTable& t = dm->T().tblWKNStamm;
        for ((void)t.first(); !t.eof() && static_cast<int>(out.size()) < n; (void)t.next()) {
            const auto wkn = static_cast<std::int32_t>(t.value("WKN").asInt());
            std::vector<std::uint32_t> places;
            if (wkn < 900000 &&
                prices.listPlaces(static_cast<std::uint32_t>(wkn), places) == protocol::kStatusOk)
                out.push_back(wkn);
        }
        return out;
    }

    // A list of its own with these rows at place 103 and its layout copied from the template.
    void AddList(std::int32_t id, const std::string& name, const std::vector<std::int32_t>& wkns,
                 int anzCharts, int modelId = 0) {
        db::TDatabase& user = dm->User();
        if (modelId == 0) {
            db::TTable& models = dm->T().tblModells;
            ASSERT_TRUE(models.locate("Name", {db::Value("Default Modell")}));
            modelId = static_cast<int>(models.value("ID").asInt());
        }
        ASSERT_TRUE(db::ok(
            db::createListLayout(user, id, "Test : " + name, name, modelId, static_cast<int>(wkns.size()))));
        db::TTable layouts(user), rows(user);
        ASSERT_TRUE(db::ok(layouts.open("ListLayout.DB")));
        ASSERT_TRUE(layouts.locate("ID", {db::Value(id)}));
        ASSERT_TRUE(db::ok(layouts.edit()));
        ASSERT_TRUE(db::ok(layouts.setValue("AnzCharts", anzCharts)));
        ASSERT_TRUE(db::ok(layouts.post()));
        ASSERT_TRUE(db::ok(rows.open("WKNListen.DB")));
        int sort = 0;
        for (std::int32_t wkn : wkns) {
            ASSERT_TRUE(db::ok(rows.append()));
            for (const auto& [f, v] : {std::pair<const char*, db::Value>{"ID", id},
                                       {"WKN", wkn},
                                       {"Platz", 103},
                                       {"WKNGM", 0},
                                       {"Sort", ++sort}})
                ASSERT_TRUE(db::ok(rows.setValue(f, v)));
            ASSERT_TRUE(db::ok(rows.post()));
        }
    }

    // Writes a series of closes on the trading days that end on the store's last day.
    void WriteCloses(std::int32_t wkn, const std::vector<std::uint32_t>& closes) {
        std::vector<DayNumber> days;
        for (DayNumber d = lastUpdate; days.size() < closes.size(); --d)
            if (isTradingDay(d)) days.insert(days.begin(), d);
        ASSERT_EQ(prices.beginWrite(), protocol::kStatusOk);
        for (std::size_t i = 0; i < days.size(); ++i) {
            const std::uint32_t c = closes[i];
            ASSERT_EQ(
                prices.writeQuote(static_cast<std::uint32_t>(wkn), 103, days[i], {c + 5, c, c, c - 5, 1000}),
                protocol::kStatusOk);
        }
        ASSERT_EQ(prices.commit(), protocol::kStatusOk);
    }

    client::ChannelPriceServer prices;
    std::unique_ptr<app::Tdm> dm;
    DayNumber lastUpdate = 0;
    std::vector<MessageBoxRequest> boxes;
    std::deque<MsgAnswer> answers;
    std::int32_t signalModel = 0;

  private:
    void addSignalList() {
        analysis::IndicatorParams rule;
        rule.TypeId = 3;
        rule.P = {1, 0};
        rule.R1KOn = rule.R1VOn = 1;
        rule.R1K = 100;
        rule.R1V = 200;
        int model = 0;
        ASSERT_TRUE(db::ok(
            setup::addModel(dm->User(), "Schwelle", "",
                            analysis::encodeModelData(std::vector<analysis::IndicatorParams>{rule}), model)));
        signalModel = model;
        const std::uint32_t last[6] = {150, 50, 250, 150, 50, 150};
        db::TTable& names = dm->T().tblWKNStamm;
        for (int i = 0; i < 6; ++i) {
            std::vector<std::uint32_t> closes(30, 150);
            closes.back() = last[i];
            WriteCloses(kSignalWkns[i], closes);
            ASSERT_TRUE(db::ok(names.append()));
            ASSERT_TRUE(db::ok(names.setValue("WKN", kSignalWkns[i])));
            ASSERT_TRUE(db::ok(names.setValue("Name", "Signal " + std::to_string(i + 1))));
            ASSERT_TRUE(db::ok(names.post()));
        }
        AddList(kSignalList, "Signale",
                std::vector<std::int32_t>(std::begin(kSignalWkns), std::end(kSignalWkns)), 2, model);
    }

    void addUnknownSeries() { WriteCloses(kUnknownWkn, std::vector<std::uint32_t>(5, 1234)); }

    std::unique_ptr<testing::TempInstallation> inst_;
    std::unique_ptr<Settings> settings_;
    MessageBoxHandler previousBoxes_;
};

}  // namespace tessaro::charting::test
