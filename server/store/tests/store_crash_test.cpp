// A commit ended at every step that changes a file (a child process runs the commit and ends itself
// there, as kill -9 would), and journals torn or damaged as a power cut or a bad disk would leave
// them. After each, the store must open with every earlier commit intact and the batch whole or
// absent, say which, and take writes again.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

#include "commit_journal.h"
#include "store_test_support.h"

namespace tessaro::store_test {
namespace {

using namespace store;
namespace fs = std::filesystem;

constexpr int kSeries = 30;
constexpr std::uint32_t kFirstKey = 1000;
constexpr int kCommittedDays = 5;
constexpr int kBatchLastDay = 89;  // 30 x 84 records into existing blocks: three batches of 1000
constexpr std::uint32_t kNewKeys[] = {5000, 5001, 6000};
constexpr std::uint16_t kNewPlace = 7;  // 6000 opens it

constexpr int kFinished = 0;
constexpr int kChildFailed = 1;
constexpr int kCrashedAt = 100;  // + the step

enum class State { Absent, Whole, Torn };

std::uint16_t platzOf(std::uint32_t key) { return key == 6000 ? kNewPlace : 1; }

class CrashTest : public StoreTest {
  protected:
    void SetUp() override {
        clock_.set(dayFromDate(kYear, 6, 30));
        makeStore();
        StoreEngine e(clock_);
        ASSERT_TRUE(e.open(dir_.dir()).ok());
        for (int s = 0; s < kSeries; ++s)
            for (int d = 1; d <= kCommittedDays; ++d)
                ASSERT_TRUE(e.writeQuote(kFirstKey + s, 1, tradingDay(kYear, d), committed(s, d)).ok());
        ASSERT_TRUE(e.commit().ok());
    }

    static Quote committed(int s, int d) { return quote(static_cast<std::uint32_t>(1000 + s * 10 + d)); }
    static Quote batch(int s, int d) { return quote(static_cast<std::uint32_t>(5000 + s * 100 + d)); }
    static Quote overwrite() { return quote(999); }

    // The batch: later days of every series, one committed day overwritten, three new series (one at a
    // new place).
    static bool writeBatch(StoreEngine& e) {
        bool ok = e.beginTransaction().ok();
        for (int d = kCommittedDays + 1; d <= kBatchLastDay; ++d)
            for (int s = 0; s < kSeries; ++s)
                ok = ok && e.writeQuote(kFirstKey + s, 1, tradingDay(kYear, d), batch(s, d)).ok();
        ok = ok && e.writeQuote(kFirstKey, 1, tradingDay(kYear, 3), overwrite()).ok();
        for (std::uint32_t key : kNewKeys)
            for (int d = 6; d <= 10; ++d)
                ok = ok && e.writeQuote(key, platzOf(key), tradingDay(kYear, d), quote(key + d)).ok();
        return ok;
    }

    // Which state the store shows: every record of the batch there, or none of it; every earlier
    // commit there in any case.
    static State stateOf(StoreEngine& e) {
        int present = 0, absent = 0;
        Quote q{};
        const auto tally = [&](StoreStatus st, const Quote& got, const Quote& want) {
            if (st.ok() && got == want)
                ++present;
            else
                ++absent;
        };
        for (int s = 0; s < kSeries; ++s) {
            for (int d = 1; d <= kCommittedDays; ++d) {
                const StoreStatus st = e.readDayQuote(kFirstKey + s, 1, tradingDay(kYear, d), q);
                if (s == 0 && d == 3) {
                    if (!st.ok() || (q != overwrite() && q != committed(s, d))) return State::Torn;
                    tally(st, q, overwrite());
                } else if (!st.ok() || q != committed(s, d)) {
                    return State::Torn;  // an earlier commit lost
                }
            }
            for (int d = kCommittedDays + 1; d <= kBatchLastDay; ++d)
                tally(e.readDayQuote(kFirstKey + s, 1, tradingDay(kYear, d), q), q, batch(s, d));
        }
        for (std::uint32_t key : kNewKeys)
            for (int d = 6; d <= 10; ++d)
                tally(e.readDayQuote(key, platzOf(key), tradingDay(kYear, d), q), q, quote(key + d));
        if (absent == 0) return State::Whole;
        return present == 0 ? State::Absent : State::Torn;
    }

