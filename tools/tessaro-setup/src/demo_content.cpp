/*
 * Fills a new installation with demo content in a fixed order: the price span, the generated
 * securities, their master records, the prices, three models, then the lists with their rows,
 * layouts, limits and "TREE.DAT". Each step returns a SetupResult, and fillDemo stops at the first
 * failure and returns it. Prices of earlier years go straight into the year files through
 * StoreHistoryWriter; the current year goes through StoreEngine in one transaction. The
 * subscription places 10 and 12 may end behindDays trading days earlier than the other places. The
 * list work runs inside one user-database transaction that is rolled back on failure.
 */
#include "setup/demo_content.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "analysis/model_data.h"
#include "db/list_layout.h"
#include "db/schema.h"
#include "db/table.h"
#include "db/tree_file.h"
#include "server/store_builder.h"
#include "server/store_engine.h"
#include "setup/demo_data.h"
#include "setup/master_data.h"

namespace tessaro::setup {
namespace {

using db::DbStatus;
using db::TTable;
using db::Value;

// The message is the step, the status text and, when the table has one, its last error in
// parentheses.
SetupResult dbFailure(const std::string& what, DbStatus s, const TTable& t) {
    return SetupResult::failure(what + ": " + db::describe(s) +
                                (t.lastError().empty() ? "" : " (" + t.lastError() + ")"));
}

// ---- securities ----

SetupResult writeSecurities(db::TDatabase& master, const std::vector<DemoSecurity>& securities) {
    // Both tables are opened before the transaction starts, so an open failure returns without a
    // begin to undo.
    TTable stamm(master), firmen(master);
    if (DbStatus s = stamm.open("WKNStamm.DB"); !db::ok(s)) return dbFailure("WKNStamm", s, stamm);
    if (DbStatus s = firmen.open("FirmenStamm.DB"); !db::ok(s)) return dbFailure("FirmenStamm", s, firmen);
    if (DbStatus s = master.begin(); !db::ok(s))
        return SetupResult::failure("master database: " + master.lastError());
    for (const DemoSecurity& sec : securities) {
        // The WKN is widened to long long for Value; the other fields go in as they are.
        const std::pair<const char*, Value> fields[] = {{"WKN", static_cast<long long>(sec.wkn)},
                                                        {"Name", sec.name},
                                                        {"Sym", sec.sym},
                                                        {"Index1", sec.index1},
                                                        {"Index2", sec.index2},
                                                        {"Index3", sec.index3},
                                                        {"Branche", sec.branche},
                                                        {"Land", sec.land},
                                                        {"Sort", sec.sort}};
        // The status is chained: each later step runs only while s is still ok, so the first
        // failing status is the one reported.
        DbStatus s = stamm.append();
        for (const auto& [name, v] : fields)
            if (db::ok(s)) s = stamm.setValue(name, v);
        if (db::ok(s)) s = stamm.post();
        if (db::ok(s)) s = firmen.append();
        if (db::ok(s)) s = firmen.setValue("WKN", static_cast<long long>(sec.wkn));
        if (db::ok(s)) s = firmen.setValue("Name", sec.name);
        if (db::ok(s))
            s = firmen.setValue("Text",
                                "Erfundenes Unternehmen für die Demo-Installation (" + sec.sym + ").");
        if (db::ok(s)) s = firmen.post();
        // Any failure rolls back the whole transaction, so no earlier security stays written
        // either. The message takes its detail from stamm's last error, even when the failing step
        // was on firmen.
        if (!db::ok(s)) {
            master.rollback();
            return dbFailure("cannot write security " + std::to_string(sec.wkn), s, stamm);
        }
    }
    if (DbStatus s = master.commit(); !db::ok(s))
        return SetupResult::failure("master database: " + master.lastError());
    return SetupResult::success();
}

// ---- prices ----

bool isSubscriptionPlace(int platz) { return platz == kPlatzFrankfurt || platz == kPlatzHamburg; }

// `last` for every place, `subscriptionLast` for the places of the demo subscriptions.
SetupResult writePrices(const InstallationLayout& layout, const Clock& clock,
                        const std::vector<DemoSecurity>& securities, DayNumber first, DayNumber last,
                        DayNumber subscriptionLast) {
    // yearStart splits the span: days before it go to the history writer, days from it on go
    // through the engine.
    const int year = clock.currentYear();
    const DayNumber yearStart = dayFromDate(year, 1, 1);
    // Days of earlier years go straight into their year files; the engine refuses them.
    {
        StoreHistoryWriter writer;
        if (BuildResult b = writer.open(layout.kursDir); !b.ok()) return SetupResult::failure(b.message);
        for (const DemoSecurity& sec : securities) {
            for (int platz : sec.places) {
                std::vector<HistoryQuote> quotes;
                std::vector<HistoryRecord> holidays;
                // The subscription places end at subscriptionLast, every other place at last.
                const DayNumber to = isSubscriptionPlace(platz) ? subscriptionLast : last;
                // The upper bound stops on 31 December of the previous year. When first is already
                // in the current year, this range is empty and nothing is written here.
                for (const DemoDay& d : generatePrices(sec, platz, first, std::min(to, yearStart - 1))) {
                    if (d.traded) {
                        quotes.push_back(
                            {d.day, d.quote.high, d.quote.open, d.quote.close, d.quote.low, d.quote.volume});
                    } else {
                        HistoryRecord r;
                        r.day = d.day;
                        // A holiday is stored as a record that carries only the not-traded flag.
                        r.bytes[store::kRecFlags] = store::kFlagNotTraded;
                        holidays.push_back(r);
                    }
                }
                const auto wkn = sec.wkn;
                const auto p = static_cast<std::uint16_t>(platz);
                // The writer is only called when there is something to write for this WKN and
                // place.
                if (!quotes.empty())
                    if (BuildResult b = writer.writeQuotes(wkn, p, quotes); !b.ok())
                        return SetupResult::failure(b.message);
                if (!holidays.empty())
                    if (BuildResult b = writer.writeRecords(wkn, p, holidays); !b.ok())
                        return SetupResult::failure(b.message);
            }
        }
        // The writer is closed, and leaves scope with its block, before the engine opens the same
        // directory.
        if (BuildResult b = writer.close(); !b.ok()) return SetupResult::failure(b.message);
    }

    // The current year through the store engine, as the server writes it: one transaction, one commit
    // (nothing to write on the first days of January, but the last update day is raised all the same).
    StoreEngine engine(clock);
    if (StoreStatus s = engine.open(layout.kursDir); !s.ok())
        return SetupResult::failure("the store engine cannot open " + layout.kursDir + ": failure " +
                                    std::to_string(s.code));
    // Failures after a successful open close the engine before returning; a failed open returns
    // without it.
    auto fail = [&](const std::string& what, StoreStatus s) {
        engine.close();
        return SetupResult::failure(what + ": status " + std::to_string(s.code));
    };
    if (StoreStatus s = engine.beginTransaction(); !s.ok()) return fail("begin of the price transaction", s);
    for (const DemoSecurity& sec : securities) {
        for (int platz : sec.places) {
            const DayNumber to = isSubscriptionPlace(platz) ? subscriptionLast : last;
            // From 1 January to the place's end. On the first days of January the range can be
            // empty.
            for (const DemoDay& d : generatePrices(sec, platz, yearStart, to)) {
                StoreStatus s;
                if (d.traded) {
                    s = engine.writeQuote(sec.wkn, static_cast<std::uint16_t>(platz), d.day, d.quote);
                } else {
                    store::DayRecord r{};
                    r.flags = store::kFlagNotTraded;
                    s = engine.writeStoredRecord(sec.wkn, static_cast<std::uint16_t>(platz), d.day, r);
                }
                if (!s.ok())
                    return fail(
                        "price of " + std::to_string(sec.wkn) + " on " + formatDay(d.day, "dd.mm.yyyy"), s);
            }
        }
    }
    if (StoreStatus s = engine.endTransaction(); !s.ok())
        return fail("commit of the current year's prices", s);
    // The last update day is last for the whole store, even when the subscription places end
    // earlier.
    if (StoreStatus s = engine.raiseLastUpdateDay(last); !s.ok()) return fail("last update day", s);
    engine.close();
    // The engine's work file is made anew whenever a store is opened; a fresh installation need not
    // carry its 24 MB.
    std::error_code ec;
    // A removal error is collected in ec and ignored; the result is success either way.
    std::filesystem::remove(layout.kursDir + store::kWorkFileName, ec);
    return SetupResult::success();
}

// ---- models ----

analysis::IndicatorParams indicator(int type, std::vector<std::int32_t> p) {
    // An indicator of the given type with its parameter list; every other field keeps its default.
    analysis::IndicatorParams x;
    x.TypeId = type;
    x.P = std::move(p);
    return x;
}

// The IDs that writeModels gets back from addModel, so that writeLists can attach models to lists.
// They stay 0 until then.
struct DemoModels {
    int trend = 0, oscillators = 0, breadth = 0;
};

SetupResult writeModels(db::TDatabase& user, DemoModels& ids) {
    auto trend200 = indicator(3, {200, 0});
    trend200.R2KOn = trend200.R2VOn = 1;
    trend200.R2K = trend200.R2V = 20;
    auto momentum = indicator(5, {1, 1, 20});
    momentum.R1VOn = 1;
    momentum.R1V = 112;
    const analysis::IndicatorParams trend[] = {trend200, momentum};

    auto stoch = indicator(6, {14, 3, 3, 0});
    stoch.SignalOn = 1;
    stoch.SignalDays = 3;
    stoch.R1KOn = stoch.R1VOn = 1;
    stoch.R1K = 20;
    stoch.R1V = 80;
    auto momentum2 = indicator(5, {5, 20, 10});
    momentum2.ShowInChart = 0;
    momentum2.R1VOn = 1;
    momentum2.R1V = 115;
    const analysis::IndicatorParams osc[] = {stoch, momentum2};

    auto adrp = indicator(1, {0, 5, 0});
    adrp.R1KOn = 1;
    adrp.R1K = 400;
    auto kgmd = indicator(9, {0, 5, 1});
    kgmd.SignalOn = 1;
    kgmd.SignalDays = 10;
    kgmd.R2Percent = 0;
    kgmd.R1KOn = kgmd.R1VOn = 1;
    kgmd.R1K = 5;
    kgmd.R1V = -5;
    const analysis::IndicatorParams breadth[] = {adrp, kgmd};

    // Each entry holds the name, the description text, the indicators and where the new ID goes.
    const std::tuple<const char*, const char*, std::span<const analysis::IndicatorParams>, int*> models[] = {
        {"Trendfolger", "200-Tage-Linie mit Momentum als Verkaufsbremse", trend, &ids.trend},
        {"Oszillatoren", "Stochastik 14/3 mit Signallinie, Momentum 5/20", osc, &ids.oscillators},
        {"Marktbreite", "AD Prozent der Liste und Kurs gegen die Liste", breadth, &ids.breadth},
    };
    // The indicators are encoded into one blob, and addModel writes the new ID into the DemoModels
    // field. This runs before fillDemo opens the user transaction.
    for (const auto& [name, text, indicators, id] : models)
        if (DbStatus s = addModel(user, name, text, analysis::encodeModelData(indicators), *id); !db::ok(s))
            return SetupResult::failure(std::string("cannot write model ") + name + ": " + db::describe(s));
    return SetupResult::success();
}

// ---- lists and tree ----

struct DemoList {
    // The list ID, used both for the rows in WKNListen and for the layout.
    int id;
    // Rubric names from the top down, e.g. {"Aktien", "Deutschland"}.
    std::vector<std::string> rubricPath;  // below a fixed root rubric, the first element
    std::string name;
    // Decides membership; it is tested on the securities in their given order.
    std::function<bool(const DemoSecurity&)> member;
    // Membership stops at this many rows; 0 leaves the list empty.
    int maxMembers;
    int model;  // 0 = default model
};

// The first place of the security, or kNoPricesPlatz when it has no prices, so every row still
// names a place.
int platzOf(const DemoSecurity& s) { return s.places.empty() ? db::kNoPricesPlatz : s.places.front(); }

// One row per member, in the given order, with ID, WKN, place, WKNGM 0 and the security's Sort
// rank. The table is opened anew on each call.
SetupResult addRows(db::TDatabase& user, int listId, const std::vector<const DemoSecurity*>& members) {
    TTable rows(user);
    if (DbStatus s = rows.open("WKNListen.DB"); !db::ok(s)) return dbFailure("WKNListen", s, rows);
    for (const DemoSecurity* m : members) {
        DbStatus s = rows.append();
        for (const auto& [name, v] : {std::pair<const char*, Value>{"ID", listId},
                                      {"WKN", static_cast<long long>(m->wkn)},
                                      {"Platz", platzOf(*m)},
                                      {"WKNGM", 0},
                                      {"Sort", m->sort}})
            if (db::ok(s)) s = rows.setValue(name, v);
        if (db::ok(s)) s = rows.post();
        if (!db::ok(s)) return dbFailure("cannot add a row to list " + std::to_string(listId), s, rows);
    }
    return SetupResult::success();
}

// The first node at this level with exactly this text, or null. The pointer is only valid until
// the vector grows.
db::TreeNode* findChild(std::vector<db::TreeNode>& nodes, const std::string& text) {
    for (db::TreeNode& n : nodes)
        if (n.text == text) return &n;
    return nullptr;
}

SetupResult writeLists(const InstallationLayout& layout, db::TDatabase& user,
                       const std::vector<DemoSecurity>& securities, int defaultModel,
                       const DemoModels& models, DayNumber last) {
    // Nine lists. Lists that share a rubric path end up under the same rubric nodes. List 9
    // matches nothing and so has no rows.
    const std::vector<DemoList> lists = {
        {1,
         {"Aktien", "Deutschland"},
         "TDX Werte",
         [](const DemoSecurity& s) { return s.index1 == 1; },
         60,
         0},
        {2,
         {"Aktien", "Deutschland"},
         "Nebenwerte",
         [](const DemoSecurity& s) { return s.index1 == 2; },
         40,
         models.trend},
        {3,
         {"Aktien", "Branchen"},
         "Technologie",
         [](const DemoSecurity& s) { return s.index2 == 3; },
         50,
         models.oscillators},
        {4,
         {"Aktien", "Branchen"},
         "Finanzwerte",
         [](const DemoSecurity& s) { return s.branche == 2 || s.branche == 13; },
         50,
         0},
        {5,
         {"Aktien", "Ausland"},
         "Alpenländer",
         [](const DemoSecurity& s) { return s.land == 2 || s.land == 3; },
         50,
         models.breadth},
        {6, {"Aktien", "Ausland"}, "Nordamerika", [](const DemoSecurity& s) { return s.land == 8; }, 50, 0},
        {7,
         {"Indices"},
         "Europa 50",
         [](const DemoSecurity& s) { return s.index1 == 4 || s.index3 == 4; },
         50,
         0},
        {8,
         {"Aktien"},
         "Beobachtung",
         [](const DemoSecurity& s) { return s.places.empty() || s.startPrice > 650 || s.wkn % 97 == 0; },
         14,
         0},
        {9, {"Optionen"}, "Leere Liste", [](const DemoSecurity&) { return false; }, 0, 0},
    };
    db::TreeFile tree = db::defaultTree();
    for (const DemoList& l : lists) {
        std::vector<const DemoSecurity*> members;
        for (const DemoSecurity& s : securities)
            if (static_cast<int>(members.size()) < l.maxMembers && l.member(s)) members.push_back(&s);
        if (SetupResult r = addRows(user, l.id, members); !r.ok) return r;
        std::string path;
        // Rubrics are joined with " : ". {"Aktien", "Deutschland"} and "TDX Werte" give the layout
        // name "Aktien : Deutschland : TDX Werte".
        for (const std::string& p : l.rubricPath) path += (path.empty() ? "" : " : ") + p;
        // Model 0 falls back to the default model's ID; the row count goes into the layout.
        if (DbStatus s =
                db::createListLayout(user, l.id, path + " : " + l.name, l.name,
                                     l.model ? l.model : defaultModel, static_cast<int>(members.size()));
            !db::ok(s))
            return SetupResult::failure("cannot write the layout of list " + l.name + ": " + db::describe(s));
        // The tree: the fixed root rubric, user rubrics below it, the list node last.
        std::vector<db::TreeNode>* level = &tree.nodes;
        // Walks down the rubric path and creates each missing rubric. A rubric already made by an
        // earlier list is reused, as lists 1 and 2 share "Aktien" and "Deutschland".
        for (std::size_t i = 0; i < l.rubricPath.size(); ++i) {
            db::TreeNode* node = findChild(*level, l.rubricPath[i]);
            if (!node) {
                level->push_back(db::makeRubric(l.rubricPath[i]));
                // The pointer is taken after push_back and used before this vector grows again, so
                // it stays valid.
                node = &level->back();
            }
            node->expanded = true;
            level = &node->children;
        }
        // The list node is appended after the rubrics; the third argument tells whether the list
        // has rows.
        level->push_back(db::makeList(l.name, l.id, !members.empty()));
    }
    // The default tree's special nodes come after the user's rubrics in the file; keep "Limits" and
    // "QuickChart" at the end as the default tree has them.
    std::stable_partition(tree.nodes.begin(), tree.nodes.end(), [](const db::TreeNode& n) {
        // stable_partition keeps the order within both groups: ordinary nodes come first, the
        // limits rubric and the quick list node move to the end in their own order.
        return n.stateIndex != db::kStateLimitsRubric && n.stateIndex != db::kQuickListId;
    });

    // Quick list (newest first) and the watched limits.
    std::vector<const DemoSecurity*> quick, limited;
    // Only securities with prices count. The first three with index1 1 go to the quick list;
    // because of the else, a security can only go to the limits when it did not go to the quick
    // list.
    for (const DemoSecurity& s : securities) {
        if (s.places.empty()) continue;
        if (quick.size() < 3 && s.index1 == 1)
            quick.push_back(&s);
        else if (limited.size() < 2 && s.land == 1 && s.index1 == 2)
            limited.push_back(&s);
    }
    if (SetupResult r = addRows(user, db::kQuickListId, quick); !r.ok) return r;
    if (SetupResult r = addRows(user, db::kLimitListAll, limited); !r.ok) return r;
    // Layouts of the four special lists; the risen and fallen lists get no rows and a count of 0.
    const std::tuple<int, const char*, const char*, int> special[] = {
        {db::kLimitListAll, "Limit Liste", "Limit Liste", static_cast<int>(limited.size())},
        {db::kLimitListRisen, "Limit überschritten", "Limit Über", 0},
        {db::kLimitListFallen, "Limit unterschritten", "Limit unter", 0},
        {db::kQuickListId, "QuickChart", "QuickChart", static_cast<int>(quick.size())},
    };
    for (const auto& [id, name, shortName, count] : special)
        if (DbStatus s = db::createListLayout(user, id, name, shortName, defaultModel, count); !db::ok(s))
            return SetupResult::failure(std::string("cannot write the layout of ") + name + ": " +
                                        db::describe(s));
    for (db::TreeNode& n : tree.nodes) {
        // Image indices change only when the list has rows; for the limits rubric it is its first
        // child, which front() requires to exist.
        if (n.stateIndex == db::kQuickListId && !quick.empty()) n.imageIndex = n.selectedIndex = 1 + 4;
        if (n.stateIndex == db::kStateLimitsRubric && !limited.empty())
            n.children.front().imageIndex = n.children.front().selectedIndex = 4;
    }

    TTable limits(user);
    if (DbStatus s = limits.open("Limits.db"); !db::ok(s)) return dbFailure("Limits", s, limits);
    for (const DemoSecurity* m : limited) {
        // The close is the last traded one from the trading day on or before last - 7 up to last,
        // turned from hundredths into currency units. It stays startPrice when no day in that
        // range traded.
        const auto days = generatePrices(*m, platzOf(*m), tradingDayOnOrBefore(last - 7), last);
        double close = m->startPrice;
        for (const DemoDay& d : days)
            if (d.traded) close = d.quote.close / 100.0;
        DbStatus s = limits.append();
        // Max and Min sit 10% above and below the close: a close of 50.00 gives 55.00 and 45.00.
        for (const auto& [name, v] : {std::pair<const char*, Value>{"WKN", static_cast<long long>(m->wkn)},
                                      {"Platz", platzOf(*m)},
                                      {"Last", close},
                                      {"Max", close * 1.1},
                                      {"Min", close * 0.9},
                                      {"ValMax", 0.0},
                                      {"ValMin", 0.0}})
            if (db::ok(s)) s = limits.setValue(name, v);
        if (db::ok(s)) s = limits.post();
        if (!db::ok(s)) return dbFailure("Limits", s, limits);
    }

    // The tree file is written only after every table and layout, so a failure before this point
    // leaves no tree file from this call.
    const std::string path = layout.userDir + std::string(db::kTreeFileName);
    if (!db::ok(db::writeTreeFile(path, tree))) return SetupResult::failure("cannot write " + path);
    return SetupResult::success();
}

}  // namespace

void demoPriceSpan(const Clock& clock, const DemoOptions& options, DayNumber& first, DayNumber& last) {
    // The year count is clamped to 1 .. kMaxOlderYears + 1, so historyYears 0 still gives one
    // year. With 3 in 2026, first is the trading day on or after 1 January 2023.
    const int years = std::clamp(options.historyYears, 1, kMaxOlderYears + 1);
    first = tradingDayOnOrAfter(dayFromDate(clock.currentYear() - years, 1, 1));
    // last is the last complete day according to the clock, not the clock's current day.
    last = lastCompleteDay(clock.now());
}

DemoContentResult fillDemo(const InstallationLayout& layout, db::TDatabase& master, db::TDatabase& user,
                           const Clock& clock, const DemoOptions& options, int defaultModelId,
                           const std::function<void(const std::string&)>& say) {
    DemoContentResult out;
    demoPriceSpan(clock, options, out.firstPriceDay, out.lastPriceDay);
    const std::vector<DemoSecurity> securities =
        makeDemoSecurities(options, out.firstPriceDay, out.lastPriceDay);
    say(std::to_string(securities.size()) + " securities");
    // The comma operator stores the result first and then tests it.
    if ((out.result = writeSecurities(master, securities)), !out.result.ok) return out;
    say("prices from " + formatDay(out.firstPriceDay, "dd.mm.yyyy") + " to " +
        formatDay(out.lastPriceDay, "dd.mm.yyyy"));
    out.subscriptionLastDay = out.lastPriceDay;
    // Steps back one trading day behindDays times, but stops once firstPriceDay is reached. With
    // behindDays 2 and a Friday end, where Thursday and Wednesday are trading days, the
    // subscription places end on Wednesday.
    for (int i = 0; i < options.behindDays && out.subscriptionLastDay > out.firstPriceDay; ++i)
        out.subscriptionLastDay = tradingDayOnOrBefore(out.subscriptionLastDay - 1);
    if (options.behindDays > 0)
        say("places " + std::to_string(kPlatzFrankfurt) + " and " + std::to_string(kPlatzHamburg) +
            " up to " + formatDay(out.subscriptionLastDay, "dd.mm.yyyy") +
            " (the daily download fetches the rest)");
    if ((out.result = writePrices(layout, clock, securities, out.firstPriceDay, out.lastPriceDay,
                                  out.subscriptionLastDay)),
        !out.result.ok)
        return out;
    DemoModels models;
    say("models, lists and TREE.DAT");
    if ((out.result = writeModels(user, models)), !out.result.ok) return out;
    // Only the list step runs in the user transaction; the models above are already written.
    if (DbStatus s = user.begin(); !db::ok(s)) {
        out.result = SetupResult::failure("user database: " + user.lastError());
        return out;
    }
    // A failed list step rolls back the user transaction. The securities and prices written
    // earlier stay as they are.
    out.result = writeLists(layout, user, securities, defaultModelId, models, out.lastPriceDay);
    if (!out.result.ok) {
        user.rollback();
        return out;
    }
    // A failed commit turns the result into a failure even though writeLists succeeded.
    if (DbStatus s = user.commit(); !db::ok(s))
        out.result = SetupResult::failure("user database: " + user.lastError());
    return out;
}

}  // namespace tessaro::setup
