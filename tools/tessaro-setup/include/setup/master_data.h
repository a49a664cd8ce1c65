// The fixed data every installation brings: lookup files, indicator definitions, the template layout,
// the default model, the subscription list and the special lists of the default tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/status.h"
#include "setup/installation.h"

namespace tessaro::setup {

// Places of the lookup "loPlatz" that the demo uses.
inline constexpr int kPlatzFrankfurt = 10;
inline constexpr int kPlatzHamburg = 12;
inline constexpr int kPlatzElektronisch = 103;  // the default place of new list rows
inline constexpr int kPlatzZuerich = 160;

// Writes "loPlatz", "loIndex", "loBranche", "loLand", "loWaehrung" and "loText" into stammDir.
[[nodiscard]] SetupResult writeLookupFiles(const std::string& stammDir);
// Writes "abo.dat" with the record of ID 0 (key "0": no subscription key entered) and, when demo is
// set, the demo subscriptions of places below 100 (lastUpdate = their last price day).
[[nodiscard]] SetupResult writeSubscriptions(const std::string& stammDir, bool demo, std::int32_t lastUpdate);

// The nine IndDef records (one per indicator type, ID = type).
[[nodiscard]] db::DbStatus writeIndicatorDefinitions(db::TDatabase& master);
// The single records of DivStamm and DivUser.
[[nodiscard]] db::DbStatus writeSettingsRecords(db::TDatabase& master, db::TDatabase& user);

// Appends a model; returns its ID in id.
[[nodiscard]] db::DbStatus addModel(db::TDatabase& user, const std::string& name, const std::string& text,
                                    const std::vector<std::uint8_t>& data, int& id);
// The blob of "Default Modell": a 38-day average of the close and a MACD 26/12 with signal line.
[[nodiscard]] std::vector<std::uint8_t> defaultModelData();

// The template layout (ID 0) with readable fonts and colours.
[[nodiscard]] db::DbStatus writeTemplateLayout(db::TDatabase& user, int defaultModelId);
// Layouts of the quick list and the three limit lists, and the default "TREE.DAT".
[[nodiscard]] SetupResult writeDefaultTree(db::TDatabase& user, const std::string& userDir, int modelId);

}  // namespace tessaro::setup
