// The client library against the real TSRServ on a temporary installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "client/price_server.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "protocol/channel.h"
#include "server/store_builder.h"
#include "testing/ipc_namespace.h"
#include "testing/temp_installation.h"

namespace tessaro::client {
namespace {

using testing::TempInstallation;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::uint32_t kWkn = 710000;

// The first `n` Monday-to-Friday days of the current year.
std::vector<DayNumber> weekdaysOfThisYear(int n) {
    std::vector<DayNumber> days;
    for (DayNumber d = dayFromDate(SystemClock::instance().currentYear(), 1, 1); (int)days.size() < n; ++d)
        if (isTradingDay(d)) days.push_back(d);
    return days;
}

// Prices that the store keeps exactly (High and Volume at most 65000, so nothing is scaled).
QuoteRecord quote(std::uint32_t wkn, std::uint32_t platz, DayNumber day, std::uint32_t close,
                  std::uint32_t volume = 500) {
    return QuoteRecord{0, wkn, platz, day, close + 20, close + 5, close, close - 10, volume};
}

SeriesRequest seriesRequest(std::uint32_t wkn, std::uint16_t platz, DayNumber from, std::uint16_t count,
                            std::uint32_t fieldOffset = 0) {
    return SeriesRequest{0, wkn, platz, count, 0, static_cast<std::uint32_t>(slotOffset(from)), fieldOffset};
}

std::int32_t clientCount() {
    auto region = SharedRegion::open(protocol::kRegionName, protocol::kRegionSize);
    if (!region) return -1;
    std::int32_t n = 0;
    std::memcpy(&n, region->data() + protocol::off::kClientCount, sizeof n);
    return n;
}

// Waits up to a second for a process to show as stopped ('T' in /proc/<pid>/stat).
bool processStopped(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const std::size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        inst_ = TempInstallation::create(error);
        ASSERT_TRUE(inst_) << error;
        // The library shows no box itself: it tells the notice handler, on the calling thread.
        previous_ = setMessageBoxHandler([this](const MessageBoxRequest& r) {
            std::lock_guard lock(boxMutex_);
            ++boxesShown_;
            return r.defaultAnswer;
        });
        SrvSetNoticeHandler([this](ServerNotice n) {
            std::lock_guard lock(boxMutex_);
            notices_.push_back({serverNoticeBox(n).text, std::this_thread::get_id()});
        });
    }
    void TearDown() override {
        SrvSetNoticeHandler({});
        inst_.reset();
        setMessageBoxHandler(previous_);
        EXPECT_EQ(boxesShown_, 0);
    }
    // The texts of the boxes the notices so far stand for.
    std::vector<std::string> boxTexts() {
        std::lock_guard lock(boxMutex_);
        std::vector<std::string> texts;
        for (const auto& n : notices_) texts.push_back(n.first);
        return texts;
    }
    std::thread::id noticeThread(std::size_t i) {
        std::lock_guard lock(boxMutex_);
        return i < notices_.size() ? notices_[i].second : std::thread::id{};
    }
    // Writes one series per (wkn, close base) in one transaction and commits it.
    void writeSeries(std::uint32_t wkn, std::uint32_t platz, const std::vector<DayNumber>& days,
                     std::uint32_t base) {
        ASSERT_EQ(SrvBeginWrite(), 0u);
        for (std::size_t i = 0; i < days.size(); ++i)
            ASSERT_EQ(SrvWriteQuote(quote(wkn, platz, days[i], base + 7 * i)), 0u);
        ASSERT_EQ(SrvCommit(), 0u);
    }

