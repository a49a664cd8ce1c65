/*
 * Keeps one DisplayEntry per row, each owned through a unique_ptr, with each security taking
 * rowsPerSecurity_ consecutive rows. ExpandRows and CollapseRows switch between one row per
 * security and n + 1 rows per security. Both move the existing entries into the first row of each
 * block, so a security's data survives the switch. The clearing methods release published arrays
 * but leave the entry's other fields alone. The signal searches step a whole block at a time, so
 * they only ever read the first row of each security.
 */
#include "charting/display_list.h"

namespace tessaro::charting {

void DisplayEntry::clearArrays() {
    Series.clear();
    Values.clear();
    Values2.clear();
    Signals.clear();
}

// A negative count is clamped to 0, which gives an empty list.
TDisplayList::TDisplayList(int securityCount) : securityCount_(securityCount < 0 ? 0 : securityCount) {
    entries_.reserve(static_cast<std::size_t>(securityCount_));
    for (int i = 0; i < securityCount_; ++i) entries_.push_back(std::make_unique<DisplayEntry>());
}

bool TDisplayList::IsLoaded(int row) const {
    if (row < 0 || row >= EntryCount()) return false;
    const DisplayEntry& e = Entry(row);
    // The first row of a block counts as loaded once a series is published; the other rows count
    // once Values is published, and Values2 alone never counts.
    return IsPriceRow(row) ? e.Series.get() != nullptr : e.Values.get() != nullptr;
}

void TDisplayList::ClearAll() {
    for (auto& e : entries_) e->clearArrays();
}

void TDisplayList::ClearIndicatorRows() {
    for (int row = 0; row < EntryCount(); ++row) {
        DisplayEntry& e = Entry(row);
        if (IsPriceRow(row)) {
            // The first row keeps its series and drops only the signals.
            e.Signals.clear();
        } else {
            e.Values.clear();
            e.Values2.clear();
            e.Signals.clear();
        }
    }
}

void TDisplayList::ExpandRows(int n) {
    // Expansion only works from single-row mode, and an n below 1 leaves the list as it is.
    if (rowsPerSecurity_ != 1 || n < 1) return;
    std::vector<std::unique_ptr<DisplayEntry>> rows;
    // For example, 3 securities with n = 2 give 9 rows: each original entry followed by two new
    // empty ones.
    rows.reserve(static_cast<std::size_t>(securityCount_) * static_cast<std::size_t>(n + 1));
    for (auto& e : entries_) {
        rows.push_back(std::move(e));
        for (int r = 0; r < n; ++r) rows.push_back(std::make_unique<DisplayEntry>());
    }
    entries_ = std::move(rows);
    rowsPerSecurity_ = n + 1;
}

void TDisplayList::CollapseRows() {
    // Indicator data is cleared even when the list is already in single-row mode, so the signals
    // on the price rows are always dropped.
    ClearIndicatorRows();
    if (rowsPerSecurity_ == 1) return;
    std::vector<std::unique_ptr<DisplayEntry>> rows;
    rows.reserve(static_cast<std::size_t>(securityCount_));
    // Rows 0, rowsPerSecurity_, 2 * rowsPerSecurity_ and so on are the first rows of each block.
    // Every other entry is destroyed when entries_ is replaced.
    for (std::size_t row = 0; row < entries_.size(); row += static_cast<std::size_t>(rowsPerSecurity_))
        rows.push_back(std::move(entries_[row]));
    entries_ = std::move(rows);
    rowsPerSecurity_ = 1;
}

bool TDisplayList::find(int position, int step, bool buy, int& security) const {
    // The search starts one step away, so the row at position never matches, and it stops at
    // either end without wrapping. For example, with 2 rows per security and position 2, a forward
    // search visits rows 4, 6 and so on.
    for (int row = position + step; row >= 0 && row < EntryCount(); row += step) {
        const DisplayEntry& e = Entry(row);
        if ((buy ? e.BuyNow : e.SellNow).load(std::memory_order_relaxed)) {
            // The row index is turned back into a security index. When nothing matches, security
            // is left untouched.
            security = row / rowsPerSecurity_;
            return true;
        }
    }
    return false;
}

bool TDisplayList::FindNextBuy(int position, int& security) const {
    return find(position, rowsPerSecurity_, true, security);
}
bool TDisplayList::FindPriorBuy(int position, int& security) const {
    return find(position, -rowsPerSecurity_, true, security);
}
bool TDisplayList::FindNextSell(int position, int& security) const {
    return find(position, rowsPerSecurity_, false, security);
}
bool TDisplayList::FindPriorSell(int position, int& security) const {
    return find(position, -rowsPerSecurity_, false, security);
}

}  // namespace tessaro::charting
