#include "ui/ProgramIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace {

const QString SvgPath = QStringLiteral(":/icons/quorvandelith.svg");
// The 32-pixel picture is the window icon; the other PNGs are there for the panel's sizes.
constexpr int WindowIconSide = 32;
// The largest PNG compiled in, for a program without Qt's SVG image plugin.
constexpr int LargestPngSide = 64;

QString pngPath(int side)
{
    return QStringLiteral(":/icons/quorvandelith-%1.png").arg(side);
}

// An icon drawn square at each side it is asked for, in device pixels, and kept per side
// and mode: painting at the painter's device pixel ratio gives a sharp picture at any scale.
class DrawnIconEngine : public QIconEngine {
public:
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        if (side <= 0)
            return {};
        const int key = side * 8 + int(mode);
        const auto kept = m_drawn.constFind(key);
        if (kept != m_drawn.constEnd())
            return *kept;
        QPixmap drawn = draw(side, mode);
        m_drawn.insert(key, drawn);
        return drawn;
    }
    // size is in device pixels, as Qt passes it.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        QPixmap drawn = pixmap(size, mode, state);
        drawn.setDevicePixelRatio(scale);
        return drawn;
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QSize device(qRound(rect.width() * scale), qRound(rect.height() * scale));
        QPixmap drawn = pixmap(device, mode, state);
        drawn.setDevicePixelRatio(scale);
        const QSizeF shown = drawn.deviceIndependentSize();
        const QPointF corner = QRectF(rect).center() - QPointF(shown.width(), shown.height()) / 2;
        painter->drawPixmap(corner, drawn);
    }

protected:
    virtual QPixmap draw(int side, QIcon::Mode mode) const = 0;

private:
    QHash<int, QPixmap> m_drawn;
};

// Lighter and without colour, its see-through parts kept: the picture of a switched-off thing.
QPixmap greyed(const QPixmap &pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = 112 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 3 / 4);
        }
    }
    return QPixmap::fromImage(image);
}

// A red dot with a white rim over the lower right quarter.
void markFailure(QPixmap &pixmap)
{
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal d = pixmap.width() * 0.5;
    const QRectF dot(pixmap.width() - d, pixmap.height() - d, d, d);
    painter.setPen(QPen(Qt::white, qMax(1.0, d / 8)));
    painter.setBrush(QColor(0xd0, 0x10, 0x10));
    painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
}

class ProgramIconEngine final : public DrawnIconEngine {
public:
    QIconEngine *clone() const override { return new ProgramIconEngine; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(WindowIconSide, WindowIconSide)};
    }

protected:
    QPixmap draw(int side, QIcon::Mode mode) const override
    {
        QPixmap pixmap(pngPath(side));
        if (pixmap.isNull()) {
            // Through Qt's image plugin, loaded only when a size without a PNG is asked for.
            QImageReader svg(SvgPath);
            svg.setScaledSize(QSize(side, side));
            pixmap = QPixmap::fromImage(svg.read());
        }
        if (pixmap.isNull())
            pixmap = QPixmap(pngPath(LargestPngSide))
                         .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return mode == QIcon::Disabled ? greyed(pixmap) : pixmap;
    }
};

class TrayStateEngine final : public DrawnIconEngine {
public:
    TrayStateEngine(QIcon base, bool failed, bool deactivated)
        : m_base(std::move(base)), m_failed(failed), m_deactivated(deactivated)
    {
    }
    QIconEngine *clone() const override
    {
        return new TrayStateEngine(m_base, m_failed, m_deactivated);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24),
                QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

protected:
    QPixmap draw(int side, QIcon::Mode mode) const override
    {
        const QSize size(side, side);
        QPixmap pixmap = m_base.pixmap(size, 1.0);
        if (pixmap.isNull())
            return pixmap;
        if (pixmap.size() != size)
            pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (m_deactivated || mode == QIcon::Disabled)
            pixmap = greyed(pixmap);
        if (m_failed)
            markFailure(pixmap);
        return pixmap;
    }

private:
    QIcon m_base;
    bool m_failed;
    bool m_deactivated;
};

} // namespace

QIcon ProgramIcon()
{
    return QIcon(new ProgramIconEngine);
}

QIcon TrayStateIcon(const QIcon &base, bool failed, bool deactivated)
{
    return QIcon(new TrayStateEngine(base, failed, deactivated));
}
