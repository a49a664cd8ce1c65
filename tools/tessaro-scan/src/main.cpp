// tessaro-scan: scans a securities list with its analysis model through the running price server, as
// the chart window's "Charts" mode does, or prints one security's indicators day by day as CSV.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "adapters/adapters.h"
#include "client/price_server.h"
#include "config/config.h"
#include "db/mem_table.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "scan.h"

using namespace tessaro;

namespace {

// A bad command line gives 2, every failure after parsing gives 1, and only a finished run gives
// 0.
constexpr int kExitBadArguments = 2;
constexpr int kExitFailed = 1;

int fail(const std::string& text) {
    std::cerr << "tessaro-scan: " << text << "\n";
    return kExitFailed;
}

// Digits only and at most nine of them, so std::stoi below cannot overflow; a text such as "12a"
// or "" is looked up as a name.
bool isNumber(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && s.size() < 10;
}

// Positions the ListLayout cursor on the list given by ID, short name or full name.
bool findList(db::TTable& layouts, const std::string& list) {
    // A numeric text is looked up only as an ID, never as a name; any other text tries the short
    // name before the full name.
    if (isNumber(list)) return layouts.locate("ID", {db::Value(std::stoi(list))});
    return layouts.locate("ShortName", {db::Value(list)}) || layouts.locate("Name", {db::Value(list)});
}

// The model's ID from an ID or a name; 0 when there is none.
std::int32_t findModel(db::TTable& models, const std::string& model) {
    const bool found = isNumber(model) ? models.locate("ID", {db::Value(std::stoi(model))})
                                       : models.locate("Name", {db::Value(model)});
    return found ? static_cast<std::int32_t>(models.value("ID").asInt()) : 0;
}

// Declared only after SrvConnect succeeds, so every return from that point on disconnects, and
// none before it does.
struct Disconnect {
    ~Disconnect() { client::SrvDisconnect(); }
};

}  // namespace

