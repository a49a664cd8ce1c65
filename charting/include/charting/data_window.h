// The texts of a frame's data window: the numbers of the day under the panel's cursor. Plain texts
// with their colour, weight and position; the frame writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/channel.h"

namespace tessaro::charting {

enum class TextColour {
    Font,  // the data-window font's own colour
    Black,
    Red,
    Gray,
    Blue,
};

struct DataWindowLine {
    std::string text;
    int y = 0;  // pixels below the first line
    TextColour colour = TextColour::Font;
    bool bold = false;
    int pointSize = 0;  // 0: the data-window font's size
};

// Price frame, day index k (day d = k + 1). `days` is the series (empty when the server delivered
// none); errorNumber is the frame's series error. A day without a valid quote shows " Fehlende" /
// "  Daten" (no data) or "  Kein" / " Handel" (not traded); a day with a zero price " Fehler" /
// " in Daten"; else High, Open, Close (bold), Low, the change against the previous close, the span
// "S = " and the volume "V ".
[[nodiscard]] std::vector<DataWindowLine> priceDataWindow(const std::vector<protocol::DayQuote>& days,
                                                          int errorNumber, int k, int lineHeight);

// Indicator frame, day index k. values / values2: maximum, minimum, then one word per day (values2
// null when the indicator publishes no line). The lower block shows the line (or signal line) and
// the distance to it; its difference sign is written as the Greek capital delta.
[[nodiscard]] std::vector<DataWindowLine> indicatorDataWindow(const std::vector<std::int32_t>& values,
                                                              const std::vector<std::int32_t>* values2,
                                                              bool hasSecondLine, int k, int lineHeight);

}  // namespace tessaro::charting
