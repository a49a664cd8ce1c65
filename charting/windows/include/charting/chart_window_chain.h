// The program's open chart windows: how many there are, which one is current (created or activated
// last), and the chain that links each window to the one created before and after it. A new window
// becomes current and is linked right after the window that was current; a closing window is taken
// out, and the focus goes to the window before it in the chain, or else to the one after it.
// User-interface thread only; W is the window type (only pointers are kept).
#pragma once

#include <algorithm>
#include <vector>

namespace tessaro::charting {

template <class W>
class ChartWindowChain {
  public:
    [[nodiscard]] int Count() const { return static_cast<int>(chain_.size()); }
    [[nodiscard]] W* Current() const { return current_; }
    [[nodiscard]] const std::vector<W*>& Windows() const { return chain_; }

    void Add(W* window) {
        auto at = std::find(chain_.begin(), chain_.end(), current_);
        chain_.insert(at == chain_.end() ? chain_.end() : at + 1, window);
        current_ = window;
    }

    void MakeCurrent(W* window) {
        if (std::find(chain_.begin(), chain_.end(), window) != chain_.end()) current_ = window;
    }

    // Takes the window out; returns the window that gets the focus (before it, else after it; null
    // when it was the last). A current window that goes hands its place to that one.
    W* Remove(W* window) {
        auto at = std::find(chain_.begin(), chain_.end(), window);
        if (at == chain_.end()) return nullptr;
        W* next = nullptr;
        if (at != chain_.begin())
            next = *(at - 1);
        else if (at + 1 != chain_.end())
            next = *(at + 1);
        chain_.erase(at);
        if (current_ == window) current_ = next;
        return next;
    }

  private:
    std::vector<W*> chain_;
    W* current_ = nullptr;
};

}  // namespace tessaro::charting
