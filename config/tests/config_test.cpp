/*
 * Tests the configuration functions against a settings file in a temporary directory. Each test
 * starts from an empty store, so readServerConfig sees a fresh machine unless the test first calls
 * writeInstallationDefaults or the save functions. A message box handler records every request,
 * which checks that the configuration functions show nothing themselves.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/message_box.h"
#include "testing/temp_dir.h"

namespace tessaro::config {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test gets its own file, registry.ini, in the temporary directory, which does not
        // exist until a write creates it.
        settings_ = Settings((dir_ / "registry.ini").string());
        // Records each request and answers with its default; TearDown restores the previous
        // handler so other tests see the desktop's boxes again.
        previous_ = setMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes_.push_back(r);
            return r.defaultAnswer;
        });
    }
    void TearDown() override { setMessageBoxHandler(previous_); }
    std::string str(std::string_view key, std::string_view name) {
        std::string v;
        EXPECT_EQ(settings_.readString(key, name, v), SettingsStatus::Ok) << name;
        return v;
    }
    std::int32_t num(std::string_view key, std::string_view name) {
        // Starts at -1 so a failed read shows as a wrong value as well as a failed expectation.
        std::int32_t v = -1;
        EXPECT_EQ(settings_.readInteger(key, name, v), SettingsStatus::Ok) << name;
        return v;
    }

    // dir_ is initialized from tmp_, so tmp_ must be declared first; settings_ is replaced in
    // SetUp once the path is known.
    testing::TempDir tmp_{"config_test"};
    const fs::path dir_ = tmp_.path();
    Settings settings_{""};
    MessageBoxHandler previous_;
    std::vector<MessageBoxRequest> boxes_;
};

TEST_F(ConfigTest, FreshMachineGetsEveryDefaultAndTheSecondStartReadsThemUnchanged) {
    ServerConfig c;
    ASSERT_EQ(readServerConfig(settings_, "/opt/tessaro/Bin/", c), ConfigStatus::Complete);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(c.kursDir, "/opt/tessaro/Daten/KursDat/");
    EXPECT_EQ(c.userDir, "/opt/tessaro/Daten/UserDat/");
    EXPECT_EQ(c.stammDir, "/opt/tessaro/Daten/StammDat/");
    EXPECT_EQ(c.impDir, "/opt/tessaro/Daten/Import/");
    EXPECT_EQ(c.netImpDir, "/opt/tessaro/Daten/NetImport/");
    EXPECT_EQ(c.mailImpDir, "/opt/tessaro/Daten/MailImport/");
    EXPECT_EQ(c.backUpDir, "/opt/tessaro/Daten/BackUp/");
    EXPECT_EQ(c.autoBackUp, 0);
    EXPECT_EQ(c.autoBackUpTage, 7);

    EXPECT_EQ(str(kTessaroKey, "RootDir"), "/opt/tessaro/");
    EXPECT_EQ(str(kTessaroKey, "TessaHostURL").rfind("https://", 0), 0u);
    EXPECT_EQ(num(kSheduleKey, "Active"), 0);
    EXPECT_EQ(str(kSheduleKey, "LastStarted"), "Niemals");
    EXPECT_EQ(str(kSheduleKey, "PrgName"), "/opt/tessaro/Bin/KursFetch");
    EXPECT_EQ(str(kSheduleKey, "StartTime"), "20:30");
    EXPECT_EQ(num(kSheduleKey, "StartTimeM"), 73800000);
    EXPECT_EQ(str(kSheduleKey, "Status"), "??");
    EXPECT_FALSE(str(kUninstallKey, "DisplayName").empty());
    EXPECT_EQ(str(kUninstallKey, "UninstallString"), "/opt/tessaro/Bin/Deinst20");

    // The second start names another program directory; an unchanged file shows that FillMissing
    // kept every existing value and wrote no derived path again.
    SettingsData before, after;
    ASSERT_EQ(settings_.load(before), SettingsStatus::Ok);
    ServerConfig again;
    ASSERT_EQ(readServerConfig(settings_, "/elsewhere/Bin/", again), ConfigStatus::Complete);
    ASSERT_EQ(settings_.load(after), SettingsStatus::Ok);
    EXPECT_EQ(before, after);
    EXPECT_EQ(again.kursDir, c.kursDir);
}

TEST_F(ConfigTest, AnEmptyDirectoryStopsTheStartAndIsNeverReplaced) {
    for (const char* name : {"MailImpDir", "ImpDir", "KursDir", "BackUpDir"}) {
        SCOPED_TRACE(name);
        boxes_.clear();
        // OverwriteAll restores the value emptied in the previous round; "/r" without a slash
        // still gives "/r/Bin/".
        ASSERT_EQ(writeInstallationDefaults(settings_, "/r"), SettingsStatus::Ok);
        ASSERT_EQ(settings_.writeString(kTessaroKey, name, ""), SettingsStatus::Ok);
        ServerConfig c;
        EXPECT_EQ(readServerConfig(settings_, "/r/Bin/", c), ConfigStatus::MissingEntry);
        EXPECT_TRUE(boxes_.empty());  // the program shows them
        EXPECT_EQ(str(kTessaroKey, name), "");
    }
}

TEST_F(ConfigTest, AMissingValueGetsItsDefaultWhileChangedValuesStay) {
    ASSERT_EQ(writeInstallationDefaults(settings_, "/r/"), SettingsStatus::Ok);
    ASSERT_EQ(saveKursDir(settings_, "/data/kurse/"), SettingsStatus::Ok);
    ASSERT_EQ(saveAutoBackUp(settings_, 1, 3),
              SettingsStatus::Ok);  // the window's values, used from the next start
    ASSERT_EQ(settings_.deleteValue(kTessaroKey, "UserDir"), SettingsStatus::Ok);
    // A string where an integer is expected counts as missing, so the default 0 replaces the saved
    // 1, while AutoBackUpTage keeps the saved 3.
    ASSERT_EQ(settings_.writeString(kTessaroKey, "AutoBackUp", "1"), SettingsStatus::Ok);  // wrong type
    ServerConfig c;
    ASSERT_EQ(readServerConfig(settings_, "/r/Bin/", c), ConfigStatus::Complete);
    EXPECT_EQ(c.kursDir, "/data/kurse/");
    EXPECT_EQ(c.userDir, "/r/Daten/UserDat/");
    EXPECT_EQ(c.autoBackUpTage, 3);
    EXPECT_EQ(c.autoBackUp, 0);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConfigTest, DefaultsThatCannotBeWrittenReportInitRegistry) {
    // A directory at the file's path means the defaults cannot be written.
    fs::create_directories(dir_ / "registry.ini");  // a directory where the file should be
    ServerConfig c;
    EXPECT_EQ(readServerConfig(settings_, "/r/Bin/", c), ConfigStatus::DefaultsFailed);
    EXPECT_TRUE(boxes_.empty());  // the program shows them
}

TEST_F(ConfigTest, TheBoxesOfEachFailureInOrder) {
    // Each box is reduced to caption, text and icon; the init box has an empty caption.
    const std::string initRegistry = "|ERROR Init Registry|warning";
    const std::string missingEntry = "Tessaro|Fehlender Registry-Eintrag|warning";
    const std::pair<ConfigStatus, std::vector<std::string>> cases[] = {
        {ConfigStatus::Complete, {}},
        {ConfigStatus::MissingEntry, {missingEntry}},
        {ConfigStatus::DefaultsFailed, {initRegistry, missingEntry}},
    };
    for (const auto& [status, expected] : cases) {
        std::vector<std::string> shown;
        for (const MessageBoxRequest& b : configFailureBoxes(status))
            shown.push_back(b.caption + "|" + b.text + (b.icon == MsgIcon::Warning ? "|warning" : "|other"));
        EXPECT_EQ(shown, expected) << static_cast<int>(status);
    }
}

TEST_F(ConfigTest, RootIsTheParentOfTheProgramDirectory) {
    EXPECT_EQ(rootFromProgramDir("/opt/tessaro/Bin/"), "/opt/tessaro/");
    EXPECT_EQ(rootFromProgramDir("/opt/tessaro/Programme/"), "/opt/tessaro/");
    EXPECT_EQ(rootFromProgramDir("/opt/tessaro/Bin"), "/opt/tessaro/");
    // The parent of a directory at the top is the root "/".
    EXPECT_EQ(rootFromProgramDir("/Bin/"), "/");
}

TEST_F(ConfigTest, YearFileTableHoldsTenYearsNewestFirst) {
    const auto table = yearFileTable(FixedClock(dayFromDate(2026, 12, 17)));
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[0], (YearFileEntry{2026, "2026", dayFromDate(2026, 1, 1), dayFromDate(2026, 12, 31)}));
    EXPECT_EQ(table[4], (YearFileEntry{2022, "2022", dayFromDate(2022, 1, 1), dayFromDate(2022, 12, 31)}));
    EXPECT_EQ(table[9].name, "2017");
    // table[6] is 2020, which has 366 days, so the last day lies 365 after the first.
    EXPECT_EQ(table[6].lastDay - table[6].firstDay, 365);  // 2020 is a leap year
}

}  // namespace
}  // namespace tessaro::config
