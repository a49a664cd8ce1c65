/*
 * Turns the layout's platform colours, pen styles and font specs into Qt colours, pens and fonts.
 * make builds every resource from a layout and the shared pen specs; measure then reads font sizes
 * back and measures fixed sample texts, so label room is known before any label is drawn.
 */
#include "charting/chart_resources.h"

#include <QFontMetrics>
#include <algorithm>

namespace tessaro::charting {

// The low byte is red, then green, then blue: 0x0000FF gives pure red.
QColor toQColor(PlatformColour c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// Unknown style numbers fall back to a solid line.
Qt::PenStyle toPenStyle(int platformStyle) {
    switch (platformStyle) {
        case 1:
            return Qt::DashLine;
        case 2:
            return Qt::DotLine;
        case 3:
            return Qt::DashDotLine;
        case 4:
            return Qt::DashDotDotLine;
        case 5:
            return Qt::NoPen;
        default:
            return Qt::SolidLine;
    }
}

// Points to pixels at 96 per inch, rounded to nearest by adding half of 72: 8 pt gives 804 / 72 =
// 11 px.
int pixelsForPoints(int points) { return (points * 96 + 36) / 72; }

QFont ChartResources::font(const FontSpec& spec) {
    QFont f(QString::fromStdString(spec.name));
    // A size of 0 or less still gives a 1-pixel font.
    f.setPixelSize(std::max(pixelsForPoints(spec.size), 1));
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

namespace {

QPen cosmetic(const PenSpec& spec) {
    QPen p(toQColor(spec.colour));
    // Width 0 makes a cosmetic pen, one pixel wide at any scale.
    p.setWidth(0);
    p.setStyle(toPenStyle(spec.style));
    return p;
}

}  // namespace

ChartResources ChartResources::make(const ChartLayout& l, const SharedChartPens& pens) {
    ChartResources r;
    r.dateFont = font(l.dateFont);
    r.titleFont = font(l.titleFont);
    r.axisFont = font(l.axisFont);
    r.dataFont = font(l.dataFont);
    // The point sizes are kept beside the fonts, which hold pixel sizes.
    r.dateSize = l.dateFont.size;
    r.titleSize = l.titleFont.size;
    r.axisSize = l.axisFont.size;
    r.dataSize = l.dataFont.size;
    r.dateText = toQColor(l.dateFont.colour);
    r.titleText = toQColor(l.titleFont.colour);
    r.axisText = toQColor(l.axisFont.colour);
    r.dataText = toQColor(l.dataFont.colour);
    r.datePen = toQColor(l.datePen);
    r.dateBackground = toQColor(l.dateBackground);
    r.titleBackground = toQColor(l.titleBackground);
    r.axisPen = toQColor(l.axisPen);
    r.axisBackground = toQColor(l.axisBackground);
    r.plotBackground = toQColor(l.plotBackground);
    r.upTick = toQColor(l.upTick);
    r.downTick = toQColor(l.downTick);
    r.dataPen = toQColor(l.dataPen);
    r.dataBackground = toQColor(l.dataBackground);
    r.selection = cosmetic(pens.selection);
    r.verticalGrid = cosmetic(pens.verticalGrid);
    r.levels = cosmetic(pens.levels);
    return r;
}

FontMeasures ChartResources::measure() const {
    FontMeasures m;
    m.titleFontSize = titleSize;
    m.axisFontSize = axisSize;
    m.dataFontSize = dataSize;
    m.dateFontSize = dateSize;
    // The axis height is the font's pixel size, not its point size.
    m.axisFontHeight = axisFont.pixelSize();
    m.axisLabelWidth = QFontMetrics(axisFont).horizontalAdvance(QStringLiteral("00000,00"));
    m.titleWknWidth = QFontMetrics(titleFont).horizontalAdvance(QStringLiteral("888 888"));
    m.dataPercentWidth = QFontMetrics(dataFont).horizontalAdvance(QStringLiteral("+ 00,00 %"));
    m.dateLabelWidth = QFontMetrics(dateFont).horizontalAdvance(QStringLiteral("000"));
    m.dateDigitsWidth = QFontMetrics(dateFont).horizontalAdvance(QStringLiteral("00"));
    return m;
}

}  // namespace tessaro::charting
