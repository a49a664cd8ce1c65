// The life of chart windows on a demo installation with the real price server, offscreen: closing
// during an indicator run, printing into a PDF file (read back with poppler-utils), the chain of windows
// and the current one, activation with a model editor, minimise and restore, and the program
// tessaro-chartwindow run as a user would.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "charting/tfrm_progress.h"
#include "multi_chart_fixture.h"

namespace tessaro::charting {
namespace {

using test::kSignalList;
using test::MultiChartTest;
using test::waitFor;

// The price server with a gate in front of the indicator thread's reads of closes.
class GatedPrices final : public client::PriceServer {
  public:
    using Status = protocol::Status;
    using Prices = protocol::Prices;
    using FieldSeries = client::FieldSeries;
    using QuoteSeries = client::QuoteSeries;
    using StoredRecord = client::StoredRecord;
    explicit GatedPrices(client::PriceServer& inner) : inner_(inner) {}
    std::atomic<bool> closed{false};
    std::atomic<int> waiting{0};

    Status readFieldSeries(std::uint32_t wkn, std::uint16_t platz, client::SeriesWindow window,
                           client::PriceField field, FieldSeries& out) override {
        ++waiting;
        for (int i = 0; closed && i < 2000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --waiting;
        return inner_.readFieldSeries(wkn, platz, window, field, out);
    }
    Status readSeries(std::uint32_t w, std::uint16_t p, client::SeriesWindow win, QuoteSeries& o) override {
        return inner_.readSeries(w, p, win, o);
    }
    Status readLastQuote(std::uint32_t w, std::uint16_t p, client::LastQuote& o) override {
        return inner_.readLastQuote(w, p, o);
    }
    Status readQuote(std::uint32_t w, std::uint16_t p, DayNumber d, Prices& o) override {
        return inner_.readQuote(w, p, d, o);
    }
    Status readStoredRecord(std::uint32_t w, std::uint16_t p, DayNumber d, StoredRecord& o) override {
        return inner_.readStoredRecord(w, p, d, o);
    }
    Status listPlaces(std::uint32_t w, std::vector<std::uint32_t>& o) override {
        return inner_.listPlaces(w, o);
    }
    Status placeLastDate(std::uint32_t p, DayNumber& o) override { return inner_.placeLastDate(p, o); }
    Status lastUpdateDate(DayNumber& o) override { return inner_.lastUpdateDate(o); }
    Status lastBackupDate(DayNumber& o) override { return inner_.lastBackupDate(o); }
    Status createdCount(std::uint32_t& o) override { return inner_.createdCount(o); }
    Status writtenCount(std::uint32_t& o) override { return inner_.writtenCount(o); }
    Status resetCounters() override { return inner_.resetCounters(); }
    Status indexKey(std::uint32_t i, std::uint32_t& o) override { return inner_.indexKey(i, o); }
    Status beginWrite() override { return inner_.beginWrite(); }
    Status writeQuote(std::uint32_t w, std::uint16_t p, DayNumber d, const Prices& q) override {
        return inner_.writeQuote(w, p, d, q);
    }
    Status writeStoredRecord(std::uint32_t w, std::uint16_t p, DayNumber d, const StoredRecord& r) override {
        return inner_.writeStoredRecord(w, p, d, r);
    }
    Status commit() override { return inner_.commit(); }
    Status setUpdateDate(DayNumber d) override { return inner_.setUpdateDate(d); }
    Status markNotTraded(std::uint16_t p, DayNumber d, const protocol::NotTradedBytes& v) override {
        return inner_.markNotTraded(p, d, v);
    }

  private:
    client::PriceServer& inner_;
};

// The value of a field of pdfinfo's output ("Pages:           1" gives "1").
std::string pdfField(const std::string& info, const std::string& field) {
    const auto at = info.find(field + ":");
    if (at == std::string::npos) return {};
    const auto start = info.find_first_not_of(' ', at + field.size() + 1);
    return info.substr(start, info.find('\n', start) - start);
}

// Words separated by single blanks, as pdftotext gives them.
std::string words(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\f';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST_F(MultiChartTest, ClosingDuringAnIndicatorRunWaitsBehindTheProgressWindow) {
    GatedPrices gated(demo_.prices);
    gated.closed = true;
    makeWindows(gated);
    int node = 0;
    QPointer<TfrmMultiChart> w = windows().OpenInNewWindow(kSignalList, &node);
    ASSERT_TRUE(w);
    ASSERT_TRUE(waitFor([&] { return gated.waiting > 0; })) << "the indicator thread reads closes";
    EXPECT_FALSE(w->Panel()->ComputingDone());

    w->close();
    QTest::qWait(300);
    ASSERT_TRUE(w) << "the window waits for its threads";
    auto* progress = w->findChild<TfrmProgress*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), "Tessaro");
    EXPECT_NE(progress->findChild<QLabel*>()->text().indexOf("Bitte einen Augenblick Geduld ..."), -1);
    EXPECT_TRUE(closed_.empty());

