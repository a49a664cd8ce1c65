// The window rules of the price server that need no widget.

#include "server/server_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaro {
namespace {

// The minimum heights are 250 for Statistik and 345 for Datenbank. A larger content minimum
// replaces them, for example 251 gives 251 and 400 gives 400.
TEST(ServerDisplay, PageHeightsGrowOnlyForContentThatNeedsMore) {
    struct Case {
        ServerPage page;
        int contentMinimum;
        int height;
    };
    for (const Case& c : std::vector<Case>{{ServerPage::Statistik, 0, 250},
                                           {ServerPage::Datenbank, 200, 345},
                                           {ServerPage::Statistik, 251, 251},
                                           {ServerPage::Datenbank, 400, 400}}) {
        EXPECT_EQ(serverWindowHeight(c.page, c.contentMinimum), c.height) << c.contentMinimum;
    }
}

// 2 January 2001 shows as "02.01.01", and day 0 shows as stars.
TEST(ServerDisplay, HeaderDaysShowAsShortDatesOrStars) {
    EXPECT_EQ(headerDayText(dayFromDate(2001, 1, 2)), "02.01.01");
    EXPECT_EQ(headerDayText(0), "****");
}

TEST(ServerDisplay, BackupImagesCycleThroughNone) {
    std::vector<int> seen{1};
    // Starting at 1, each step goes up to 5, then to kNoBackupImage, then to 0, and then onward
    // from there.
    for (int i = 0; i < 8; ++i) seen.push_back(nextBackupImage(seen.back()));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, kNoBackupImage, 0, 1, 2}));
}

TEST(ServerDisplay, ImportWindowByCommitPhase) {
    // Date 8 March 2024, 101 to do, 50 done, still running.
    const ImportSnapshot running{dayFromDate(2024, 3, 8), 101, 50, kImportRunning};
    struct Case {
        std::uint32_t phase;
        const char* action;
        std::optional<std::string> done, toDo;
        std::optional<int> progress;
    };
    const std::vector<Case> cases{
        // 50 / (101 + 0.0001) x 100 = 49.5..., truncated
        {0, "Importiere", "50", "101", 49},
        {1, "Verößere DAT-File", {}, {}, {}},
        {2, "Init neue Blöcke", {}, {}, {}},
        {3, "Verößere IND-File", {}, {}, {}},
        // the commit's own counters: 999 of 1000 is 99 %, never rounded up to done
        {4, "Schreibe Daten", "999", "1000", 99},
        {5, "Schreibe Index", {}, {}, {}},
    };
    for (const Case& c : cases) {
        // The commit counters are 999 of 1000 in every phase. Phase 0 shows the snapshot's own 50
        // of 101, phase 4 shows the commit's counters, and the other phases show only their
        // action.
        const ImportDisplay d = importDisplay(running, {c.phase, 0, 0, 999, 1000, 0});
        EXPECT_FALSE(d.close);
        EXPECT_EQ(d.date, "08.03.24");
        EXPECT_EQ(d.action, c.action) << c.phase;
        EXPECT_EQ(d.done, c.done) << c.phase;
        EXPECT_EQ(d.toDo, c.toDo) << c.phase;
        EXPECT_EQ(d.progress, c.progress) << c.phase;
    }
    // A day without entries yet: nothing divided by zero.
    EXPECT_EQ(importDisplay({dayFromDate(2024, 3, 8), 0, 0, kImportRunning}, {}).progress, 0);

    // A finished import closes the window with no action text, even while phase 4 is given.
    const ImportDisplay finished = importDisplay({dayFromDate(2024, 3, 8), 101, 101, kImportFinished}, {4});
    EXPECT_TRUE(finished.close);
    EXPECT_TRUE(finished.action.empty());
}

}  // namespace
}  // namespace tessaro
