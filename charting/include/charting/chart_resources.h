// The fonts, colours and pens of a chart panel, made from the list's layout record and the shared
// pens, and the font measures its geometry follows from. Fonts are sized in pixels from the stored
// point sizes at 96 dots per inch, so a picture is the same on every screen and offscreen.
#pragma once

#include <QColor>
#include <QFont>
#include <QPen>

#include "charting/chart_style.h"
#include "charting/panel_geometry.h"

namespace tessaro::charting {

[[nodiscard]] QColor toQColor(PlatformColour c);
[[nodiscard]] Qt::PenStyle toPenStyle(int platformStyle);
// Pixels of a font size in points at 96 dots per inch (rounded).
[[nodiscard]] int pixelsForPoints(int points);

struct ChartResources {
    QFont dateFont, titleFont, axisFont, dataFont;
    int dateSize = 8, titleSize = 9, axisSize = 8, dataSize = 8;  // points, as stored
    QColor dateText, titleText, axisText, dataText;
    QColor datePen, dateBackground, titleBackground, axisPen, axisBackground, plotBackground;
    QColor upTick, downTick, dataPen, dataBackground;
    QPen selection, verticalGrid, levels;

    // Fixed colours: the panel's background and its sunken borders, and the chart pens.
    QColor buttonFace{240, 240, 240};
    QColor buttonShadow{160, 160, 160};
    QColor buttonHighlight{255, 255, 255};
    QColor volume{128, 128, 128};
    QColor buy{0, 255, 0};
    QColor sell{255, 0, 0};
    QColor secondLine{0, 0, 255};
    QColor markedBuyTitle{0, 255, 0};
    QColor markedSellTitle{255, 185, 185};

    [[nodiscard]] static ChartResources make(const ChartLayout& layout, const SharedChartPens& pens);
    // What the geometry needs from the fonts (needs a QGuiApplication).
    [[nodiscard]] FontMeasures measure() const;
    // A font of the given family made in pixels from points.
    [[nodiscard]] static QFont font(const FontSpec& spec);
};

}  // namespace tessaro::charting