    gated.closed = false;
    ASSERT_TRUE(waitFor([&] { return w.isNull(); })) << "it closes by itself once the threads stop";
    EXPECT_EQ(closed_, std::vector<TreeNode>{&node});
    EXPECT_EQ(windows().Count(), 0);
}

TEST_F(MultiChartTest, PrintsOnePageIntoAPdfFile) {
    TfrmMultiChart* w = open(kSignalList);  // two charts: landscape
    ASSERT_NE(w, nullptr);
    const std::string dir = ::testing::TempDir();
    pdfPath_ = QString::fromStdString(dir + "signale.pdf");
    trigger(*w, "menDruckenPDF");
    EXPECT_TRUE(suggested_.endsWith("Test - Signale.pdf")) << suggested_.toStdString();

    const std::string info = run("pdfinfo '" + pdfPath_.toStdString() + "'");
    EXPECT_EQ(pdfField(info, "Pages"), "1") << info;
    EXPECT_EQ(pdfField(info, "Title"), "Test : Signale   Schwelle") << info;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(pdfField(info, "Page size").c_str(), "%d x %d", &width, &height), 2) << info;
    EXPECT_GT(width, height) << "landscape for two charts";
    const std::string text = words(run("pdftotext '" + pdfPath_.toStdString() + "' -"));
    EXPECT_NE(text.find("Test : Signale Schwelle"), std::string::npos) << text;

    // Not empty: below the title line the page drawn small has black pixels, on white.
    const std::string pgm = dir + "signale";
    run("pdftoppm -r 40 -gray -singlefile '" + pdfPath_.toStdString() + "' '" + pgm + "'");
    std::ifstream in(pgm + ".pgm", std::ios::binary);
    std::string magic;
    int cols = 0, rows = 0, maxValue = 0;
    in >> magic >> cols >> rows >> maxValue;
    in.get();
    ASSERT_EQ(magic, "P5");
    std::vector<unsigned char> pixels(static_cast<std::size_t>(cols) * rows);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    std::size_t dark = 0;
    for (int y = rows / 10; y < rows; ++y)
        for (int x = 0; x < cols; ++x) dark += pixels[static_cast<std::size_t>(y) * cols + x] < 128;
    const std::size_t area = pixels.size() * 9 / 10;
    EXPECT_GT(dark, area / 100) << "a chart is drawn";
    EXPECT_LT(dark, area / 3) << "on white";

    // "Drucken" without a default printer prints into a PDF file too; four charts go portrait.
    demo_.AddList(73, "Vier", demo_.SecuritiesWithPrices(4), 4);
    TfrmMultiChart* four = open(73);
    ASSERT_NE(four, nullptr);
    ASSERT_EQ(four->Paging().ChartCount(), 4);
    pdfPath_ = QString::fromStdString(dir + "vier.pdf");
    click(*four, "tbPrint");
    const std::string info4 = run("pdfinfo '" + pdfPath_.toStdString() + "'");
    EXPECT_EQ(pdfField(info4, "Pages"), "1") << info4;
    ASSERT_EQ(std::sscanf(pdfField(info4, "Page size").c_str(), "%d x %d", &width, &height), 2) << info4;
    EXPECT_LT(width, height) << "portrait for four charts";
    EXPECT_EQ(four->Panel()->size(), four->Panel()->Picture().size()) << "the panel is back in its place";
}

