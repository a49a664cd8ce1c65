// A list's ListLayout record as the list tree creates it: a copy of the template record (ID 0) with the
// list's own ID, names and model. Used by the main program's tree and by the installation builder.
#pragma once

#include <string>

#include "db/database.h"
#include "db/status.h"

namespace tessaro::db {

// Appends the layout of list `id`: every field copied from the template, then ID, Name, ShortName,
// Modell = modelId, AnzWP = securities, StartIndex, GLD1 to GLD3 and Markt 0, SymbVisible true; a list
// with fewer securities than the template's AnzCharts shows that many. Ok without change when the
// record exists; NoRecord when there is no template.
[[nodiscard]] DbStatus createListLayout(TDatabase& user, int id, const std::string& name,
                                        const std::string& shortName, int modelId, int securities);

}  // namespace tessaro::db
