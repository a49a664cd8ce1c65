// An import stopped at each point of its writing: the next opener leaves the store byte for byte
// either as it was or as the whole import leaves it, and consistent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "history_test_support.h"

namespace tessaro::history_test {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Deletes every file in the store directory except the engine's work file, then writes each saved
// file back byte for byte. Each case therefore starts from `before`, and any file an earlier
// interrupted import created, such as copies or a journal, is gone.
void restore(const std::filesystem::path& dir, const Files& files) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != store::kWorkFileName) std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : files)
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// SetUp builds two snapshots. `before` is the store after a small first import. `after` is what
// the full import makes of a copy of that store. Each case stops the import in a child process,
// settles the store, and compares the result with one of the two snapshots.
class ImportCrash : public testing::TempStoreDir {
  protected:
    void SetUp() override {
        ASSERT_TRUE(createStore(dir, 2026, 2).ok());
        // A series of this year and one with history: the import below moves the first back, adds
        // days to the second, creates a new series with history and writes days of this year.
        std::string first = "WKN;Platz;Datum;Kurs\n";
        // The file carries its own Platz column, so 100/1 gets one day of 2026 and 100/2 one day
        // of 2025.
        first += "100;1;05.01.2026;10,00\n100;2;02.06.2025;20,00\n";
        ASSERT_TRUE(importTexts(dir, clock, {first}).result.ok());
        // The big text has no Platz column, so every one of its rows goes to Platz 1.
        options.platz = 1;
        // The rows for WKN 200 lose their header line through the substr, so one header covers
        // both runs. WKN 100 runs from 1 Feb 2024 to 31 Mar 2026, and WKN 200 from 3 Feb 2025 to
        // 30 Jan 2026. The clock's 15 June 2026 keeps every row out of the future.
        const std::string second = csvRows(dayFromDate(2025, 2, 3), dayFromDate(2026, 1, 30), true, 200);
        csv = csvRows(dayFromDate(2024, 2, 1), dayFromDate(2026, 3, 31), true, 100) +
              second.substr(second.find('\n') + 1);
        before = storeFiles(dir);
        // The reference import runs on a copy, so `dir` stays at `before` for the crash cases.
        testing::TempDir ref("import_ref");
        std::filesystem::copy(dir, ref.path(), std::filesystem::copy_options::recursive);
        const Imported r = importTexts(ref.path(), clock, {csv}, options);
        ASSERT_TRUE(r.result.ok()) << r.result.message;
        ASSERT_GT(r.summary.writtenCurrentYear, 0u);
        after = storeFiles(ref.path());
        // The snapshots must differ, or the undone and completed outcomes could not be told apart.
        ASSERT_NE(after, before);
    }

    // Runs the import in a child process that dies at the `nth` time it reaches `step`, or inside the
    // engine's commit at `commit` when that is given.
    void importAndDieAt(ImportStep step, int nth = 1, std::optional<CommitStep> commit = std::nullopt) {
        // `_exit` ends the child at once, without destructors or atexit handlers, so the files are
        // left as they stand at the hook. The parent then settles them.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int seen = 0;
            const auto die = [&](ImportStep s) {
                // When a commit step is given, this hook never ends the child, and `step` is
                // ignored. Otherwise only the nth arrival at `step` ends it.
                if (!commit && s == step && ++seen == nth) ::_exit(0);
            };
            const auto dieInCommit = [&](CommitStep s) {
                if (commit && s == *commit) ::_exit(0);
            };
            std::vector<HistoryInput> inputs{{"file1.csv", csv}};
            PreparedHistory prepared;
            HistoryImportSummary summary;
            if (prepareHistory(inputs, options, clock.today(), prepared).ok())
                (void)importHistory(dir, prepared, options, clock, summary, {}, die, dieInCommit);
            ::_exit(3);  // the import ran past the point
        }
        // Exit code 0 can only come from a hook. Code 3 means the import went past the point or
        // stopped before it.
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the import did not reach the step";
    }

    FixedClock clock{dayFromDate(2026, 6, 15)};
    HistoryImportOptions options;
    std::string csv;
    Files before, after;
};

TEST_F(ImportCrash, NextOpenerLeavesTheOldOrTheImportedStore) {
    struct Case {
        const char* at;
        ImportStep step;
        int nth;
        std::optional<CommitStep> commit;
        // Stops up to and including the engine's new blocks are rolled back. From the engine's
        // journal on, the import is completed.
        InterruptedImport outcome;
        bool imported;
    } const cases[] = {
        {"copies written", ImportStep::CopiesWritten, 1, {}, InterruptedImport::Undone, false},
        {"journal written", ImportStep::JournalWritten, 1, {}, InterruptedImport::Undone, false},
        {"the engine's new blocks written",
         {},
         1,
         CommitStep::WriteJournal,
         InterruptedImport::Undone,
         false},
        {"the engine's journal written", {}, 1, CommitStep::WriteRecords, InterruptedImport::Completed, true},
        {"committed", ImportStep::Committed, 1, {}, InterruptedImport::Completed, true},
        {"first file replaced", ImportStep::FileReplaced, 1, {}, InterruptedImport::Completed, true},
        {"every file replaced", ImportStep::Finished, 1, {}, InterruptedImport::Completed, true},
    };
    for (const Case& c : cases) {
        restore(dir, before);
        importAndDieAt(c.step, c.nth, c.commit);
        ASSERT_NE(storeFiles(dir), before) << c.at << ": the import left nothing to settle";
        InterruptedImport outcome = InterruptedImport::None;
        // Settles the interrupted import and reports whether it undid it or completed it.
        const BuildResult r = finishInterruptedImport(dir, clock, outcome);
        ASSERT_TRUE(r.ok()) << c.at << ": " << r.message;
        EXPECT_EQ(outcome, c.outcome) << c.at;
        EXPECT_TRUE(storeFiles(dir) == (c.imported ? after : before)) << c.at;
        const StoreCheckReport report = checked(dir);
        EXPECT_TRUE(report.clean()) << c.at << "\n" << problems(report);
    }
}

// A new import first settles the interrupted one. After JournalWritten it is undone and the import
// then runs in full. After Committed it is completed, so the new import writes nothing.
TEST_F(ImportCrash, TheNextImportSettlesFirst) {
    importAndDieAt(ImportStep::JournalWritten);
    const Imported r = importTexts(dir, clock, {csv}, options);
    ASSERT_TRUE(r.result.ok()) << r.result.message;
    EXPECT_TRUE(r.summary.settledEarlier);
    EXPECT_TRUE(storeFiles(dir) == after);

    restore(dir, before);
    importAndDieAt(ImportStep::Committed);
    const Imported again = importTexts(dir, clock, {csv}, options);
    ASSERT_TRUE(again.result.ok()) << again.result.message;
    EXPECT_TRUE(again.summary.settledEarlier);
    EXPECT_EQ(again.summary.written, 0u) << "the interrupted import had committed everything";
    EXPECT_TRUE(storeFiles(dir) == after);
}

}  // namespace
}  // namespace tessaro::history_test
