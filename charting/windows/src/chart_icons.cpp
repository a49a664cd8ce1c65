/*
 * Draws the tool-button icons of the chart window in code. Each known button name maps to a
 * function that paints in a 20 x 20 grid with a few shared helpers and colours. chartToolIcon
 * looks the name up, paints it on a fresh transparent pixmap and wraps that in a QIcon. The name
 * map is built on the first call and kept; an unknown name yields an empty icon.
 */
#include "chart_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>
#include <map>

namespace tessaro::charting {

namespace {

// The side of every icon in pixels; all coordinates in the painters assume a grid from 0 to 19.
constexpr int kSize = 20;
// kInk is used for outlines and text, kAccent for price lines, and kBuy and kSell for buy and sell
// marks.
const QColor kInk(40, 40, 40);
const QColor kBuy(0, 150, 0);
const QColor kSell(200, 0, 0);
const QColor kPaper(255, 255, 255);
const QColor kAccent(0, 90, 200);

// Leaves the pen and the paper brush set on the painter, so later shapes are filled white unless
// they set their own brush.
void frame(QPainter& p, QRect r) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(r);
}

// Round caps and joins keep thin lines smooth at this size; with no brush set, the polyline stays
// unfilled.
void polyline(QPainter& p, std::initializer_list<QPoint> points, const QColor& c, qreal width = 1.5) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(std::data(points), static_cast<int>(points.size()));
}

void text(QPainter& p, QRect r, const QString& t, const QColor& c, int pixels, bool bold = true) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, t);
}

// Draws a wick from high to low and a body 4 pixels wide from top to bottom. A rising candle is
// hollow (paper), a falling one is filled with ink. Smaller y values lie higher on the icon.
void candle(QPainter& p, int x, int high, int top, int bottom, int low, bool up) {
    p.setPen(QPen(kInk, 1));
    p.drawLine(x, high, x, low);
    p.setBrush(up ? QColor(kPaper) : QColor(kInk));
    p.drawRect(x - 2, top, 4, bottom - top);
}

// The open tick sits to the left and the close tick to the right of the high-low line.
void bar(QPainter& p, int x, int high, int open, int close, int low) {
    p.setPen(QPen(kInk, 1.5));
    p.drawLine(x, high, x, low);
    p.drawLine(x - 3, open, x, open);
    p.drawLine(x, close, x + 3, close);
}

// Draws a vertical axis at x = 6 from y = 2 to 18, with a 6-pixel tick at each given y. tbLinear
// passes even spacing, tbLoga uneven spacing.
void axisTicks(QPainter& p, std::initializer_list<int> ys) {
    p.setPen(QPen(kInk, 1));
    p.drawLine(6, 2, 6, 18);
    for (int y : ys) p.drawLine(6, y, 12, y);
}

using Painter = std::function<void(QPainter&)>;

