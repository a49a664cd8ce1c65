// The drawing settings of a chart window as the list's layout record (ListLayout.DB) stores them:
// four fonts, the colours of the text areas and of the candles, and the three pens that every chart
// window shares (taken from the first layout record). Colours are the platform's 32-bit values
// 0x00BBGGRR; pen styles the platform's (0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
// 5 none). Plain values: the panel turns them into fonts, pens and brushes.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro::charting {

using PlatformColour = std::uint32_t;

struct FontSpec {
    std::string name;
    int size = 8;  // points
    PlatformColour colour = 0;
};

struct ChartLayout {
    FontSpec dateFont;                          // DLFName, DLFSize, DLFCol: date bar
    FontSpec titleFont;                         // TLFName, TLFSize, TLFCol: frame titles
    FontSpec axisFont;                          // WAFName, WAFSize, WAFCol: value axis, error texts
    FontSpec dataFont;                          // DPFName, DPFSize, DPFCol: data windows, date readout
    PlatformColour datePen = 0x808080;          // DLPenCol
    PlatformColour dateBackground = 0xF0F0F0;   // DLBGCol
    PlatformColour titleBackground = 0xF0F0F0;  // TLBGCol
    PlatformColour axisPen = 0x808080;          // WAPenCol
    PlatformColour axisBackground = 0xFFFFFF;   // WABGCol
    PlatformColour plotBackground = 0xFFFFFF;   // GRBGCol
    PlatformColour upTick = 0x00A000;           // GRUpTick: candle body, close at or above open
    PlatformColour downTick = 0x0000C0;         // GRDownTick: close below open
    PlatformColour dataPen = 0x808080;          // DPPenCol
    PlatformColour dataBackground = 0xFFFFFF;   // DPBGCol
    std::int32_t modelId = 0;                   // Modell
    int chartType = 1;                          // ChartType
};

struct PenSpec {
    PlatformColour colour = 0;
    int style = 0;
};

// The pens of the first layout record, shared by every chart window.
struct SharedChartPens {
    PenSpec selection{0x0000FF, 0};     // PenSelCol, PenSelStyle: cursor and range selection
    PenSpec verticalGrid{0xC0C0C0, 2};  // PenVLinesCol, PenVLinesStyle
    PenSpec levels{0x808080, 1};        // PenHLinesCol, PenHLinesStyle: indicator reference levels
};

// The layout of a new installation's template (ID 0), for a panel that has no record to read.
[[nodiscard]] ChartLayout defaultChartLayout();

}  // namespace tessaro::charting
