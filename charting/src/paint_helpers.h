// Small painting steps the frames and the panel share: fills and runs of pixels with the edges the
// drawing rules name, and text placed by its top left corner.
#pragma once

#include <QColor>
#include <QPainter>
#include <QString>
#include <utility>

namespace tessaro::charting::paint {

// [l, r) x [t, b); nothing when empty.
inline void fill(QPainter& p, int l, int t, int r, int b, const QColor& c) {
    if (r > l && b > t) p.fillRect(l, t, r - l, b - t, c);
}

// A vertical run of pixels from y1 to y2, both included, in any order.
inline void vRun(QPainter& p, int x, int y1, int y2, const QColor& c) {
    if (y1 > y2) std::swap(y1, y2);
    p.fillRect(x, y1, 1, y2 - y1 + 1, c);
}

// A horizontal run from x1 to x2, both included.
inline void hRun(QPainter& p, int x1, int x2, int y, const QColor& c) {
    if (x1 > x2) std::swap(x1, x2);
    p.fillRect(x1, y, x2 - x1 + 1, 1, c);
}

// Text in the painter's font with its top left corner at (x, y) (the platform's text origin).
inline void textOut(QPainter& p, int x, int y, const QString& text) {
    p.drawText(x, y + p.fontMetrics().ascent(), text);
}

}  // namespace tessaro::charting::paint
