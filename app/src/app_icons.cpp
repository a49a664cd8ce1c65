/*
 * Draws the application's toolbar icons on demand into a 20 x 20 transparent pixmap with
 * antialiasing on. The rubric and list buttons reuse an 18-pixel tree image from treeImage and add
 * a green plus or a red cross in its lower right corner. The other icons are drawn from plain
 * shapes. The window, plus and cross helpers paint at fixed pixel positions and leave their pen
 * and brush set on the painter.
 */
#include "app/app_icons.h"

#include <QPainter>
#include <QPixmap>

#include "app/tree_widget.h"

namespace tessaro::app {

namespace {

// Draws a white window frame with a 3-pixel blue title bar along its top edge. It leaves the blue
// brush set, so a later fill needs its own brush.
void window(QPainter& p, int x, int y, int w, int h) {
    p.setPen(QColor(40, 40, 40));
    p.setBrush(Qt::white);
    p.drawRect(x, y, w, h);
    p.setBrush(QColor(40, 80, 170));
    p.drawRect(x, y, w, 3);
}

// Centred on (15, 15) and running from 11 to 19, so the plus overlaps the tree image's lower right
// corner and reaches one pixel past its 18-pixel edge.
void plus(QPainter& p, QColor c) {
    p.setPen(QPen(c, 2.4));
    p.drawLine(15, 11, 15, 19);
    p.drawLine(11, 15, 19, 15);
}

// A red diagonal cross covering the same corner square as the plus, from 11 to 18.
void cross(QPainter& p) {
    p.setPen(QPen(QColor(200, 30, 30), 2.4));
    p.drawLine(11, 11, 18, 18);
    p.drawLine(18, 11, 11, 18);
}

}  // namespace

QIcon appIcon(AppIcon icon) {
    // The pixmap is 20 pixels wide rather than 18, so a badge can reach pixel 19 beyond the base
    // image.
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (icon) {
        case AppIcon::NewRubric:
        case AppIcon::DelRubric:
            p.drawPixmap(0, 0, treeImage(db::kImageRubric).pixmap(18, 18));
            icon == AppIcon::NewRubric ? plus(p, QColor(0, 140, 60)) : cross(p);
            break;
        case AppIcon::NewList:
        case AppIcon::DelList:
            p.drawPixmap(0, 0, treeImage(kImagePlusSecurities).pixmap(18, 18));
            icon == AppIcon::NewList ? plus(p, QColor(0, 140, 60)) : cross(p);
            break;
        case AppIcon::Help: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 90, 190));
            p.drawEllipse(2, 2, 16, 16);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(13);
            p.setFont(f);
            p.drawText(QRect(2, 2, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case AppIcon::ListShow:
            window(p, 2, 2, 16, 16);
            p.setPen(QColor(40, 70, 160));
            // The loop draws three text lines, at y = 8, 11 and 14. The next step, 17, is past the
            // limit of 15.
            for (int y = 8; y <= 15; y += 3) p.drawLine(5, y, 15, y);
            break;
        case AppIcon::ListEdit:
            window(p, 2, 2, 16, 16);
            p.setPen(QPen(QColor(190, 120, 20), 3));
            p.drawLine(7, 16, 16, 7);
            p.setPen(QPen(QColor(60, 60, 60), 1));
            p.drawLine(5, 18, 7, 16);
            break;
        case AppIcon::OneWindow:
            window(p, 3, 3, 14, 14);
            break;
        case AppIcon::ManyWindows:
            window(p, 1, 1, 11, 11);
            window(p, 5, 5, 11, 11);
            window(p, 8, 8, 11, 11);
            break;
        case AppIcon::Collapse:
        case AppIcon::Unfold: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(50, 50, 50));
            const bool up = icon == AppIcon::Collapse;
            // Collapse gets an upward triangle with its base at y 13 and its tip at 6. Unfold gets
            // a downward triangle with its base at 7 and its tip at 14.
            const QPointF tri[] = {{4, up ? 13.0 : 7.0}, {16, up ? 13.0 : 7.0}, {10, up ? 6.0 : 14.0}};
            p.drawPolygon(tri, 3);
            break;
        }
        case AppIcon::TreeHide:
            // The image is offset by one pixel so the 18-pixel image sits centred in the 20-pixel
            // icon.
            p.drawPixmap(1, 1, treeImage(db::kImageRubric).pixmap(18, 18));
            p.setPen(QPen(QColor(50, 50, 50), 1.5));
            p.drawLine(9, 11, 15, 11);
            p.drawLine(9, 15, 15, 15);
            break;
    }
    return QIcon(pm);
}

}  // namespace tessaro::app
