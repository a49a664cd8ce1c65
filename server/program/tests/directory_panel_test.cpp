// The directory panel of the server window: which field counts as changed, and what "Übernehmen" and
// "Undo" write, create, ask and refuse.

#include "server/directory_panel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/message_box.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using Field = DirectoryPanel::Field;

// Each test runs in its own temporary root, with existing KursDat/ and BackUp/ directories as the
// panel's start directories. Message boxes are recorded and answered with answer_, and the panel's
// callbacks are logged rather than acted on.
class DirectoryPanelTest : public ::testing::Test {
  protected:
    // Both start directories must exist before a panel is made, because an apply that names them
    // should ask nothing. The handler returns answer_ at the moment a box is shown, so a test sets
    // answer_ before the call that asks.
    void SetUp() override {
        fs::create_directories(kurs_);
        fs::create_directories(backUp_);
        setMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes_.push_back(r);
            return answer_;
        });
    }
    // The handler captures this, so it is cleared before the fixture goes away and no later test
    // can reach a dead lambda.
    void TearDown() override { setMessageBoxHandler({}); }

    // The first callback saves the price directory and the second saves the backup directory. Each
    // records "Key=dir" in saved_ and returns saveResult_. The third takes a backup directory into
    // use and records it in used_; the tests show it is called only for the backup field.
    DirectoryPanel makePanel() {
        return DirectoryPanel(kurs_, backUp_,
                              {[this](const std::string& d) {
                                   saved_.push_back("KursDir=" + d);
                                   return saveResult_;
                               },
                               [this](const std::string& d) {
                                   saved_.push_back("BackUpDir=" + d);
                                   return saveResult_;
                               },
                               [this](const std::string& d) { used_.push_back(d); }});
    }

    testing::TempDir tmp_{"directory-panel"};
    // root_ ends in '/', so the paths below are plain concatenations. They depend on declaration
    // order: tmp_, then root_, then kurs_ and backUp_.
    const std::string root_ = tmp_.path().string() + "/";
    const std::string kurs_ = root_ + "KursDat/";
    const std::string backUp_ = root_ + "BackUp/";
    std::vector<MessageBoxRequest> boxes_;
    // The answer every box gets until a test changes it.
    MsgAnswer answer_ = MsgAnswer::Ok;
    // Returned by both save callbacks. IoError makes the panel see a failed write.
    SettingsStatus saveResult_ = SettingsStatus::Ok;
    std::vector<std::string> saved_, used_;
};

TEST_F(DirectoryPanelTest, AFieldIsChangedWhenItNamesAnotherDirectory) {
    DirectoryPanel panel = makePanel();
    struct Case {
        std::string text;
        bool changed;
    };
    // The same letters in upper case. The comparison treats it as a different directory.
    const std::string upper = root_ + "KURSDAT/";
    // Only the first three cases count as unchanged. The missing '/' is added, and
    // "x/../KursDat/." reduces to kurs_ even though root_/x was never created. The upper-case
    // name, another name and the empty text all count as changed.
    for (const Case& c : std::vector<Case>{{kurs_, false},
                                           {root_ + "KursDat", false},  // the '/' is added
                                           {root_ + "x/../KursDat/.", false},
                                           {upper, true},  // Linux names are case-sensitive
                                           {root_ + "Kurse/", true},
                                           {"", true}}) {
        // Each case overwrites the same field, so the result depends only on this text and not on
        // the cases before it.
        panel.fieldChanged(Field::Kurs, c.text);
        EXPECT_EQ(panel.changed(Field::Kurs), c.changed) << c.text;
        // BackUp is untouched here, so the button follows the Kurs field alone.
        EXPECT_EQ(panel.uebernehmenEnabled(), c.changed) << c.text;
    }
    // Übernehmen stays enabled while either field is changed.
    panel.fieldChanged(Field::Kurs, root_ + "Neu");
    panel.fieldChanged(Field::BackUp, root_ + "Neu");
    // Kurs is back at its start directory, but BackUp still names "Neu", so the button must stay
    // on.
    panel.fieldChanged(Field::Kurs, kurs_);
    EXPECT_TRUE(panel.uebernehmenEnabled());
    // Only when both fields match their directories in use does the button go off.
    panel.fieldChanged(Field::BackUp, backUp_);
    EXPECT_FALSE(panel.uebernehmenEnabled());
}

