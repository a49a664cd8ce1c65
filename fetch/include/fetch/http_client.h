// The HTTP client of the web import: one GET of a URL, its body kept in memory, and the outcome the
// download rules tell apart.
//
//   Received          status 200 with a body that passed the checks below
//   NotReceived       the host answered, but not with what was asked for: another status (404 for a
//                     file the host lacks), a body announced as an HTML page (an error page sent
//                     with 200), a body over the size limit (cut off, never kept)
//   ConnectionFailed  nothing answered: connection refused, or the host's TLS certificate could not
//                     be verified (the connection is never used unverified)
//   InvalidHost       the host name does not resolve, or the URL is not an http(s) URL
//   Error             anything else on the way (time-out, connection reset, truncated transfer):
//                     worth another try
//
// Host URLs: "https://host[:port][/]" or "http://..."; a URL without a scheme is taken as https.
// Only http and https are spoken, redirects are not followed (a redirect is NotReceived), and
// certificates and host names are always verified against the system's trusted authorities (or the
// authority file of HttpOptions::caFile). Nothing here logs or prints: a message never holds the
// path of the request, so it never shows a subscription key.
//
// A CurlHttpClient keeps one connection to the host open between requests. It belongs to one thread
// at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tessaro::fetch {

enum class HttpOutcome { Received, NotReceived, ConnectionFailed, InvalidHost, Error };

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::Error;
    long status = 0;     // the HTTP status, 0 when none came
    std::string body;    // Received only
    std::string reason;  // short German reason for NotReceived ("HTTP 404", "HTML-Seite", "zu groß"),
                         // the client's message for the other outcomes
};

struct HttpOptions {
    long connectTimeoutMs = 20000;
    // A transfer slower than 1 byte per second for this long is given up (a host that stalls).
    long stallTimeoutMs = 30000;
    // The whole request at most this long.
    long totalTimeoutMs = 300000;
    std::size_t maxBodyBytes = 16u << 20;
    // A file of trusted authorities in PEM form instead of the system's (a host with its own CA).
    std::string caFile;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    [[nodiscard]] virtual HttpResult get(const std::string& url) = 0;
};

class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(HttpOptions options = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    [[nodiscard]] HttpResult get(const std::string& url) override;

  private:
    HttpOptions options_;
    void* handle_ = nullptr;  // CURL*
};

// The URL of a path on a host: "https://h.example" + "/kurse/x/y" -> "https://h.example/kurse/x/y"
// (a trailing '/' of the host is dropped).
[[nodiscard]] std::string requestUrl(std::string_view host, std::string_view path);
// A path segment with every byte outside letters, digits and "-._~" percent-encoded, so that a
// subscription key never changes the path it is part of.
[[nodiscard]] std::string encodePathSegment(std::string_view segment);

}  // namespace tessaro::fetch
