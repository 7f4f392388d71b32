#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

// The one way the committed PNGs are made from the SVG; the icon test compares against it.
inline QImage renderIcon(const QString &svgPath, int size)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return {};
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}