    // Runs `body` in a child process and returns its exit code (the step + kCrashedAt when it ended
    // itself at a step).
    static int inChild(const std::function<int()>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A hook that ends the process at the n-th step it sees.
    static std::function<void(CommitStep)> crashAt(int n) {
        auto seen = std::make_shared<int>(0);
        return [seen, n](CommitStep s) {
            if (++*seen == n) ::_exit(kCrashedAt + static_cast<int>(s));
        };
    }

    // A child that writes the batch and commits, ended at its n-th step.
    int commitCrashingAt(const TempDir& dir, int n) {
        return inChild([&] {
            StoreEngine e(clock_);
            if (!e.open(dir.dir()).ok() || !writeBatch(e)) return kChildFailed;
            e.setCommitStepHook(crashAt(n));
            return e.commit().ok() ? kFinished : kChildFailed;
        });
    }

    // A copy of the fixture's store (without the work file) to crash into.
    std::unique_ptr<TempDir> copyOfStore() const {
        auto copy = std::make_unique<TempDir>("crash");
        for (const auto& f : fs::directory_iterator(dir_.path()))
            if (f.path().filename() != kWorkFileName)
                fs::copy_file(f.path(), copy->path() / f.path().filename());
        return copy;
    }

    // Opens what a crash left and checks it: whole or absent as `expected` says (nullopt: either),
    // what open reports matching it, writes taken again, and a later commit that leaves a clean store.
    void checkRecovered(const TempDir& dir, std::optional<State> expected, Recovery expectedRecovery) {
        StoreEngine e(clock_);
        std::vector<std::uint32_t> warned;
        e.setConsistencyWarning([&](std::uint32_t f) { warned.push_back(f); });
        ASSERT_TRUE(e.open(dir.dir()).ok());
        const State state = stateOf(e);
        ASSERT_NE(state, State::Torn);
        if (expected) {
            EXPECT_EQ(state, *expected);
        }
        EXPECT_EQ(e.recovery(), expectedRecovery) << e.consistencyText();
        if (expectedRecovery != Recovery::None) {
            EXPECT_EQ(state == State::Whole, expectedRecovery == Recovery::Replayed);
        }
        const std::uint32_t failure = expectedRecovery == Recovery::None ? 0 : kInconsistentCommitFlag;
        EXPECT_EQ(e.consistencyFailure(), failure);
        EXPECT_EQ(warned, failure == 0 ? std::vector<std::uint32_t>{} : std::vector{failure});
        EXPECT_TRUE(e.writeRefusal().ok()) << e.consistencyText();
        EXPECT_EQ(fs::file_size(dir.path() / journal::kJournalFileName), 0u);
        EXPECT_FALSE(fs::exists(dir.path() / journal::kIndexCopyName));

        const DayNumber later = tradingDay(kYear, 100);
        ASSERT_TRUE(e.writeQuote(kFirstKey + 1, 1, later, quote(4242)).ok());
        ASSERT_TRUE(e.writeQuote(9000, 1, later, quote(4343)).ok());
        ASSERT_TRUE(e.commit().ok());
        e.close();
        warned.clear();
        ASSERT_TRUE(e.open(dir.dir()).ok());
        EXPECT_TRUE(warned.empty());
        EXPECT_EQ(stateOf(e), state);
        Quote q{};
        ASSERT_TRUE(e.readDayQuote(9000, 1, later, q).ok());
        EXPECT_EQ(q, quote(4343));
    }
};

// Every step of the commit in turn: the batch is absent while its journal is not written, whole
// from then on; the store says which.
TEST_F(CrashTest, ACommitEndedAtAnyStepLeavesTheBatchWholeOrAbsent) {
    std::vector<CommitStep> seen;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("crash at step " + std::to_string(n));
        auto dir = copyOfStore();
        const int code = commitCrashingAt(*dir, n);
        ASSERT_TRUE(code == kFinished || code >= kCrashedAt) << code;
        if (code == kFinished) {
            checkRecovered(*dir, State::Whole, Recovery::None);
            break;
        }
        const auto step = static_cast<CommitStep>(code - kCrashedAt);
        seen.push_back(step);
        const bool journaled = step > CommitStep::WriteJournal;
        const Recovery recovery = journaled                          ? Recovery::Replayed
                                  : step == CommitStep::GrowDataFile ? Recovery::None
                                                                     : Recovery::Discarded;
        checkRecovered(*dir, journaled ? State::Whole : State::Absent, recovery);
        if (HasFatalFailure()) return;
    }
    const std::vector<CommitStep> expected = {
        CommitStep::GrowDataFile,       CommitStep::SyncNewBlocks,   CommitStep::WriteJournal,
        CommitStep::SyncJournal,        CommitStep::RaiseCommitFlag, CommitStep::WriteRecords,
        CommitStep::WriteRecords,       CommitStep::WriteRecords,    CommitStep::SyncDataFile,
        CommitStep::WriteIndexCopy,     CommitStep::SyncIndexCopy,   CommitStep::RenameIndexCopy,
        CommitStep::SyncIndexDirectory, CommitStep::ClearJournal};
    EXPECT_EQ(seen, expected);
}

// A crash while open replays a journal (itself after a crash half-way through writing the records in
// place) only means that the next open replays it again.
TEST_F(CrashTest, AReplayEndedAtAnyStepIsReplayedAgain) {
    int replaySteps = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("replay ended at step " + std::to_string(n));
        auto dir = copyOfStore();
        ASSERT_EQ(commitCrashingAt(*dir, 7), kCrashedAt + static_cast<int>(CommitStep::WriteRecords));
        const int code = inChild([&] {
            StoreEngine e(clock_);
            e.setCommitStepHook(crashAt(n));
            return e.open(dir->dir()).ok() ? kFinished : kChildFailed;
        });
        ASSERT_TRUE(code == kFinished || code >= kCrashedAt) << code;
        if (code == kFinished) {
            // The child's open finished the replay: nothing is left to recover.
            checkRecovered(*dir, State::Whole, Recovery::None);
            break;
        }
        ++replaySteps;
        checkRecovered(*dir, State::Whole, Recovery::Replayed);
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(replaySteps, 8);  // three record batches, the data file, the index (4), the journal
}

// A complete journal damaged after the crash (a torn write, a bad sector) is never replayed: without
// a valid commit mark the batch is discarded, and where records may have been written in place
// already, or the journal does not belong to the index, nothing is changed and writes are refused.
TEST_F(CrashTest, ADamagedJournalIsDiscardedOrRefusedNeverReplayed) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& journal, const TempDir& dir)> damage;
        Recovery recovery;
    };
    const auto cut = [](std::int64_t by) {
        return [by](const fs::path& j, const TempDir&) {
            const auto size = static_cast<std::int64_t>(fs::file_size(j));
            fs::resize_file(j, static_cast<std::uintmax_t>(by >= 0 ? by : size + by));
        };
    };
    const auto flip = [](std::function<std::size_t(std::size_t size)> at) {
        return [at](const fs::path& j, const TempDir&) {
            auto b = readFile(j);
            b[at(b.size())] ^= 0x20;
            writeFile(j, b);
        };
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&, const TempDir&) {}, Recovery::Replayed},
        {"emptied", cut(0), Recovery::Discarded},
        {"cut inside its header", cut(10), Recovery::Discarded},
        {"cut inside its records", cut(journal::kJournalHeaderSize + 5 * journal::kRecordSize + 3),
         Recovery::Discarded},
        {"without its commit mark", cut(-static_cast<std::int64_t>(journal::kMarkSize)), Recovery::Discarded},
        {"one byte short", cut(-1), Recovery::Discarded},
        {"a record byte flipped", flip([](std::size_t) { return journal::kJournalHeaderSize + 20; }),
         Recovery::Discarded},
        {"a byte of the new index flipped",
         flip([](std::size_t size) { return size - journal::kMarkSize - 20; }), Recovery::Discarded},
        {"the mark's length flipped", flip([](std::size_t size) { return size - 3; }), Recovery::Discarded},
        {"an entry of 0000.IND changed since",
         [](const fs::path&, const TempDir& d) {
             patchU16(indexPath(d), kIndexEntriesOffset + 2 * kIndexEntrySize + kEntLastDay, 1);
         },
         Recovery::Failed},
        {"torn while the commit flag says records were being written",
         [&](const fs::path& j, const TempDir& d) {
             cut(-1)(j, d);
             patchU16(indexPath(d), kHdrCommitFlag, 1);
         },
         Recovery::Failed},
        {"a symbolic link to a copy of itself",
         [](const fs::path& j, const TempDir& d) {
             fs::rename(j, d.path() / "elsewhere");
             fs::create_symlink(d.path() / "elsewhere", j);
         },
         Recovery::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = copyOfStore();
        // The journal complete and durable, nothing written in place yet.
        ASSERT_EQ(commitCrashingAt(*dir, 5), kCrashedAt + static_cast<int>(CommitStep::RaiseCommitFlag));
        const fs::path journalPath = dir->path() / journal::kJournalFileName;
        c.damage(journalPath, *dir);
        if (c.recovery != Recovery::Failed) {
            checkRecovered(*dir, c.recovery == Recovery::Replayed ? State::Whole : State::Absent, c.recovery);
            continue;
        }
        const auto files = [&] {
            return std::vector{readFile(indexPath(*dir)), readFile(yearPath(*dir, kYear)),
                               readFile(journalPath)};
        };
        const auto before = files();
        StoreEngine e(clock_);
        ASSERT_TRUE(e.open(dir->dir()).ok());
        EXPECT_EQ(e.recovery(), Recovery::Failed);
        EXPECT_EQ(e.consistencyFailure(), kInconsistentCommitFlag);
        EXPECT_EQ(e.writeRefusal().code, kInconsistentCommitFlag);
        EXPECT_NE(e.consistencyText().find("nicht abgeschlossen"), std::string::npos) << e.consistencyText();
        EXPECT_EQ(e.writeQuote(kFirstKey, 1, tradingDay(kYear, 100), quote(1)).code, kInconsistentCommitFlag);
        Quote q{};
        ASSERT_TRUE(e.readDayQuote(kFirstKey + 2, 1, tradingDay(kYear, 4), q).ok());
        EXPECT_EQ(q, committed(2, 4));
        e.close();
        EXPECT_TRUE(before == files()) << "a store that could not be recovered was changed";
    }
}

}  // namespace
}  // namespace tessaro::store_test

