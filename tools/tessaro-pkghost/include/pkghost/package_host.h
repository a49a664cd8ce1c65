// The package host: a small web host that serves price packages the way the vendor's host does, for
// the tests, the demo and users who want to serve their own packages.
//
//   GET /kurse/<key>/<file>   the file <root>/<key>/<file>
//   GET /kurse/test.rtf       the file <root>/test.rtf (the import window's connection test)
//
// Anything else, and a file that is not there, gets 404. A key or file name must be a plain name
// (letters, digits, '.', '_', '-', not starting with '.'), so no request reaches outside the root.
// Content types: ".rtf" application/rtf, ".txt" text/plain, everything else
// application/octet-stream.
//
// Behaviours for trying out a client's error handling, switchable while the host runs:
//   delay       every answer waits this long first (a slow host)
//   refuse      the host stops listening (connections are refused) and listens again on the same
//               port when switched back
//   soft 404    a missing file is answered with status 200 and this HTML page (a host that hides
//               its errors behind a page)
// TLS: with a certificate and key (PEM files) the host speaks https.
//
// Threads: the host serves on threads of its own; every member may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessaro::pkghost {

// One request as the host saw it: the path and the status it answered.
struct HostRequest {
    std::string path;
    int status = 0;
};

struct HostOptions {
    std::string root;  // the directory served
    std::string bindAddress = "127.0.0.1";
    int port = 0;                   // 0: a port the system chooses
    std::string certFile, keyFile;  // both set: https
    int delayMs = 0;
    bool refuse = false;
    std::string softNotFoundPage;  // non-empty: soft 404 with this page
    // Called for every request answered (on a thread of the host).
    std::function<void(const HostRequest&)> onRequest;
};

class PackageHost {
  public:
    // Binds and starts serving (or, with refuse, only reserves the port number). nullptr with the
    // reason in `error` when the address cannot be bound or the certificate not loaded.
    [[nodiscard]] static std::unique_ptr<PackageHost> start(const HostOptions& options, std::string& error);
    ~PackageHost();
    PackageHost(const PackageHost&) = delete;
    PackageHost& operator=(const PackageHost&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with TLS).
    [[nodiscard]] std::string url() const;

    void setDelayMs(int ms);
    // false when listening again failed (the port was taken meanwhile).
    bool setRefuse(bool on);
    void setSoftNotFound(std::string page);

    // Every request answered so far, oldest first.
    [[nodiscard]] std::vector<HostRequest> requests() const;
    // How many requests asked for this path.
    [[nodiscard]] int requestCount(const std::string& path) const;

  private:
    struct Impl;
    explicit PackageHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// The content type the host gives a file name.
[[nodiscard]] const char* contentTypeFor(const std::string& fileName);
// True for a name the host serves: letters, digits, '.', '_', '-', not starting with '.'.
[[nodiscard]] bool isPlainName(const std::string& name);
// The file below the host's directory that a request path asks for: "test.rtf" for
// "/kurse/test.rtf", "<key>/<file>" for "/kurse/<key>/<file>" with two plain names; empty for
// anything else, so that no request reaches outside the directory.
[[nodiscard]] std::string servedFile(const std::string& requestPath);

}  // namespace tessaro::pkghost
