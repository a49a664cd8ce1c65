// The window tests' installation: one demo installation and one running price server for the whole
// test program; before each test the user and master data and the settings are put back as the demo
// built them, so that every test starts from the same lists, notes and directories.
//
// MainWindowTest starts the main program's parts (ProgramParts) on it, runs the start-up and keeps
// the message boxes: their texts are recorded and the answers come from `answers` (else the box's
// default). Modal dialogs are answered by code queued before they open (whenModal).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_trial_main.h"
#include "app/program_parts.h"
#include "app/tree_widget.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "testing/temp_installation.h"

namespace tessaro::app::test {

namespace fs = std::filesystem;

class DemoInstallation {
  public:
    static DemoInstallation& get();
    [[nodiscard]] const fs::path& root() const { return inst_->root(); }
    [[nodiscard]] std::string userDir() const { return root().string() + "/Daten/UserDat/"; }
    [[nodiscard]] std::string stammDir() const { return root().string() + "/Daten/StammDat/"; }
    [[nodiscard]] std::string registry() const { return inst_->registryPath(); }
    // The data and settings as built.
    void restore();
    void shutDown() { inst_.reset(); }

  private:
    DemoInstallation();
    std::unique_ptr<testing::TempInstallation> inst_;
    fs::path pristine_;
};

struct Box {
    std::string caption;
    std::string text;
    MsgButtons buttons;
};

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the parts and runs the start-up; false when it did not get through.
    bool start(ProgramParts::Adjust adjust = {});
    // Closes the main window the way the user does (again while chart windows close) and frees it.
    void stop();

    [[nodiscard]] TfrmTrialMain& w() { return *parts->MainWindow(); }
    [[nodiscard]] Tdm& dm() { return parts->DataModule(); }
    [[nodiscard]] TreeItem* node(const std::string& text);
    // A left click on the node's row, as the user selects it.
    void clickNode(const std::string& text);
    void clickRow(QTableView* grid, int row, int column = 1);
    // Runs fn on the next modal window once it is up (a dialog or a box opened by exec()).
    void whenModal(std::function<void(QWidget*)> fn);
    // Lets queued events and timers run for ms milliseconds.
    static void wait(int ms) { QTest::qWait(ms); }
    [[nodiscard]] std::vector<std::string> texts() const;

    DemoInstallation& demo = DemoInstallation::get();
    Settings settings{DemoInstallation::get().registry()};
    std::unique_ptr<ProgramParts> parts;
    std::vector<Box> boxes;
    std::vector<MsgAnswer> answers;
};

// The rows a grid shows in one column.
[[nodiscard]] std::vector<std::string> column(QTableView* grid, int col);

}  // namespace tessaro::app::test
