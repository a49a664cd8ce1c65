// The server window on a real server in this process (its own store, settings and channel namespace),
// driven through its controls by name on Qt's offscreen platform, with the message boxes recorded and
// answered from a script. A client speaks the channel directly (RawClient), as another program would.

#include "server/tfrm_server.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "config/config.h"
#include "controls/spin_edit.h"
#include "platform/message_box.h"
#include "protocol/commands.h"
#include "server/backup_service.h"
#include "server/server_app.h"
#include "server/store_builder.h"
#include "testing/day_files.h"
#include "testing/ipc_namespace.h"
#include "testing/raw_client.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;
using testing::RawClient;

// Runs every test against a fresh installation in a temporary directory: SetUp writes the default
// settings, creates the directory tree and an empty store for kYear, routes every message box into
// boxes_ and answers it from answers_, and starts the server unless a subclass prepares the store
// first. Widgets are looked up by object name through find(), and the settings file is read back
// through setting() and integerSetting(). shown_ is installed on the application, so it records
// every named widget's show and hide events, including ones too brief for a later look. TearDown
// dismantles client, window and server in that order, then removes the filter and the box handler.
constexpr int kYear = 2026;

class ServerWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_ = std::make_unique<Settings>((root_ / "registry.ini").string());
        ASSERT_EQ(config::writeInstallationDefaults(*settings_, root_.string()), SettingsStatus::Ok);
        // The directories an installation has.
        for (const char* dir :
             {"Daten/KursDat", "Daten/StammDat", "Daten/MailImport", "Daten/BackUp/Archive"})
            fs::create_directories(root_ / dir);
        ASSERT_TRUE(createStore(root_ / "Daten/KursDat", kYear).ok());
        // Each box request is recorded, then answered with the front of answers_ in order; once
        // the queue is empty the box's own default answer is used. For example, with answers_ =
        // {Cancel}, the first box gets Cancel and any later one its default.
        setMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes_.push_back(r);
            if (answers_.empty()) return r.defaultAnswer;
            const MsgAnswer a = answers_.front();
            answers_.pop_front();
            return a;
        });
        // Filtering at the application level lets shown_ see Show and Hide events of every object,
        // including windows that are not children of frm_.
        qApp->installEventFilter(&shown_);
        // Subclasses that return true skip this, change the store through withEngine(), and then
        // call startServer() themselves.
        if (!prepareFirst()) startServer();
    }
    // Tests that prepare the store first say so, then call startServer() themselves.
    virtual bool prepareFirst() const { return false; }
    void startServer() {
        // The program directory is passed with a trailing '/'.
        app_ = std::make_unique<ServerApp>(*settings_, clock_, (root_ / "Bin").string() + "/");
        ASSERT_EQ(app_->start(), kExitOk);
        frm_ = std::make_unique<TfrmServer>(*app_);
        frm_->FormCreate();  // no tray offscreen: the window shows
        // The raw client opens the channel that the ServerApp started, so it can only come after
        // start().
        client_ = RawClient::open();
        ASSERT_NE(client_, nullptr);
    }
    void TearDown() override {
        // The client is closed first, while the server it talks to still exists; frm_ was built on
        // *app_, so it goes before app_.
        client_.reset();
        frm_.reset();
        app_.reset();
        qApp->removeEventFilter(&shown_);
        setMessageBoxHandler({});
    }
    [[nodiscard]] fs::path kursDir() const { return root_ / "Daten/KursDat"; }
    // The store opened without a server, for what a test prepares before the start.
    void withEngine(const std::function<void(StoreEngine&)>& work) {
        // It uses the fixture's fixed clock, and it is closed before the test's startServer()
        // opens the same directory.
        StoreEngine engine(clock_);
        ASSERT_TRUE(engine.open(kursDir().string()).ok());
        work(engine);
        engine.close();
    }

    template <class T = QWidget>
    T* find(const char* name) const {
        // Searches all descendants of the window by object name; a missing widget is reported as a
        // failure naming it, and nullptr is returned.
        T* w = frm_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string text(const char* name) const { return find<QLabel>(name)->text().toStdString(); }
    // Menu entries are looked up as QAction children of the PopupTray menu, not of the window.
    QAction* menuEntry(const char* name) const { return find<QMenu>("PopupTray")->findChild<QAction*>(name); }
    std::string setting(const char* name) const {
        std::string value;
        (void)settings_->readString(config::kTessaroKey, name, value);
        return value;
    }
    std::int32_t integerSetting(const char* name) const {
        std::int32_t value = -1;
        (void)settings_->readInteger(config::kTessaroKey, name, value);
        return value;
    }

    testing::ScopedIpcNamespace ns_{"tessaro-window-test"};
    testing::TempDir tmp_{"server-window-test"};
    const fs::path root_ = tmp_.path();
    std::unique_ptr<Settings> settings_;
    // The clock is fixed on 15 June of kYear, so dates derived from "today" are the same in every
    // run.
    FixedClock clock_{dayFromDate(kYear, 6, 15), 10, 0};
    std::unique_ptr<ServerApp> app_;
    std::unique_ptr<TfrmServer> frm_;
    std::unique_ptr<RawClient> client_;
    std::vector<MessageBoxRequest> boxes_;
    std::deque<MsgAnswer> answers_;

    // Every widget that was shown or hidden, by name, in order: a window or bar that comes and goes
    // between two looks is still seen.
    struct ShownWidgets : QObject {
        // Returning false leaves every event to be delivered as usual; only widgets with an object
        // name are recorded, as "show <name>" or "hide <name>".
        bool eventFilter(QObject* watched, QEvent* event) override {
            if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
                !watched->objectName().isEmpty())
                seen.push_back((event->type() == QEvent::Show ? "show " : "hide ") +
                               watched->objectName().toStdString());
            return false;
        }
        // Tells only whether the entry occurred at some point, not whether it is still the latest
        // state.
        [[nodiscard]] bool saw(const std::string& what) const {
            return std::find(seen.begin(), seen.end(), what) != seen.end();
        }
        std::vector<std::string> seen;
    } shown_;
};

