/*
 * Holds the chart window's rules that need no widget: period codes and month steps on the trading
 * calendar, the page state of ChartPaging, the status bar tick, the buy/sell decision and the
 * print sizes. ChartPaging keeps pageStart_ as an index of securities in the Charts mode and as an
 * index of frames in the indicators mode, where chartCount_ is the number of frames per security.
 * Each change of count or mode recomputes lastPageStart_, and Limit clamps page starts to the
 * range 0 to lastPageStart_.
 */
#include "charting/chart_window_rules.h"

#include <algorithm>
#include <array>

namespace tessaro::charting {

// ---- period --------------------------------------------------------------------------------------------

Period periodForCode(int code) {
    // Codes 1, 3, 4 and 5 have their own values; any other code, including 0 and negative ones,
    // gets the values of code 2.
    switch (code) {
        case 1:
            return {1, 7, 1};
        case 3:
            return {3, 92, 3};
        case 4:
            return {4, 183, 6};
        case 5:
            return {5, 365, 12};
        default:
            return {2, 30, 1};
    }
}

std::string periodCaption(int days) { return "Anzeige:  " + std::to_string(days) + " Tage"; }

DayNumber monthStepStart(DayNumber endDay, int months) {
    const CivilDate end = dateFromDay(endDay);
    int year = end.year;
    // Steps back whole months. For March 31 and one month this gives February, with the day cut to
    // that month's length, and then earlier days until a trading day is reached. For January and
    // two months the loop yields November of the year before.
    int month = end.month - months;
    while (month < 1) {
        month += 12;
        --year;
    }
    DayNumber start = dayFromDate(year, month, std::min(end.day, daysInMonth(year, month)));
    while (!isTradingDay(start)) --start;
    return start;
}

// ---- page, chart count and show mode ---------------------------------------------------------------

void ChartPaging::Open(int securityCount, int anzCharts) {
    // The chart count is at least 1, even for an empty list, and at most the request, the number
    // of securities and kMaxCharts: asking for 12 with 10 securities gives at most 10.
    securityCount_ = std::max(securityCount, 0);
    chartCount_ = std::max(1, std::min({anzCharts, securityCount_, kMaxCharts}));
    pageStart_ = 0;
    indicators_ = false;
    savedChartCount_.reset();
    computeLast();
}

void ChartPaging::computeLast() {
    // In the Charts mode, 10 securities with 4 charts give a last start of 6. The indicators mode
    // counts frames: 10 securities with 3 frames each give 27, the first frame of the last
    // security.
    lastPageStart_ = indicators_ ? securityCount_ * chartCount_ - chartCount_ : securityCount_ - chartCount_;
    lastPageStart_ = std::max(lastPageStart_, 0);
}

int ChartPaging::Limit(int pageStart) const { return std::clamp(pageStart, 0, lastPageStart_); }

bool ChartPaging::Scroll(int d) {
    // Returns false when clamping leaves the page where it was, so the caller can tell that
    // nothing moved.
    const int start = Limit(pageStart_ + d);
    if (start == pageStart_) return false;
    pageStart_ = start;
    return true;
}

bool ChartPaging::Up(bool& pageMoved) {
    pageMoved = false;
    // More charts are refused in the indicators mode, and also beyond kMaxCharts or beyond the
    // number of securities.
    if (indicators_ || chartCount_ >= kMaxCharts || chartCount_ >= securityCount_) return false;
    ++chartCount_;
    computeLast();
    // A larger count lowers the last start. With 10 securities, the page at 6 and 4 charts raised
    // to 5, the last start becomes 5, so the page moves to 5 and pageMoved is set.
    if (pageStart_ > lastPageStart_) {
        pageStart_ = lastPageStart_;
        pageMoved = true;
    }
    return true;
}

bool ChartPaging::Down() {
    if (indicators_ || chartCount_ <= 1) return false;
    --chartCount_;
    computeLast();
    return true;
}

bool ChartPaging::ToIndicators(int n) {
    if (indicators_) return false;
    savedChartCount_ = chartCount_;
    indicators_ = true;
    chartCount_ = n + 1;
    computeLast();
    // Scales the security index to the first frame of the same security: security 4 with n = 2
    // becomes frame 12.
    pageStart_ *= n + 1;
    return true;
}

bool ChartPaging::ToCharts() {
    if (!indicators_) return false;
    // This is taken before the count is restored, because it divides by the frames per security:
    // frame 12 with 3 frames gives security 4.
    const int security = pageStart_ / std::max(chartCount_, 1);
    indicators_ = false;
    chartCount_ = savedChartCount_.value_or(1);
    computeLast();
    pageStart_ = std::min(security, lastPageStart_);
    return true;
}

void ChartPaging::FramesChanged(int frameCount, int pageStart) {
    if (!indicators_) return;
    // Only the indicators mode follows the panel's frame count; in the Charts mode the call
    // changes nothing.
    chartCount_ = std::max(frameCount, 1);
    computeLast();
    pageStart_ = Limit(pageStart);
}

std::string ChartPaging::PositionText() const {
    // The position is one-based: in the indicators mode, frame 12 with 3 frames shows "5 - 10" for
    // 10 securities.
    const int n = indicators_ ? pageStart_ / std::max(chartCount_, 1) + 1 : pageStart_ + 1;
    return std::to_string(n) + " - " + std::to_string(securityCount_);
}

int ChartPaging::CountToSave() const {
    // In "Chart + Indikatoren" ChartCount is the number of frames of one security; the layout keeps
    // the count of the "Charts" mode. Back in "Charts" mode the count may have changed since the
    // switch, so the current one is kept.
    return indicators_ ? savedChartCount_.value_or(chartCount_) : chartCount_;
}

// ---- status bar ---------------------------------------------------------------------------------------

StatusTick statusTick(const StatusInput& in, bool buySellOn, int& cycle) {
    static constexpr std::array<const char*, 5> kSymbols = {"O  ", "0  ", "o  ", ".  ", "( )  "};
    StatusTick t;
    // The count is the progress of a loading run; a run that found every row loaded counts nothing.
    if (!in.loadingDone && in.loadedCount < in.securityCount) t.loaded = std::to_string(in.loadedCount);
    if (in.computingDone) {
        t.buy = "K " + std::to_string(in.buyCount) + " ";
        t.sell = "V " + std::to_string(in.sellCount) + " ";
        t.showSignalMarks = in.indicatorsReady;
        t.refreshJumpButtons = buySellOn;
    } else {
        t.message = kComputingText;
        // While computing, the buy and sell fields show the five symbols in turn, and cycle wraps
        // from 4 back to 0.
        t.buy = t.sell = kSymbols[static_cast<std::size_t>(cycle) % kSymbols.size()];
        cycle = (cycle + 1) % static_cast<int>(kSymbols.size());
    }
    // The timer stops only when loading and computing are both done.
    t.stopTimer = in.loadingDone && in.computingDone;
    return t;
}

// ---- buy/sell display ------------------------------------------------------------------------------------

DayNumber nextTradingDayAfter(DayNumber today) { return tradingDayOnOrAfter(today + 1); }

BuySellDecision decideBuySell(DayNumber lastUpdate, DayNumber endDay, DayNumber today) {
    const std::string date = formatDay(nextTradingDayAfter(today), "ddd  dd.mm.yyyy");
    // Data older than the end day refuses the display, newer data turns it on with a warning, and
    // equal days turn it on with no text.
    if (lastUpdate < endDay)
        return {BuySellOutcome::Refused,
                "Damit Tipps für den nächsten Handelstag\n\nam   " + date +
                    "\n\ngegeben werden können, muß die Datenbank\nauf dem Schlussstand des h e u t i g e n\n"
                    "Handelstages sein.\n\nDiese Daten stehen ab ca. 19:50 auf unserem    \n"
                    "Server zur Verfügung."};
    if (lastUpdate > endDay)
        return {BuySellOutcome::OnWithWarning,
                "Achtung !\n\nDie Kauf / Verkauf Tipps beziehen sich   \nn i c h t  auf den nächsten "
                "Handelstag\n\nam   " +
                    date};
    return {BuySellOutcome::On, {}};
}

// ---- printing ----------------------------------------------------------------------------------------

PrintSize printedPictureSize(int pageWidth, int pageHeight) {
    return {std::max(pageWidth - kPrintShrink, 1), std::max(pageHeight - kPrintShrink, 1)};
}

PrintSize printWindowSize(int pageWidth, int pageHeight) {
    const PrintSize p = printedPictureSize(pageWidth, pageHeight);
    // Converts the printed size from print to screen resolution with integer division, keeping at
    // least 1 pixel per side.
    return {std::max(p.width * kScreenDpi / kPrintDpi, 1), std::max(p.height * kScreenDpi / kPrintDpi, 1)};
}

}  // namespace tessaro::charting