    std::unique_ptr<TempInstallation> inst_;
    MessageBoxHandler previous_;
    std::mutex boxMutex_;
    int boxesShown_ = 0;
    std::vector<std::pair<std::string, std::thread::id>> notices_;
};

TEST_F(ClientTest, ConnectStartsTheServerAndASecondConnectSendsNoSecondCommand) {
    EXPECT_EQ(SrvPing(), kResultChannelBusy);  // not connected
    ASSERT_FALSE(TempInstallation::serverRunning());
    ASSERT_EQ(SrvConnect(0x4711), 1) << LastServerStatus();
    EXPECT_TRUE(SrvConnected());
    EXPECT_TRUE(TempInstallation::serverRunning());
    EXPECT_EQ(clientCount(), 1);
    EXPECT_EQ(SrvConnect(0x4711), 1);
    EXPECT_EQ(clientCount(), 1);
    EXPECT_EQ(SrvPing(), 0u);
    EXPECT_EQ(SrvWritePing(), 0u);
    EXPECT_EQ(SrvDisconnect(), 1);
    EXPECT_FALSE(SrvConnected());
    EXPECT_EQ(SrvDisconnect(), 1);
    // A server started by a client ends when its last client leaves; the next connect starts another,
    // even while the first one is still on its way out.
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    EXPECT_EQ(clientCount(), 1);
    // Only the ping before the connect found no channel.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Kurs-Server wurde gestopped."});

    // Shut-down ends the server.
    EXPECT_EQ(SrvShutdown(), 1);
    EXPECT_FALSE(SrvConnected());
    EXPECT_TRUE(TempInstallation::waitForServer(false, 5000));
}

TEST_F(ClientTest, QuotesWrittenInATransactionReadBackAfterTheCommit) {
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    const auto days = weekdaysOfThisYear(12);
    const std::size_t gap = 4, written = 10;  // days 0..9 without day 4; days 10 and 11 stay empty
    ASSERT_EQ(SrvBeginWrite(), 0u);
    for (std::size_t i = 0; i < written; ++i)
        if (i != gap) {
            ASSERT_EQ(SrvWriteQuote(quote(kWkn, 1, days[i], 1000 + 10 * i)), 0u);
        }
    ASSERT_EQ(SrvWriteQuote(quote(kWkn, 2, days[0], 3000)), 0u);
    EXPECT_EQ(SrvCreatedCount(), 2u);
    EXPECT_EQ(SrvWrittenCount(), written);
    EXPECT_EQ(SrvResetCounters(), 1);
    EXPECT_EQ(SrvWrittenCount(), 0u);
    // The base day (31 December of last year) and days before it are refused.
    const DayNumber baseDay = dayFromDate(SystemClock::instance().currentYear(), 1, 1) - 1;
    EXPECT_EQ(SrvWriteQuote(quote(kWkn, 1, baseDay, 500)), protocol::kStatusBeforeBase);
    ASSERT_EQ(SrvCommit(), 0u);

    QuoteSeries series;
    ASSERT_EQ(SrvReadSeries(seriesRequest(kWkn, 1, days[0], 12), series), 0u);
    ASSERT_EQ(series.days.size(), 12u);
    EXPECT_EQ(series.header.Status, 0);
    EXPECT_EQ(series.header.Max, 1000 + 10 * 9 + 20);
    EXPECT_EQ(series.header.Min, 1000u - 10);
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const DayQuote& q = series.days[i];
        if (i < written && i != gap) {
            EXPECT_EQ(q.Close, 1000 + 10 * i);
            EXPECT_EQ(q.High, 1000 + 10 * i + 20);
            EXPECT_EQ(q.Open, 1000 + 10 * i + 5);
            EXPECT_EQ(q.Low, 1000 + 10 * i - 10);
            EXPECT_EQ(q.VolumeCode, 501);  // unscaled volume + 1
        } else {
            EXPECT_EQ(q.VolumeCode, 0);  // no quote: the previous day repeats
            EXPECT_EQ(q.Close, series.days[i - 1].Close);
        }
    }