TEST_F(MultiChartTest, WindowsFormAChainAndTheCurrentWindowTakesTheNextList) {
    const std::vector<std::int32_t> wkns = demo_.SecuritiesWithPrices(3);
    for (int id : {75, 76, 77}) demo_.AddList(id, "Liste " + std::to_string(id), wkns, 2);
    int nodes[3] = {};
    TfrmMultiChart* a = open(75, &nodes[0]);
    TfrmMultiChart* b = open(76, &nodes[1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(windows().Count(), 2);
    EXPECT_EQ(windows().Current(), b);
    EXPECT_EQ(b->pos().x(), a->pos().x() + 25);
    EXPECT_GE(b->pos().y(), a->pos().y());

    ASSERT_EQ(windows().OpenInCurrentWindow(77, &nodes[2]), b);
    settle(*b);
    EXPECT_EQ(b->ListId(), 77);
    EXPECT_EQ(b->Node(), &nodes[2]);
    EXPECT_EQ(windows().Count(), 2);

    closeWindow(b);
    EXPECT_EQ(closed_, std::vector<TreeNode>{&nodes[2]});
    EXPECT_EQ(windows().Count(), 1);
    EXPECT_EQ(windows().Current(), a) << "the window before it";
    closeWindow(a);
    EXPECT_EQ(windows().Current(), nullptr);
}

// The model editor as the main program will provide it: records what the windows ask of it.
class FakeModelEditor final : public ChartModelEditor {
  public:
    bool IsOpen() const override { return openFor != nullptr; }
    void Open(TfrmMultiChart& window) override { openFor = &window; }
    void Close() override {
        openFor = nullptr;
        ++closes;
    }
    bool ShowModal() override { return false; }
    void WindowActivated(std::int32_t modelId) override { activatedModels.push_back(modelId); }
    void DateWindowChanged() override {}

    TfrmMultiChart* openFor = nullptr;
    int closes = 0;
    std::vector<std::int32_t> activatedModels;
};

TEST_F(MultiChartTest, ActivationTheModelEditorAndMinimising) {
    FakeModelEditor editor;
    hooks_.modelEditor = &editor;
    demo_.AddList(78, "Erste", demo_.SecuritiesWithPrices(2), 2);
    int nodes[2] = {};
    TfrmMultiChart* a = open(78, &nodes[0]);
    TfrmMultiChart* b = open(kSignalList, &nodes[1]);
    ASSERT_TRUE(a && b);
    auto activate = [](TfrmMultiChart* w) {
        w->activateWindow();
        return waitFor([w] { return w->isActiveWindow(); }, 5000);
    };
    ASSERT_TRUE(activate(a));
    ASSERT_TRUE(activate(b));

    // The editor button opens the editor for this window, and closes an open one.
    auto* button = control<QToolButton>(*b, "tbModellBearbeiten");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(editor.openFor, b);
    trigger(*b, "menModellEntwurf");
    EXPECT_EQ(editor.openFor, nullptr);
    EXPECT_EQ(editor.closes, 1);
    button->click();
    ASSERT_EQ(editor.openFor, b);

    // Activating a window selects its list's node, makes it current and gives the editor its model.
    selected_.clear();
    ASSERT_TRUE(activate(a));
    EXPECT_EQ(selected_, std::vector<TreeNode>{&nodes[0]});
    EXPECT_EQ(windows().Current(), a);
    ASSERT_FALSE(editor.activatedModels.empty());
    EXPECT_EQ(editor.activatedModels.back(), a->ModelId());
    EXPECT_NE(a->ModelId(), b->ModelId());

    // Restored from the taskbar, a window takes back the height it had when it was minimised.
    const int height = a->height();
    a->showMinimized();
    ASSERT_TRUE(waitFor([a] { return a->isMinimized(); }, 5000));
    a->resize(a->width(), height / 2);
    a->showNormal();
    EXPECT_TRUE(waitFor([a, height] { return !a->isMinimized() && a->height() == height; }, 5000))
        << a->height();

    // The last window that closes closes the editor.
    closeWindow(b);
    EXPECT_EQ(editor.closes, 1);
    closeWindow(a);
    EXPECT_EQ(editor.closes, 2);
    EXPECT_EQ(editor.openFor, nullptr);
}

// The program that opens a list in a chart window, run as a user would, here drawing into a picture.
TEST_F(MultiChartTest, TheChartWindowProgramShowsAList) {
    const std::string png = ::testing::TempDir() + "signale.png";
    std::remove(png.c_str());
    const std::string out =
        run("./tessaro-chartwindow Signale --kv --ende " + formatDay(demo_.lastUpdate, "dd.mm.yyyy") +
            " --png '" + png + "'; echo rc=$?");
    EXPECT_NE(out.find("Test : Signale   Schwelle: 2 Charts, 6 Werte, K 2, V 1"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    const QImage picture = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(picture.width(), 900) << out;
    // The page went to the first buy, the second security: its title is marked green.
    int green = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) green += picture.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_GT(green, 1000);

    // The quick chart as it shows after a name was typed: with the grid, the title naming the find.
    const std::string quickPng = ::testing::TempDir() + "quick.png";
    const std::string quick =
        run("./tessaro-chartwindow Signale --suche 'sIGNAL 2' --png '" + quickPng + "'");
    EXPECT_NE(quick.find("QuickChart: Signal 2"), std::string::npos) << quick;
    const QImage quickPicture(QString::fromStdString(quickPng));
    EXPECT_EQ(quickPicture.size(), QSize(232, 300)) << quick;

    EXPECT_NE(run("./tessaro-chartwindow Unbekannt --png x.png; echo rc=$?").find("rc=1"), std::string::npos);
    for (const char* bad : {"--charttyp 9", "--suche 12", "--suche '-x' --png x.png"})
        EXPECT_NE(run(std::string("./tessaro-chartwindow Signale ") + bad + "; echo rc=$?").find("rc=2"),
                  std::string::npos)
            << bad;
}
}  // namespace
}  // namespace tessaro::charting