TEST_F(DirectoryPanelTest, ANewBackupDirectoryIsCreatedOnlyWhenTheQuestionIsAnsweredOk) {
    DirectoryPanel panel = makePanel();
    // Two levels that do not exist yet, so creating the directory must also create "Sicherung".
    const std::string fresh = root_ + "Sicherung/Neu";
    // apply takes both fields by reference and writes the normalized text back into them, as
    // checked below.
    std::string kurs = kurs_, backUp = fresh;
    panel.fieldChanged(Field::BackUp, backUp);

    // Cancel first: the question is asked, but nothing is created or saved and the field stays
    // changed.
    answer_ = MsgAnswer::Cancel;
    panel.apply(kurs, backUp);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Kurs-Server");
    EXPECT_EQ(boxes_[0].text,
              "BackUp-Verzeichniss existiert nicht.\n\nSoll ein neues Verzeichniss erstellt werden?  ");
    EXPECT_EQ(boxes_[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(boxes_[0].icon, MsgIcon::Question);
    EXPECT_EQ(backUp, fresh + "/") << "the field got its '/'";
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(saved_.empty());
    EXPECT_TRUE(panel.changed(Field::BackUp));
    EXPECT_TRUE(panel.uebernehmenEnabled());
    // Undo needs an apply that succeeded, and this one did not.
    EXPECT_FALSE(panel.undoEnabled());

    // The same fields again with Ok. The directory is created, saved, taken into use and no longer
    // counts as changed.
    answer_ = MsgAnswer::Ok;
    panel.apply(kurs, backUp);
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(saved_, (std::vector<std::string>{"BackUpDir=" + fresh + "/"}));
    // The backup directory is taken into use at once, unlike a price directory.
    EXPECT_EQ(used_, (std::vector<std::string>{fresh + "/"}));
    EXPECT_EQ(panel.directoryInUse(Field::BackUp), fresh + "/");
    EXPECT_FALSE(panel.changed(Field::BackUp));
    EXPECT_FALSE(panel.uebernehmenEnabled());
    EXPECT_TRUE(panel.undoEnabled());
    EXPECT_FALSE(panel.changeMessageVisible()) << "only a new price directory waits for the next start";
}

TEST_F(DirectoryPanelTest, ANewPriceDirectoryIsWrittenAndWaitsForTheNextStart) {
    DirectoryPanel panel = makePanel();
    // The new price directory exists, so apply should not ask to create it.
    fs::create_directories(root_ + "Kurse2");
    // Given without a trailing '/'; it is saved with one.
    std::string kurs = root_ + "Kurse2", backUp = backUp_;
    panel.fieldChanged(Field::Kurs, kurs);
    panel.apply(kurs, backUp);
    EXPECT_TRUE(boxes_.empty()) << "an existing directory needs no question";
    EXPECT_EQ(saved_, (std::vector<std::string>{"KursDir=" + root_ + "Kurse2/"}));
    EXPECT_TRUE(used_.empty()) << "the backup directory stays";
    // The notice stays until hideChangeMessage; the new price directory is only saved, not used
    // until the next start.
    EXPECT_TRUE(panel.changeMessageVisible());
    panel.hideChangeMessage();
    EXPECT_FALSE(panel.changeMessageVisible());

    // Undo writes the start directories back.
    saved_.clear();
    // Undo puts the start directories back into both fields. Only the price directory, the one
    // that was applied, is written again.
    panel.undo(kurs, backUp);
    EXPECT_EQ(kurs, kurs_);
    EXPECT_EQ(backUp, backUp_);
    EXPECT_EQ(saved_, (std::vector<std::string>{"KursDir=" + kurs_}));
    EXPECT_EQ(panel.directoryInUse(Field::Kurs), kurs_);
    EXPECT_FALSE(panel.undoEnabled());
    EXPECT_FALSE(panel.changeMessageVisible());
    EXPECT_FALSE(panel.uebernehmenEnabled());
}

TEST_F(DirectoryPanelTest, RefusalsLeaveTheFieldChangedAndNothingWritten) {
    struct Case {
        std::string backUp;
        SettingsStatus save;
        std::string boxStart;
    };
    // The first two backup texts are refused before any save: one is relative and one is empty.
    // The third is an existing absolute directory whose save returns IoError.
    const std::vector<Case> cases{
        {"Daten/BackUp", SettingsStatus::Ok,
         "BackUp-Verzeichniss: Bitte geben Sie den vollständigen Pfad an"},
        {"", SettingsStatus::Ok, "BackUp-Verzeichniss: Bitte geben Sie den vollständigen Pfad an"},
        {root_ + "KursDat/", SettingsStatus::IoError,
         "Die Einstellung BackUpDir konnte nicht gespeichert werden."},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        saved_.clear();
        used_.clear();
        saveResult_ = c.save;
        // A new panel for each case, so no changed state carries over from the case before.
        DirectoryPanel panel = makePanel();
        // The Kurs field names a valid, existing directory. Because BackUp is handled first and
        // its refusal ends apply, Kurs stays changed and unsaved.
        std::string kurs = root_ + "Anders/", backUp = c.backUp;
        fs::create_directories(kurs);
        panel.fieldChanged(Field::Kurs, kurs);
        panel.fieldChanged(Field::BackUp, backUp);
        panel.apply(kurs, backUp);
        ASSERT_EQ(boxes_.size(), 1u) << c.backUp;
        // rfind with position 0 checks only the start of the text, so the box may carry more after
        // it.
        EXPECT_EQ(boxes_[0].text.rfind(c.boxStart, 0), 0u) << boxes_[0].text;
        EXPECT_EQ(boxes_[0].icon, MsgIcon::Warning);
        EXPECT_TRUE(used_.empty());
        EXPECT_TRUE(panel.changed(Field::BackUp));
        EXPECT_TRUE(panel.changed(Field::Kurs)) << "the handler ended before the price field";
        EXPECT_TRUE(panel.uebernehmenEnabled());
        EXPECT_FALSE(panel.undoEnabled());
    }
    // The relative path must not have been created against the process's working directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "Daten/BackUp"));
}

TEST_F(DirectoryPanelTest, ADirectoryThatCannotBeMadeIsReported) {
    DirectoryPanel panel = makePanel();
    // A file stands where the directory would go.
    { std::ofstream(root_ + "Datei") << "x"; }
    std::string kurs = kurs_, backUp = root_ + "Datei/Unter/";
    panel.fieldChanged(Field::BackUp, backUp);
    panel.apply(kurs, backUp);
    // Box 0 is the creation question, answered Ok by default. Box 1 reports that the directory
    // could not be made.
    ASSERT_EQ(boxes_.size(), 2u);
    // The message names the field's text, which here already ends in '/'.
    EXPECT_EQ(boxes_[1].text.rfind("Das Verzeichnis " + backUp + " konnte nicht erstellt werden.", 0), 0u)
        << boxes_[1].text;
    EXPECT_TRUE(saved_.empty());
    EXPECT_TRUE(panel.changed(Field::BackUp));
}

}  // namespace
}  // namespace tessaro
