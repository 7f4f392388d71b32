#include "ui/ProgramIcon.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

QIcon ProgramIcon()
{
    const QString resource = QStringLiteral(":/icons/quorvandelith-32.png");
    if (QFile::exists(resource))
        return QIcon(resource);

    // A clock face on a dark-blue disc.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1b, 0x3a, 0x6b), 2));
    painter.setBrush(QColor(0x2f, 0x6f, 0xc0));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(7, 7, 18, 18));
    painter.setPen(QPen(QColor(0x1b, 0x3a, 0x6b), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(16, 16), QPointF(16, 10));
    painter.drawLine(QPointF(16, 16), QPointF(20.5, 18.5));
    painter.end();
    return QIcon(pixmap);
}
