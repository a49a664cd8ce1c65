// tessaro-pkghost as a program: it serves a directory, points the host setting at itself while it
// runs and puts the old value back when it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fetch/http_client.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "testing/temp_dir.h"

namespace tessaro {
namespace {

// The settings file starts with a known TessaHostURL, so the end of the test can tell that the
// program wrote that value back rather than deleting the entry.
TEST(PackageHostProgram, ServesWhileItRunsAndPutsTheHostSettingBack) {
    testing::TempDir dir{"pkghost"};
    const std::string registry = dir.dir() + "registry.ini";
    Settings settings(registry);
    const char* key = "Software\\Tessaro-Trial";
    ASSERT_EQ(settings.writeString(key, "TessaHostURL", "https://kurse.example.org"), SettingsStatus::Ok);
    std::filesystem::create_directories(dir.path() / "root/k1");
    std::ofstream(dir.dir() + "root/k1/dummy.txt") << "da\n";

    const char* bin = std::getenv("TESSARO_BIN");
    ASSERT_NE(bin, nullptr);
    // TESSARO_REGISTRY in the child's environment points the program's Settings at this test's own
    // file, and "--set-host-url" makes the program write its URL there.
    auto host = ChildProcess::start(std::string(bin) + "/tessaro-pkghost",
                                    {dir.dir() + "root", "--set-host-url"}, {"TESSARO_REGISTRY=" + registry});
    ASSERT_NE(host, nullptr);
    std::string url;
    // Polls the setting instead of reading the program's output: up to 250 rounds of 20 ms, about
    // five seconds, until the value becomes the local URL.
    for (int i = 0; i < 250 && url.rfind("http://127.0.0.1:", 0) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)settings.readString(key, "TessaHostURL", url);
    }
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

    fetch::CurlHttpClient client;
    EXPECT_EQ(client.get(url + "/kurse/k1/dummy.txt").body, "da\n");
    // Only k1 exists under root, so a file under any other key gives 404.
    EXPECT_EQ(client.get(url + "/kurse/k2/dummy.txt").status, 404);

    // SIGTERM is one of the two signals the program waits for, so exit status 0 and the old URL
    // back in the file show that it ended through that wait.
    ASSERT_TRUE(host->kill(SIGTERM));
    EXPECT_EQ(host->wait(5000), std::optional<int>(0));
    ASSERT_EQ(settings.readString(key, "TessaHostURL", url), SettingsStatus::Ok);
    EXPECT_EQ(url, "https://kurse.example.org");
}

}  // namespace
}  // namespace tessaro
