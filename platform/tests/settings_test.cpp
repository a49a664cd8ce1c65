/*
 * Tests Settings, a store of backslash-named keys holding named string and integer values in a
 * text file of sections. It also tests SettingsData, the in-memory form that parses and prints
 * that text. The cases cover creating the file on first write, case-insensitive names, typed reads
 * that report NoKey, NoValue or WrongType, and the text round trip. They also cover refusing
 * malformed or non-regular files, deletions, the environment variables that choose the path, and
 * concurrent writers across processes and threads. Each test has its own temporary directory;
 * path_ points into a subdirectory that does not exist yet.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "testing/temp_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// kSub's name extends kKey's, yet it is stored and deleted as a key of its own.
constexpr const char* kKey = "Software\\Tessaro-Trial";
constexpr const char* kSub = "Software\\Tessaro-Trial\\Shedule";

class SettingsFile : public ::testing::Test {
  protected:
    // Returns the file's raw text, empty when it does not exist, so tests can compare the exact
    // format on disk.
    std::string fileText() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testing::TempDir tmp_{"settings_test"};
    const fs::path dir_ = tmp_.path();
    // The sub directory is not created here, so the first write has to create the parent directory
    // too.
    std::string path_ = (dir_ / "sub" / "registry.ini").string();
};

TEST_F(SettingsFile, MissingFileIsEmptyAndFirstWriteCreatesIt) {
    Settings settings(path_);
    std::string text;
    // Before any write the file does not exist; reads report NoKey rather than an error.
    EXPECT_FALSE(settings.keyExists(kKey));
    EXPECT_EQ(settings.readString(kKey, "KursDir", text), SettingsStatus::NoKey);
    ASSERT_EQ(settings.writeString(kKey, "KursDir", "/opt/t/Daten/KursDat/"), SettingsStatus::Ok);
    ASSERT_EQ(settings.writeInteger(kKey, "AutoBackUpTage", 7), SettingsStatus::Ok);
    EXPECT_EQ(settings.readString(kKey, "kursdir", text), SettingsStatus::Ok);  // names ignore case
    EXPECT_EQ(text, "/opt/t/Daten/KursDat/");
    std::int32_t n = 0;
    EXPECT_EQ(settings.readInteger(kKey, "AutoBackUpTage", n), SettingsStatus::Ok);
    EXPECT_EQ(n, 7);
    // Each value keeps the type it was written with; reading it as the other type gives WrongType,
    // not a conversion.
    EXPECT_EQ(settings.readInteger(kKey, "KursDir", n), SettingsStatus::WrongType);
    EXPECT_EQ(settings.readString(kKey, "AutoBackUpTage", text), SettingsStatus::WrongType);
    // A key that exists but lacks the value gives NoValue, distinct from NoKey.
    EXPECT_EQ(settings.readString(kKey, "UserDir", text), SettingsStatus::NoValue);
    // Strings are written quoted and integers bare, under one section header per key, in the order
    // the values were first written.
    EXPECT_EQ(fileText(), "[Software\\Tessaro-Trial]\nKursDir=\"/opt/t/Daten/KursDat/\"\nAutoBackUpTage=7\n");
    std::vector<std::string> names;  // no temporary file left behind
    for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The lock file stays beside the data file after the write.
    EXPECT_EQ(names, (std::vector<std::string>{"registry.ini", "registry.ini.lock"}));
}

TEST_F(SettingsFile, TextRoundTripKeepsOrderTypesAndAwkwardStrings) {
    SettingsData data;
    data.setString(kKey, "Empty", "");
    // Quotes, a backslash, a newline, a tab, an equals sign and brackets must all be escaped or
    // quoted to survive as one line of text.
    data.setString(kKey, "Odd", "a \"quoted\" back\\slash\nnew line\t=tab [x]");
    data.setString(kKey, "Digits", "42");  // a string of digits stays a string
    // -2147483647 - 1 is the lowest 32-bit value, spelled this way because 2147483648 alone does
    // not fit in an int before it is negated.
    data.setInteger(kKey, "Neg", -2147483647 - 1);
    data.setInteger(kSub, "StartTimeM", 73800000);
    data.setString(kKey, "empty", "now set");  // same name in another case overwrites in place
    SettingsData back;
    ASSERT_TRUE(SettingsData::parse(data.toText(), back));
    // Equality after the round trip shows that parse restores every key, name, type and value that
    // toText printed.
    EXPECT_EQ(back, data);
    EXPECT_EQ(back.keys(), (std::vector<std::string>{kKey, kSub}));
    // The overwrite kept the spelling Empty and its first place, so the list has four names, not
    // five.
    EXPECT_EQ(back.valueNames(kKey), (std::vector<std::string>{"Empty", "Odd", "Digits", "Neg"}));
    std::string s;
    ASSERT_EQ(back.readString(kKey, "Digits", s), SettingsStatus::Ok);
    EXPECT_EQ(s, "42");
    ASSERT_EQ(back.readString(kKey, "EMPTY", s), SettingsStatus::Ok);
    EXPECT_EQ(s, "now set");
}

TEST_F(SettingsFile, ParsesHandEditsAndRefusesGarbage) {
    SettingsData d;
    ASSERT_TRUE(
        SettingsData::parse("; comment\r\n# another\n\n[ A\\B ]\r\n x = 12 \nname = plain text\n", d));
    std::int32_t n = 0;
    std::string s;
    // Key and value names match regardless of case, so a\\b finds the section written as A\\B.
    EXPECT_EQ(d.readInteger("a\\b", "X", n), SettingsStatus::Ok);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(d.readString("A\\B", "name", s), SettingsStatus::Ok);
    EXPECT_EQ(s, "plain text");
    // Rejected: a value before any section, a line without =, an empty name, an unclosed quote, an
    // unclosed bracket, an unknown escape, and an empty or blank section name.
    for (const char* bad : {"x=1\n", "[A]\nno equals sign\n", "[A]\n=1\n", "[A]\nx=\"open\n", "[A\nx=1\n",
                            "[A]\nx=\"bad \\q escape\"\n", "[]\n", "[ \t]\n"}) {
        // Each parse gets a copy of d, so a failed parse can be shown to leave its output
        // unchanged.
        SettingsData untouched = d;
        EXPECT_FALSE(SettingsData::parse(bad, untouched)) << bad;
        EXPECT_EQ(untouched, d) << bad;
    }
}

TEST_F(SettingsFile, AChangeRefusesToOverwriteAFileItCannotRead) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_) << "this is not a settings file\n";
    Settings settings(path_);
    // A file that does not parse is not replaced; the write reports BadFile and the text stays
    // byte for byte.
    EXPECT_EQ(settings.writeInteger(kKey, "A", 1), SettingsStatus::BadFile);
    EXPECT_EQ(fileText(), "this is not a settings file\n");
}

// A pipe named as the settings file used to block every program in its first read; a device never
// ended. Neither is read nor replaced. The alarm turns a hang into a failure.
TEST_F(SettingsFile, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    fs::create_directories(fs::path(path_).parent_path());
    // Each case makes a different non-regular entry at the settings path and names the type it
    // must still have afterwards.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        fs::file_type stays;
    };
    const Case cases[] = {
        {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         fs::file_type::fifo},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, fs::file_type::directory},
        {"link to a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        c.make(path_);
        ::alarm(20);
        Settings settings(path_);
        SettingsData data;
        std::string text;
        // Loading, reading and writing must each report BadFile in every case.
        EXPECT_EQ(settings.load(data), SettingsStatus::BadFile) << c.what;
        EXPECT_EQ(settings.readString(kKey, "KursDir", text), SettingsStatus::BadFile) << c.what;
        EXPECT_EQ(settings.writeInteger(kKey, "A", 1), SettingsStatus::BadFile) << c.what;
        ::alarm(0);
        EXPECT_EQ(fs::symlink_status(path_).type(), c.stays) << c.what;
        // Removing the entry frees the path for the next case.
        fs::remove(path_);
    }
}

TEST_F(SettingsFile, DeletingKeysAndValues) {
    Settings settings(path_);
    // Writing into kSub creates that key; deleting kKey later leaves it in place.
    ASSERT_EQ(settings.writeInteger(kSub, "Active", 0), SettingsStatus::Ok);
    ASSERT_EQ(settings.writeString(kKey, "RootDir", "/r/"), SettingsStatus::Ok);
    ASSERT_EQ(settings.writeString(kKey, "KursDir", "/r/k/"), SettingsStatus::Ok);
    // Deletion matches names regardless of case; a second delete of the same value then reports
    // NoValue, and an unknown key NoKey.
    EXPECT_EQ(settings.deleteValue(kKey, "kursdir"), SettingsStatus::Ok);
    EXPECT_EQ(settings.deleteValue(kKey, "KursDir"), SettingsStatus::NoValue);
    EXPECT_EQ(settings.deleteValue("Nope", "KursDir"), SettingsStatus::NoKey);
    EXPECT_EQ(settings.deleteKey(kKey), SettingsStatus::Ok);
    EXPECT_EQ(settings.deleteKey(kKey), SettingsStatus::NoKey);
    EXPECT_FALSE(settings.keyExists(kKey));
    EXPECT_TRUE(settings.keyExists(kSub));  // a subkey is a key of its own
    // createKey brings the deleted key back.
    EXPECT_EQ(settings.createKey(kKey), SettingsStatus::Ok);
    EXPECT_TRUE(settings.keyExists(kKey));
}

TEST_F(SettingsFile, EnvironmentChoosesTheFile) {
    // Sets each variable back on destruction, or unsets it if it was absent, so the test leaves
    // the environment as it found it.
    struct SavedEnv {
        std::string name;
        std::optional<std::string> value;
        ~SavedEnv() {
            value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
        }
    };
    auto save = [](const char* name) {
        const char* v = std::getenv(name);
        return SavedEnv{name, v ? std::optional<std::string>(v) : std::nullopt};
    };
    const SavedEnv a = save("TESSARO_REGISTRY"), b = save("XDG_CONFIG_HOME"), c = save("HOME");
    ::setenv("TESSARO_REGISTRY", path_.c_str(), 1);
    // TESSARO_REGISTRY names the file directly, and a default-constructed Settings uses it.
    EXPECT_EQ(Settings().path(), path_);
    ::unsetenv("TESSARO_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    // With TESSARO_REGISTRY unset, XDG_CONFIG_HOME gives <dir>/tessaro/registry.ini.
    EXPECT_EQ(Settings::defaultPath(), "/x/conf/tessaro/registry.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/u", 1);
    // With neither set, HOME gives <home>/.config/tessaro/registry.ini.
    EXPECT_EQ(Settings::defaultPath(), "/home/u/.config/tessaro/registry.ini");
}

// Several processes and threads change values at once: no change may be lost, and a reader never
// sees a half-written file.
TEST_F(SettingsFile, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
    // Four processes of two threads each and 40 writes per thread give eight distinct value names,
    // each last written as 40.
    constexpr int kProcesses = 4, kThreads = 2, kWrites = 40;
    // A 4000-character value makes the file large, so a reader that caught a partial file would
    // find Padding short or missing.
    ASSERT_EQ(Settings(path_).writeString(kKey, "Padding", std::string(4000, 'p')), SettingsStatus::Ok);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // In the child each thread has its own Settings on the same path and writes 1 to 40 under
        // its own name; the child exits 1 if any write failed.
        if (pid == 0) {
            std::vector<std::thread> threads;
            std::atomic<bool> good{true};
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    Settings s(path_);
                    const std::string name = "W" + std::to_string(p) + "_" + std::to_string(t);
                    for (int i = 1; i <= kWrites; ++i)
                        if (s.writeInteger(kKey, name, i) != SettingsStatus::Ok) good = false;
                });
            }
            for (auto& t : threads) t.join();
            ::_exit(good ? 0 : 1);
        }
        children.push_back(pid);
    }
    Settings reader(path_);
    int reads = 0;
    // The parent keeps loading while the children run; each load must parse and still hold the
    // full Padding value.
    for (;;) {
        SettingsData d;
        ASSERT_EQ(reader.load(d), SettingsStatus::Ok);
        std::string pad;
        ASSERT_EQ(d.readString(kKey, "Padding", pad), SettingsStatus::Ok);
        ASSERT_EQ(pad.size(), 4000u);
        ++reads;
        int status = 0;
        // Children are reaped in start order with a non-blocking waitpid; the loop ends once all
        // four have exited with status 0.
        if (::waitpid(children.front(), &status, WNOHANG) == children.front()) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            children.erase(children.begin());
            if (children.empty()) break;
        }
    }
    EXPECT_GT(reads, 0);
    SettingsData d;
    ASSERT_EQ(reader.load(d), SettingsStatus::Ok);
    // Every thread's value must read 40, so no writer's last change was lost to another's.
    for (int p = 0; p < kProcesses; ++p) {
        for (int t = 0; t < kThreads; ++t) {
            std::int32_t n = 0;
            EXPECT_EQ(d.readInteger(kKey, "W" + std::to_string(p) + "_" + std::to_string(t), n),
                      SettingsStatus::Ok);
            EXPECT_EQ(n, kWrites);
        }
    }
}

}  // namespace
}  // namespace tessaro
