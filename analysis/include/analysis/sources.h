// What an analysis model needs from the rest of the suite, as small interfaces so that the library
// stays free of the channel and the tables: the client library provides the prices, the user tables
// the list memberships, the list short names and the Modells records. Tests fake them.
//
// All of them are used by the one thread that owns the model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/day_number.h"

namespace tessaro::analysis {

// The closes a model reads: Count Monday-to-Friday days from FirstDay (a trading day) of one
// security at one place. Days, not the store's slots: the source knows how the store counts them.
struct PriceRequest {
    std::uint32_t WKN = 0;
    std::uint16_t Platz = 0;
    DayNumber FirstDay = 0;
    std::uint16_t Count = 0;
};

// The closes of a security from the price server (its field series read).
class PriceSource {
  public:
    virtual ~PriceSource() = default;
    // On status 0, out receives request.Count + 2 words: the maximum, the minimum, then one close per
    // day, oldest first (a day without a quote repeats the one before). On any other status (the
    // server's, or 1/2 for a channel time-out) out is left as it was.
    [[nodiscard]] virtual std::uint32_t readCloses(const PriceRequest& request, std::int32_t* out) = 0;
};

// The model's own cursor over WKNListen, filtering switched on.
class ListTable {
  public:
    virtual ~ListTable() = default;
    // A filter text of the form "ID=<list id>".
    virtual void setFilter(const std::string& text) = 0;
    [[nodiscard]] virtual int recordCount() = 0;
    // Go to the first / next record of the filtered rows; false when there is none.
    virtual bool first() = 0;
    virtual bool next() = 0;
    // Integer field of the current record: "WKN", "Platz", "WKNGM".
    [[nodiscard]] virtual std::int32_t fieldInt(const std::string& name) = 0;
};

// ShortName of the ListLayout record of a list; empty when there is none.
class ListNames {
  public:
    virtual ~ListNames() = default;
    [[nodiscard]] virtual std::string shortName(std::int32_t listId) = 0;
};

// The Modells table as the model's blob access uses it: a cursor with a current record.
class ModelTable {
  public:
    virtual ~ModelTable() = default;
    // Opens the table when needed and returns the current record number (to come back to).
    virtual int beginAccess() = 0;
    // Closes and reopens the table and returns to the record number given.
    virtual void endAccess(int recordNumber) = 0;
    // Makes the record with that ID (that Name) current; false when there is none.
    virtual bool locateId(std::int32_t id) = 0;
    virtual bool locateName(const std::string& name) = 0;
    // Whether the cursor stands on a record at all.
    [[nodiscard]] virtual bool hasCurrent() = 0;
    [[nodiscard]] virtual std::int32_t currentId() = 0;
    [[nodiscard]] virtual std::string currentName() = 0;
    // The Data field of the current record; false when it cannot be read.
    [[nodiscard]] virtual bool readData(std::vector<std::uint8_t>& out) = 0;
    // Edit, write Data, post and flush; false when any of it fails (the edit is then cancelled).
    [[nodiscard]] virtual bool writeData(const std::vector<std::uint8_t>& data) = 0;
    // Deletes the current record; false when that fails.
    virtual bool deleteCurrent() = 0;
};

}  // namespace tessaro::analysis
