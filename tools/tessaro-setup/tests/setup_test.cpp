/*
 * Tests the setup builders end to end: each test builds a new or demo installation in a temporary
 * directory, with its own settings file and a fixed clock, then reopens the result through the
 * database, store, configuration and analysis code the programs use. expectInstallationOpens is
 * the shared check for any built installation. DemoTest builds the demo in SetUp and then
 * generates the securities and price span again from the same options and clock, so stored data
 * can be compared with what the generator yields. The last test runs the built price server and
 * storeinfo tool as child processes and is skipped when TESSARO_BIN does not lead to them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "analysis/model_data.h"
#include "config/config.h"
#include "db/database.h"
#include "db/mem_table.h"
#include "db/schema.h"
#include "db/table.h"
#include "db/tree_file.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "server/store_builder.h"
#include "server/store_engine.h"
#include "setup/demo_content.h"
#include "setup/demo_data.h"
#include "setup/installation.h"
#include "setup/master_data.h"
#include "testing/temp_dir.h"

namespace tessaro::setup {
namespace {

namespace fs = std::filesystem;
using db::DbStatus;
using db::TTable;

// 17 June 2026, a Wednesday, after the day's prices are complete.
const DayNumber kToday = dayFromDate(2026, 6, 17);

// Each test gets a fresh temporary directory holding both the installation root and the settings
// file, so the builders never write to the default settings location.
class InstallationTest : public ::testing::Test {
  protected:
    testing::TempDir tmp{"tessaro-setup"};
    std::string root = tmp.dir() + "Tessaro";
    Settings settings{tmp.dir() + "registry.ini"};
    // The clock stands at a fixed evening time on kToday, so the current year, the last update day
    // and the demo price span do not depend on when the tests run.
    FixedClock clock{kToday, 20, 0};
    // The layout is derived from the same root the builders get, so its paths are what the
    // settings and files must match.
    InstallationLayout layout = InstallationLayout::at(root);

    // A missing key records a failure naming the value and returns an empty string, so the test
    // goes on and reports every wrong setting.
    std::string setting(std::string_view key, std::string_view name) {
        std::string v;
        EXPECT_EQ(settings.readString(key, name, v), SettingsStatus::Ok) << name;
        return v;
    }
};

// Everything the main program and the server open at start, checked on any built installation.
void expectInstallationOpens(const InstallationLayout& layout, const Clock& clock, int years) {
    // The store is checked twice: first through the facts read straight from the price directory,
    // then by opening it the way the server does. The year count depends on the kind of
    // installation: the new one passes 2 and the demo passes 4.
    StoreFacts facts;
    ASSERT_TRUE(readStoreFacts(layout.kursDir, facts).ok());
    EXPECT_EQ(facts.consistencyFailure, 0);
    EXPECT_EQ(facts.currentYear, clock.currentYear());
    EXPECT_EQ(static_cast<int>(facts.years.size()), years);
    // The engine is closed again before the databases are opened, so only one of them holds the
    // store at a time.
    StoreEngine engine(clock);
    ASSERT_TRUE(engine.open(layout.kursDir).ok());
    EXPECT_EQ(engine.consistencyFailure(), 0u);
    engine.close();

    db::TDatabase master, user;
    ASSERT_EQ(master.open(layout.stammDir), DbStatus::Ok);
    ASSERT_EQ(user.open(layout.userDir), DbStatus::Ok);
    // The table names mix the .DB and .db spellings, and each must open under exactly the name
    // listed here.
    for (const char* name :
         {"WKNStamm.DB", "FirmenStamm.DB", "IndDef.DB", "DivStamm.db", "KursFetchLog.db", "DownloadLog.db"}) {
        TTable t(master);
        EXPECT_EQ(t.open(name), DbStatus::Ok) << name;
    }
    for (const char* name :
         {"WKNListen.DB", "ListLayout.DB", "Modells.DB", "Limits.db", "DivUser.db", "Anmerkungen.db"}) {
        TTable t(user);
        EXPECT_EQ(t.open(name), DbStatus::Ok) << name;
    }
    // Each lookup table must load from the master directory and hold at least one record, because
    // an empty one would leave the programs' choice lists empty.
    for (std::string_view file :
         {db::kLoPlatz, db::kLoIndex, db::kLoBranche, db::kLoLand, db::kLoWaehrung, db::kLoText}) {
        db::TMemTable t(file);
        ASSERT_EQ(t.load(layout.stammDir + std::string(file)), DbStatus::Ok) << file;
        EXPECT_GT(t.recordCount(), 0) << file;
    }
    db::TMemTable abo(db::kAboFile);
    // The subscription file is located ignoring case, and its ID 0 row must carry the key "0".
    ASSERT_EQ(abo.load(db::findFileIgnoringCase(layout.stammDir, "ABO.DAT")), DbStatus::Ok);
    const auto zero = abo.locate("ID", {0});
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(abo.value(*zero, "Key").asString(), "0");
    // The mask with perms::all drops any bits outside the permission set, so the file must be
    // readable and writable by its owner and by nobody else.
    EXPECT_EQ(fs::status(layout.stammDir + "abo.dat").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    db::TreeFile tree;
    std::string error;
    ASSERT_EQ(db::readTreeFile(layout.userDir + "TREE.DAT", tree, error), DbStatus::Ok) << error;

    // The model every list falls back to, with a blob the analysis reads.
    TTable models(user);
    // The user database must hold a model named "Default Modell", and its Data blob must decode to
    // at least one indicator.
    ASSERT_EQ(models.open("Modells"), DbStatus::Ok);
    ASSERT_TRUE(models.locate("Name", {"Default Modell"}));
    analysis::ModelDefinition def;
    ASSERT_EQ(analysis::decodeModelData(models.value("Data").asBytes(), def), analysis::ModelDataStatus::Ok);
    EXPECT_FALSE(def.indicators.empty());
    TTable layouts(user);
    ASSERT_EQ(layouts.open("ListLayout"), DbStatus::Ok);
    // models is still on the "Default Modell" record located above, so each of these layouts must
    // point at the ID of that default model. Each must also have a DLFSize of at least 8 and a
    // TLFName that is not empty.
    for (int id : {0, 1000, 2000, 2001, 2002}) {
        ASSERT_TRUE(layouts.locate("ID", {id})) << id;
        EXPECT_EQ(layouts.value("Modell").asInt(), models.value("ID").asInt()) << id;
        EXPECT_GE(layouts.value("DLFSize").asInt(), 8);
        EXPECT_FALSE(layouts.value("TLFName").asString().empty());
    }
}

TEST_F(InstallationTest, NewInstallationHoldsEverythingTheProgramsOpen) {
    std::vector<std::string> lines;
    // The log callback collects the progress lines, and the builder must report at least one.
    ASSERT_TRUE(
        createInstallation(root, settings, clock, [&](const std::string& l) { lines.push_back(l); }).ok);
    EXPECT_FALSE(lines.empty());
    expectInstallationOpens(layout, clock, 2);

    // The settings: every value of the server configuration, with the paths of this root.
    EXPECT_EQ(setting(config::kTessaroKey, "RootDir"), layout.root);
    EXPECT_EQ(setting(config::kTessaroKey, "KursDir"), layout.kursDir);
    EXPECT_EQ(setting(config::kTessaroKey, "StammDir"), layout.stammDir);
    EXPECT_EQ(setting(config::kTessaroKey, "UserDir"), layout.userDir);
    EXPECT_EQ(setting(config::kTessaroKey, "MailImpDir"), layout.mailImpDir);
    EXPECT_EQ(setting(config::kSheduleKey, "PrgName"), layout.bin + "KursFetch");
    config::ServerConfig cfg;
    // Complete means every value the server configuration needs is present. The backup directory
    // it reports must be the one in the layout.
    EXPECT_EQ(config::readServerConfig(settings, layout.bin, cfg), config::ConfigStatus::Complete);
    EXPECT_EQ(cfg.backUpDir, layout.backUpDir);
    for (const std::string& dir :
         {layout.impDir, layout.netImpDir, layout.mailImpDir, layout.backUpDir, layout.bin})
        EXPECT_TRUE(fs::is_directory(dir)) << dir;

    // User data is empty; the special lists are those of the default tree.
    db::TDatabase master, user;
    ASSERT_EQ(master.open(layout.stammDir), DbStatus::Ok);
    ASSERT_EQ(user.open(layout.userDir), DbStatus::Ok);
    TTable stamm(master), rows(user), limits(user);
    ASSERT_EQ(stamm.open("WKNStamm"), DbStatus::Ok);
    ASSERT_EQ(rows.open("WKNListen"), DbStatus::Ok);
    ASSERT_EQ(limits.open("Limits"), DbStatus::Ok);
    EXPECT_EQ(stamm.recordCount(), 0);
    EXPECT_EQ(rows.recordCount(), 0);
    EXPECT_EQ(limits.recordCount(), 0);
    // With no user lists stored, the first free list ID is 1.
    EXPECT_EQ(db::smallestFreeListId(user), 1);
    db::TreeFile tree;
    std::string error;
    ASSERT_EQ(db::readTreeFile(layout.userDir + "TREE.DAT", tree, error), DbStatus::Ok);
    // The tree must equal the default tree exactly, so a new installation starts with only the
    // special lists.
    EXPECT_EQ(tree, db::defaultTree());
    StoreFacts facts;
    ASSERT_TRUE(readStoreFacts(layout.kursDir, facts).ok());
    // The store exists with its year files but holds no series.
    EXPECT_EQ(facts.series, 0u);
}

TEST_F(InstallationTest, IndicatorDefinitionsAndImportTexts) {
    ASSERT_TRUE(createInstallation(root, settings, clock).ok);
    db::TDatabase master;
    ASSERT_EQ(master.open(layout.stammDir), DbStatus::Ok);
    TTable ind(master);
    ASSERT_EQ(ind.open("IndDef"), DbStatus::Ok);
    // There are exactly nine definitions, and the loop expects their IDs to run 1..9 in table
    // order.
    ASSERT_EQ(ind.recordCount(), 9);
    int expectedId = 1;
    for (ind.first(); !ind.eof(); ind.next(), ++expectedId) {
        EXPECT_EQ(ind.value("ID").asInt(), expectedId);
        EXPECT_FALSE(ind.value("Name").asString().empty());
        auto within = [&](const std::string& v, const std::string& lo, const std::string& hi) {
            EXPECT_LE(ind.value(lo).asInt(), ind.value(v).asInt()) << expectedId << " " << v;
            EXPECT_LE(ind.value(v).asInt(), ind.value(hi).asInt()) << expectedId << " " << v;
        };
        // Each parameter name stands for three columns, checked as Min ≤ value ≤ Max. For example
        // "P1" is checked against "P1Min" and "P1Max", and "R2Abs" against "R2AbsMin" and
        // "R2AbsMax".
        for (const std::string p : {"P1", "P2", "P3", "P4", "S", "R1K", "R1V", "R2Abs", "R2Proz"})
            within(p, p + "Min", p + "Max");
        // Each step must be at least 1, so that moving through a range in steps always makes
        // progress.
        EXPECT_GE(ind.value("R1Step").asInt(), 1);
        EXPECT_GE(ind.value("R2AbsStep").asInt(), 1);
        EXPECT_GE(ind.value("R2ProzStep").asInt(), 1);
    }
    // The picker's three kinds cover all nine types.
    ASSERT_EQ(ind.setFiltered(true), DbStatus::Ok);
    int total = 0;
    for (const char* filter : {"ArtID=1", "ArtID=2", "ArtID=3"}) {
        ASSERT_EQ(ind.setFilter(filter), DbStatus::Ok);
        EXPECT_GT(ind.recordCount(), 0) << filter;
        total += ind.recordCount();
    }
    // The three filtered counts are disjoint and add up to the table's nine records, so every
    // definition has one of the three kinds.
    EXPECT_EQ(total, 9);
    // MACD needs its short average no longer than its long one: the defaults keep it so.
    ASSERT_EQ(ind.setFilter("ID=4"), DbStatus::Ok);
    EXPECT_LE(ind.value("P2").asInt(), ind.value("P1").asInt());

    db::TMemTable texts(db::kLoText);
    ASSERT_EQ(texts.load(layout.stammDir + "loText"), DbStatus::Ok);
    // Every text code in this list must have a row with text that is not empty.
    for (int code : {0,   103, 104, 107, 108, 110, 124, 128, 144, 145,  148,
                     150, 151, 152, 153, 155, 156, 157, 164, 165, 1000, 1001}) {
        const auto row = texts.locate("ID", {code});
        ASSERT_TRUE(row.has_value()) << code;
        EXPECT_FALSE(texts.value(*row, "Text").asString().empty()) << code;
    }
}

TEST_F(InstallationTest, BadTargetsAreRefusedAndNothingIsTouched) {
    // A directory that is not empty.
    fs::create_directories(root);
    // The builder must refuse a root that already holds a file, and it must neither delete nor add
    // anything there.
    std::ofstream(root + "/wichtig.txt") << "bleibt";
    SetupResult r = createInstallation(root, settings, clock);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.message, ::testing::HasSubstr("not empty"));
    EXPECT_TRUE(fs::exists(root + "/wichtig.txt"));
    // The first directory entry is still the file that was already there.
    EXPECT_EQ(fs::directory_iterator(root)->path().filename(), "wichtig.txt");
    // A refused build must not create the settings file either.
    EXPECT_FALSE(fs::exists(settings.path()));
    // A file in the way.
    r = createInstallation(root + "/wichtig.txt", settings, clock);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.message, ::testing::HasSubstr("not a directory"));
    // A settings file that describes another installation.
    const std::string other = tmp.dir() + "Andere";
    // The settings file is first given to a built installation, and a second build into another
    // root is then refused. The refusal message names the installation that is already there, the
    // new root is never created, and RootDir still points at the first installation.
    ASSERT_TRUE(createInstallation(other, settings, clock).ok);
    const std::string fresh = tmp.dir() + "Neu";
    r = createDemoInstallation(fresh, settings, clock);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.message, ::testing::HasSubstr(other));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(setting(config::kTessaroKey, "RootDir"), other + "/");
}

TEST_F(InstallationTest, NoPermissionIsRefused) {
    const std::string locked = tmp.dir() + "gesperrt";
    fs::create_directories(locked);
    // Everyone keeps read and traverse rights on this directory, but nobody can write to it, so
    // creating the root inside must fail.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string target = locked + "/Tessaro";
    // For a normal user the permissions bind directly, so the builder is called here in this
    // process.
    if (::geteuid() != 0) {
        const SetupResult r = createInstallation(target, settings, clock);
        EXPECT_FALSE(r.ok);
        EXPECT_THAT(r.message, ::testing::HasSubstr("permission"));
        return;
    }
    // Permissions do not bind root: the builder runs as an unprivileged user in a child process and
    // hands its verdict back through a pipe.
    fs::permissions(tmp.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        // The group is dropped before the user, because after setuid the process can no longer
        // change its group. Exit code 3 reports that dropping failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const SetupResult r = createInstallation(target, settings, clock);
        // The message goes through the pipe and the result through the exit code: 0 built, 1
        // refused, 4 if writing to the pipe failed. _exit leaves without running the test
        // framework's exit handlers in the child.
        const ssize_t n = ::write(fds[1], r.message.data(), r.message.size());
        ::_exit(n < 0 ? 4 : r.ok ? 0 : 1);
    }
    ::close(fds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "0: installed without permission; 3: could not drop privileges";
    EXPECT_THAT(message, ::testing::HasSubstr("permission"));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(InstallationTest, DemoBuiltOnNewYearsMorningHasNoCurrentYearPricesYet) {
    // On 1 January 2027 at 9:00 the clock's year is already 2027, but no price for it exists yet.
    FixedClock newYear(dayFromDate(2027, 1, 1), 9, 0);
    DemoOptions small;
    small.securities = 20;
    ASSERT_TRUE(createDemoInstallation(root, settings, newYear, small).ok);
    // Default history plus the new current year gives four year files, and the store's current
    // year is 2027.
    expectInstallationOpens(layout, newYear, 4);
    StoreFacts facts;
    ASSERT_TRUE(readStoreFacts(layout.kursDir, facts).ok());
    EXPECT_EQ(facts.currentYear, 2027);
    EXPECT_EQ(facts.lastUpdateDay, dayFromDate(2026, 12, 31));  // a holiday, marked not traded
    EXPECT_GE(facts.series, 20u);
}

// The daily download of the demo: the subscriptions' places lag, every other place is complete.
TEST_F(InstallationTest, ADemoBehindLeavesTheSubscriptionPlacesForTheDailyDownload) {
    // Three days behind with one year of history and 80 securities keeps the build small.
    DemoOptions behind;
    behind.securities = 80;
    behind.historyYears = 1;
    behind.behindDays = 3;
    ASSERT_TRUE(createDemoInstallation(root, settings, clock, behind).ok);
    // The three trading days counted back from Wednesday 17 June are Tuesday 16, Monday 15 and
    // Friday 12.
    const DayNumber friday = dayFromDate(2026, 6, 12);  // three trading days before Wednesday 17 June
    StoreFacts facts;
    ASSERT_TRUE(readStoreFacts(layout.kursDir, facts).ok());
    // The store's last update day is still today; only the series of the subscription places stop
    // early.
    EXPECT_EQ(facts.lastUpdateDay, kToday);
    int lagging = 0;
    for (const StorePlaceFacts& p : facts.places) {
        // Entries with place 0 are skipped, and exactly the two subscription places must end on
        // the Friday.
        if (p.platz == 0) continue;
        const bool subscribed = p.platz == kPlatzFrankfurt || p.platz == kPlatzHamburg;
        lagging += subscribed ? 1 : 0;
        EXPECT_EQ(p.lastDay, subscribed ? friday : kToday) << p.platz;
    }
    EXPECT_EQ(lagging, 2);
    db::TMemTable abo(db::kAboFile);
    ASSERT_EQ(abo.load(layout.stammDir + "abo.dat"), DbStatus::Ok);
    // Each subscription's LastUpdate in the subscription file is compared with the day number as
    // an integer, and it must also name the Friday, so the daily import starts from there.
    for (int id : {kPlatzFrankfurt, kPlatzHamburg})
        EXPECT_EQ(abo.value(*abo.locate("ID", {id}), "LastUpdate").asInt(), friday);
}

// ---- the demo installation ----

class DemoTest : public InstallationTest {
  protected:
    // SetUp builds with the default options first, then gets the same first and last day and the
    // same securities from the generator, so the tests can compare stored data with freshly
    // generated data.
    void SetUp() override {
        ASSERT_TRUE(createDemoInstallation(root, settings, clock, options).ok);
        demoPriceSpan(clock, options, first, last);
        securities = makeDemoSecurities(options, first, last);
    }
    DemoOptions options;
    DayNumber first = 0, last = 0;
    std::vector<DemoSecurity> securities;
};

// What the engine's series read gives for the generated days (prices and volumes as stored).
protocol::DayQuote expectedQuote(const DemoDay& d, const protocol::DayQuote& previous) {
    if (!d.traded) {
        protocol::DayQuote q = previous;
        q.VolumeCode = -1;
        return q;
    }
    const store::DayRecord r = store::encodeQuote(d.quote);
    const store::Quote q = store::decodeRecord(r);
    const std::int32_t code = (r.flags & store::kFlagVolumeScaled) != 0
                                  ? static_cast<std::int32_t>(q.volume)
                                  : static_cast<std::int32_t>(q.volume) + 1;
    return {q.high, q.open, q.close, q.low, code};
}

TEST_F(DemoTest, TheInstallationOpensAndHoldsThreeYearsAndTheCurrentOne) {
    // This check must come before expectInstallationOpens, because the engine opened there creates
    // the work file.
    EXPECT_FALSE(fs::exists(layout.kursDir + "xxxx.TMP"));  // the engine makes its work file when it opens
    expectInstallationOpens(layout, clock, 4);
    // 1 January 2023 is a Sunday, so the first trading day of the span is Monday 2 January.
    EXPECT_EQ(first, dayFromDate(2023, 1, 2));
    EXPECT_EQ(last, kToday);
    StoreFacts facts;
    ASSERT_TRUE(readStoreFacts(layout.kursDir, facts).ok());
    EXPECT_EQ(facts.lastUpdateDay, kToday);
    std::set<std::uint16_t> places;
    for (const StorePlaceFacts& p : facts.places) places.insert(p.platz);
    // The store must include places 103, 10 and 12, and at least one further place.
    EXPECT_TRUE(places.count(103) && places.count(10) && places.count(12));
    EXPECT_GE(places.size(), 4u);
    EXPECT_GE(facts.series, 300u);
}

TEST_F(DemoTest, GeneratedPricesReadBackThroughTheEngine) {
    StoreEngine engine(clock);
    ASSERT_TRUE(engine.open(layout.kursDir).ok());
    bool sawScaled10 = false, sawScaled100 = false, sawLate = false, sawStopped = false,
         sawSecondPlace = false;
    int holidays = 0;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < securities.size(); ++i) {
        const DemoSecurity& s = securities[i];
        const bool late = s.firstDay > first, stopped = s.lastDay < last;
        // Only a sample is compared: every 23rd security, plus every security that starts late,
        // stops early, starts above 650 or trades on more than one place. Securities without a
        // place have no series and are skipped.
        const bool interesting = i % 23 == 0 || late || stopped || s.startPrice > 650 || s.places.size() > 1;
        if (s.places.empty() || !interesting) continue;
        sawLate |= late;
        sawStopped |= stopped;
        sawSecondPlace |= s.places.size() > 1;
        for (int platz : s.places) {
            // Whole years, one window each: from the first trading day of every year to its last.
            for (int year = 2023; year <= 2026; ++year) {
                // Each window is one calendar year, clipped to the security's own first and last
                // day and to the span's last day. A security whose days miss the year is skipped.
                const DayNumber from = std::max(s.firstDay, tradingDayOnOrAfter(dayFromDate(year, 1, 1)));
                const DayNumber to =
                    std::min({s.lastDay, last, tradingDayOnOrBefore(dayFromDate(year, 12, 31))});
                if (from > to) continue;
                std::vector<DemoDay> days = generatePrices(s, platz, from, to);
                // A window that starts on a holiday copies the first quote into it: start on a quote.
                while (!days.empty() && !days.front().traded) days.erase(days.begin());
                ASSERT_FALSE(days.empty());
                std::vector<protocol::DayQuote> got(days.size());
                protocol::SeriesHeader header{};
                ASSERT_TRUE(engine
                                .readSeries(s.wkn, static_cast<std::uint16_t>(platz),
                                            static_cast<std::uint32_t>(days.size()),
                                            static_cast<std::uint32_t>(2026 - year),
                                            static_cast<std::uint32_t>(slotOffset(days.front().day)), header,
                                            got)
                                .ok());
                ASSERT_EQ(header.Status, 0) << s.wkn << " " << year;
                protocol::DayQuote previous{};
                for (std::size_t k = 0; k < days.size(); ++k) {
                    const protocol::DayQuote want = expectedQuote(days[k], previous);
                    const protocol::DayQuote& g = got[k];
                    ASSERT_TRUE(g.High == want.High && g.Open == want.Open && g.Close == want.Close &&
                                g.Low == want.Low && g.VolumeCode == want.VolumeCode)
                        << s.wkn << "/" << platz << " on " << formatDay(days[k].day, "dd.mm.yyyy") << ": got "
                        << g.Close << " " << g.VolumeCode << ", want " << want.Close << " "
                        << want.VolumeCode;
                    // The next expectation is chained from the quote actually read, not the
                    // expected one, so a holiday is checked against what the store returned for
                    // the day before.
                    previous = g;
                    if (!days[k].traded) ++holidays;
                    // These thresholds set the flags the final check requires, so the sample must
                    // include quotes with high values as well as late, stopped and multi-place
                    // securities.
                    if (days[k].traded && days[k].quote.high > 65000) sawScaled10 = true;
                    if (days[k].traded && days[k].quote.high >= 650000) sawScaled100 = true;
                    ++checked;
                }
            }
        }
    }
    // At least 10,000 compared days and more than 10 holidays keep the sample from passing while
    // comparing almost nothing.
    EXPECT_GT(checked, 10000u);
    EXPECT_GT(holidays, 10);
    EXPECT_TRUE(sawScaled10 && sawScaled100 && sawLate && sawStopped && sawSecondPlace);
    // The securities of the master data without prices have no series.
    for (const DemoSecurity& s : securities) {
        if (s.places.empty()) {
            store::IndexEntry e{};
            EXPECT_FALSE(engine.lookupEntry(s.wkn, kPlatzElektronisch, e));
        }
    }
    engine.close();
}

TEST_F(DemoTest, ListsTreeAndMasterDataAgree) {
    db::TDatabase master, user;
    ASSERT_EQ(master.open(layout.stammDir), DbStatus::Ok);
    ASSERT_EQ(user.open(layout.userDir), DbStatus::Ok);
    TTable stamm(master), rows(user), layouts(user);
    ASSERT_EQ(stamm.open("WKNStamm"), DbStatus::Ok);
    ASSERT_EQ(rows.open("WKNListen"), DbStatus::Ok);
    ASSERT_EQ(layouts.open("ListLayout"), DbStatus::Ok);
    // Every generated security has a master record, and both Sort and Name are unique among them.
    EXPECT_EQ(stamm.recordCount(), static_cast<int>(securities.size()));
    std::set<long long> sorts;
    std::set<std::string> names;
    for (stamm.first(); !stamm.eof(); stamm.next()) {
        sorts.insert(stamm.value("Sort").asInt());
        names.insert(stamm.value("Name").asString());
        EXPECT_LE(stamm.value("Sym").asString().size(), 6u);
    }
    EXPECT_EQ(sorts.size(), securities.size());
    EXPECT_EQ(names.size(), securities.size());
    // INAME order of the master table is the order of the Sort ranks.
    ASSERT_EQ(stamm.setIndexName("INAME"), DbStatus::Ok);
    long long previous = 0;
    for (stamm.first(); !stamm.eof(); stamm.next()) {
        EXPECT_EQ(stamm.value("Sort").asInt(), previous + 1);
        previous = stamm.value("Sort").asInt();
    }

    db::TreeFile tree;
    std::string error;
    ASSERT_EQ(db::readTreeFile(layout.userDir + "TREE.DAT", tree, error), DbStatus::Ok);
    int userLists = 0, userRubrics = 0;
    bool sawNoPrices = false;
    // Nodes with an image index below 12 are lists whose state index is the list ID. Each such
    // list needs a layout, and its AnzWP must equal the number of its rows. An image index of 4 or
    // more must go with a list that has rows. IDs below 1000 count as user lists, whose short name
    // must be the node text. The other nodes are counted as user rubrics when their state index
    // says so.
    std::function<void(const db::TreeNode&)> visit = [&](const db::TreeNode& n) {
        if (n.imageIndex < 12) {
            const int id = n.stateIndex;
            ASSERT_TRUE(layouts.locate("ID", {id})) << n.text;
            ASSERT_EQ(rows.setFiltered(true), DbStatus::Ok);
            ASSERT_EQ(rows.setFilter("ID=" + std::to_string(id)), DbStatus::Ok);
            EXPECT_EQ(layouts.value("AnzWP").asInt(), rows.recordCount()) << n.text;
            EXPECT_EQ(n.imageIndex >= 4, rows.recordCount() > 0) << n.text;
            if (id < 1000) {
                ++userLists;
                EXPECT_EQ(layouts.value("ShortName").asString(), n.text);
            }
            for (rows.first(); !rows.eof(); rows.next()) {
                // At least one list row must use the no-prices place, and every row must name a
                // security in the master table.
                if (rows.value("Platz").asInt() == db::kNoPricesPlatz) sawNoPrices = true;
                EXPECT_TRUE(stamm.locate("WKN", {rows.value("WKN")}));
            }
        } else if (n.stateIndex == db::kStateUserRubric) {
            ++userRubrics;
        }
        for (const db::TreeNode& c : n.children) visit(c);
    };
    for (const db::TreeNode& n : tree.nodes) visit(n);
    EXPECT_GE(userLists, 5);
    EXPECT_GE(userRubrics, 2);
    EXPECT_TRUE(sawNoPrices);
    // The last top-level node of the tree must be QuickChart.
    EXPECT_EQ(tree.nodes.back().text, "QuickChart");

    TTable models(user);
    ASSERT_EQ(models.open("Modells"), DbStatus::Ok);
    EXPECT_GE(models.recordCount(), 3);
    for (models.first(); !models.eof(); models.next()) {
        analysis::ModelDefinition def;
        EXPECT_EQ(analysis::decodeModelData(models.value("Data").asBytes(), def),
                  analysis::ModelDataStatus::Ok)
            << models.value("Name").asString();
        // Every stored model must decode, and every indicator in it must name a type that
        // findIndicatorType knows.
        for (const auto& p : def.indicators) EXPECT_NE(analysis::findIndicatorType(p.TypeId), nullptr);
    }
    db::TMemTable abo(db::kAboFile);
    ASSERT_EQ(abo.load(layout.stammDir + "abo.dat"), DbStatus::Ok);
    int below100 = 0;
    // Each subscription with an ID from 1 to 99 must have been updated today and carry an
    // 8-character key, and there must be at least one.
    for (int r = 0; r < abo.recordCount(); ++r) {
        const long long id = abo.value(r, "ID").asInt();
        if (id > 0 && id < 100) {
            ++below100;
            EXPECT_EQ(abo.value(r, "LastUpdate").asInt(), kToday);
            EXPECT_EQ(abo.value(r, "Key").asString().size(), 8u);
        }
    }
    EXPECT_GE(below100, 1);
}

// The server a client starts ends with its last client; stopping never starts one.
TEST_F(DemoTest, ThePriceServerServesTheDemoStore) {
    const char* bin = std::getenv("TESSARO_BIN");
    if (!bin || !fs::exists(std::string(bin) + "/TSRServ") ||
        !fs::exists(std::string(bin) + "/tessaro-storeinfo"))
        GTEST_SKIP() << "TSRServ or tessaro-storeinfo not built";
    const std::string out = tmp.dir() + "storeinfo.txt";
    // Each run uses the test's settings file and an IPC name built from this process's ID, so it
    // reaches only a server started for this test. Output goes to a file that is read back, and
    // the result is the exit code, or -1 when the tool did not exit normally.
    auto storeinfo = [&](const std::string& option) {
        const std::string command = "TESSARO_REGISTRY='" + settings.path() +
                                    "' TESSARO_IPC=tessaro-setup-test-" + std::to_string(::getpid()) + " '" +
                                    bin + "/tessaro-storeinfo' " + option + " > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream f(out);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, text);
    };
    // This first plain run starts the server on the demo store.
    const auto [rc, text] = storeinfo("");
    ASSERT_EQ(rc, 0) << text;
    std::size_t withPrices = 0;
    for (const DemoSecurity& s : securities) withPrices += s.places.empty() ? 0 : 1;
    // The expected count leaves out the securities without prices.
    EXPECT_THAT(text, ::testing::HasSubstr("securities: " + std::to_string(withPrices)));
    EXPECT_THAT(text, ::testing::HasSubstr("first day: 02.01.2023"));
    EXPECT_THAT(text, ::testing::HasSubstr("last day: 17.06.2026"));

    bool ended = false;  // with its last client
    // The server needs some time to end after its last client leaves, so the check polls up to 100
    // times, 50 ms apart, until --if-running exits with 1.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = storeinfo("--if-running").first == 1;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ended);
    // With no server running, --shutdown exits 0 and says so, and the --if-running that follows
    // proves that it did not start a server.
    const auto [stopRc, stopText] = storeinfo("--shutdown");
    EXPECT_EQ(stopRc, 0);
    EXPECT_THAT(stopText, ::testing::HasSubstr("no price server runs"));
    EXPECT_EQ(storeinfo("--if-running").first, 1) << "stopping started a server";
    // An unknown option is rejected with exit code 2.
    EXPECT_EQ(storeinfo("--bogus").first, 2);
}

}  // namespace
}  // namespace tessaro::setup
