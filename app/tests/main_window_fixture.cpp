/*
 * Builds one demo installation with a running price server for the whole test program and copies
 * its user data, master data and settings file into a "pristine" folder right after it is created.
 * Before each test, `MainWindowTest::SetUp` copies that folder back over the live data and
 * installs a message box handler. The handler records every box and returns the queued `answers`
 * in order. `start` builds `ProgramParts` and runs the start-up work directly. The node and grid
 * helpers act by real mouse clicks at item centres. `TearDown` closes the window before removing
 * the handler, so boxes shown while closing are still recorded.
 */
#include "main_window_fixture.h"

#include <QWidget>

#include "app/settings_rules.h"

namespace tessaro::app::test {

namespace {

// Created on the first `get` and never deleted; the global environment only calls `shutDown`,
// which releases the installation and so ends the server.
DemoInstallation* g_demo = nullptr;

// Ends the server and removes the installation after the last test.
class DemoCleanup final : public ::testing::Environment {
  public:
    // Runs once after all tests; `g_demo` stays null if no test asked for the installation, and
    // then there is nothing to end.
    void TearDown() override {
        if (g_demo) g_demo->shutDown();
    }
};
// Registering during static initialisation puts the environment in place before `RUN_ALL_TESTS`;
// gtest owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const g_cleanup =
    ::testing::AddGlobalTestEnvironment(new DemoCleanup);

// Removes the target first, so files a test added do not survive a restore. `ec` is reused by
// every call, so only the final copy's outcome is asserted.
void copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
}

}  // namespace

DemoInstallation& DemoInstallation::get() {
    // The first call builds the installation and the server; later calls return the same object,
    // so every test shares them.
    if (!g_demo) g_demo = new DemoInstallation;
    return *g_demo;
}

DemoInstallation::DemoInstallation() {
    std::string error;
    // Without the installation no window test can run, so a failure aborts the whole program
    // instead of failing each test.
    inst_ = testing::TempInstallation::createDemo(error);
    if (!inst_) {
        ADD_FAILURE() << error;
        std::abort();
    }
    // One server for every test; it keeps running between the tests' connections.
    if (!inst_->startServer({"--no-term-if-no-client"})) {
        ADD_FAILURE() << "the price server did not start";
        std::abort();
    }
    // The snapshot is taken once, before any test touches the data, and becomes the state every
    // `restore` returns to.
    pristine_ = root() / "pristine";
    copyTree(userDir(), pristine_ / "UserDat");
    copyTree(stammDir(), pristine_ / "StammDat");
    fs::copy_file(registry(), pristine_ / "registry.ini");
}

void DemoInstallation::restore() {
    copyTree(pristine_ / "UserDat", userDir());
    copyTree(pristine_ / "StammDat", stammDir());
    // Unlike the folders, the settings file already exists here, so the copy must overwrite it.
    fs::copy_file(pristine_ / "registry.ini", registry(), fs::copy_options::overwrite_existing);
}

void MainWindowTest::SetUp() {
    demo.restore();
    // Every box shown through the platform's message box goes through this handler, so no real
    // dialog blocks a test.
    setMessageBoxHandler([this](const MessageBoxRequest& m) {
        boxes.push_back({m.caption, m.text, m.buttons});
        // With no queued answer the box's own default is returned; a test queues answers only for
        // the boxes it expects.
        if (answers.empty()) return m.defaultAnswer;
        const MsgAnswer a = answers.front();
        // Answers are used first in, first out, one per box.
        answers.erase(answers.begin());
        return a;
    });
}

void MainWindowTest::TearDown() {
    // Stopping first keeps the recording handler in place for boxes shown while the window closes;
    // only then is the default handler restored.
    stop();
    setMessageBoxHandler({});
}

bool MainWindowTest::start(ProgramParts::Adjust adjust) {
    parts = std::make_unique<ProgramParts>(settings, std::move(adjust));
    TfrmTrialMain& main = parts->MakeMainWindow();
    // The timer is stopped and its handler called directly, so the start-up runs once,
    // synchronously, before `start` returns.
    main.TimerStartUp->stop();
    main.TimerStartUpTimer();
    if (!main.StartedUp()) return false;
    // Focus changes (the search fields clear each other) need the window active.
    main.activateWindow();
    // The result tells whether the window became active; the search-field tests need that for
    // their focus changes.
    return QTest::qWaitForWindowActive(&main);
}

void MainWindowTest::stop() {
    if (!parts) return;
    // Only a visible window is closed the user's way; `Terminate` may finish later, after chart
    // windows have closed.
    if (TfrmTrialMain* main = parts->MainWindow(); main && main->isVisible()) {
        main->Terminate();
        // Polls for at most 400 × 10 ms = 4 s while events run, then reports a window that is
        // still visible.
        for (int i = 0; i < 400 && main->isVisible(); ++i) wait(10);
        EXPECT_FALSE(main->isVisible()) << "the main window did not close";
    }
    // The parts are freed even when the window did not close, so the next test starts fresh.
    parts.reset();
}

// Returns the first node in `inOrder` with this text; a missing node fails the test and yields
// null.
TreeItem* MainWindowTest::node(const std::string& text) {
    for (TreeItem* n : w().Tree().inOrder())
        if (n->text == text) return n;
    ADD_FAILURE() << "no node " << text;
    return nullptr;
}

void MainWindowTest::clickNode(const std::string& text) {
    // All ancestors are expanded and the item scrolled into view, otherwise `visualItemRect` would
    // be empty and the click would miss.
    QTreeWidgetItem* item = itemOf(*w().WKNListTree, node(text));
    ASSERT_NE(item, nullptr) << text;
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    w().WKNListTree->scrollToItem(item);
    const QRect r = w().WKNListTree->visualItemRect(item);
    QTest::mouseClick(w().WKNListTree->viewport(), Qt::LeftButton, {}, r.center());
}

void MainWindowTest::clickRow(QTableView* grid, int row, int col) {
    const QModelIndex index = grid->model()->index(row, col);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

// Polls every 10 ms rather than waiting for a signal. It must be called before the call that opens
// the dialog, because `exec()` blocks and only its own event loop fires this timer.
void MainWindowTest::whenModal(std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn = std::move(fn)] {
        // On the first tick that finds a modal widget, the timer stops and is deleted, so `fn`
        // runs once.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            fn(modal);
        }
    });
    timer->start();
}

std::vector<std::string> MainWindowTest::texts() const {
    std::vector<std::string> out;
    for (const Box& b : boxes) out.push_back(b.text);
    return out;
}

// Reads the model's display data row by row, including rows scrolled out of view.
std::vector<std::string> column(QTableView* grid, int col) {
    std::vector<std::string> out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out.push_back(grid->model()->index(r, col).data().toString().toStdString());
    return out;
}

}  // namespace tessaro::app::test
