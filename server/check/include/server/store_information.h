// The store information of the server window ("Kursdatenbank INFO"): for every trading place that
// has a name and at least one stored day, the first and the last day of its place entry and its
// number of series, in the order of the last day (oldest first).
//
// Place names come from the lookup file "loPlatz" of the master data directory (fields ID and Text).
// Safe on any thread: the engine's lookups take the store lock one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/day_number.h"
#include "server/store_engine.h"

namespace tessaro {

inline constexpr const char* kPlaceNamesFile = "loPlatz";

// Platz number -> name.
using PlaceNames = std::map<std::uint32_t, std::string>;

struct PlaceInformation {
    std::uint32_t platz = 0;
    std::string name;
    DayNumber firstDay = 0;
    DayNumber lastDay = 0;
    std::uint32_t seriesCount = 0;
    friend bool operator==(const PlaceInformation&, const PlaceInformation&) = default;
};

// Platz 0 to 255 with a name in `names` whose place entry has a last day of 1 or later, sorted by the
// last day (places with the same last day keep the order of their numbers).
[[nodiscard]] std::vector<PlaceInformation> storeInformation(const StoreEngine& engine,
                                                             const PlaceNames& names);

// Reads the names of "loPlatz" in `stammDir` (with or without a trailing '/'): rows whose ID is a
// number from 0 to 255 and whose Text is not empty. False, with the reason in `error`, when the file
// cannot be read or has no ID or Text column.
[[nodiscard]] bool readPlaceNames(const std::string& stammDir, PlaceNames& out, std::string& error);

}  // namespace tessaro