// The function-local static is built on the first call and shared by every later call; its keys
// are the buttons' object names.
const std::map<QString, Painter>& painters() {
    static const std::map<QString, Painter> m = {
        {QStringLiteral("tbShowCharts"),
         [](QPainter& p) {
             // Three small frames stacked 6 pixels apart, each with its own line.
             for (int i = 0; i < 3; ++i) {
                 frame(p, QRect(2, 1 + i * 6, 15, 5));
                 polyline(p, {{4, 5 + i * 6}, {8, 3 + i * 6}, {11, 4 + i * 6}, {15, 2 + i * 6}}, kAccent, 1);
             }
         }},
        {QStringLiteral("tbShowChartsPlusInd"),
         [](QPainter& p) {
             // A taller price frame above a small indicator frame.
             frame(p, QRect(2, 1, 15, 9));
             polyline(p, {{4, 8}, {8, 4}, {11, 6}, {15, 3}}, kAccent);
             frame(p, QRect(2, 12, 15, 6));
             polyline(p, {{4, 16}, {8, 14}, {11, 16}, {15, 13}}, kSell, 1);
         }},
        {QStringLiteral("tbModellBearbeiten"),
         [](QPainter& p) {
             text(p, QRect(0, 0, 14, 16), QStringLiteral("M"), kAccent, 13);
             p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(9, 18, 18, 9);
         }},
        {QStringLiteral("tbChartTypeLine"),
         [](QPainter& p) {
             polyline(p, {{2, 15}, {6, 9}, {10, 12}, {14, 5}, {18, 8}}, kAccent, 2);
         }},
        {QStringLiteral("tbChartTypeStufen"),
         [](QPainter& p) {
             polyline(p, {{2, 15}, {6, 15}, {6, 10}, {10, 10}, {10, 12}, {14, 12}, {14, 5}, {18, 5}}, kAccent,
                      1.5);
         }},
        {QStringLiteral("tbChartTypeCandle"),
         [](QPainter& p) {
             candle(p, 5, 4, 7, 14, 17, true);
             candle(p, 10, 2, 4, 10, 13, false);
             candle(p, 15, 6, 8, 13, 18, true);
         }},
        {QStringLiteral("tbChartTypeBalken"),
         [](QPainter& p) {
             bar(p, 5, 5, 8, 14, 17);
             bar(p, 10, 2, 11, 4, 13);
             bar(p, 15, 6, 9, 15, 18);
         }},
        {QStringLiteral("tbLinear"),
         [](QPainter& p) {
             axisTicks(p, {3, 7, 11, 15});
             text(p, QRect(9, 8, 11, 12), QStringLiteral("L"), kAccent, 9);
         }},
        {QStringLiteral("tbLoga"),
         [](QPainter& p) {
             axisTicks(p, {3, 11, 15, 17});
             text(p, QRect(9, 2, 11, 10), QStringLiteral("g"), kAccent, 9);
         }},
        {QStringLiteral("tbShowGLD"),
         [](QPainter& p) {
             polyline(p, {{2, 14}, {5, 8}, {8, 12}, {11, 5}, {14, 10}, {18, 6}}, kInk, 1);
             polyline(p, {{2, 14}, {7, 11}, {12, 9}, {18, 8}}, kAccent, 2);
         }},
        {QStringLiteral("tbShowMarktvergleich"),
         [](QPainter& p) {
             polyline(p, {{2, 15}, {6, 10}, {10, 12}, {14, 6}, {18, 4}}, kAccent, 1.5);
             polyline(p, {{2, 12}, {6, 13}, {10, 10}, {14, 11}, {18, 9}}, kSell, 1.5);
         }},
        {QStringLiteral("tbShowVolume"),
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(110, 110, 110));
             const int h[] = {6, 10, 4, 13, 8, 11};
             // Six bars 3 pixels apart, each standing on y = 18 with its height taken from h.
             for (int i = 0; i < 6; ++i) p.drawRect(2 + i * 3, 18 - h[i], 2, h[i]);
         }},
        {QStringLiteral("tbShowKV"),
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kBuy);
             // A green arrow pointing up on the left and a red arrow pointing down on the right.
             p.drawPolygon(QPolygon({QPoint(1, 9), QPoint(5, 2), QPoint(9, 9)}));
             p.drawRect(3, 9, 4, 6);
             p.setBrush(kSell);
             p.drawPolygon(QPolygon({QPoint(11, 11), QPoint(15, 18), QPoint(19, 11)}));
             p.drawRect(13, 5, 4, 6);
         }},
        {QStringLiteral("tbMonatMinus"),
         [](QPainter& p) {
             frame(p, QRect(1, 3, 13, 12));
             // A coloured strip across the top of the calendar frame: red for minus, green for
             // plus.
             p.fillRect(QRect(1, 3, 13, 3), kSell);
             text(p, QRect(8, 8, 12, 12), QStringLiteral("-"), kInk, 14);
         }},
        {QStringLiteral("tbMonatPlus"),
         [](QPainter& p) {
             frame(p, QRect(1, 3, 13, 12));
             p.fillRect(QRect(1, 3, 13, 3), kBuy);
             text(p, QRect(8, 8, 12, 12), QStringLiteral("+"), kInk, 13);
         }},
        {QStringLiteral("tbLayout"),
         [](QPainter& p) {
             frame(p, QRect(2, 2, 16, 16));
             p.fillRect(QRect(3, 3, 15, 4), QColor(200, 220, 240));
             p.fillRect(QRect(3, 8, 4, 10), QColor(230, 230, 200));
         }},
        {QStringLiteral("tbPrint"),
         [](QPainter& p) {
             frame(p, QRect(5, 1, 10, 6));
             p.setBrush(QColor(190, 190, 190));
             p.drawRect(1, 7, 18, 7);
             frame(p, QRect(5, 11, 10, 7));
             p.setPen(QPen(kInk, 1));
             p.drawLine(7, 14, 13, 14);
             p.drawLine(7, 16, 12, 16);
         }},
        {QStringLiteral("tbHelp"),
         [](QPainter& p) {
             p.setPen(QPen(kAccent, 1.5));
             p.setBrush(QColor(230, 240, 255));
             p.drawEllipse(QRect(1, 1, 18, 18));
             text(p, QRect(1, 1, 18, 18), QStringLiteral("?"), kAccent, 13);
         }},
    };
    return m;
}

}  // namespace

QIcon chartToolIcon(const QString& buttonName) {
    const auto& m = painters();
    const auto it = m.find(buttonName);
    // An unknown name gets a null QIcon, so the button shows no picture.
    if (it == m.end()) return {};
    QPixmap pixmap(kSize, kSize);
    // The transparent fill makes only the painted parts cover the button.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    it->second(p);
    // Painting is ended before the pixmap becomes an icon, so the icon holds the finished picture.
    p.end();
    return QIcon(pixmap);
}

}  // namespace tessaro::charting
