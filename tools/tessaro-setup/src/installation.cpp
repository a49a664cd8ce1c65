/*
 * Creates a new installation from nothing. It first checks the target directory and the settings
 * file, then creates the directory tree, the price store, the master and user databases with their
 * initial records, and the lookup and subscription files. In demo mode it adds the demo content,
 * otherwise the default list tree, and it records the root in the settings last. build runs these
 * steps in order and stops at the first failure. It then removes what it created, so the target is
 * left as empty as checkTarget required it to be. createInstallation and createDemoInstallation
 * differ only in whether demo options are passed.
 */
#include "setup/installation.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "config/config.h"
#include "db/database.h"
#include "db/schema.h"
#include "db/table.h"
#include "server/store_builder.h"
#include "setup/demo_content.h"
#include "setup/master_data.h"

namespace tessaro::setup {
namespace fs = std::filesystem;
namespace {

// Adds a trailing slash so that paths can be built by plain concatenation; an empty input becomes
// "/".
std::string withSlash(std::string_view p) {
    std::string s(p);
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// Joins the operation name and the status text, adding the database's last error in parentheses
// when there is one.
std::string dbError(const char* what, db::DbStatus s, const db::TDatabase& d) {
    std::string text = std::string(what) + ": " + db::describe(s);
    if (!d.lastError().empty()) text += " (" + d.lastError() + ")";
    return text;
}

// Removes what a failed build created: the root itself when it did not exist, else its content.
void undo(const std::string& root, bool rootCreated) {
    // Errors go into ec and are ignored, so cleanup removes what it can and never throws.
    std::error_code ec;
    if (rootCreated) {
        fs::remove_all(root, ec);
        return;
    }
    // checkTarget accepted an existing root only if it was empty, so every entry here came from
    // the failed build.
    for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
}

SetupResult build(const std::string& rootIn, Settings& settings, const Clock& clock, const DemoOptions* demo,
                  const SetupLog& log) {
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    // Refuses a non-empty or unwritable target, or a settings file bound to another root, before
    // anything is created.
    if (SetupResult r = checkTarget(rootIn, settings); !r.ok) return r;
    std::error_code ec;
    // checkTarget has already reported any error from this same conversion.
    const std::string root = withSlash(fs::absolute(rootIn, ec).lexically_normal().string());
    const InstallationLayout layout = InstallationLayout::at(root);
    // Read before any directory is created; it tells undo whether to delete the root itself or
    // only its content.
    const bool rootCreated = !fs::exists(root, ec);

    // Every step runs inside this lambda, so every early return passes through the single undo
    // below.
    SetupResult result = [&]() -> SetupResult {
        for (const std::string& dir :
             {layout.root, layout.bin, layout.help, layout.kursDir, layout.stammDir, layout.userDir,
              layout.impDir, layout.netImpDir, layout.mailImpDir, layout.backUpDir}) {
            // Missing parents such as Daten/ are created too, and directories that already exist
            // count as success.
            fs::create_directories(dir, ec);
            if (ec) return SetupResult::failure("cannot create " + dir + ": " + ec.message());
        }

        const int year = clock.currentYear();
        // The store always covers the current and previous year, so historyYears n adds n - 1
        // older years, clamped to 0..kMaxOlderYears. For example, historyYears 3 covers year - 3
        // to year; without demo the count is 0.
        const int olderYears = demo ? std::clamp(demo->historyYears - 1, 0, kMaxOlderYears) : 0;
        say("price store " + layout.kursDir + " for " + std::to_string(year - 1 - olderYears) + " to " +
            std::to_string(year));
        if (BuildResult b = createStore(layout.kursDir, year, olderYears); !b.ok())
            return SetupResult::failure("cannot create the price store: " + b.message);

        say("tables in " + layout.stammDir + " and " + layout.userDir);
        db::TDatabase master, user;
        if (db::DbStatus s = master.create(layout.stammDir); !db::ok(s))
            return SetupResult::failure(dbError("cannot create the master database", s, master));
        if (db::DbStatus s = user.create(layout.userDir); !db::ok(s))
            return SetupResult::failure(dbError("cannot create the user database", s, user));
        // The tables are created only after both database directories exist.
        if (db::DbStatus s = master.createTables(db::Alias::Master); !db::ok(s))
            return SetupResult::failure(dbError("cannot create the master tables", s, master));
        if (db::DbStatus s = user.createTables(db::Alias::User); !db::ok(s))
            return SetupResult::failure(dbError("cannot create the user tables", s, user));
        if (db::DbStatus s = writeIndicatorDefinitions(master); !db::ok(s))
            return SetupResult::failure(dbError("cannot write IndDef", s, master));
        if (db::DbStatus s = writeSettingsRecords(master, user); !db::ok(s))
            return SetupResult::failure(dbError("cannot write DivStamm/DivUser", s, user));
        // addModel fills in the ID of the new model record; the template layout, the demo content
        // and the default tree all refer to it.
        int defaultModel = 0;
        if (db::DbStatus s = addModel(user, std::string(db::kDefaultModelName),
                                      "Gleitender Durchschnitt 38 Tage und MACD 26/12 mit Signallinie",
                                      defaultModelData(), defaultModel);
            !db::ok(s))
            return SetupResult::failure(dbError("cannot write the default model", s, user));
        if (db::DbStatus s = writeTemplateLayout(user, defaultModel); !db::ok(s))
            return SetupResult::failure(dbError("cannot write the template layout", s, user));
        if (SetupResult r = writeLookupFiles(layout.stammDir); !r.ok) return r;

        // Stays 0 without demo, where writeSubscriptions writes no dated records.
        DayNumber lastPriceDay = 0;
        if (demo) {
            DemoContentResult content = fillDemo(layout, master, user, clock, *demo, defaultModel, say);
            if (!content.result.ok) return content.result;
            lastPriceDay = content.subscriptionLastDay;
        } else if (SetupResult r = writeDefaultTree(user, layout.userDir, defaultModel); !r.ok) {
            return r;
        }
        if (SetupResult r = writeSubscriptions(layout.stammDir, demo != nullptr, lastPriceDay); !r.ok)
            return r;

        say("settings " + settings.path());
        // Written last, so any earlier failure leaves the settings file untouched; a failure here
        // still runs undo on the directory tree.
        if (SettingsStatus s = config::writeInstallationDefaults(settings, layout.root);
            s != SettingsStatus::Ok)
            return SetupResult::failure("cannot write the settings " + settings.path() + ": " +
                                        settingsStatusText(s));
        return SetupResult::success();
    }();
    if (!result.ok) undo(root, rootCreated);
    return result;
}

}  // namespace

// Bin and Help sit directly under the root and all data sits under Daten/, each path ending in a
// slash; root "/x" gives kursDir "/x/Daten/KursDat/".
InstallationLayout InstallationLayout::at(std::string_view rootIn) {
    InstallationLayout l;
    l.root = withSlash(rootIn);
    l.bin = l.root + "Bin/";
    l.help = l.root + "Help/";
    const std::string daten = l.root + "Daten/";
    l.kursDir = daten + "KursDat/";
    l.stammDir = daten + "StammDat/";
    l.userDir = daten + "UserDat/";
    l.impDir = daten + "Import/";
    l.netImpDir = daten + "NetImport/";
    l.mailImpDir = daten + "MailImport/";
    l.backUpDir = daten + "BackUp/";
    return l;
}

// Accepts an existing empty directory that the process can write and enter, or a missing path
// whose nearest existing ancestor is a writable directory. It then refuses a settings file whose
// RootDir names a different installation.
SetupResult checkTarget(const std::string& rootIn, const Settings& settings) {
    if (rootIn.empty()) return SetupResult::failure("no installation directory given");
    std::error_code ec;
    const fs::path root = fs::absolute(rootIn, ec).lexically_normal();
    if (ec) return SetupResult::failure(rootIn + ": " + ec.message());
    const fs::file_status st = fs::status(root, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st))
            return SetupResult::failure(root.string() + " exists and is not a directory");
        if (!fs::is_empty(root, ec))
            return SetupResult::failure(root.string() + " exists and is not empty; nothing was changed");
        if (ec) return SetupResult::failure(root.string() + ": " + ec.message());
        if (::access(root.c_str(), W_OK | X_OK) != 0)
            return SetupResult::failure(root.string() + ": no permission to write");
    } else {
        // The nearest existing ancestor must let us create the directory.
        fs::path parent = root.parent_path();
        while (!parent.empty() && !fs::exists(parent, ec)) parent = parent.parent_path();
        // An empty parent means that climbing found no existing ancestor.
        if (parent.empty() || !fs::is_directory(parent, ec))
            return SetupResult::failure(root.string() + ": the parent directory is not a directory");
        if (::access(parent.c_str(), W_OK | X_OK) != 0)
            return SetupResult::failure(root.string() + ": no permission to create it in " + parent.string());
    }
    std::string existingRoot;
    const SettingsStatus s = settings.readString(config::kTessaroKey, "RootDir", existingRoot);
    // Only a read failure or a malformed file is an error; a missing RootDir entry passes.
    if (s == SettingsStatus::IoError || s == SettingsStatus::BadFile)
        return SetupResult::failure("cannot read the settings file " + settings.path() + ": " +
                                    settingsStatusText(s));
    // Both roots get a trailing slash before comparing, so "/x" and "/x/" are the same
    // installation, and reinstalling into the root already recorded is allowed.
    if (s == SettingsStatus::Ok && !existingRoot.empty() &&
        withSlash(existingRoot) != withSlash(root.string()))
        return SetupResult::failure("the settings file " + settings.path() +
                                    " already describes the installation at " + existingRoot +
                                    "; choose another settings file (TESSARO_REGISTRY or --registry)");
    return SetupResult::success();
}

SetupResult createInstallation(const std::string& root, Settings& settings, const Clock& clock,
                               const SetupLog& log) {
    return build(root, settings, clock, nullptr, log);
}

SetupResult createDemoInstallation(const std::string& root, Settings& settings, const Clock& clock,
                                   const DemoOptions& options, const SetupLog& log) {
    return build(root, settings, clock, &options, log);
}

}  // namespace tessaro::setup
