// tessaro-setup: builds a new, empty installation or the demo installation.
//
//   tessaro-setup new ROOT  [--registry FILE]
//   tessaro-setup demo ROOT [--registry FILE] [--securities N] [--years N] [--seed N] [--behind N]
//
// --behind N: the places of the demo subscriptions (10 and 12) get their prices only up to N trading
// days before the others, so that the daily web import has packages to fetch.
//
// The settings go to FILE, else to the file the programs read (env TESSARO_REGISTRY, else the
// per-user default). Exit status 0 when built, 1 when refused or failed (nothing is left behind),
// 2 for a wrong command line.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/settings.h"
#include "setup/installation.h"

namespace {

int usage() {
    std::cerr << "usage: tessaro-setup new ROOT [--registry FILE]\n"
                 "       tessaro-setup demo ROOT [--registry FILE] [--securities N] [--years N] [--seed N]\n"
                 "                                [--behind N]\n";
    return 2;
}

bool number(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end && *end == '\0' && end != text && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    if (command != "new" && command != "demo") return usage();
    const std::string root = argv[2];
    std::string registry;
    tessaro::setup::DemoOptions options;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        long n = 0;
        if (arg == "--registry")
            registry = argv[++i];
        else if (command == "demo" && arg == "--securities" && number(argv[++i], 1, 400, n))
            options.securities = int(n);
        else if (command == "demo" && arg == "--years" && number(argv[++i], 1, 9, n))
            options.historyYears = int(n);
        else if (command == "demo" && arg == "--seed" && number(argv[++i], 0, 2147483647, n))
            options.seed = std::uint32_t(n);
        else if (command == "demo" && arg == "--behind" && number(argv[++i], 0, 20, n))
            options.behindDays = int(n);
        else
            return usage();
    }
    tessaro::Settings settings = registry.empty() ? tessaro::Settings() : tessaro::Settings(registry);
    auto log = [](const std::string& line) { std::cout << "  " << line << "\n" << std::flush; };
    std::cout << (command == "new" ? "New installation " : "Demo installation ") << root << "\n";
    const tessaro::setup::SetupResult result =
        command == "new"
            ? tessaro::setup::createInstallation(root, settings, tessaro::SystemClock::instance(), log)
            : tessaro::setup::createDemoInstallation(root, settings, tessaro::SystemClock::instance(),
                                                     options, log);
    if (!result.ok) {
        std::cerr << "tessaro-setup: " << result.message << "\n";
        return 1;
    }
    std::cout << "Done. The programs find this installation through the settings file " << settings.path()
              << "\n";
    return 0;
}
