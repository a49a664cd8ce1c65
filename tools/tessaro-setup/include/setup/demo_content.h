// Fills a freshly built installation with the demo content: securities, prices, lists in rubrics
// with their "TREE.DAT", models, limits.
#pragma once

#include <functional>
#include <string>

#include "db/database.h"
#include "platform/clock.h"
#include "setup/installation.h"

namespace tessaro::setup {

struct DemoContentResult {
    SetupResult result;
    DayNumber firstPriceDay = 0;
    DayNumber lastPriceDay = 0;
    DayNumber subscriptionLastDay = 0;  // the last day with prices at the subscriptions' places
};

// The day span the demo prices cover for a clock: from the first trading day of
// (current year - historyYears) to the last complete trading day.
void demoPriceSpan(const Clock& clock, const DemoOptions& options, DayNumber& first, DayNumber& last);

[[nodiscard]] DemoContentResult fillDemo(const InstallationLayout& layout, db::TDatabase& master,
                                         db::TDatabase& user, const Clock& clock, const DemoOptions& options,
                                         int defaultModelId,
                                         const std::function<void(const std::string&)>& say);

}  // namespace tessaro::setup
