// The HTTP client against the package host: which outcome each kind of answer gives.
#include "fetch/http_client.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pkghost/package_host.h"
#include "testing/temp_dir.h"

namespace tessaro::fetch {
namespace {

// Directory of the test certificate and key, fixed at build time by the FETCH_TLS_DIR macro.
const std::string kTlsDir = FETCH_TLS_DIR;

class HttpClientTest : public ::testing::Test {
  protected:
    // The host root holds a 33-byte file under key1 and test.rtf at its top. outside.txt sits in
    // the temporary directory above the root, so the traversal cases have a real target to reach
    // for.
    void SetUp() override {
        root = dir.sub("host");
        std::filesystem::create_directories(root + "key1");
        std::ofstream(root + "key1/45000FFM.DAT", std::ios::binary) << std::string(33, '\x01');
        std::ofstream(root + "test.rtf") << "{\\rtf1 Neu}";
        std::ofstream(dir.dir() + "outside.txt") << "geheim";
    }
    // Sets root in whatever options the test passes. EXPECT is used because ASSERT cannot appear
    // in a function returning a value, so callers assert on the result.
    std::unique_ptr<pkghost::PackageHost> startHost(pkghost::HostOptions options = {}) {
        options.root = root;
        std::string error;
        auto host = pkghost::PackageHost::start(options, error);
        EXPECT_NE(host, nullptr) << error;
        return host;
    }

    testing::TempDir dir{"http-test"};
    std::string root;
    // Time-outs long enough for a loaded machine; maxBodyBytes stays at its default until a test
    // lowers it.
    HttpOptions options = [] {
        HttpOptions o;
        o.connectTimeoutMs = 5000;
        o.stallTimeoutMs = 5000;
        o.totalTimeoutMs = 10000;
        return o;
    }();
};

TEST_F(HttpClientTest, EachAnswerGivesItsOutcome) {
    auto host = startHost();
    ASSERT_NE(host, nullptr);
    const std::string url = host->url();
    CurlHttpClient client(options);
    struct Case {
        std::string path;
        HttpOutcome outcome;
        std::string reason;
    } cases[] = {
        {"/kurse/key1/45000FFM.DAT", HttpOutcome::Received, ""},
        {"/kurse/test.rtf", HttpOutcome::Received, ""},
        {"/kurse/key1/45001FFM.DAT", HttpOutcome::NotReceived, "HTTP 404"},
        {"/kurse/key2/45000FFM.DAT", HttpOutcome::NotReceived, "HTTP 404"},
        // The host never serves what lies outside its directory, however the path is spelt.
        {"/kurse/%2E%2E/outside.txt", HttpOutcome::NotReceived, "HTTP 404"},
        {"/kurse/key1/..%2F..%2Foutside.txt", HttpOutcome::NotReceived, "HTTP 404"},
        {"/kurse/.key1/45000FFM.DAT", HttpOutcome::NotReceived, "HTTP 404"},
    };
    // The reason is compared only for NotReceived cases; received ones check the outcome alone.
    for (const Case& c : cases) {
        const HttpResult r = client.get(url + c.path);
        EXPECT_EQ(r.outcome, c.outcome) << c.path << ": " << r.reason;
        if (c.outcome == HttpOutcome::NotReceived) {
            EXPECT_EQ(r.reason, c.reason) << c.path;
        }
    }
    EXPECT_EQ(client.get(url + "/kurse/key1/45000FFM.DAT").body, std::string(33, '\x01'));

    // A body over the limit is cut off and not received.
    options.maxBodyBytes = 32;
    CurlHttpClient small(options);
    EXPECT_EQ(small.get(url + "/kurse/key1/45000FFM.DAT").reason, "zu groß");

    // Only http and https, and a URL that is none is an invalid host.
    EXPECT_EQ(client.get("ftp://127.0.0.1:" + std::to_string(host->port()) + "/x").outcome,
              HttpOutcome::InvalidHost);
    // An unclosed IPv6 bracket leaves no parsable host.
    EXPECT_EQ(client.get("http://[::1/x").outcome, HttpOutcome::InvalidHost);

    // Refused connections, and the same host once it listens again.
    ASSERT_TRUE(host->setRefuse(true));
    // The same client then reaches the host again once refusal ends.
    EXPECT_EQ(client.get(url + "/kurse/test.rtf").outcome, HttpOutcome::ConnectionFailed);
    ASSERT_TRUE(host->setRefuse(false));
    EXPECT_EQ(client.get(url + "/kurse/test.rtf").outcome, HttpOutcome::Received);
}

TEST_F(HttpClientTest, ASlowHostIsAnErrorWorthAnotherTry) {
    pkghost::HostOptions slow;
    // The host waits 2000 ms before answering, far beyond the total time-out of 100 ms set below.
    slow.delayMs = 2000;
    auto host = startHost(slow);
    ASSERT_NE(host, nullptr);
    options.totalTimeoutMs = 100;
    CurlHttpClient client(options);
    const HttpResult r = client.get(host->url() + "/kurse/test.rtf");
    EXPECT_EQ(r.outcome, HttpOutcome::Error);
    EXPECT_FALSE(r.reason.empty());
}

TEST_F(HttpClientTest, HttpsVerifiesTheHostsCertificate) {
    pkghost::HostOptions tls;
    tls.certFile = kTlsDir + "/host.pem";
    tls.keyFile = kTlsDir + "/host.key";
    auto host = startHost(tls);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->url().rfind("https://", 0), 0u);
    // A certificate no trusted authority signed: no connection, never an unverified one.
    CurlHttpClient system(options);
    const HttpResult refused = system.get(host->url() + "/kurse/test.rtf");
    EXPECT_EQ(refused.outcome, HttpOutcome::ConnectionFailed) << refused.reason;
    EXPECT_TRUE(host->requests().empty());
    // Trusted through an authority file, the same host serves.
    options.caFile = kTlsDir + "/host.pem";
    CurlHttpClient trusting(options);
    const HttpResult got = trusting.get(host->url() + "/kurse/test.rtf");
    EXPECT_EQ(got.outcome, HttpOutcome::Received) << got.reason;
    EXPECT_EQ(got.body, "{\\rtf1 Neu}");
    // A URL without a scheme is https.
    const HttpResult bare = trusting.get("127.0.0.1:" + std::to_string(host->port()) + "/kurse/test.rtf");
    EXPECT_EQ(bare.outcome, HttpOutcome::Received) << bare.reason;
}

// encodePathSegment leaves letters and digits alone and percent-encodes slash, question mark,
// hash, space, the dots of .. and each UTF-8 byte of ü. requestUrl joins base and path with a
// single slash whether or not the base ends in one.
TEST(RequestPath, KeysCannotChangeThePath) {
    EXPECT_EQ(encodePathSegment("abc12345"), "abc12345");
    EXPECT_EQ(encodePathSegment("a/b?c#d e"), "a%2Fb%3Fc%23d%20e");
    EXPECT_EQ(encodePathSegment(".."), "%2E%2E");
    EXPECT_EQ(encodePathSegment("ü"), "%C3%BC");
    EXPECT_EQ(requestUrl("https://h.example/", "/kurse/k/f"), "https://h.example/kurse/k/f");
    EXPECT_EQ(requestUrl("https://h.example", "/kurse/k/f"), "https://h.example/kurse/k/f");
}

}  // namespace
}  // namespace tessaro::fetch
