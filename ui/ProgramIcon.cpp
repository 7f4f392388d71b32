#include "ui/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/icons/quorvandelith-32.png"));
}

QIcon TrayStateIcon(const QIcon &base, bool failed, bool deactivated)
{
    if (!failed && !deactivated)
        return base;
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap =
            base.pixmap(QSize(side, side), deactivated ? QIcon::Disabled : QIcon::Normal);
        if (pixmap.isNull())
            continue;
        if (failed) {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const qreal d = pixmap.width() * 0.5;
            const QRectF dot(pixmap.width() - d, pixmap.height() - d, d, d);
            painter.setPen(QPen(Qt::white, qMax(1.0, d / 8)));
            painter.setBrush(QColor(0xd0, 0x10, 0x10));
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}