int main(int argc, char** argv) {
    setDefaultCaption("Tessaro");
    const std::vector<std::string> args(argv + 1, argv + argc);
    scan::Options options;
    std::string error;
    if (!scan::parseOptions(args, options, error)) {
        std::cerr << "tessaro-scan: " << error << "\n" << scan::usage();
        return kExitBadArguments;
    }

    Settings settings;
    std::string userDir, stammDir;
    // Both entries must exist and be non-empty: UserDir is opened for layouts, models and list
    // rows, and StammDir for the master data and the place table.
    if (settings.readString(config::kTessaroKey, "UserDir", userDir) != SettingsStatus::Ok ||
        userDir.empty() ||
        settings.readString(config::kTessaroKey, "StammDir", stammDir) != SettingsStatus::Ok ||
        stammDir.empty())
        return fail("Fehlender Registry-Eintrag: UserDir/StammDir in " + settings.path());

    db::TDatabase user, master;
    if (!db::ok(user.open(userDir))) return fail("Benutzerdaten nicht lesbar: " + userDir);
    if (!db::ok(master.open(stammDir))) return fail("Stammdaten nicht lesbar: " + stammDir);

    db::TTable layouts(user);
    if (!db::ok(layouts.open("ListLayout.DB"))) return fail("ListLayout nicht lesbar");
    // On success the layouts cursor stays on the found row, so the ID and ShortName below and the
    // Modell read later all come from that list.
    if (!findList(layouts, options.list)) return fail("Liste nicht gefunden: " + options.list);
    const auto listId = static_cast<std::int32_t>(layouts.value("ID").asInt());
    const std::string listName = layouts.value("ShortName").asString();

    db::TTable modells(user);
    if (!db::ok(modells.open("Modells.DB"))) return fail("Modells nicht lesbar");
    std::int32_t modelId = 0;
    // A model named with --modell that cannot be found is an error; only the list's own model
    // falls back to the default model.
    if (options.model) {
        modelId = findModel(modells, *options.model);
        if (modelId == 0) return fail("Modell nicht gefunden: " + *options.model);
    } else {
        modelId = static_cast<std::int32_t>(layouts.value("Modell").asInt());
        if (!modells.locate("ID", {db::Value(modelId)})) {
            // As the chart window does: a list whose model is gone is analysed with the default model.
            modelId = findModel(modells, analysis::kDefaultModelName);
            if (modelId == 0) return fail("Die Liste hat kein Modell und es gibt kein \"Default Modell\"");
        }
    }
    // The modells cursor is still on the chosen model, left there by findModel or by the locate
    // above, so this is that model's name.
    const std::string modelName = modells.value("Name").asString();
    modells.close();

    // The list's rows with names and places, in the order of names as the chart window shows them.
    db::TMemTable places(db::kLoPlatz);
    (void)places.load(stammDir + std::string(db::kLoPlatz));
    db::TTable listRows(user);
    // The filter keeps only this list's rows; if open, the filter or switching it on fails, the
    // run ends.
    if (!db::ok(listRows.open("WKNListen.DB")) ||
        !db::ok(listRows.setFilter("ID=" + std::to_string(listId))) || !db::ok(listRows.setFiltered(true)))
        return fail("WKNListen nicht lesbar");
    (void)listRows.setIndexName("INAME");
    listRows.addNameLookup(master);
    listRows.addPlatzLookup(places);
    std::vector<scan::ListRow> rows;
    for ((void)listRows.first(); !listRows.eof(); (void)listRows.next()) {
        scan::ListRow r;
        r.wkn = static_cast<std::int32_t>(listRows.value("WKN").asInt());
        r.platz = static_cast<std::int32_t>(listRows.value("Platz").asInt());
        r.wkngm = static_cast<std::int32_t>(listRows.value("WKNGM").asInt());
        r.name = listRows.value("loName").asString();
        r.place = listRows.value("loPlatz").asString();
        rows.push_back(std::move(r));
    }
    // An empty list fails here, before any connection to the price server.
    if (rows.empty()) return fail("Die Liste \"" + listName + "\" enthält keine Wertpapiere");

    scan::ListRow security;
    // Takes the first list row with this WKN, narrowed by --platz when given, so that its wkngm
    // and names are used too.
    if (options.wkn) {
        bool found = false;
        for (const scan::ListRow& r : rows)
            if (r.wkn == *options.wkn && (!options.platz || r.platz == *options.platz)) {
                security = r;
                found = true;
                break;
            }
        if (!found) {
            // A security outside the list is analysed all the same, at the place asked for (103 else).
            security.wkn = *options.wkn;
            security.platz = options.platz.value_or(103);
        }
    }

    SystemClock clock;
    // A --ende or clock day that is not a trading day is moved back to the nearest trading day
    // before it.
    const DayNumber end = tradingDayOnOrBefore(options.end.value_or(lastCompleteDay(clock.now())));

    // Only a return value of 1 counts as connected; the message carries LastServerStatus.
    if (client::SrvConnect() != 1)
        return fail("Keine Verbindung zum Kurs-Server (Fehler " + std::to_string(client::LastServerStatus()) +
                    ")");
    Disconnect disconnect;

    client::ChannelPriceServer server;
    analysis::ClientPriceSource prices(server);
    analysis::TableListSource lists(user);
    if (!db::ok(lists.open())) return fail("WKNListen nicht lesbar");
    analysis::TableListNames names(user);
    analysis::TableModelStore models(user);
    analysis::TModell model(prices, lists, models, &names, clock.currentYear());
    // OnTerminateRequest can fire while LoadModel runs, and a load that asks to terminate fails
    // even if LoadModel returns true.
    bool terminate = false;
    model.OnTerminateRequest = [&terminate] { terminate = true; };
    // The model runs on this (the main) thread, so its messages are shown at once.
    model.OnMessage = [](const analysis::ModelMessage& m) { messageBox(analysis::modelMessageBox(m)); };
    if (!model.LoadModel(modelId, listId) || terminate)
        return fail("Das Modell \"" + modelName + "\" kann nicht geladen werden");

    if (options.wkn) {
        // The table starts options.period calendar days before end (182 by default), moved forward
        // to a trading day if it falls on another day.
        const DayNumber start = tradingDayOnOrAfter(end - options.period);
        if (!scan::writeSecurityCsv(model, security, start, end, std::cout))
            return fail("Keine Kurse für WKN " + std::to_string(security.wkn) + " Platz " +
                        std::to_string(security.platz));
        return 0;
    }

    // The header line is written only in list mode, so in table mode standard output carries
    // nothing but the CSV.
    std::cout << "Liste " << listId << " \"" << listName << "\", Modell " << modelId << " \"" << modelName
              << "\", letzter Tag " << formatDay(end, "dd.mm.yyyy") << "\n";
    const scan::ScanResult result = scan::scanList(model, rows, end);
    scan::printScan(result, std::cout);
    return 0;
}