    FieldSeries closes;
    ASSERT_EQ(SrvReadFieldSeries(seriesRequest(kWkn, 1, days[0], 12, 4), closes), 0u);
    EXPECT_EQ(closes.max, 1090u);
    EXPECT_EQ(closes.min, 1000u);
    ASSERT_EQ(closes.values.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(closes.values[i], series.days[i].Close) << i;

    QuoteRecord r{0, kWkn, 1, days[3], 0, 0, 0, 0, 0};
    ASSERT_EQ(SrvReadQuote(r), 0u);
    EXPECT_EQ(r.Close, 1030u);
    EXPECT_EQ(r.Volume, 500u);
    QuoteRecord none{0, kWkn, 1, days[gap], 1, 2, 3, 4, 5};
    EXPECT_EQ(SrvReadQuote(none), protocol::kStatusNoQuote);
    EXPECT_EQ(none.High, 1u);  // left unchanged

    QuoteRecord last{0, kWkn, 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(SrvReadLastQuote(last), 0u);
    EXPECT_EQ(last.Day, days[written - 1]);
    EXPECT_EQ(last.Close, 1090u);

    StoredRecord raw{};
    ASSERT_EQ(SrvReadRawQuote(QuoteRecord{0, kWkn, 1, days[3], 0, 0, 0, 0, 0}, raw), 0u);
    EXPECT_EQ(raw[10], 0x80);  // a quote, unscaled

    std::vector<std::uint32_t> places;
    EXPECT_EQ(SrvListPlaces(kWkn, places), 2u);
    EXPECT_EQ(places, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(SrvPlaceLastDate(1), days[written - 1]);
    EXPECT_EQ(LastServerStatus(), 0u);

    EXPECT_EQ(SrvSetUpdateDate(days[9]), 1u);
    EXPECT_EQ(SrvLastUpdateDate(), days[9]);
}

TEST_F(ClientTest, UnknownSecuritiesAndDaysWithoutAQuote) {
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    const auto days = weekdaysOfThisYear(6);
    writeSeries(kWkn, 1, {days[0], days[1]}, 2000);

    QuoteSeries series;
    ASSERT_EQ(SrvReadSeries(seriesRequest(999999, 1, days[0], 5), series), 0u);
    EXPECT_EQ(series.header.Status, -2);

    std::vector<std::uint32_t> places{77};
    EXPECT_EQ(SrvListPlaces(999999, places), 0u);
    EXPECT_EQ(places, std::vector<std::uint32_t>{77});

    QuoteRecord unknown{0, 999999, 1, days[0], 9, 9, 9, 9, 9};
    EXPECT_EQ(SrvReadQuote(unknown), protocol::kStatusNoSeries);
    EXPECT_EQ(unknown.Close, 9u);

    // A stored record without data on a later day makes that day the series' last: the last quote
    // answers 200 and still names the day.
    ASSERT_EQ(SrvBeginWrite(), 0u);
    ASSERT_EQ(SrvWriteRawQuote(StoredRecord{}, kWkn, 1, days[4]), 0u);
    ASSERT_EQ(SrvCommit(), 0u);
    QuoteRecord last{0, kWkn, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(SrvReadLastQuote(last), protocol::kStatusNoQuote);
    EXPECT_EQ(last.Day, days[4]);

    // A series longer than the region holds is not sent.
    EXPECT_EQ(SrvReadSeries(seriesRequest(kWkn, 1, days[0], protocol::kMaxSeriesDays + 1), series),
              kResultNotSent);
}

TEST_F(ClientTest, ThreadsOfOneProcessReadAtOnceAndEachGetsItsOwnReply) {
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    const auto days = weekdaysOfThisYear(60);
    constexpr int kSeries = 6;
    ASSERT_EQ(SrvBeginWrite(), 0u);
    for (int s = 0; s < kSeries; ++s)
        for (std::size_t i = 0; i < days.size(); ++i)
            ASSERT_EQ(SrvWriteQuote(quote(kWkn + s, 1, days[i], 1000 * (s + 1) + i)), 0u);
    ASSERT_EQ(SrvCommit(), 0u);

    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int n = 0; n < 150; ++n) {
                const int s = static_cast<int>(rng() % kSeries);
                if (n % 2) {
                    QuoteSeries q;
                    if (SrvReadSeries(seriesRequest(kWkn + s, 1, days[0], 60), q) != 0 ||
                        q.days.size() != 60 || q.header.Min != 1000u * (s + 1) - 10)
                        ++wrong;
                    else
                        for (std::size_t i = 0; i < 60; ++i)
                            if (q.days[i].Close != 1000 * (s + 1) + i) ++wrong;
                } else {
                    QuoteRecord r{0, kWkn + static_cast<std::uint32_t>(s), 1, days[5], 0, 0, 0, 0, 0};
                    if (SrvReadQuote(r) != 0 || r.Close != 1000u * (s + 1) + 5) ++wrong;
                }
                ++reads;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(reads, 8 * 150);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ClientTest, NotTradedMarksBackupPriceDirectoryAndTheSmallOperations) {
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    const auto days = weekdaysOfThisYear(4);
    writeSeries(kWkn, 5, days, 3000);

    // A day marked not traded repeats the previous prices with VolumeCode -1.
    ASSERT_EQ(SrvBeginWrite(), 0u);
    EXPECT_EQ(SrvMarkNotTraded(5, days[2],
                               std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12)),
              0u);
    ASSERT_EQ(SrvCommit(), 0u);
    QuoteSeries series;
    ASSERT_EQ(SrvReadSeries(seriesRequest(kWkn, 5, days[0], 4), series), 0u);
    EXPECT_EQ(series.days[2].VolumeCode, -1);
    EXPECT_EQ(series.days[2].Close, series.days[1].Close);
    EXPECT_EQ(series.days[3].Close, 3021u);

    EXPECT_NE(SrvIndexKey(0), 0u);
    EXPECT_EQ(SrvIndexKey(1000000), 0u);
    EXPECT_EQ(LastServerStatus(), 0u);
    EXPECT_EQ(SrvWriteReserved(1, 2, 3, 4), 1u);

    // The backup starts; its answer is the awaited reply.
    EXPECT_EQ(SrvStartBackup((inst_->root() / "Daten/BackUp/Archive/").string()), 1u);
    EXPECT_EQ(SrvWaitWrite(), 1u);
    EXPECT_EQ(LastServerStatus(), 0u);
    EXPECT_EQ(SrvStartBackup(std::string(300, 'x')), 0u);  // does not fit: nothing is sent
    EXPECT_EQ(SrvWritePing(), 0u);

    // Another price directory, then back.
    const fs::path other = inst_->root() / "Other/";
    fs::create_directories(other);
    ASSERT_TRUE(createStore(other, SystemClock::instance().currentYear()).ok());
    EXPECT_EQ(SrvSetPriceDir(other.string()), 0u);
    ASSERT_EQ(SrvReadSeries(seriesRequest(kWkn, 5, days[0], 4), series), 0u);
    EXPECT_EQ(series.header.Status, -2);
    EXPECT_EQ(SrvSetPriceDir(inst_->kursDir()), 0u);
    ASSERT_EQ(SrvReadSeries(seriesRequest(kWkn, 5, days[0], 4), series), 0u);
    EXPECT_EQ(series.header.Status, 0);
    EXPECT_EQ(SrvSetPriceDir(std::string(300, 'x')), kResultNotSent);
    EXPECT_TRUE(boxTexts().empty());
}

// The commit waits however long the server takes; a read that times out meanwhile tells its notice
// on the thread that called it, and its late reply is never taken by the next command.
TEST_F(ClientTest, TheCommitIsWaitedForWithoutLimit) {
    auto server = inst_->startServer();
    ASSERT_TRUE(server);
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    const auto days = weekdaysOfThisYear(200);
    ASSERT_EQ(SrvBeginWrite(), 0u);
    for (std::uint32_t s = 0; s < 10; ++s)
        for (std::size_t i = 0; i < days.size(); ++i)
            ASSERT_EQ(SrvWriteQuote(quote(kWkn + s, 3, days[i], 500 + i)), 0u);

    // Wait until the server's channel threads have freed both channels again, then stop it where it
    // stands: the commit cannot end meanwhile.
    auto ridl = NamedEvent::open(protocol::kEvReadIdle);
    auto widl = NamedEvent::open(protocol::kEvWriteIdle);
    ASSERT_TRUE(ridl && widl);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!(ridl->isSet() && widl->isSet()) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ridl->isSet() && widl->isSet()) << "the channels were not freed";
    ASSERT_TRUE(server->kill(SIGSTOP));
    ASSERT_TRUE(processStopped(server->pid())) << "the server did not stop";
    const auto t0 = Clock::now();
    auto commit = std::async(std::launch::async, [] { return SrvCommit(); });
    EXPECT_EQ(SrvLastUpdateDate(), 0);
    EXPECT_EQ(LastServerStatus(), kResultNoReply);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Kurs-Server reagiert nicht."});
    EXPECT_EQ(noticeThread(0), std::this_thread::get_id());
    EXPECT_EQ(commit.wait_for(std::chrono::milliseconds(800)), std::future_status::timeout);
    ASSERT_TRUE(server->kill(SIGCONT));
    EXPECT_EQ(commit.get(), 0u);
    EXPECT_GT(Clock::now() - t0, std::chrono::milliseconds(protocol::kReplyTimeoutMs));

    EXPECT_EQ(SrvWrittenCount(), 0u);  // counters restart with the commit
    QuoteSeries q;
    ASSERT_EQ(SrvReadSeries(seriesRequest(kWkn + 9, 3, days[0], 200), q), 0u);
    ASSERT_EQ(q.days.size(), 200u);
    EXPECT_EQ(q.days[199].Close, 500u + 199);
    EXPECT_EQ(boxTexts().size(), 1u);
}

TEST_F(ClientTest, AServerKilledWithSignal9IsReplacedOnTheNextConnect) {
    auto server = inst_->startServer();
    ASSERT_TRUE(server);
    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();
    ASSERT_TRUE(server->kill(SIGKILL));
    ASSERT_TRUE(server->wait(5000).has_value());
    // The kernel may let go of a killed process's lock a moment after it was reaped (tens of
    // milliseconds were seen with its six threads): the region counts as dead from then on.
    EXPECT_TRUE(TempInstallation::waitForServer(false, 1000));

    // Operations on the dead server end at once instead of waiting out their time.
    const auto t0 = Clock::now();
    EXPECT_EQ(SrvLastUpdateDate(), 0);
    // 1 when the server died before it freed the channel again, else 2.
    const std::uint32_t status = LastServerStatus();
    EXPECT_TRUE(status == kResultChannelBusy || status == kResultNoReply) << status;
    EXPECT_EQ(SrvDisconnect(), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{status == kResultChannelBusy ? "Kurs-Server wurde gestopped."
                                                                    : "Kurs-Server reagiert nicht."});

    ASSERT_EQ(SrvConnect(), 1) << LastServerStatus();  // the leftover region counts as absent
    EXPECT_TRUE(TempInstallation::serverRunning());
    EXPECT_EQ(clientCount(), 1);
    EXPECT_EQ(SrvPing(), 0u);
}

TEST_F(ClientTest, AServerThatCannotBeFoundIsReported) {
    std::error_code ec;
    fs::current_path(inst_->root(), ec);  // neither here nor in the test's own folder lies a TSRServ
    ASSERT_FALSE(ec);
    EXPECT_EQ(SrvConnect(), 0);
    EXPECT_EQ(LastServerStatus(), kConnectServerStart);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Fehler beim Start des Servers."});
    EXPECT_FALSE(SrvConnected());
}

// A region that is not this user's own (another user made it first, world-writable) is never talked
// to: the connect fails with "region could not be mapped" and no server is started beside it.
TEST_F(ClientTest, AForeignRegionIsNeverUsed) {
    const std::string path = ipcObjectPath(protocol::kRegionName);
    ASSERT_TRUE(testing::makeStrangersObject(protocol::kRegionName, protocol::kRegionSize));
    EXPECT_EQ(SrvConnect(), 0);
    EXPECT_EQ(LastServerStatus(), kConnectMapRegion);
    EXPECT_NE(ipcRefusalText().find(path), std::string::npos) << ipcRefusalText();
    EXPECT_FALSE(SrvConnected());
    EXPECT_FALSE(ServerLock::isHeld("LCK")) << "no server was started";
    ::unlink(path.c_str());
}

// The server's start with its configuration: a fresh settings file gets every default, an empty
// directory value stops the start with its message.
TEST_F(ClientTest, ServerStartReadsTheConfiguration) {
    const std::string stderrFile = (inst_->root() / "stderr.txt").string();
    auto runServer = [&] {
        auto child = ChildProcess::start("/bin/sh",
                                         {"-c", "exec \"$0\" 2>\"$1\"", inst_->serverProgram(), stderrFile});
        EXPECT_TRUE(child);
        const auto code = child ? child->wait(10000) : std::nullopt;
        std::ifstream in(stderrFile);
        std::stringstream text;
        text << in.rdbuf();
        return std::make_pair(code, text.str());
    };
    Settings settings(inst_->registryPath());

    ASSERT_EQ(settings.writeString(config::kTessaroKey, "MailImpDir", ""), SettingsStatus::Ok);
    auto [code, text] = runServer();
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(*code, 0);
    EXPECT_NE(text.find("Fehlender Registry-Eintrag"), std::string::npos) << text;
    std::string value = "x";
    EXPECT_EQ(settings.readString(config::kTessaroKey, "MailImpDir", value), SettingsStatus::Ok);
    EXPECT_EQ(value, "");
    EXPECT_EQ(SrvConnect(), 0);  // the server it starts ends at once, as above
    EXPECT_EQ(LastServerStatus(), kConnectServerStart);

    fs::remove(inst_->registryPath());
    std::tie(code, text) = runServer();  // defaults point at a store that does not exist: it ends
    ASSERT_TRUE(code.has_value());
    const std::string root = config::rootFromProgramDir(inst_->programDir());
    EXPECT_EQ(settings.readString(config::kTessaroKey, "RootDir", value), SettingsStatus::Ok);
    EXPECT_EQ(value, root);
    EXPECT_EQ(settings.readString(config::kTessaroKey, "KursDir", value), SettingsStatus::Ok);
    EXPECT_EQ(value, root + "Daten/KursDat/");
    EXPECT_EQ(settings.readString(config::kSheduleKey, "PrgName", value), SettingsStatus::Ok);
    EXPECT_EQ(value, inst_->programDir() + "KursFetch");
    std::int32_t tage = 0;
    EXPECT_EQ(settings.readInteger(config::kTessaroKey, "AutoBackUpTage", tage), SettingsStatus::Ok);
    EXPECT_EQ(tage, 7);
}

}  // namespace
}  // namespace tessaro::client
