// Settling a commit that a crash or a power cut interrupted, before anything else touches a store:
// the engine does it at every open, the store builder before it adds a year to a store (a store whose
// last commit of the old year was interrupted). The caller holds the store directory's lock (the
// work file's), so no engine writes meanwhile.
#pragma once

#include <functional>
#include <string>

#include "server/store_engine.h"

namespace tessaro::store {

struct RecoveryOutcome {
    Recovery what = Recovery::None;
    std::string text;  // for the user (German), empty for Recovery::None
};

// In `dir` (with a trailing '/'), whose current year is `currentYear`:
//   - a complete journal (its commit mark valid) whose old or new index matches 0000.IND is replayed:
//     Replayed, the batch whole;
//   - an incomplete journal is removed and the data file cut back to the size its header names:
//     Discarded, none of the batch in the store;
//   - without a journal, a current year file longer than the committed size that the index and both
//     headers agree on loses the blocks beyond it (a commit stopped before its journal): Discarded;
//   - a journal that cannot be read, or a complete one that fits neither state of the index, or a
//     replay that fails: Failed, nothing changed (the journal stays for a later attempt).
// `step` (may be empty) is called before every change to a file, as in a commit.
[[nodiscard]] RecoveryOutcome recoverInterruptedCommit(const std::string& dir, int currentYear,
                                                       const std::function<void(CommitStep)>& step = {});

}  // namespace tessaro::store
