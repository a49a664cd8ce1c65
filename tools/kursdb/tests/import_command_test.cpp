// `kursdb import`, `check` and `recover` on the command line, with the real price server and the
// master tables of a temporary installation.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "client/operations.h"
#include "db/database.h"
#include "db/table.h"
#include "kursdb_cli.h"
#include "testing/store_fixture.h"
#include "testing/temp_installation.h"

namespace tessaro {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Maps each file name in the directory to its bytes, so two snapshots compare byte for byte. The
// work file named by store::kWorkFileName is left out of the comparison.
Files storeFiles(const std::filesystem::path& dir) {
    Files out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename() == store::kWorkFileName) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
    }
    return out;
}

class KursdbImport : public testing::TempStoreDir {
  protected:
    int run(std::vector<std::string> args) {
        out.str({});
        err.str({});
        // Runs with the fixture's fixed clock of 15 June 2026, so the outcome does not depend on
        // the real date.
        return runKursdb(args, out, err, false, clock);
    }
    std::string write(const std::string& name, const std::string& text) {
        const auto path = files.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    FixedClock clock{dayFromDate(2026, 6, 15)};
    testing::TempDir files{"kursdb_csv"};
    std::ostringstream out, err;
};

TEST_F(KursdbImport, ABadRowInTheTenthFileLeavesTheStoreByteForByteUnchanged) {
    ASSERT_EQ(run({"create", dir.string(), "2026", "--older", "1"}), kKursdbOk) << err.str();
    std::vector<std::string> args{"import", dir.string()};
    for (int i = 1; i <= 10; ++i)
        args.push_back(write("wp" + std::to_string(i) + ".csv",
                             "WKN;Datum;Schluss\n" + std::to_string(1000 + i) + ";02.01.2025;1,00\n" +
                                 std::to_string(1000 + i) + ";05.01.2026;" + (i == 10 ? "1,0,0" : "2,00") +
                                 "\n"));
    args.insert(args.end(), {"--platz", "10"});
    // Taken before the failing run, so the comparison shows that not even the nine good series
    // reached the store.
    const Files before = storeFiles(dir);
    EXPECT_EQ(run(args), kKursdbFailed);
    EXPECT_NE(err.str().find("wp10.csv, line 3: bad number '1,0,0' in column Schluss; nothing was written"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(storeFiles(dir), before);

    // Fixed, the same ten files import; a second time every day is kept.
    args[11] = write("wp10.csv", "WKN;Datum;Schluss\n1010;02.01.2025;1,00\n1010;05.01.2026;2,00\n");
    ASSERT_EQ(run(args), kKursdbOk) << err.str();
    EXPECT_NE(out.str().find("series written: 10 (10 new)"), std::string::npos) << out.str();
    // Twenty days means two per series, and ten of them fall in 2026.
    EXPECT_NE(out.str().find("days written: 20 (10 of 2026)"), std::string::npos) << out.str();
    ASSERT_EQ(run(args), kKursdbOk) << err.str();
    // The repeated run finds all twenty days already present and keeps them.
    EXPECT_NE(out.str().find("days kept: 20"), std::string::npos) << out.str();
    ASSERT_EQ(run({"check", dir.string()}), kKursdbOk) << out.str();
    EXPECT_NE(out.str().find("result: OK"), std::string::npos);
    ASSERT_EQ(run({"recover", dir.string()}), kKursdbOk);
    EXPECT_EQ(out.str(), "no interrupted import\n");
}

// The CSV has no WKN or Platz column, so those values can only come from options. Every case must
// fail with its code and message and leave the store as it was.
TEST_F(KursdbImport, BadCommandLines) {
    ASSERT_EQ(run({"create", dir.string(), "2026"}), kKursdbOk);
    const std::string csv = write("a.csv", "Datum;Schluss\n02.01.2026;1\n");
    const std::string d = dir.string();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } const cases[] = {
        {{"import", d}, kKursdbUsage, "needs DIR and at least one FILE"},
        {{"import", d, csv, "--wkn", "x"}, kKursdbUsage, "--wkn needs a number"},
        {{"import", d, csv, "--platz", "0"}, kKursdbUsage, "--platz needs a number 1..255"},
        {{"import", d, csv, "--platz", "256"}, kKursdbUsage, "--platz needs a number 1..255"},
        {{"import", d, csv, "--frob"}, kKursdbUsage, "unknown option --frob"},
        {{"import", d, (files.path() / "none.csv").string(), "--wkn", "1", "--platz", "1"},
         kKursdbFailed,
         "cannot read"},
        {{"import", d, csv, "--wkn", "1"}, kKursdbFailed, "no Platz column, and no Platz given"},
        {{"import", d, csv, "--wkn", "1", "--platz", "1", "--create-master"},
         kKursdbFailed,
         "needs the master data"},
        {{"import", (dir / "none").string(), csv, "--wkn", "1", "--platz", "1"},
         kKursdbFailed,
         "no such directory"},
        {{"check"}, kKursdbUsage, "check needs DIR"},
        {{"recover", d, "x"}, kKursdbUsage, "recover needs DIR"},
    };
    const Files before = storeFiles(dir);
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(run(c.args), c.code) << line;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << line << "-> " << err.str();
    }
    EXPECT_EQ(storeFiles(dir), before);
}

// The real server on a temporary installation: while it runs the import refuses; afterwards it
// imports and adds master records named after the file, found through the installation's settings.
TEST(KursdbImportServer, RefusedWhileAServerRunsThenAddsMasterRecords) {
    std::string error;
    auto inst = testing::TempInstallation::create(error);
    ASSERT_NE(inst, nullptr) << error;
    const std::string stamm = (inst->root() / "Daten/StammDat/").string();
    {
        // The empty master database and its tables are made in their own scope, so this database
        // object is gone before the import and the server open the directory.
        db::TDatabase master;
        ASSERT_TRUE(db::ok(master.create(stamm)));
        ASSERT_TRUE(db::ok(master.createTables(db::Alias::Master)));
    }
    // The CSV's day lies in the year before the real current one, because runKursdb is called here
    // without the fixed clock.
    const int year = SystemClock::instance().currentYear();
    testing::TempDir files("kursdb_server");
    const auto csv = files.path() / "Beispiel AG.csv";
    // This file is comma separated, with Date and Close headers and an ISO date, unlike the
    // semicolon files above. The file name without its extension becomes the master record's name,
    // as checked below.
    std::ofstream(csv) << "Date,Close\n" << year - 1 << "-06-03,12.5\n";
    const std::vector<std::string> args{"import", inst->kursDir(), csv.string(), "--wkn",
                                        "4711",   "--platz",       "10",         "--create-master"};
    std::ostringstream out, err;

    ChildProcess* server = inst->startServer();
    ASSERT_NE(server, nullptr);
    // Its region comes up before it has opened the store: an answered ping says it has.
    ASSERT_EQ(client::SrvConnect(), 1);
    ASSERT_EQ(client::SrvPing(), 0);
    const Files before = storeFiles(inst->kursDir());
    EXPECT_EQ(runKursdb(args, out, err), kKursdbFailed);
    EXPECT_NE(err.str().find("a price server has the store in " + inst->kursDir() + " open"),
              std::string::npos)
        << err.str();
    // The refused import must not have changed any store file.
    EXPECT_EQ(storeFiles(inst->kursDir()), before);

    server->kill(SIGKILL);
    // Waits up to 5000 ms for the killed server to be reaped.
    ASSERT_TRUE(server->wait(5000).has_value());
    // The kernel may let go of a killed server's locks a moment after it was reaped (tens of
    // milliseconds were seen with its six threads).
    ASSERT_TRUE(testing::TempInstallation::waitForServer(false, 1000));
    err.str({});
    // With the server gone, the same command line succeeds and adds the single missing master
    // record, WKN 4711.
    ASSERT_EQ(runKursdb(args, out, err), kKursdbOk) << err.str();
    EXPECT_NE(out.str().find("master records created: 1"), std::string::npos) << out.str();
    db::TDatabase master;
    ASSERT_TRUE(db::ok(master.open(stamm)));
    db::TTable wkn(master);
    ASSERT_TRUE(db::ok(wkn.open("WKNStamm")));
    ASSERT_TRUE(wkn.locate("WKN", {db::Value(4711)}));
    EXPECT_EQ(wkn.value("Name").asString(), "Beispiel AG");
    // Sort is 0, as createMasterRecords writes for every record it adds.
    EXPECT_EQ(wkn.value("Sort").asInt(), 0);

    out.str({});
    // Without --create-master, a new WKN is still imported but is only listed as lacking a master
    // record.
    ASSERT_EQ(
        runKursdb({"import", inst->kursDir(), csv.string(), "--wkn", "4712", "--platz", "10"}, out, err),
        kKursdbOk);
    EXPECT_NE(out.str().find("without master record (--create-master adds them): 4712"), std::string::npos)
        << out.str();
}

}  // namespace
}  // namespace tessaro
