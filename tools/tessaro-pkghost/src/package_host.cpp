/*
 * Implements the package host on cpp-httplib: one GET handler maps each request path through
 * servedFile, reads that file below the root and answers with it, or falls back to a 404 or the
 * soft page. serve binds the port and runs the server on a thread of its own until halt stops the
 * server and joins that thread. Refusing is halt, and listening again is serve on the same port.
 * The delay, the soft page, the halting flag and the request log are shared between handler
 * threads and callers and are touched only under Impl::lock.
 */
#include "pkghost/package_host.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

namespace tessaro::pkghost {

bool isPlainName(const std::string& name) {
    // A leading '.' rules out "." and ".." as well as hidden names; only ASCII letters pass, and
    // more than 255 characters fail.
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
               c == '_' || c == '-';
    });
}

std::string servedFile(const std::string& requestPath) {
    static const std::string prefix = "/kurse/";
    // rfind from position 0 only tests whether the path starts with the prefix.
    if (requestPath.rfind(prefix, 0) != 0) return {};
    const std::string rest = requestPath.substr(prefix.size());
    const auto slash = rest.find('/');
    // Only test.rtf may sit directly under /kurse/; "/kurse/" itself leaves an empty rest and
    // gives empty.
    if (slash == std::string::npos) return rest == "test.rtf" ? rest : std::string();
    const std::string key = rest.substr(0, slash), file = rest.substr(slash + 1);
    // A deeper path such as "/kurse/a/b/c" fails because its file part "b/c" still holds a slash.
    return isPlainName(key) && isPlainName(file) ? key + "/" + file : std::string();
}

const char* contentTypeFor(const std::string& fileName) {
    auto endsWith = [&](const char* ext) {
        const std::string e(ext);
        if (fileName.size() < e.size()) return false;
        // Compares from the end and lowers only the file name's ASCII letters, so "A.RTF" gets
        // application/rtf; the extensions must be written in lower case.
        return std::equal(e.rbegin(), e.rend(), fileName.rbegin(),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    };
    if (endsWith(".rtf")) return "application/rtf";
    if (endsWith(".txt")) return "text/plain";
    return "application/octet-stream";
}

struct PackageHost::Impl {
    // Copied once at start; later changes go to delayMs and softPage, under lock.
    HostOptions options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex lock;
    std::condition_variable wake;
    int delayMs = 0;
    bool halting = false;
    std::string softPage;
    std::vector<HostRequest> log;

    // Reads <root>/<relative>; false when it is no regular file.
    bool readFile(const std::string& relative, std::string& out) const {
        std::ifstream in(options.root + "/" + relative, std::ios::binary);
        if (!in) return false;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad()) return false;
        out = text.str();
        return true;
    }

    void pause() {
        std::unique_lock guard(lock);
        const int ms = delayMs;
        // The delay is read once per request, so a change affects only later requests. halting
        // ends the wait early, so halt never sits out a long delay; wait_for releases lock while
        // it waits.
        if (ms > 0) wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return halting; });
    }

    void answer(const httplib::Request& req, httplib::Response& res) {
        pause();
        const std::string& path = req.path;
        // An empty result means the path was refused, so nothing outside the root is opened.
        const std::string relative = servedFile(path);
        std::string body;
        if (!relative.empty() && readFile(relative, body)) {
            res.status = 200;
            res.set_content(body, contentTypeFor(relative));
        } else {
            std::string page;
            {
                std::lock_guard guard(lock);
                page = softPage;
            }
            // With no soft page, missing files get a real 404.
            if (page.empty()) {
                res.status = 404;
                res.set_content("nicht gefunden\n", "text/plain");
            } else {
                res.status = 200;
                res.set_content(page, "text/html");
            }
        }
        // The entry is logged under lock, but onRequest is called after the lock is released, so
        // the callback may call requests() or requestCount().
        HostRequest seen{path, res.status};
        {
            std::lock_guard guard(lock);
            log.push_back(seen);
        }
        if (options.onRequest) options.onRequest(seen);
    }

    bool serve(int wantedPort, std::string& error) {
        // A certificate file alone selects https; the key is taken from keyFile as given.
        if (!options.certFile.empty())
            server = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
        else
            server = std::make_unique<httplib::Server>();
        if (!server->is_valid()) {
            error = "Zertifikat oder Schlüssel nicht lesbar: " + options.certFile + ", " + options.keyFile;
            return false;
        }
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        // Idle keep-alive connections are closed after 2 seconds.
        server->set_keep_alive_timeout(2);
        if (wantedPort == 0) {
            port = server->bind_to_any_port(options.bindAddress);
            if (port <= 0) {
                error = "kann " + options.bindAddress + " nicht binden";
                return false;
            }
        } else if (!server->bind_to_port(options.bindAddress, wantedPort)) {
            error = "kann " + options.bindAddress + ":" + std::to_string(wantedPort) + " nicht binden";
            return false;
        } else {
            port = wantedPort;
        }
        {
            // Reset so that delays wait again after a refuse cycle has set halting.
            std::lock_guard guard(lock);
            halting = false;
        }
        httplib::Server* s = server.get();
        thread = std::thread([s] { s->listen_after_bind(); });
        // stop() only reaches a server that already listens: one stopped before its thread got
        // there would then accept for ever. So serving begins only once it listens.
        for (int i = 0; i < 10000 && !s->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Up to 10000 polls of 1 ms, about ten seconds, before giving up.
        if (!s->is_running()) {
            error = "Server startet nicht";
            halt();
            return false;
        }
        return true;
    }

    void halt() {
        // No server means not serving, so a second halt does nothing, as does the destructor after
        // a refuse.
        if (!server) return;
        {
            std::lock_guard guard(lock);
            halting = true;
        }
        wake.notify_all();
        // halting is set and waiters are woken before this, so delayed answers stop waiting before
        // the server is stopped and its thread joined.
        server->stop();
        if (thread.joinable()) thread.join();
        // A null server is what setRefuse reads as not serving.
        server.reset();
    }
};

