/*
 * Implements the adapters over the price server and the database tables. The price adapter turns
 * one field-series reply into a header-plus-closes array of exactly the length the caller asked
 * for. The table adapters keep one open cursor each between calls. TableListSource needs open()
 * first. The others open their table on first use, and TableModelStore's locate and read calls
 * need beginAccess to have opened Modells.DB. A missing table or record comes back as false, 0 or
 * an empty string rather than as a status.
 */
#include "adapters/adapters.h"

#include <algorithm>

namespace tessaro::analysis {

// ---- prices ------------------------------------------------------------------------------------

std::uint32_t ClientPriceSource::readCloses(const PriceRequest& request, std::int32_t* out) {
    // The reply goes into the reused member; out must hold request.Count + 2 words.
    const std::uint32_t status = server_.readFieldSeries(
        request.WKN, request.Platz, {request.FirstDay, request.Count}, client::PriceField::Close, reply_);
    // Any status other than OK returns before out is written, so the caller's words keep their old
    // values.
    if (status != protocol::kStatusOk) return status;
    out[0] = static_cast<std::int32_t>(reply_.max);
    out[1] = static_cast<std::int32_t>(reply_.min);
    // A longer reply is cut to Count. Example: Count 5 with closes 500, 520, 490 gives n = 3, and
    // out[5] and out[6] both take out[4] = 490.
    const std::size_t n = std::min<std::size_t>(reply_.values.size(), request.Count);
    std::copy_n(reinterpret_cast<const std::int32_t*>(reply_.values.data()), n, out + 2);
    // A shorter reply than asked for would leave old closes behind: repeat the last one.
    for (std::size_t i = n; i < request.Count; ++i) out[2 + i] = n > 0 ? out[1 + n] : 0;
    return status;
}

// ---- lists -------------------------------------------------------------------------------------

TableListSource::TableListSource(db::TDatabase& userDb) : table_(userDb) {}

// The status of the first failing step is returned; filtering is switched on right after the open.
db::DbStatus TableListSource::open() {
    db::DbStatus s = table_.open("WKNListen.DB");
    if (!db::ok(s)) return s;
    return table_.setFiltered(true);
}

void TableListSource::setFilter(const std::string& text) {
    // Our own "ID=<n>" texts always parse; a refused text would keep the old filter, so the view is
    // emptied instead of silently walking another list.
    if (!db::ok(table_.setFilter(text))) (void)table_.setFilter("ID=-1");
    (void)table_.setFiltered(true);
}

int TableListSource::recordCount() { return table_.recordCount(); }

// The statuses of first and next are ignored; eof alone decides, so an empty filtered view gives
// false at once.
bool TableListSource::first() {
    (void)table_.first();
    return !table_.eof();
}

bool TableListSource::next() {
    (void)table_.next();
    return !table_.eof();
}

std::int32_t TableListSource::fieldInt(const std::string& name) {
    return static_cast<std::int32_t>(table_.value(name).asInt());
}

TableListNames::TableListNames(db::TDatabase& userDb) : table_(userDb) {}

std::string TableListNames::shortName(std::int32_t listId) {
    // ListLayout.DB opens on the first call and stays open; a failed open is tried again on the
    // next call. A failed open and an unknown ID both give an empty name.
    if (!table_.active() && !db::ok(table_.open("ListLayout.DB"))) return {};
    if (!table_.locate("ID", {db::Value(listId)})) return {};
    return table_.value("ShortName").asString();
}

// ---- models ------------------------------------------------------------------------------------

TableModelStore::TableModelStore(db::TDatabase& userDb) : table_(userDb) {}

int TableModelStore::beginAccess() {
    // Returns the current record number for a later endAccess, or 0 when Modells.DB cannot be
    // opened.
    if (!table_.active() && !db::ok(table_.open("Modells.DB"))) return 0;
    return table_.recNo();
}

// The table is closed and reopened before the position is restored. If reopening fails it stays
// closed, and locateId, locateName and hasCurrent then return false. A saved number past the end
// is clamped: 5 with three records left goes to record 3. A number of 0 keeps the position the
// open sets.
void TableModelStore::endAccess(int recordNumber) {
    table_.close();
    if (!db::ok(table_.open("Modells.DB"))) return;
    if (recordNumber > 0) (void)table_.setRecNo(std::min(recordNumber, table_.recordCount()));
}

// False without a locate while the table is not open, that is before beginAccess or after a failed
// reopen.
bool TableModelStore::locateId(std::int32_t id) {
    return table_.active() && table_.locate("ID", {db::Value(id)});
}

bool TableModelStore::locateName(const std::string& name) {
    return table_.active() && table_.locate("Name", {db::Value(name)});
}

bool TableModelStore::hasCurrent() { return table_.active() && table_.recNo() > 0; }

// These two read the current record without checking that the table is open or positioned.
std::int32_t TableModelStore::currentId() { return static_cast<std::int32_t>(table_.value("ID").asInt()); }

std::string TableModelStore::currentName() { return table_.value("Name").asString(); }

bool TableModelStore::readData(std::vector<std::uint8_t>& out) {
    if (!hasCurrent()) return false;
    const db::Value v = table_.value("Data");
    // A null Data field is accepted and passed through asBytes; any other non-byte kind is refused
    // and out keeps its contents.
    if (!v.isNull() && !v.isBytes()) return false;
    out = v.asBytes();
    return true;
}

bool TableModelStore::writeData(const std::vector<std::uint8_t>& data) {
    // A failed edit returns before anything changes; after edit, a failed set or post cancels so
    // the record does not stay in edit state.
    if (!db::ok(table_.edit())) return false;
    if (!db::ok(table_.setValue("Data", db::Value(data))) || !db::ok(table_.post())) {
        table_.cancel();
        return false;
    }
    return true;
}

bool TableModelStore::deleteCurrent() { return db::ok(table_.remove()); }

// ---- indicator definitions ---------------------------------------------------------------------

TableIndDefSource::TableIndDefSource(db::TDatabase& masterDb) : table_(masterDb) {}

bool TableIndDefSource::find(std::int32_t typeId, IndDefRecord& out) {
    // IndDef.DB opens lazily like ListLayout.DB. out is assigned only after the whole record is
    // read, so an unknown type leaves it as it was.
    if (!table_.active() && !db::ok(table_.open("IndDef.DB"))) return false;
    if (!table_.locate("ID", {db::Value(typeId)})) return false;
    auto i = [this](const char* name) { return static_cast<std::int32_t>(table_.value(name).asInt()); };
    IndDefRecord d;
    d.ID = i("ID");
    d.Name = table_.value("Name").asString();
    d.Art = table_.value("Art").asString();
    d.ArtID = i("ArtID");
    // k = 0 reads columns P1, P1Min and P1Max into index 0, and so on up to P4.
    for (int k = 0; k < 4; ++k) {
        const std::string p = "P" + std::to_string(k + 1);
        d.P[static_cast<std::size_t>(k)] = i(p.c_str());
        d.PMin[static_cast<std::size_t>(k)] = i((p + "Min").c_str());
        d.PMax[static_cast<std::size_t>(k)] = i((p + "Max").c_str());
    }
    d.S = i("S");
    d.SMin = i("SMin");
    d.SMax = i("SMax");
    d.R1K = i("R1K");
    d.R1KMin = i("R1KMin");
    d.R1KMax = i("R1KMax");
    d.R1V = i("R1V");
    d.R1VMin = i("R1VMin");
    d.R1VMax = i("R1VMax");
    d.R1Komma = i("R1Komma");
    d.R1Step = i("R1Step");
    d.R2Abs = i("R2Abs");
    d.R2AbsMin = i("R2AbsMin");
    d.R2AbsMax = i("R2AbsMax");
    d.R2AbsStep = i("R2AbsStep");
    d.R2AbsKomma = i("R2AbsKomma");
    d.R2Proz = i("R2Proz");
    d.R2ProzMin = i("R2ProzMin");
    d.R2ProzMax = i("R2ProzMax");
    d.R2ProzStep = i("R2ProzStep");
    d.R2ProzKomma = i("R2ProzKomma");
    out = std::move(d);
    return true;
}

}  // namespace tessaro::analysis
