// Fakes of the model's sources: prices held in memory, lists, list names and a Modells table.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/sources.h"
#include "protocol/status.h"

namespace tessaro::analysis::testing {

// Closes per security, aligned to the end of the requested window: the last close is the range's end
// day. A series shorter than the window repeats its first close at the front (as the server does for
// leading days without quotes). Counts the reads per security.
class FakePrices : public PriceSource {
  public:
    void set(std::int32_t wkn, std::int32_t platz, std::vector<std::int32_t> closes) {
        series[{wkn, platz}] = std::move(closes);
    }
    // Writes the high at out[0], the low at out[1] and Count closes from out[2]; the read counters
    // and lastRequest change before the lookup, so a miss is counted too. A missing or empty
    // series answers kStatusNoSeries and writes nothing.
    std::uint32_t readCloses(const PriceRequest& request, std::int32_t* out) override {
        ++reads;
        lastRequest = request;
        // The request's fields are cast to match the keys that set() stores under.
        const auto key =
            std::make_pair(static_cast<std::int32_t>(request.WKN), static_cast<std::int32_t>(request.Platz));
        ++readsOf[key];
        const auto it = series.find(key);
        if (it == series.end() || it->second.empty()) return protocol::kStatusNoSeries;
        const std::vector<std::int32_t>& s = it->second;
        const int n = request.Count;
        // Example: closes {10,20,30} with Count 5 give shift -2, so sources -2,-1,0,1,2 clamp to
        // 10,10,10,20,30. High is 30, low is 10.
        const int shift = static_cast<int>(s.size()) - n;
        std::int32_t hi = INT32_MIN, lo = INT32_MAX;
        for (int i = 0; i < n; ++i) {
            const int src = i + shift;
            const std::int32_t v = s[static_cast<std::size_t>(src < 0 ? 0 : src)];
            out[2 + i] = v;
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        out[0] = hi;
        out[1] = lo;
        return protocol::kStatusOk;
    }

    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::int32_t>> series;
    // Counts reads per (WKN, Platz), including those that found no series.
    std::map<std::pair<std::int32_t, std::int32_t>, int> readsOf;
    int reads = 0;
    PriceRequest lastRequest{};
};

struct FakeRow {
    std::int32_t wkn = 0;
    std::int32_t platz = 0;
    std::int32_t wkngm = 0;
};

// WKNListen rows per list ID; a filter "ID=n" selects one list. Optionally sets an abort flag after a
// number of next() calls, to stop a list walk half way.
class FakeLists : public ListTable, public ListNames {
  public:
    // The list ID is the number after the first '='. Text without '=' gives -1, which selects no
    // list unless one is stored under -1. Each call rewinds the cursor.
    void setFilter(const std::string& text) override {
        filters.push_back(text);
        current = 0;
        const auto eq = text.find('=');
        listId = eq == std::string::npos ? -1 : std::stoi(text.substr(eq + 1));
    }
    int recordCount() override { return static_cast<int>(rows()->size()); }
    bool first() override {
        current = 0;
        return current < rows()->size();
    }
    // Every call is counted, even past the end. The flag is set only on the call whose count
    // equals abortAfterNext, so 0 never sets it. The cursor stops at the row count, so later calls
    // keep answering false.
    bool next() override {
        ++nexts;
        if (abortFlag && nexts == abortAfterNext) *abortFlag = true;
        if (current < rows()->size()) ++current;
        return current < rows()->size();
    }
    // at() throws std::out_of_range when the cursor is past the last row. Unknown field names give
    // 0.
    std::int32_t fieldInt(const std::string& name) override {
        const FakeRow& r = rows()->at(current);
        if (name == "WKN") return r.wkn;
        if (name == "Platz") return r.platz;
        if (name == "WKNGM") return r.wkngm;
        return 0;
    }
    std::string shortName(std::int32_t id) override {
        const auto it = names.find(id);
        return it == names.end() ? std::string() : it->second;
    }

    std::map<std::int32_t, std::vector<FakeRow>> lists;
    std::map<std::int32_t, std::string> names;
    std::vector<std::string> filters;
    std::int32_t listId = -1;
    std::size_t current = 0;
    int nexts = 0;
    int abortAfterNext = 0;
    std::atomic<bool>* abortFlag = nullptr;

  private:
    // An unknown list ID gives a shared empty list, so recordCount() is 0 and first() is false.
    const std::vector<FakeRow>* rows() {
        static const std::vector<FakeRow> none;
        const auto it = lists.find(listId);
        return it == lists.end() ? &none : &it->second;
    }
};

struct FakeModelRecord {
    std::int32_t id = 0;
    std::string name;
    std::vector<std::uint8_t> data;
    bool unreadable = false;
};

class FakeModels : public ModelTable {
  public:
    int beginAccess() override { return static_cast<int>(current); }
    // Restores a position from beginAccess(), clamped to the last record: 5 with three records
    // gives 2. An empty table gives 0.
    void endAccess(int recordNumber) override {
        ++reopens;
        current = records.empty()
                      ? 0
                      : std::min<std::size_t>(static_cast<std::size_t>(recordNumber), records.size() - 1);
    }
    // The first matching record becomes current. On a miss the cursor stays where it was.
    bool locateId(std::int32_t id) override {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].id == id) return current = i, true;
        return false;
    }
    bool locateName(const std::string& name) override {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].name == name) return current = i, true;
        return false;
    }
    bool hasCurrent() override { return current < records.size(); }
    std::int32_t currentId() override { return records.at(current).id; }
    std::string currentName() override { return records.at(current).name; }
    bool readData(std::vector<std::uint8_t>& out) override {
        // An unreadable record answers false and leaves out unchanged.
        if (records.at(current).unreadable) return false;
        out = records.at(current).data;
        return true;
    }
    bool writeData(const std::vector<std::uint8_t>& data) override {
        // While failWrites is on, every write answers false and the stored bytes stay as they
        // were.
        if (failWrites) return false;
        records.at(current).data = data;
        return true;
    }
    // After erasing, the cursor points at the following record. If the last record was removed,
    // hasCurrent() is false until the cursor is moved again.
    bool deleteCurrent() override {
        deleted.push_back(records.at(current).name);
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(current));
        return true;
    }

    std::vector<FakeModelRecord> records;
    std::size_t current = 0;
    std::vector<std::string> deleted;
    bool failWrites = false;
    int reopens = 0;
};

}  // namespace tessaro::analysis::testing