TEST_F(ServerWindowTest, TheStatisticsPageFollowsAClientsCommands) {
    ASSERT_TRUE(frm_->isVisible());
    EXPECT_EQ(frm_->currentPage(), ServerPage::Statistik);
    EXPECT_EQ(frm_->height(), kStatistikHeight);
    EXPECT_TRUE(find<QTimer>("TimerStatistik")->isActive());
    EXPECT_EQ(text("disAnzLogged"), "0");

    RawClient& c = *client_;
    // Five reads in all: the connect, three last-quote reads and the field-series read, which is
    // the disAnzReadRec value awaited below.
    ASSERT_EQ(c.read({protocol::kReadConnect}), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.read({protocol::kReadLastQuote, 4711, 1}), 0);
    protocol::ReadRequest fieldSeries(protocol::kReadFieldSeries);
    fieldSeries.set(protocol::cmd::ReadFieldSeries::Key, 815).set(protocol::cmd::ReadFieldSeries::Count, 5);
    ASSERT_EQ(c.read(fieldSeries), 0);
    // Two writes: the begin and one quote, which is the disAnzWriteRec and disAnzWriteDone value
    // checked below.
    ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
    protocol::WriteRequest quote(protocol::kWriteQuote);
    quote.set(protocol::cmd::WriteQuote::Key, 123456)
        .set(protocol::cmd::WriteQuote::Platz, 10)
        .set(protocol::cmd::WriteQuote::Day, dayFromDate(kYear, 6, 12))
        .set(protocol::cmd::WriteQuote::Quote, {1200, 1100, 1150, 1050, 300});
    ASSERT_EQ(c.write(quote), 0);

    // The next ticks of the page's timer show it all.
    QTRY_COMPARE(text("disAnzReadRec"), "5");
    EXPECT_EQ(text("disAnzLogged"), "1");
    EXPECT_EQ(text("disAnzReadDone"), "5");
    EXPECT_EQ(text("disAnzWriteRec"), "2");
    EXPECT_EQ(text("disAnzWriteDone"), "2");
    EXPECT_EQ(text("disCmdNum"), "20");
    // The key of the last quote written shows as the current key.
    EXPECT_EQ(text("disAktWKN"), "123456");
    EXPECT_EQ(text("disLastRes"), std::to_string(protocol::kStatusNoSeries)) << "the field series of 815";
    ASSERT_GT(app_->engine().pendingCount(), 0u);
    EXPECT_EQ(text("disAnzEntrysBuffer"), std::to_string(app_->engine().pendingCount()));
    EXPECT_EQ(text("disPendingTransakt"), "1");

    // Committing before the reset ends the open transaction, so afterwards the buffer and
    // pending-transaction labels read 0 together with the counters.
    ASSERT_EQ(c.write({protocol::kWriteCommit}, -1), 0);
    QTest::mouseClick(find<QPushButton>("btnReset"), Qt::LeftButton);
    EXPECT_EQ(text("disAnzReadRec"), "0");
    EXPECT_EQ(text("disAnzWriteDone"), "0");
    EXPECT_EQ(text("disAnzEntrysBuffer"), "0");
    EXPECT_EQ(text("disPendingTransakt"), "0");
    EXPECT_EQ(text("disAnzLogged"), "1") << "Reset leaves the clients";

    // The database page is taller, and the statistics stop while it shows.
    find<QTabWidget>("Tab")->setCurrentIndex(1);
    EXPECT_EQ(frm_->height(), kDatenbankHeight);
    EXPECT_FALSE(find<QTimer>("TimerStatistik")->isActive());
    EXPECT_TRUE(find<QTimer>("TimerUpdMainDisplay")->isActive());
    find<QTabWidget>("Tab")->setCurrentIndex(0);
    EXPECT_EQ(frm_->height(), kStatistikHeight);
    EXPECT_TRUE(find<QTimer>("TimerStatistik")->isActive());
}

