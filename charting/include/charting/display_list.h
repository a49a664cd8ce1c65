// TDisplayList: every loaded series of one chart panel, one DisplayEntry row per security in the
// "Charts" mode, or a price row plus one row per shown indicator in the "Chart + Indikatoren" mode
// (row of security s, line r = s x RowsPerSecurity + r; line 0 is the price row).
//
// Threads and hand-over (no locks):
//   - The loading thread fills price rows, the indicator thread fills BuyNow/SellNow, the price row's
//     Signals and the indicator rows; the display thread and the user-interface thread read them.
//   - A row counts as loaded exactly when its data pointer is set: Series for a price row, Values for
//     an indicator row. The writer fills every other field of the row first and publishes the data
//     pointer last with a release store; a reader that sees the pointer (acquire load) sees the
//     complete row. A row is published once; it is cleared again (ClearAll, ClearIndicatorRows) only
//     while no thread that uses it runs (the panel stops them first).
//   - BuyNow and SellNow are independent flags written while readers run; relaxed atomics suffice
//     (a reader may see the previous value and is refreshed by the next status tick).
//   - Everything else (the row structure, WKN and Title of an unloaded row, ExpandRows, CollapseRows,
//     the row count) changes only while all three threads are stopped; stopping and resuming a thread
//     orders those writes (see chart_threads.h).
// Arrays are shared: a row and the frames bound to it hold references, so a cleared row's data lives
// on in a frame until the frame is bound anew.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/price_server.h"

namespace tessaro::charting {

// An array that one thread publishes and others read (see above).
template <class T>
class Published {
  public:
    // Writer: hand the data over; every field written before this call is visible to a reader that
    // sees the pointer.
    void publish(std::shared_ptr<const T> data) {
        owner_ = std::move(data);
        ptr_.store(owner_.get(), std::memory_order_release);
    }
    // Reader: the data, or null while not published.
    [[nodiscard]] const T* get() const { return ptr_.load(std::memory_order_acquire); }
    // Reader: a reference that keeps the data alive; null while not published.
    [[nodiscard]] std::shared_ptr<const T> share() const { return get() ? owner_ : nullptr; }
    // Only while no other thread uses the row.
    void clear() {
        ptr_.store(nullptr, std::memory_order_relaxed);
        owner_.reset();
    }

  private:
    std::shared_ptr<const T> owner_;
    std::atomic<const T*> ptr_{nullptr};
};

using SeriesData = client::QuoteSeries;
using ValueData = std::vector<std::int32_t>;
using SignalData = std::vector<std::int16_t>;

struct DisplayEntry {
    std::int32_t WKN = 0;  // 0 marks an indicator row
    std::string Title;
    std::atomic<bool> BuyNow{false};
    std::atomic<bool> SellNow{false};
    Published<SeriesData> Series;   // price row: the quote series (the "Values" of a price row)
    Published<ValueData> Values;    // indicator row: maximum, minimum, one word per day
    Published<ValueData> Values2;   // indicator row: the indicator's line, same layout
    Published<SignalData> Signals;  // price row: the model's signals; indicator row: the indicator's
    std::int32_t Min = 0;
    std::int32_t Max = 0;
    std::int32_t Level1 = 0;
    std::int32_t Level2 = 0;
    std::int32_t Level3 = 0;
    std::int16_t LineKind = 0;  // 2 when a buy rule is on, + 1 when a sell rule is on
    bool HasSecondLine = false;

    // Releases the arrays; WKN, Title and the flags stay.
    void clearArrays();
};

class TDisplayList {
  public:
    explicit TDisplayList(int securityCount);
    TDisplayList(const TDisplayList&) = delete;
    TDisplayList& operator=(const TDisplayList&) = delete;

    [[nodiscard]] int SecurityCount() const { return securityCount_; }
    [[nodiscard]] int EntryCount() const { return static_cast<int>(entries_.size()); }
    [[nodiscard]] int RowsPerSecurity() const { return rowsPerSecurity_; }
    [[nodiscard]] DisplayEntry& Entry(int row) { return *entries_[static_cast<std::size_t>(row)]; }
    [[nodiscard]] const DisplayEntry& Entry(int row) const {
        return *entries_[static_cast<std::size_t>(row)];
    }
    [[nodiscard]] bool IsPriceRow(int row) const { return row % rowsPerSecurity_ == 0; }
    // A price row is loaded when its series is published, an indicator row when its values are.
    [[nodiscard]] bool IsLoaded(int row) const;

    void ClearAll();
    // Releases the Signals of every price row and the Values, Values2 and Signals of every indicator
    // row.
    void ClearIndicatorRows();
    // RowsPerSecurity 1 -> n + 1: row s moves to s x (n + 1); the new indicator rows are empty.
    void ExpandRows(int n);
    // ClearIndicatorRows, then only the price rows remain (RowsPerSecurity 1).
    void CollapseRows();

    // From the price row at `position`, the next (prior) price row whose BuyNow (SellNow) is set,
    // without wrap-around. True with that row's security index in `security`; false leaves it alone.
    [[nodiscard]] bool FindNextBuy(int position, int& security) const;
    [[nodiscard]] bool FindPriorBuy(int position, int& security) const;
    [[nodiscard]] bool FindNextSell(int position, int& security) const;
    [[nodiscard]] bool FindPriorSell(int position, int& security) const;

  private:
    [[nodiscard]] bool find(int position, int step, bool buy, int& security) const;

    int securityCount_ = 0;
    int rowsPerSecurity_ = 1;
    std::vector<std::unique_ptr<DisplayEntry>> entries_;
};

}  // namespace tessaro::charting
