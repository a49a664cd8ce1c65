// The rules of the multi-chart window that need no widget: the period table and the month steps, the
// page and chart count with the two show modes, the texts of the status bar, the buy/sell display's
// decision with its messages, and the printed page's geometry. TfrmMultiChart shows what these
// compute; nothing here touches a widget or a thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/day_number.h"

namespace tessaro::charting {

// ---- period --------------------------------------------------------------------------------------------

// One entry of the period table ("Zeitraum" of the layout): 1 week, 2 month, 3 three months, 4 six
// months, 5 one year. Any other stored value is taken as 2.
struct Period {
    int code = 2;
    int days = 30;
    int months = 1;
};
[[nodiscard]] Period periodForCode(int code);
// The period menu's first item: "Anzeige:  <days> Tage".
[[nodiscard]] std::string periodCaption(int days);

inline constexpr int kMaxPeriodMonths = 12;

// The start of a window of `months` months that ends on `endDay`: the same day of the month, that
// many months earlier (past January into the previous year; a day the target month lacks becomes its
// last day), then moved back while it is a Saturday or Sunday.
[[nodiscard]] DayNumber monthStepStart(DayNumber endDay, int months);

// ---- page, chart count and show mode ---------------------------------------------------------------

inline constexpr int kMaxCharts = 10;

// The window's ChartCount, PageStart and LastPageStart in both show modes. In "Charts" mode a page
// shows ChartCount securities from row PageStart; in "Chart + Indikatoren" mode one security with its
// indicators, ChartCount frames from row PageStart = security x ChartCount.
class ChartPaging {
  public:
    // A list is shown: ChartCount = AnzCharts, at least 1, at most the securities and 10; page 0.
    void Open(int securityCount, int anzCharts);

    [[nodiscard]] int SecurityCount() const { return securityCount_; }
    [[nodiscard]] int ChartCount() const { return chartCount_; }
    [[nodiscard]] int PageStart() const { return pageStart_; }
    [[nodiscard]] int LastPageStart() const { return lastPageStart_; }
    [[nodiscard]] bool Indicators() const { return indicators_; }
    [[nodiscard]] std::optional<int> SavedChartCount() const { return savedChartCount_; }

    // The page start limited to 0..LastPageStart.
    [[nodiscard]] int Limit(int pageStart) const;
    // Scrolls by d rows; true when the page start changed.
    bool Scroll(int d);
    // Rows one notch of the mouse wheel moves (one security).
    [[nodiscard]] int WheelRows() const { return indicators_ ? chartCount_ : 1; }
    // Sets the page start (already limited), as after a jump.
    void SetPageStart(int pageStart) { pageStart_ = Limit(pageStart); }

    // udAnzCharts, "Charts" mode only. Up: true when ChartCount grew; `pageMoved` tells that the page
    // start had to come back to the new LastPageStart. Down: true when it shrank.
    bool Up(bool& pageMoved);
    bool Down();

    // To "Chart + Indikatoren" with n shown indicators (ChartCount = n + 1 frames); false when already
    // there.
    bool ToIndicators(int n);
    // Back to "Charts": the saved count, the page at the security that was shown; false when already
    // there.
    bool ToCharts();
    // The panel changed the frame count in "Chart + Indikatoren" mode (indicators added or removed).
    void FramesChanged(int frameCount, int pageStart);

    // Status panel 1: the position of the page, " - ", the number of securities.
    [[nodiscard]] std::string PositionText() const;
    // The count the layout keeps (AnzCharts): the "Charts" count in either mode.
    [[nodiscard]] int CountToSave() const;

  private:
    void computeLast();

    int securityCount_ = 0;
    int chartCount_ = 1;
    int pageStart_ = 0;
    int lastPageStart_ = 0;
    bool indicators_ = false;
    std::optional<int> savedChartCount_;
};

// ---- status bar ---------------------------------------------------------------------------------------

// What the status timer reads from the panel at each tick.
struct StatusInput {
    bool loadingDone = false;
    bool computingDone = false;
    bool indicatorsReady = false;
    int loadedCount = 0;
    int securityCount = 0;
    int buyCount = 0;
    int sellCount = 0;
};

// What one tick shows: the texts of status panels 2 to 5, and what else the window does.
struct StatusTick {
    std::string loaded;   // panel 2: while the loading thread runs
    std::string buy;      // panel 3
    std::string sell;     // panel 4
    std::string message;  // panel 5
    bool showSignalMarks = false;
    bool refreshJumpButtons = false;  // when the buy/sell display is on
    bool stopTimer = false;
};

// One tick of the status timer; `cycle` counts the ticks that showed the busy symbols ("O  ", "0  ",
// "o  ", ".  ", "( )  " in turn) and is advanced here.
[[nodiscard]] StatusTick statusTick(const StatusInput& in, bool buySellOn, int& cycle);

inline constexpr const char* kComputingText = "Berechne Indikatoren ...";

// ---- buy/sell display ------------------------------------------------------------------------------------

// The next trading day after `today`: today + 1, moved to Monday from a Saturday or Sunday.
[[nodiscard]] DayNumber nextTradingDayAfter(DayNumber today);

enum class BuySellOutcome {
    Refused,        // the store is behind the window's end: message, the display stays off
    OnWithWarning,  // the store is ahead of the window's end: message, then on
    On,             // the store ends where the window ends
};

struct BuySellDecision {
    BuySellOutcome outcome = BuySellOutcome::On;
    std::string message;  // empty for On
};

// Switching the display on: the store's last update day against the panel's EndDay, with the next
// trading day after `today` named in the message ("ddd  dd.mm.yyyy").
[[nodiscard]] BuySellDecision decideBuySell(DayNumber lastUpdate, DayNumber endDay, DayNumber today);

// ---- printing ----------------------------------------------------------------------------------------

// The printed page in the printer's units at kPrintDpi: the picture of the window sits at
// (kPrintOffset, kPrintOffset) and is the page size less kPrintShrink in both directions.
inline constexpr int kPrintDpi = 600;
inline constexpr int kPrintOffset = 360;
inline constexpr int kPrintShrink = 510;
// The window is drawn at screen resolution for the picture, so that its fonts print at their size.
inline constexpr int kScreenDpi = 96;

[[nodiscard]] inline bool printLandscape(int chartCount) { return chartCount <= 2; }

struct PrintSize {
    int width = 0;
    int height = 0;
};
// The picture's size on the page (printer units) for a page of the given size.
[[nodiscard]] PrintSize printedPictureSize(int pageWidth, int pageHeight);
// The window's client size, in screen pixels, that fills that area.
[[nodiscard]] PrintSize printWindowSize(int pageWidth, int pageHeight);

}  // namespace tessaro::charting