TEST_F(ServerWindowTest, WithTheCheckBoxClearedTheLastDisconnectLeavesTheServerRunning) {
    // The box starts checked, so the first click clears it and sets the channel's termIfNoClient
    // flag to false.
    auto* box = find<QCheckBox>("cbTermIfNoClient");
    EXPECT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(app_->channel().termIfNoClient());
    ASSERT_EQ(client_->read({protocol::kReadConnect}), 0);
    ASSERT_EQ(client_->read({protocol::kReadDisconnect}), 0);
    // Gives any close request time to arrive; with the box cleared, none may come.
    QTest::qWait(50);
    EXPECT_FALSE(frm_->ended());

    // Checked again, so the next disconnect of the only client must end the window and stop the
    // channel.
    box->click();
    ASSERT_EQ(client_->read({protocol::kReadConnect}), 0);
    ASSERT_EQ(client_->read({protocol::kReadDisconnect}), 0);
    // The channel's close request reaches the window through its event loop.
    QTRY_VERIFY(frm_->ended());
    EXPECT_FALSE(app_->channel().running());
}

TEST_F(ServerWindowTest, TheUpdateAndBackupDaysShowAsDates) {
    find<QTabWidget>("Tab")->setCurrentIndex(1);
    // Without any backup, the date label shows asterisks instead of a date.
    EXPECT_EQ(text("disLastBackUpDate"), "****") << "no backup yet";
    ASSERT_EQ(client_->write(
                  {protocol::kWriteRaiseUpdateDay, static_cast<std::uint32_t>(dayFromDate(kYear, 6, 12))}),
              0);
    // Opening the window shows the values of the moment, before the timer's next tick.
    frm_->hide();
    frm_->cmdAnzeigeClick();
    EXPECT_EQ(text("disLastUpdDate"), "12.06.26");
}

