/*
 * Fetches one URL per call over a single reused libcurl easy handle. It sorts each result into
 * Received, NotReceived, InvalidHost, ConnectionFailed or Error, and the data module's FetchFile
 * maps these to success, a logged miss, a stop or a retry. Only a 200 reply that is not HTML is
 * Received. Bodies are capped at maxBodyBytes both by the declared size and while they are
 * collected. Also builds request URLs and percent-encodes path segments.
 */
#include "fetch/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace tessaro::fetch {
namespace {

// curl_global_init must run once per process before other libcurl use, and call_once gives that
// however many clients are built.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
};

// Returning less than the chunk size makes libcurl abort with CURLE_WRITE_ERROR, and tooLarge
// tells get() that the limit caused it. For example, with a limit of 1000 and 900 bytes held, a
// chunk of 200 aborts the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body->size() + n > t->limit) {
        t->tooLarge = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    t->body->append(data, n);
    return n;
}

// Matches a case-insensitive prefix, so "Text/HTML; charset=utf-8" counts as HTML; a missing
// Content-Type does not.
bool isHtml(const char* contentType) {
    if (!contentType) return false;
    std::string type(contentType);
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return type.rfind("text/html", 0) == 0 || type.rfind("application/xhtml", 0) == 0;
}

}  // namespace

// curl_easy_init may return null, and get() checks for that before every request.
CurlHttpClient::CurlHttpClient(HttpOptions options) : options_(std::move(options)) {
    globalInit();
    handle_ = curl_easy_init();
}

CurlHttpClient::~CurlHttpClient() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResult CurlHttpClient::get(const std::string& url) {
    HttpResult result;
    auto* curl = static_cast<CURL*>(handle_);
    if (!curl) {
        result.reason = "HTTP-Client nicht verfügbar";
        return result;
    }
    // Options are set anew for every request; the handle keeps only its connection cache.
    curl_easy_reset(curl);
    char error[CURL_ERROR_SIZE] = {};
    std::string body;
    Transfer transfer{&body, options_.maxBodyBytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, and a URL without a scheme is taken as https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "https");
    // Redirects are not followed, so a 3xx reply ends with a status other than 200 and is
    // NotReceived.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
    // Aborts when the transfer stays under 1 byte/s for stallTimeoutMs rounded up to whole
    // seconds, at least 1. For example, 2500 ms gives 3 s and 0 gives 1 s.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (options_.stallTimeoutMs + 999) / 1000));
    // Rejects a declared length above the cap before the body arrives; collect covers bodies
    // without a declared length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessaro-Web-Import");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    const char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    // Prefers the detailed error buffer and falls back to libcurl's generic text for the code.
    const std::string message = error[0] ? error : curl_easy_strerror(code);

    switch (code) {
        case CURLE_OK:
            if (result.status != 200) {
                result.outcome = HttpOutcome::NotReceived;
                result.reason = "HTTP " + std::to_string(result.status);
            } else if (isHtml(contentType)) {
                result.outcome = HttpOutcome::NotReceived;
                result.reason = "HTML-Seite";
            } else {
                result.outcome = HttpOutcome::Received;
                result.body = std::move(body);
            }
            return result;
        case CURLE_FILESIZE_EXCEEDED:
            result.outcome = HttpOutcome::NotReceived;
            result.reason = "zu groß";
            return result;
        case CURLE_WRITE_ERROR:
            // A write error not caused by the size limit falls to Error, which FetchFile retries.
            if (transfer.tooLarge) {
                result.outcome = HttpOutcome::NotReceived;
                result.reason = "zu groß";
                return result;
            }
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            result.outcome = HttpOutcome::InvalidHost;
            result.reason = message;
            return result;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            result.outcome = HttpOutcome::ConnectionFailed;
            result.reason = message;
            return result;
        // All other codes, timeouts included, become Error and are retried by FetchFile.
        default:
            break;
    }
    result.outcome = HttpOutcome::Error;
    result.reason = message;
    return result;
}

std::string requestUrl(std::string_view host, std::string_view path) {
    while (!host.empty() && host.back() == '/') host.remove_suffix(1);
    return std::string(host) + std::string(path);
}

// Keeps letters, digits and - . _ ~; every other byte, '/' included, becomes %XX in uppercase hex,
// so "a/b c" gives "a%2Fb%20c". "." and ".." become "%2E" and "%2E%2E".
std::string encodePathSegment(std::string_view segment) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // "." and ".." are path steps even when nothing else in them is special.
    if (out == "." || out == "..") {
        std::string dots;
        for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
        return dots;
    }
    return out;
}

}  // namespace tessaro::fetch
