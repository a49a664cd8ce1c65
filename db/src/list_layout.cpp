/*
 * Adds a list's layout record to ListLayout.DB by copying the template record and overwriting the
 * fields that identify the new list.
 */
#include "db/list_layout.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "db/schema.h"
#include "db/table.h"

namespace tessaro::db {

// An id that already exists is left unchanged and counts as success. A missing template record
// gives NoRecord.
DbStatus createListLayout(TDatabase& user, int id, const std::string& name, const std::string& shortName,
                          int modelId, int securities) {
    TTable t(user);
    if (DbStatus s = t.open("ListLayout.DB"); !ok(s)) return s;
    if (t.locate("ID", {id})) return DbStatus::Ok;
    if (!t.locate("ID", {kTemplateListId})) return DbStatus::NoRecord;
    const TableDef& def = *t.definition();
    std::vector<Value> templ;
    // The template's values are read while the table still stands on the record located above.
    for (const FieldDef& f : def.fields) templ.push_back(t.value(f.name));
    if (DbStatus s = t.append(); !ok(s)) return s;
    for (std::size_t i = 0; i < def.fields.size(); ++i)
        if (DbStatus s = t.setValue(def.fields[i].name, templ[i]); !ok(s)) {
            // cancel drops the half-filled record, so a failure never posts one.
            t.cancel();
            return s;
        }
    using Fields = std::initializer_list<std::pair<const char*, Value>>;
    for (const auto& [field, v] : Fields{{"ID", id},
                                         {"Name", name},
                                         {"ShortName", shortName},
                                         {"Modell", modelId},
                                         {"AnzWP", securities},
                                         {"StartIndex", 0},
                                         {"GLD1", 0},
                                         {"GLD2", 0},
                                         {"GLD3", 0},
                                         {"Markt", 0},
                                         {"SymbVisible", true}})
        if (DbStatus s = t.setValue(field, v); !ok(s)) {
            t.cancel();
            return s;
        }
    // AnzCharts is lowered to the number of securities when that is smaller: a template value of 4
    // with 2 securities gives 2. A value of 0 or less keeps the template's value.
    if (securities > 0 && securities < t.value("AnzCharts").asInt())
        if (DbStatus s = t.setValue("AnzCharts", securities); !ok(s)) {
            t.cancel();
            return s;
        }
    return t.post();
}

}  // namespace tessaro::db