TEST_F(ServerWindowTest, ADirectoryChangeIsAppliedWithItsQuestionAnsweredBothWays) {
    find<QTabWidget>("Tab")->setCurrentIndex(1);
    auto* backUp = find<QLineEdit>("edtBackUpDir");
    auto* uebernehmen = find<QPushButton>("btnUebernehmen");
    auto* undo = find<QPushButton>("btnUndo");
    const std::string startBackUp = setting("BackUpDir");
    EXPECT_EQ(backUp->text().toStdString(), startBackUp);
    // Apply starts disabled because nothing is edited yet.
    EXPECT_FALSE(uebernehmen->isEnabled());

    // The picker puts its choice, with a '/', into the field; a cancelled one changes nothing.
    const std::string fresh = (root_ / "Sicherung").string();
    QString pickerTitle;
    QString choice = QString::fromStdString(fresh);
    // Replaces the real directory dialog; returning an empty string stands for a cancelled dialog.
    frm_->setDirectoryPicker([&](QWidget*, const QString& title, const QString&) {
        pickerTitle = title;
        return choice;
    });
    QTest::mouseClick(find<QPushButton>("btnShowBackUpDirTree"), Qt::LeftButton);
    EXPECT_EQ(pickerTitle, "B a c k U p");
    EXPECT_EQ(backUp->text().toStdString(), fresh + "/");
    EXPECT_TRUE(uebernehmen->isEnabled());
    choice.clear();
    QTest::mouseClick(find<QPushButton>("btnShowBackUpDirTree"), Qt::LeftButton);
    EXPECT_EQ(backUp->text().toStdString(), fresh + "/");

    // The chosen directory does not exist, so applying asks to create it; Cancel must leave the
    // disk, the setting and both buttons as they were.
    answers_ = {MsgAnswer::Cancel};
    QTest::mouseClick(uebernehmen, Qt::LeftButton);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              "BackUp-Verzeichniss existiert nicht.\n\nSoll ein neues Verzeichniss erstellt werden?  ");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(setting("BackUpDir"), startBackUp);
    EXPECT_TRUE(uebernehmen->isEnabled());
    EXPECT_FALSE(undo->isEnabled());

    // Ok creates the directory and stores it with its trailing '/'; the running engine's backup
    // directory becomes that path with "Archive/" appended.
    answers_ = {MsgAnswer::Ok};
    QTest::mouseClick(uebernehmen, Qt::LeftButton);
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(setting("BackUpDir"), fresh + "/");
    EXPECT_EQ(app_->engine().settings().backupDir, fresh + "/Archive/") << "the backup takes it at once";
    EXPECT_FALSE(uebernehmen->isEnabled());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(find("paChangDirMessage")->isVisible());

    // A new price directory waits for the next start, and says so.
    auto* kurs = find<QLineEdit>("edtKursDir");
    const std::string startKurs = setting("KursDir");
    fs::create_directories(root_ / "Kurse");
    // A typed key is a user edit, which setText alone is not in Qt's terms; the text is then
    // replaced by the real path.
    QTest::keyClicks(kurs, "x");
    kurs->setText(QString::fromStdString((root_ / "Kurse").string()));
    QTest::mouseClick(uebernehmen, Qt::LeftButton);
    // Applying also appends the '/' to the field's text itself.
    EXPECT_EQ(kurs->text().toStdString(), (root_ / "Kurse").string() + "/");
    EXPECT_EQ(setting("KursDir"), (root_ / "Kurse").string() + "/");
    auto* message = find("paChangDirMessage");
    EXPECT_TRUE(message->isVisible());
    // The message's bottom edge, mapped into window coordinates, must lie within the window's
    // height.
    EXPECT_LE(message->mapTo(frm_.get(), QPoint(0, message->height())).y(), frm_->height())
        << "the message is not cut off";
    EXPECT_EQ(app_->engine().directory(), startKurs) << "the open store stays";

    // Undo restores both fields and both settings to their values from before this test, hides the
    // message again and keeps the database page's height.
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(kurs->text().toStdString(), startKurs);
    EXPECT_EQ(backUp->text().toStdString(), startBackUp);
    EXPECT_EQ(setting("KursDir"), startKurs);
    EXPECT_EQ(setting("BackUpDir"), startBackUp);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(find("paChangDirMessage")->isVisible());
    EXPECT_EQ(frm_->height(), kDatenbankHeight);
}

// A store damaged on purpose: a block whose header names a series no index entry has.
class DamagedStoreTest : public ServerWindowTest {
  protected:
    bool prepareFirst() const override { return true; }
};

