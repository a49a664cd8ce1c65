// The installation builder: makes a new, empty installation below a root directory, or the demo
// installation (the same, filled with generated securities, prices, lists and models).
//
// Layout of an installation (directories end with '/'):
//   <root>/Bin/  <root>/Help/  <root>/Daten/KursDat/ (price store)  <root>/Daten/StammDat/ (master data)
//   <root>/Daten/UserDat/ (user data)  <root>/Daten/Import/  <root>/Daten/NetImport/
//   <root>/Daten/MailImport/  <root>/Daten/BackUp/
//
// What an empty installation holds: the settings (every value the server configuration writes, with
// the paths of this root), an empty price store for the current and the previous year, every table
// (empty where the user fills them), the template layout (list ID 0), the quick and limit list layouts
// and the default "TREE.DAT", the model "Default Modell", the nine IndDef records, the lookup files
// and "abo.dat" with the record of ID 0 (key "0").
//
// Safety: a root that exists and is not empty is refused, and so is a settings file that already
// describes an installation at another root; nothing existing is overwritten. When building fails
// half-way, what this call created is removed again. The settings are written last.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/settings.h"

namespace tessaro::setup {

struct InstallationLayout {
    std::string root;  // every path ends with '/'
    std::string bin, help, kursDir, stammDir, userDir, impDir, netImpDir, mailImpDir, backUpDir;

    [[nodiscard]] static InstallationLayout at(std::string_view root);
};

struct [[nodiscard]] SetupResult {
    bool ok = true;
    std::string message;  // what failed, naming the path and the reason

    static SetupResult success() { return {}; }
    static SetupResult failure(std::string text) { return {false, std::move(text)}; }
};

struct DemoOptions {
    int securities = 300;        // fictitious securities with prices (a few more without)
    int historyYears = 3;        // full years before the current one that get prices
    std::uint32_t seed = 20061;  // the same seed gives the same installation
    // Trading days by which the places of the demo subscriptions (10 and 12) lag behind the others:
    // what the daily web import then fetches. The prices are the same as without the lag.
    int behindDays = 0;
};

// Progress lines for the tool's output (may be empty).
using SetupLog = std::function<void(const std::string&)>;

[[nodiscard]] SetupResult createInstallation(const std::string& root, Settings& settings, const Clock& clock,
                                             const SetupLog& log = {});
[[nodiscard]] SetupResult createDemoInstallation(const std::string& root, Settings& settings,
                                                 const Clock& clock, const DemoOptions& options = {},
                                                 const SetupLog& log = {});

// The checks both make before touching anything: the root is absent or an empty directory, its
// parent can take it, and the settings file names no other installation.
[[nodiscard]] SetupResult checkTarget(const std::string& root, const Settings& settings);

}  // namespace tessaro::setup