std::unique_ptr<PackageHost> PackageHost::start(const HostOptions& options, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->delayMs = options.delayMs;
    impl->softPage = options.softNotFoundPage;
    if (!impl->serve(options.port, error)) return nullptr;
    std::unique_ptr<PackageHost> host(new PackageHost(std::move(impl)));
    // With refuse, the host first serves so that it has a port, then stops at once; port_ keeps
    // that number for listening again.
    if (options.refuse) host->setRefuse(true);
    return host;
}

// impl_ is declared before port_, so it is already set when port_ reads from it.
PackageHost::PackageHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), port_(impl_->port) {}

PackageHost::~PackageHost() { impl_->halt(); }

std::string PackageHost::url() const {
    // Built from bindAddress, so a host bound to another address reports that address.
    return std::string(impl_->options.certFile.empty() ? "http://" : "https://") +
           impl_->options.bindAddress + ":" + std::to_string(port_);
}

void PackageHost::setDelayMs(int ms) {
    std::lock_guard guard(impl_->lock);
    impl_->delayMs = ms;
}

bool PackageHost::setRefuse(bool on) {
    if (on) {
        impl_->halt();
        return true;
    }
    // Already serving: nothing to do. Otherwise the old port is bound again; the error text is
    // dropped, and only false reports the failure.
    if (impl_->server) return true;
    std::string error;
    return impl_->serve(port_, error);
}

void PackageHost::setSoftNotFound(std::string page) {
    std::lock_guard guard(impl_->lock);
    impl_->softPage = std::move(page);
}

std::vector<HostRequest> PackageHost::requests() const {
    std::lock_guard guard(impl_->lock);
    // Returns a copy taken under the lock.
    return impl_->log;
}

int PackageHost::requestCount(const std::string& path) const {
    std::lock_guard guard(impl_->lock);
    // Counts entries whose path equals the text exactly, whatever status they got.
    return static_cast<int>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                          [&](const HostRequest& r) { return r.path == path; }));
}

}  // namespace tessaro::pkghost