TEST_F(DamagedStoreTest, TheCheckOfADamagedStoreEndsWithF) {
    std::uint64_t blockA = 0;
    withEngine([&](StoreEngine& e) {
        const store::Quote q{120, 100, 110, 90, 1000};
        // Three keys on place 10 with one quote each on 2 February; after the commit the index
        // holds their entries.
        for (std::uint32_t key : {710000u, 710001u, 710002u})
            ASSERT_TRUE(e.writeQuote(key, 10, dayFromDate(kYear, 2, 2), q).ok());
        ASSERT_TRUE(e.commit().ok());
        store::IndexEntry entry{};
        ASSERT_TRUE(e.lookupEntry(710000, 10, entry));
        // The offset of the block holding key 710000 is kept for the overwrite below.
        blockA = entry.blockOffset;
    });
    {
        // The year file is opened for in-place writing, so only the four bytes at blockA change
        // and the file keeps its size.
        std::fstream f(yearFilePath(kursDir(), kYear), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(blockA));
        const std::uint32_t stranger = 999999;
        // 999999 is written in host byte order over the first four bytes of that block.
        f.write(reinterpret_cast<const char*>(&stranger), 4);
        ASSERT_TRUE(f.good());
    }
    // The damage is done while no engine has the store open; the server then opens the damaged
    // file.
    startServer();
    boxes_.clear();  // the store's own warning at open
    find<QTabWidget>("Tab")->setCurrentIndex(1);
    auto* check = find<QPushButton>("btnRunCheck");

    // Twice: a second check shows fresh counters, not the first one's added up.
    for (int run = 0; run < 2; ++run) {
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_TRUE(find("panCheck")->isVisible());
        EXPECT_FALSE(find("panVerzeichniss")->isVisible());
        EXPECT_EQ(frm_->height(), kDatenbankHeight);
        EXPECT_EQ(text("disDatEntrys"), "4") << "three series and their place";
        EXPECT_EQ(text("disIndEntrys"), "4");
        QTRY_COMPARE(text("disCurrentAction"), "Test fertig");
        EXPECT_EQ(text("disBlocksTested"), "4");
        // Exactly the overwritten block counts as orphaned, while all four blocks are still tested
        // and no index entry is reported orphaned.
        EXPECT_EQ(text("disOrphanBlocks"), "1");
        EXPECT_EQ(text("disOrphanIndex"), "0");
        EXPECT_EQ(text("lblResultDat"), "F");
        EXPECT_EQ(text("lblResultInd"), "F");
        EXPECT_EQ(find<QProgressBar>("progressCheck")->value(), 99) << "4 / (4 + 0.00001), truncated";
        // After the end of the check its timer is stopped, the stop button disabled and the way
        // back to the directory panel open.
        EXPECT_FALSE(find<QTimer>("TimerCheck")->isActive());
        EXPECT_TRUE(find<QPushButton>("btnVerzeichniss")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("btnStopCheck")->isEnabled());
        QTest::mouseClick(find<QPushButton>("btnVerzeichniss"), Qt::LeftButton);
        EXPECT_TRUE(find("panVerzeichniss")->isVisible());
        EXPECT_FALSE(find("panCheck")->isVisible());
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ServerWindowTest, TheInformationListsOnlyNamedPlacesWithData) {
    const fs::path stamm = root_ / "Daten/StammDat";
    // A tab-separated place table: place 10 is named Frankfurt and place 12 Hamburg.
    std::ofstream(stamm / "loPlatz") << "ID\tText\n10\tFrankfurt\n12\tHamburg\n";
    const DayNumber jan = dayFromDate(kYear, 1, 6), feb = dayFromDate(kYear, 2, 3);
    RawClient& c = *client_;
    ASSERT_EQ(c.write({protocol::kWriteBegin}), 0);
    // Keys 111 and 112 on place 10 on 6 January and 3 February, key 113 on unnamed place 103 on 3
    // February.
    for (const auto& [key, platz, day] : {std::tuple{111u, 10u, jan}, {112u, 10u, feb}, {113u, 103u, feb}}) {
        protocol::WriteRequest quote(protocol::kWriteQuote);
        quote.set(protocol::cmd::WriteQuote::Key, key)
            .set(protocol::cmd::WriteQuote::Platz, platz)
            .set(protocol::cmd::WriteQuote::Day, day)
            .set(protocol::cmd::WriteQuote::Quote, {1200, 1100, 1150, 1050, 300});
        ASSERT_EQ(c.write(quote), 0);
    }
    ASSERT_EQ(c.write({protocol::kWriteCommit}, -1), 0);

    find<QTabWidget>("Tab")->setCurrentIndex(1);
    QTest::mouseClick(find<QPushButton>("btnShowDataStatistik"), Qt::LeftButton);
    EXPECT_TRUE(find("paDatabaseStatistik")->isVisible());
    auto* list = find<QTreeWidget>("lstStatistikPlaetze");
    // Hamburg has a name and no data, 103 data and no name.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    EXPECT_EQ(row->text(0), "Frankfurt");
    // The row shows the first and last day with data, 06.01.26 and 03.02.26, and the count 2 of
    // place 10's two quotes.
    EXPECT_EQ(row->text(1), "06.01.26");
    EXPECT_EQ(row->text(2), "03.02.26");
    EXPECT_EQ(row->text(3), "2");

    QTest::mouseClick(find<QPushButton>("btnHideDataStatistik"), Qt::LeftButton);
    EXPECT_FALSE(find("paDatabaseStatistik")->isVisible());
    // Hiding the statistics returns to the directory panel.
    EXPECT_TRUE(find("panVerzeichniss")->isVisible());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ServerWindowTest, TheBackupButtonRunsABackupAndItsToolBarShowsMeanwhile) {
    const DayNumber friday = dayFromDate(kYear, 6, 12);
    // The last update day becomes Friday 12 June; the backup archive is named after this day.
    ASSERT_EQ(client_->write({protocol::kWriteRaiseUpdateDay, static_cast<std::uint32_t>(friday)}), 0);
    find<QTabWidget>("Tab")->setCurrentIndex(1);
    auto* backUp = find<QPushButton>("btnMakeBackUp");
    QTest::mouseClick(backUp, Qt::LeftButton);
    // The button stays disabled while the backup runs.
    EXPECT_FALSE(backUp->isEnabled());
    // The tool bar may come and go between two looks, so the recorded show event is checked rather
    // than its visibility.
    QTRY_VERIFY(shown_.saw("show toolBarBackUp"));
    // Either the progress timer is running or the backup has already ended before this look.
    EXPECT_TRUE(find<QTimer>("timerBackUpProgress")->isActive() || !app_->backup().busy());
    // The next tick of the progress timer after the backup's end puts everything back.
    QTRY_VERIFY_WITH_TIMEOUT(backUp->isEnabled(), 10000);
    EXPECT_FALSE(find("toolBarBackUp")->isVisible());
    EXPECT_FALSE(find<QTimer>("timerBackUpProgress")->isActive());
    EXPECT_EQ(text("disLastBackUpDate"), "12.06.26");
    // The archive for Friday's update day exists under the backup directory set at installation.
    EXPECT_TRUE(fs::exists(root_ / "Daten/BackUp/Archive" / backupArchiveName(friday)));
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_[0].text);
}

