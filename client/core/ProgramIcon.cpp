/*
 * Draws the program icon in code: a gradient shield crossed by three rows of bricks. It is
 * rendered at 16, 32, 48 and 64 pixels and gathered into one QIcon, so Qt can pick the size
 * nearest each use.
 */
#include "core/ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velomin {
namespace {

// A shield with a brick wall across it.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    QPainterPath shield;
    shield.moveTo(32, 3);
    shield.lineTo(57, 12);
    shield.cubicTo(57, 38, 47, 52, 32, 61);
    shield.cubicTo(17, 52, 7, 38, 7, 12);
    shield.closeSubpath();
    QLinearGradient fill(0, 0, 0, 64);
    fill.setColorAt(0, QColor(0x2f, 0x7d, 0xd1));
    fill.setColorAt(1, QColor(0x12, 0x3f, 0x7a));
    p.setPen(QPen(QColor(0x0b, 0x2a, 0x52), 2));
    p.setBrush(fill);
    p.drawPath(shield);

    p.setClipPath(shield);
    const QColor brick(0xd9, 0x4b, 0x2b);
    for (int row = 0; row < 3; ++row) {
        const int top = 24 + row * 9;
        const int shift = row % 2 ? 8 : 0;
        // Odd rows start 8 units further right so the joints alternate. Each 14x7 brick sits 1
        // unit inside its 16x9 cell, and the gaps read as mortar; the clip trims bricks at the
        // shield's edge.
        for (int left = -16 + shift; left < 64; left += 16) p.fillRect(QRectF(left + 1, top + 1, 14, 7), brick);
    }
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(drawIcon(size));
    return icon;
}

}  // namespace velomin
