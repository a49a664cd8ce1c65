/*
 * Holds the rules behind the settings dialog's directory and subscription-key fields, and a
 * recursive directory copy. Text length is counted in UTF-8 characters by skipping continuation
 * bytes. Directories are compared upper-cased and with a trailing slash, so case and a final `/`
 * do not matter. `copyDirectoryTree` copies what it can and reports how many entries failed.
 */
#include "app/settings_rules.h"

#include <filesystem>
#include <system_error>

#include "db/schema.h"

namespace tessaro::app {

namespace fs = std::filesystem;

namespace {

// Bytes of the form `10xxxxxx` continue a character. `Ü` is `0xC3 0x9C`, so it counts once.
int countChars(std::string_view text) {
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string withTrailingSlash(std::string_view text) {
    std::string s(text);
    // Empty text becomes `/`.
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string comparableDirectory(std::string_view text) { return db::upperCase(withTrailingSlash(text)); }

DirField directoryFieldState(std::string_view text, std::string_view current) {
    // Empty text and single characters such as `C` or `/` are too short.
    if (countChars(text) <= 1) return DirField::TooShort;
    // Only `text` is normalised; `current` is just upper-cased. So for `c:/data`, a current of
    // `C:/DATA/` gives `Same` and `C:/DATA` gives `Changed`.
    return comparableDirectory(text) == db::upperCase(current) ? DirField::Same : DirField::Changed;
}

bool aboKeySavable(std::string_view text) { return countChars(text) == kAboKeyChars; }

std::string aboKeyShown(std::string_view stored) { return db::upperCase(stored); }

std::string aboKeyStored(std::string_view typed) { return db::foldCase(typed); }

bool sameDirectory(std::string_view a, std::string_view b) {
    return comparableDirectory(a) == comparableDirectory(b);
}

// Returns 1 when the source cannot be resolved, is not a directory or cannot be walked. Otherwise
// it returns the number of entries that failed, with 0 for a full copy.
int copyDirectoryTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    const fs::path source = fs::weakly_canonical(from, ec);
    if (ec || !fs::is_directory(source, ec)) return 1;
    fs::create_directories(to, ec);
    const fs::path target = fs::weakly_canonical(to, ec);
    int failures = 0;
    fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return 1;
    // Errors while advancing count as failures, and the walk carries on with the next entry.
    for (; it != end; it.increment(ec)) {
        if (ec) {
            ++failures;
            ec.clear();
            continue;
        }
        const fs::path& p = it->path();
        // A new directory below the old one: copying it into itself would never end.
        if (p == target) {
            // The target's own subtree is neither copied nor entered.
            it.disable_recursion_pending();
            continue;
        }
        const fs::path dest = target / fs::relative(p, source, ec);
        if (ec) {
            ++failures;
            ec.clear();
            continue;
        }
        if (it->is_directory(ec)) {
            fs::create_directories(dest, ec);
        } else if (it->is_regular_file(ec)) {
            // A read-only file at the target is replaced without asking.
            if (fs::exists(dest, ec))
                fs::permissions(dest, fs::perms::owner_write, fs::perm_options::add, ec);
            // Errors from the exists check or the permission change are dropped, so only the copy
            // itself can count as a failure.
            ec.clear();
            fs::copy_file(p, dest, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) {
            ++failures;
            ec.clear();
        }
    }
    return failures;
}

}  // namespace tessaro::app
