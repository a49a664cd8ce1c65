// Tdm on a new installation: the start-up loop with its messages and questions, the directories and
// the window position.
#include "app/tdm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "platform/message_box.h"
#include "setup/installation.h"
#include "testing/temp_dir.h"

namespace tessaro::app {
namespace {

namespace fs = std::filesystem;

// One message box as the test saw it: its text and which buttons it offered.
struct Box {
    std::string text;
    MsgButtons buttons;
};

// A new installation with its settings file; boxes are recorded and answered from a script.
struct Installation {
    // Every path below lies inside this temporary directory, so each test starts from a fresh
    // installation.
    testing::TempDir dir{"tdm-test"};
    Settings settings{(dir.path() / "registry.ini").string()};
    setup::InstallationLayout layout = setup::InstallationLayout::at(dir.sub("root"));
    // Boxes in the order shown, and the scripted answers in the order they are consumed.
    std::vector<Box> boxes;
    std::vector<MsgAnswer> answers;
    // Counters for the two hooks: how often the program asked to stop, and how often the settings
    // dialog was opened.
    int stops = 0;
    int dialogs = 0;
    std::function<void()> dialog;  // what the settings dialog does

    // The fixed clock makes the installation's dates independent of the day the test runs.
    Installation() {
        FixedClock clock(dayFromDate(2026, 3, 2));
        const setup::SetupResult r = setup::createInstallation(layout.root, settings, clock);
        EXPECT_TRUE(r.ok) << r.message;
        // Answers are taken first in, first out. When the script runs out, each box gets its own
        // default answer, so a test only scripts the boxes whose answer matters.
        setMessageBoxHandler([this](const MessageBoxRequest& m) {
            boxes.push_back({m.text, m.buttons});
            if (answers.empty()) return m.defaultAnswer;
            const MsgAnswer a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    // Removing the handler keeps a later box from reaching the lambda that captures this destroyed
    // object.
    ~Installation() { setMessageBoxHandler({}); }
    // The first hook stands for the settings dialog and runs the scripted dialog, if any, after
    // counting; the second counts stops.
    TdmHooks hooks() {
        return {[this] {
                    ++dialogs;
                    if (dialog) dialog();
                },
                [this] { ++stops; }};
    }
    // The ASSERT returns only from this helper, not from the calling test, which then goes on.
    void set(const char* name, const std::string& value) {
        ASSERT_EQ(settings.writeString(config::kTessaroKey, name, value), SettingsStatus::Ok);
    }
};

TEST(Tdm, OpensEveryTableAndLookupFile) {
    Installation t;
    Tdm dm(t.settings, t.hooks());
    ASSERT_TRUE(dm.InitDatabase());
    EXPECT_TRUE(t.boxes.empty());
    EXPECT_EQ(dm.UserDir, t.layout.userDir);
    EXPECT_EQ(dm.StammDir, t.layout.stammDir);
    EXPECT_EQ(dm.NetImpDir, t.layout.netImpDir);
    EXPECT_EQ(dm.UserDirAtStart, t.layout.userDir);
    EXPECT_EQ(dm.StammDirAtStart, t.layout.stammDir);
    ASSERT_TRUE(dm.TablesOpen());
    Tdm::Tables& tb = dm.T();
    // Every table listed here must be open after start-up.
    for (db::TTable* table :
         {&tb.tblWKNStamm, &tb.tblWKNLookUp, &tb.tblFirmenStamm, &tb.tblListenWKN, &tb.tblListenDef,
          &tb.tblModells, &tb.tblLimits, &tb.tblIndDef, &tb.tblDivUser, &tb.tblListenWKNAll, &tb.tblAnmerk})
        EXPECT_TRUE(table->active());
    // tblDivStamm is the one exception and stays closed.
    EXPECT_FALSE(tb.tblDivStamm.active());  // opened on demand only
    EXPECT_EQ(tb.tblListenWKN.indexName(), "INAME");
    EXPECT_EQ(tb.tblWKNStamm.indexName(), "INAME");
    EXPECT_GT(dm.mdloPlatz.recordCount(), 0);
    EXPECT_GT(dm.mdloWaehrung.recordCount(), 0);
    // Subscriptions are loaded on demand. The new installation holds exactly one, which LoadAbos
    // then brings in.
    EXPECT_EQ(dm.mdAbos.recordCount(), 0);  // on demand
    EXPECT_TRUE(dm.LoadAbos());
    EXPECT_EQ(dm.mdAbos.recordCount(), 1);
    // Setup leaves a model named "Default Modell", which start-up must be able to find.
    EXPECT_TRUE(tb.tblModells.locate("Name", {db::Value("Default Modell")}));
    EXPECT_EQ(t.stops, 0);

    // The main window's position: top to TWx, left to TWy, and back.
    EXPECT_TRUE(dm.SaveMainWindowTopLeft(120, 640));
    EXPECT_EQ(tb.tblDivUser.value("TWx").asInt(), 120);
    EXPECT_EQ(tb.tblDivUser.value("TWy").asInt(), 640);
    EXPECT_EQ(dm.MainWindowTopLeft(), (std::pair{120, 640}));

    // Destroying the data module closes the tables again.
    dm.DataModuleDestroy();
    EXPECT_FALSE(dm.TablesOpen());
}

// Two failures end start-up with one message and one stop: the Tessaro key missing altogether, and
// a value that cannot be read.
TEST(Tdm, SettingsThatCannotBeReadStopTheProgram) {
    {
        Installation t;
        ASSERT_EQ(t.settings.deleteKey(config::kTessaroKey), SettingsStatus::Ok);
        Tdm dm(t.settings, t.hooks());
        EXPECT_FALSE(dm.InitDatabase());
        ASSERT_EQ(t.boxes.size(), 1u);
        EXPECT_EQ(t.boxes[0].text,
                  "Registry: Tessaro-Key nicht vorhanden.  \n\nBitte installieren Sie das PRG neu.");
        EXPECT_EQ(t.stops, 1);
    }
    {
        Installation t;
        // Storing UserDir as an integer makes reading it as a string fail, which gives the read
        // error rather than the missing-key text.
        ASSERT_EQ(t.settings.writeInteger(config::kTessaroKey, "UserDir", 7), SettingsStatus::Ok);
        Tdm dm(t.settings, t.hooks());
        EXPECT_FALSE(dm.InitDatabase());
        ASSERT_EQ(t.boxes.size(), 1u);
        EXPECT_EQ(t.boxes[0].text,
                  "Fehler beim Lesen der Registry.  \n\nDas PRG kann nicht gestartet werden.");
        EXPECT_EQ(t.stops, 1);
        EXPECT_FALSE(dm.TablesOpen());
    }
}

// With a lookup file gone, a Yes opens the settings dialog once. The dialog restores the file, and
// the retry then loads it.
TEST(Tdm, AMissingLookupFileAsksAboutTheSettingsAndRetries) {
    Installation t;
    const std::string moved = t.dir.dir() + "loWaehrung";
    fs::rename(t.layout.stammDir + "loWaehrung", moved);
    // The settings dialog puts the file back; the second pass finds all five.
    t.dialog = [&] { fs::rename(moved, t.layout.stammDir + "loWaehrung"); };
    t.answers = {MsgAnswer::Yes};
    Tdm dm(t.settings, t.hooks());
    ASSERT_TRUE(dm.InitDatabase());
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, "Datei: " + t.layout.stammDir +
                                   "loWaehrungnicht gefunden.\n\nMöchten Sie die Einstellungen\nfür die "
                                   "Verzeichnisse überprüfen ?");
    EXPECT_EQ(t.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(t.dialogs, 1);
    EXPECT_EQ(dm.mdloWaehrung.recordCount() > 0, true);
    EXPECT_TRUE(dm.TablesOpen());
}

// The master directory is joined to file names without a separator, so without its slash loPlatz
// is looked for next to the directory. Answering No stops the program without opening the dialog.
TEST(Tdm, AMasterDirectoryWithoutItsSlashFindsNoLookupFiles) {
    Installation t;
    std::string stamm = t.layout.stammDir;
    stamm.pop_back();
    t.set("StammDir", stamm);
    t.answers = {MsgAnswer::No};
    Tdm dm(t.settings, t.hooks());
    EXPECT_FALSE(dm.InitDatabase());
    ASSERT_EQ(t.boxes.size(), 1u);
    EXPECT_EQ(t.boxes[0].text, noFileText(stamm + "loPlatz"));
    EXPECT_EQ(t.dialogs, 0);
    EXPECT_EQ(t.stops, 1);
    EXPECT_FALSE(dm.TablesOpen());
}

// An empty user directory first shows the engine's text, answered Ok, then the not-found question,
// answered Yes. The dialog writes the correct directory back, so the retry reads the new setting.
TEST(Tdm, TablesThatDoNotOpenShowTheEngineTextThenTheQuestion) {
    Installation t;
    const std::string empty = t.dir.sub("leer");
    t.set("UserDir", empty);
    // The user fixes the directory in the settings dialog.
    t.dialog = [&] { t.set("UserDir", t.layout.userDir); };
    t.answers = {MsgAnswer::Ok, MsgAnswer::Yes};
    Tdm dm(t.settings, t.hooks());
    ASSERT_TRUE(dm.InitDatabase());
    ASSERT_EQ(t.boxes.size(), 2u);
    EXPECT_EQ(t.boxes[0].text, kEngineText);
    EXPECT_EQ(t.boxes[1].text, noFileText(empty + "Tessaro.sqlite"));
    // The start copy follows the pass that succeeded, not the first value read.
    EXPECT_EQ(dm.UserDir, t.layout.userDir);
    EXPECT_EQ(dm.UserDirAtStart, t.layout.userDir);
}

// For each kind, Cancel leaves both the disk and the setting unchanged, Ok creates and stores the
// directory, and a directory that already exists is taken without a question.
TEST(Tdm, SaveDirectoryCreatesAfterTheQuestion) {
    Installation t;
    Tdm dm(t.settings, t.hooks());
    ASSERT_TRUE(dm.InitDatabase());
    struct {
        DirectoryKind kind;
        const char* setting;
        const char* question;
    } rows[] = {
        {DirectoryKind::User, "UserDir", "Benutzerdaten-Verzeichniss existiert nicht."},
        {DirectoryKind::Master, "StammDir", "Stammdaten-Verzeichniss existiert nicht."},
        {DirectoryKind::NetImport, "NetImpDir", "Verzeichniss existiert nicht."},
    };
    for (const auto& r : rows) {
        const std::string dir = t.dir.dir() + "neu-" + r.setting + "/";
        // Boxes are cleared per row so the count of one refers only to this kind.
        t.boxes.clear();
        // Cancel: nothing changes.
        t.answers = {MsgAnswer::Cancel};
        EXPECT_FALSE(dm.SaveDirectory(r.kind, dir)) << r.setting;
        EXPECT_FALSE(fs::exists(dir));
        std::string stored;
        ASSERT_EQ(t.settings.readString(config::kTessaroKey, r.setting, stored), SettingsStatus::Ok);
        EXPECT_NE(stored, dir);
        ASSERT_EQ(t.boxes.size(), 1u);
        EXPECT_EQ(t.boxes[0].text,
                  std::string(r.question) + "\n\nSoll ein neues Verzeichniss erstellt werden?");
        EXPECT_EQ(t.boxes[0].buttons, MsgButtons::OkCancel);
        // OK: created, stored, taken.
        t.answers = {MsgAnswer::Ok};
        EXPECT_TRUE(dm.SaveDirectory(r.kind, dir)) << r.setting;
        EXPECT_TRUE(fs::is_directory(dir));
        ASSERT_EQ(t.settings.readString(config::kTessaroKey, r.setting, stored), SettingsStatus::Ok);
        EXPECT_EQ(stored, dir);
        // An existing directory: no question.
        t.boxes.clear();
        EXPECT_TRUE(dm.SaveDirectory(r.kind, dir));
        EXPECT_TRUE(t.boxes.empty());
    }
    EXPECT_EQ(dm.UserDir, t.dir.dir() + "neu-UserDir/");
    EXPECT_EQ(dm.StammDir, t.dir.dir() + "neu-StammDir/");
    EXPECT_EQ(dm.NetImpDir, t.dir.dir() + "neu-NetImpDir/");
    // Changing the directories later leaves the values captured at start-up as they were.
    EXPECT_EQ(dm.UserDirAtStart, t.layout.userDir);  // the copies of the start stay

    // A settings file that cannot be written: the directory exists, but the user data setting is not
    // stored, and that is no success.
    fs::remove(t.settings.path());
    fs::create_directory(t.settings.path());
    EXPECT_FALSE(dm.SaveDirectory(DirectoryKind::User, t.layout.userDir));
}

}  // namespace
}  // namespace tessaro::app