namespace tessaro::store_test {
namespace {

// A commit that fails once its journal is durable cannot take the batch back: it says so, refuses
// writes while it serves the batch, and the next open makes the batch whole.
TEST_F(CrashTest, ACommitThatFailsAfterItsJournalIsFinishedAtTheNextOpen) {
    const fs::path copy = dir_.path() / journal::kIndexCopyName;
    StoreEngine e(clock_);
    ASSERT_TRUE(e.open(dir_.dir()).ok());
    ASSERT_TRUE(writeBatch(e));
    // Something in the way of the index copy: the rename cannot happen.
    e.setCommitStepHook([&](CommitStep s) {
        if (s == CommitStep::WriteIndexCopy) fs::create_directory(copy);
    });
    const StoreStatus st = e.commit();
    EXPECT_EQ(st, (StoreStatus{kStatusCommitFailed + EEXIST, EEXIST}));
    EXPECT_EQ(e.writeRefusal(), st);
    EXPECT_NE(e.consistencyText().find("Journal gesichert"), std::string::npos) << e.consistencyText();
    EXPECT_EQ(stateOf(e), State::Whole);
    EXPECT_EQ(e.writeQuote(kFirstKey, 1, tradingDay(kYear, 100), quote(1)), st);
    EXPECT_EQ(e.beginTransaction(), st);
    e.close();

    fs::remove(copy);
    e.setCommitStepHook({});
    checkRecovered(dir_, State::Whole, Recovery::Replayed);
}

}  // namespace
}  // namespace tessaro::store_test
