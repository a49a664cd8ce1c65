// tessaro-pkghost: serves price packages from a directory as the vendor's host does.
//
//   tessaro-pkghost DIR [--port N] [--bind ADDRESS] [--delay MS] [--refuse] [--soft-404 FILE]
//                       [--cert FILE --key FILE] [--set-host-url]
//
// DIR holds one directory per subscription key with its packages, index files and "dummy.txt", and
// optionally "test.rtf". The first line of output is the host's URL (the port the system chose
// unless --port names one); then one line per request, with the key masked. --set-host-url writes
// that URL as TessaHostURL into the settings file (TESSARO_REGISTRY), so that KursFetch fetches
// from this host for as long as it serves: at its end the value before is put back. Ends on SIGINT
// or SIGTERM. Exit status: 0 ended, 1 failed to start, 2 bad command
// line.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "config/config.h"
#include "pkghost/package_host.h"
#include "platform/settings.h"

namespace {

int usage() {
    std::cerr << "usage: tessaro-pkghost DIR [--port N] [--bind ADDRESS] [--delay MS] [--refuse]\n"
                 "                       [--soft-404 FILE] [--cert FILE --key FILE] [--set-host-url]\n";
    return 2;
}

bool number(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end && *end == '\0' && end != text && out >= lo && out <= hi;
}

// "/kurse/<key>/<file>" with the key masked: the log may be read by others.
std::string masked(const std::string& path) {
    static const std::string prefix = "/kurse/";
    if (path.rfind(prefix, 0) != 0) return path;
    const auto slash = path.find('/', prefix.size());
    if (slash == std::string::npos) return path;
    return prefix + "********" + path.substr(slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]).rfind("--", 0) == 0) return usage();
    tessaro::pkghost::HostOptions options;
    options.root = argv[1];
    bool setHostUrl = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        long n = 0;
        if (arg == "--refuse") {
            options.refuse = true;
        } else if (arg == "--set-host-url") {
            setHostUrl = true;
        } else if (i + 1 >= argc) {
            return usage();
        } else if (arg == "--port" && number(argv[i + 1], 1, 65535, n)) {
            options.port = int(n), ++i;
        } else if (arg == "--delay" && number(argv[i + 1], 0, 600000, n)) {
            options.delayMs = int(n), ++i;
        } else if (arg == "--bind") {
            options.bindAddress = argv[++i];
        } else if (arg == "--cert") {
            options.certFile = argv[++i];
        } else if (arg == "--key") {
            options.keyFile = argv[++i];
        } else if (arg == "--soft-404") {
            std::FILE* f = std::fopen(argv[++i], "rb");
            if (!f) {
                std::cerr << "tessaro-pkghost: cannot read " << argv[i] << "\n";
                return 1;
            }
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                options.softNotFoundPage.append(buffer, got);
            std::fclose(f);
        } else {
            return usage();
        }
    }
    if (options.certFile.empty() != options.keyFile.empty()) return usage();
    options.onRequest = [](const tessaro::pkghost::HostRequest& r) {
        std::cout << "GET " << masked(r.path) << " " << r.status << "\n" << std::flush;
    };

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the host's threads start, so that only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string error;
    auto host = tessaro::pkghost::PackageHost::start(options, error);
    if (!host) {
        std::cerr << "tessaro-pkghost: " << error << "\n";
        return 1;
    }
    std::cout << host->url() << "\n" << std::flush;
    tessaro::Settings settings;
    std::string previous;
    const bool hadPrevious = settings.readString(tessaro::config::kTessaroKey, "TessaHostURL", previous) ==
                             tessaro::SettingsStatus::Ok;
    if (setHostUrl && settings.writeString(tessaro::config::kTessaroKey, "TessaHostURL", host->url()) !=
                          tessaro::SettingsStatus::Ok) {
        std::cerr << "tessaro-pkghost: cannot write TessaHostURL to " << settings.path() << "\n";
        return 1;
    }
    int signal = 0;
    sigwait(&signals, &signal);
    if (setHostUrl) {
        const tessaro::SettingsStatus restored =
            hadPrevious ? settings.writeString(tessaro::config::kTessaroKey, "TessaHostURL", previous)
                        : settings.deleteValue(tessaro::config::kTessaroKey, "TessaHostURL");
        if (restored != tessaro::SettingsStatus::Ok)
            std::cerr << "tessaro-pkghost: cannot put TessaHostURL back in " << settings.path() << "\n";
    }
    return 0;
}
