/*
 * Draws the server's icon and the backup progress pictures with QPainter onto transparent pixmaps.
 * The icon is a blue rounded square with a white rising line, drawn at several sizes. The progress
 * picture is a 16-pixel disk filled by one more pie step per index.
 */
#include "server/server_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "server/server_display.h"

namespace tessaro {

namespace {

QPixmap serverPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 78, 160));
    // The corner radius grows with the size: 16 pixels give 2.88, 48 give 8.64.
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);
    QPainterPath line;
    line.moveTo(s * 0.15, s * 0.72);
    line.lineTo(s * 0.38, s * 0.48);
    line.lineTo(s * 0.55, s * 0.60);
    line.lineTo(s * 0.85, s * 0.25);
    // The line width follows the size but never drops below 1.5: 16 gives 1.6 and 48 gives 4.8.
    p.setPen(QPen(Qt::white, std::max(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    return pixmap;
}

}  // namespace

QIcon serverIcon() {
    QIcon icon;
    for (int size : {16, 22, 32, 48}) icon.addPixmap(serverPixmap(size));
    return icon;
}

QIcon backupProgressImage(int index) {
    // An index outside 0 to kBackupImageCount-1 gives an empty icon rather than a picture.
    if (index < 0 || index >= kBackupImageCount) return {};
    constexpr int kSize = 16;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disk(1.5, 1.5, kSize - 3, kSize - 3);
    p.setPen(QPen(QColor(24, 78, 160), 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(disk);
    p.setPen(Qt::NoPen);
    // Angles are in sixteenths of a degree and a negative span runs clockwise. Index 0 fills one
    // step, and the last index fills the full -5760, the whole disk.
    p.setBrush(QColor(24, 78, 160));
    // One sixth more for every step, from twelve o'clock clockwise.
    p.drawPie(disk, 90 * 16, -(index + 1) * 360 * 16 / kBackupImageCount);
    return QIcon(pixmap);
}

}  // namespace tessaro