// Day files dropped into the mail import directory: the import's progress window opens when the run
// begins and closes itself at its end.
class ImportWindowTest : public ServerWindowTest {
  protected:
    bool prepareFirst() const override { return true; }
};

TEST_F(ImportWindowTest, TheProgressWindowOpensAndClosesAroundARealImport) {
    // The store was last updated on Wednesday; the target day is Friday 12 June.
    const DayNumber wednesday = dayFromDate(kYear, 6, 10);
    // Only the last update day moves to Wednesday before the server starts; with the fixed clock
    // on Monday 15 June the server's target day is Friday, two days later.
    withEngine([&](StoreEngine& e) { ASSERT_TRUE(e.raiseLastUpdateDay(wednesday).ok()); });
    startServer();
    ASSERT_EQ(app_->targetDay(), wednesday + 2);
    const fs::path mail = root_ / "Daten/MailImport";
    // Files for Thursday with two keys and for Friday with one, both on place 10; the last value
    // of each triple is read back as the close below.
    testing::writeDayFilePair(mail, wednesday + 1, {{500100, 10, 2000}, {500101, 10, 3000}});
    testing::writeDayFilePair(mail, wednesday + 2, {{500100, 10, 2010}});

    // The import window is recognised by its show and hide events, which arrive as the import
    // begins and ends.
    QTRY_VERIFY_WITH_TIMEOUT(shown_.saw("show frmImport"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(shown_.saw("hide frmImport"), 15000);
    QTRY_VERIFY(frm_->importWindow() == nullptr);  // closing deleted it
    EXPECT_EQ(app_->engine().lastUpdateDay(), wednesday + 2);
    store::Quote q{};
    // Friday's quote of key 500100 carries the close 2010 from the second file, so both days were
    // imported in order.
    EXPECT_TRUE(app_->engine().readDayQuote(500100, 10, wednesday + 2, q).ok());
    EXPECT_EQ(q.close, 2010u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(ServerWindowTest, BeendenAsksWhileClientsAreConnected) {
    // One connected client makes ending the server ask first.
    ASSERT_EQ(client_->read({protocol::kReadConnect}), 0);
    answers_ = {MsgAnswer::Cancel};
    menuEntry("cmdShutDown")->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Server beenden");
    EXPECT_EQ(boxes_[0].text,
              "Der Server wird noch von  1  Clients benötigt\n\nWollen Sie den Server wirklich beenden?");
    // Gives a deferred end time to happen; after Cancel none may.
    QTest::qWait(20);
    EXPECT_FALSE(frm_->ended());

    answers_ = {MsgAnswer::Ok};
    menuEntry("cmdShutDown")->trigger();
    // With Ok the end goes through despite the connected client.
    QTRY_VERIFY(frm_->ended());
}

TEST_F(ServerWindowTest, BeendenRefusesWhileABackupRuns) {
    // Only the engine's flag is set; no backup runs.
    app_->engine().setBackupRunning(true);
    menuEntry("cmdShutDown")->trigger();
    // No client is connected, so the refusal is the only box.
    ASSERT_EQ(boxes_.size(), 1u) << "no clients: no question";
    EXPECT_EQ(boxes_[0].text, "Bitte warten Sie, bis das BackUp\nder Kursdatenbank abgeschlossen ist");
    QTest::qWait(20);
    EXPECT_FALSE(frm_->ended());
    // Cleared again before the fixture tears down.
    app_->engine().setBackupRunning(false);
}

TEST_F(ServerWindowTest, AClientsShutDownEndsTheServerAndTheBackupSettingsAreWrittenBack) {
    // Automatic backup starts off and is switched on here; the day count starts at the
    // installation default and is set to 3.
    EXPECT_EQ(find<QCheckBox>("cbAutoBackUp")->isChecked(), false);
    find<QCheckBox>("cbAutoBackUp")->click();
    auto* days = find<controls::TMySpinEdit>("udAutoBackUp");
    EXPECT_EQ(days->GetValue(), config::kDefaultAutoBackUpTage);
    days->SetValue(3);

    // A backup that still runs holds the end back, and the caption says why.
    app_->engine().setBackupRunning(true);
    // While the flag is set the shutdown request gets no reply, because the server's end is held
    // back.
    ASSERT_EQ(client_->read({protocol::kReadShutdown}, 5000, 200), testing::kNoReply);
    QTRY_COMPARE(frm_->windowTitle(), QStringLiteral("Beende... - !Warte auf Ende BackUp!"));
    EXPECT_FALSE(frm_->ended());
    app_->engine().setBackupRunning(false);
    // Clearing the flag lets the end proceed, and the end writes the check box and day count back
    // into the settings.
    QTRY_VERIFY(frm_->ended());
    EXPECT_EQ(integerSetting("AutoBackUp"), 1);
    EXPECT_EQ(integerSetting("AutoBackUpTage"), 3);
}

TEST_F(ServerWindowTest, WithoutATrayTheCloseBoxEndsTheServerAndTheMenuIsTheContextMenu) {
    // Without a tray the popup menu serves as the window's own context menu.
    EXPECT_EQ(frm_->contextMenuPolicy(), Qt::CustomContextMenu);
    // Closing the window ends the server directly when nothing needs a question.
    frm_->close();
    QTRY_VERIFY(frm_->ended());
    EXPECT_TRUE(boxes_.empty()) << "no clients, no backup: nothing to ask";
}

TEST_F(ServerWindowTest, InfoShowsTheVersion) {
    menuEntry("cmdShowInfo")->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Tessaro Server");
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // the version line.
    EXPECT_EQ(boxes_[0].text.rfind("Version 2.00\n\n", 0), 0u);
}

}  // namespace
}  // namespace tessaro
