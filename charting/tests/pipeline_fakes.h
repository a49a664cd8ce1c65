// Fakes for the chart pipeline: a series source that records the order of its reads and can hold a
// read, a model over the analysis fakes, and a host that records what the display thread draws.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "charting/chart_pipeline.h"
#include "testing/analysis_rig.h"

namespace tessaro::charting::testing {

// Waits up to timeoutMs for a condition (polled every millisecond).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds the n-th pass (1-based) until released.
class Gate {
  public:
    void holdAt(int n) {
        std::lock_guard lock(m_);
        holdAt_ = n;
        passes_ = 0;
    }
    void pass() {
        std::unique_lock lock(m_);
        if (++passes_ != holdAt_) return;
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !held_; });
    }
    bool waitUntilHeld() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [this] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(m_);
            held_ = false;
            holdAt_ = 0;
        }
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    int holdAt_ = 0;
    int passes_ = 0;
    bool held_ = false;
};

// A price server that answers only series reads: `count` days with the WKN as every price. WKNs in
// `missing` answer "no such series" (header Status -2), WKNs in `failing` give a client failure (2,
// no reply). Records the order of the reads and can hold one of them.
class FakeSeries final : public client::PriceServer {
  public:
    client::Status readSeries(std::uint32_t wkn, std::uint16_t platz, client::SeriesWindow window,
                              client::QuoteSeries& out) override {
        {
            std::lock_guard lock(m_);
            order_.push_back(static_cast<std::int32_t>(wkn));
            lastPlatz_ = platz;
            lastWindow_ = window;
        }
        gate_.pass();
        const auto key = static_cast<std::int32_t>(wkn);
        if (failing.count(key)) return protocol::kResultNoReply;
        out.header = {wkn, wkn, 11, 1, missing.count(key) ? -2 : 0};
        out.days.assign(window.count, protocol::DayQuote{wkn, wkn, wkn, wkn, 11});
        return protocol::kStatusOk;
    }
    // The read number n (1-based) waits until release().
    void holdAt(int n) { gate_.holdAt(n); }
    bool waitUntilHeld() { return gate_.waitUntilHeld(); }
    void release() { gate_.release(); }
    std::vector<std::int32_t> order() const {
        std::lock_guard lock(m_);
        return order_;
    }
    client::SeriesWindow lastWindow() const {
        std::lock_guard lock(m_);
        return lastWindow_;
    }
    std::uint16_t lastPlatz() const {
        std::lock_guard lock(m_);
        return lastPlatz_;
    }

    std::set<std::int32_t> missing;
    std::set<std::int32_t> failing;

    // Nothing else is asked of the server by the chart threads.
    client::Status readFieldSeries(std::uint32_t, std::uint16_t, client::SeriesWindow, client::PriceField,
                                   client::FieldSeries&) override {
        return no();
    }
    client::Status readLastQuote(std::uint32_t, std::uint16_t, client::LastQuote&) override { return no(); }
    client::Status readQuote(std::uint32_t, std::uint16_t, DayNumber, client::Prices&) override {
        return no();
    }
    client::Status readStoredRecord(std::uint32_t, std::uint16_t, DayNumber, client::StoredRecord&) override {
        return no();
    }
    client::Status listPlaces(std::uint32_t, std::vector<std::uint32_t>&) override { return no(); }
    client::Status placeLastDate(std::uint32_t, DayNumber&) override { return no(); }
    client::Status lastUpdateDate(DayNumber&) override { return no(); }
    client::Status lastBackupDate(DayNumber&) override { return no(); }
    client::Status createdCount(std::uint32_t&) override { return no(); }
    client::Status writtenCount(std::uint32_t&) override { return no(); }
    client::Status resetCounters() override { return no(); }
    client::Status indexKey(std::uint32_t, std::uint32_t&) override { return no(); }
    client::Status beginWrite() override { return no(); }
    client::Status writeQuote(std::uint32_t, std::uint16_t, DayNumber, const client::Prices&) override {
        return no();
    }
    client::Status writeStoredRecord(std::uint32_t, std::uint16_t, DayNumber,
                                     const client::StoredRecord&) override {
        return no();
    }
    client::Status commit() override { return no(); }
    client::Status setUpdateDate(DayNumber) override { return no(); }
    client::Status markNotTraded(std::uint16_t, DayNumber, const protocol::NotTradedBytes&) override {
        return no();
    }

  private:
    static client::Status no() { return protocol::kStatusNotAvailable; }

    mutable std::mutex m_;
    std::vector<std::int32_t> order_;
    std::uint16_t lastPlatz_ = 0;
    client::SeriesWindow lastWindow_{};
    Gate gate_;
};

// The closes every model of a test reads, and the indicators of its one stored model (ID 1).
struct ModelSetup {
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::int32_t>> closes;
    std::vector<analysis::IndicatorParams> indicators;
    bool noModel = false;                                   // the Modells table is empty: LoadModel fails
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();  // every close read of the models passes it
};

class GatedPrices final : public analysis::PriceSource {
  public:
    explicit GatedPrices(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::uint32_t readCloses(const analysis::PriceRequest& request, std::int32_t* out) override {
        gate_->pass();
        return prices.readCloses(request, out);
    }
    analysis::testing::FakePrices prices;

  private:
    std::shared_ptr<Gate> gate_;
};

class FakeChartModel final : public ChartModel {
  public:
    explicit FakeChartModel(const ModelSetup& setup) : prices_(setup.gate) {
        prices_.prices.series = setup.closes;
        if (!setup.noModel) models_.records = {{1, "Test", analysis::encodeModelData(setup.indicators)}};
        model_.OnTerminateRequest = [] {};
    }
    analysis::TModell& model() override { return model_; }

  private:
    GatedPrices prices_;
    analysis::testing::FakeLists lists_;
    analysis::testing::FakeModels models_;
    analysis::TModell model_{prices_, lists_, models_, &lists_, 2026};
};

// Records the frames the display thread draws.
class RecordingHost final : public PipelineHost {
  public:
    void RunStarted() override { runsStarted.fetch_add(1); }
    void DrawFrame(int position, int row) override {
        std::lock_guard lock(m_);
        frames_.emplace_back(position, row);
    }
    void PageDrawn() override { pagesDrawn.fetch_add(1); }
    void PageStarts() override { pagesStarted.fetch_add(1); }
    std::vector<std::pair<int, int>> frames() const {
        std::lock_guard lock(m_);
        return frames_;
    }
    void clear() {
        std::lock_guard lock(m_);
        frames_.clear();
    }

    std::atomic<int> runsStarted{0};
    std::atomic<int> pagesDrawn{0};
    std::atomic<int> pagesStarted{0};

  private:
    mutable std::mutex m_;
    std::vector<std::pair<int, int>> frames_;
};

using analysis::testing::closeRule;

// `count` list rows with WKN 1000 + s at place 103; names "Wert s".
inline ChartListRows listRows(int count) {
    auto rows = std::make_shared<std::vector<ChartListRow>>();
    for (int s = 0; s < count; ++s) rows->push_back({1000 + s, 103, 0, "Wert " + std::to_string(s), "Börse"});
    return rows;
}

}  // namespace tessaro::charting::testing
