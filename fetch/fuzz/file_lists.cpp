// A subscription list ("abo.dat") as a damaged disk, a hand edit or another program may leave it,
// then the lists of packages to fetch and import built from it, with the price server answering
// for some places and not for others (the first input byte says which). Whatever the list holds,
// the names must be package names formed by our own rule (five digits of a day after the record's
// last update, its suffix, ".DAT"), for subscriptions 0 to 99 with a key, and the download list a
// part of the file list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fetch/data_module.h"
#include "fetch/package_file.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "testing/fake_price_server.h"

namespace {

using namespace tessaro;
using namespace tessaro::fetch;

// The host is never asked while the lists are built.
class NoHost final : public HttpClient {
  public:
    HttpResult get(const std::string&) override { std::abort(); }
};

bool isPackageName(const std::string& name) {
    if (name.size() < 10 || name.size() > 12) return false;
    if (!packageDay(name)) return false;
    const std::string suffix = name.substr(5, name.size() - 9);
    return isValidSuffix(suffix) && name.substr(name.size() - 4) == ".DAT";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const DayNumber today = dayFromDate(2025, 3, 19);
    static FixedClock clock(today, 21, 0);
    static Settings settings("/nonexistent/registry.ini");
    static NoHost http;
    testing::FakePriceServer server(clock);
    // Places 10 and 12 hold prices; the others are empty.
    server.seed(999999, 10, today - 1, {100, 100, 100, 100, 1});
    server.seed(999999, 12, today - 30, {100, 100, 100, 100, 1});
    // The server misses the first answers for as many subscriptions as the first byte says.
    if (data[0] % 4 != 0)
        server.failNext(testing::FakeCall::PlaceLastDate, protocol::kResultNoReply, data[0] / 4);

    Tdm dm(FetchEnvironment{server, http, clock, settings, [](int) {}});
    db::TMemTable& abos = dm.subscriptions();
    if (!db::ok(abos.loadText(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)))) return 0;
    dm.NetImpDir = "/nonexistent/";
    dm.ExpectedDate = expectedDate(clock.now());
    dm.RefreshSubscriptionStatus();
    for (int row = 0; row < abos.recordCount(); ++row) dm.BuildFileLists(row);

    std::set<std::string> files;
    for (const FileEntry& e : dm.fileList()) {
        if (!isPackageName(e.FileName) || e.AboNum < 0 || e.AboNum > 99) std::abort();
        const int row = dm.subscriptionRow(e.AboNum);
        if (row < 0) std::abort();
        files.insert(e.FileName);
    }
    for (const DownloadEntry& e : dm.downloadList())
        if (!files.count(e.FileName) || e.Status != 0) std::abort();
    // No subscription lists more than the days since the year before began (the oldest a
    // subscription never imported starts from).
    if (dm.fileList().size() > static_cast<std::size_t>(abos.recordCount()) * 400) std::abort();
    return 0;
}
