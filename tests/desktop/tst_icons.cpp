#include "resources/RenderIcon.h"
#include "ui/ProgramIcon.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtTest>

#include <cstdlib>

namespace {

const QString kIconDir = QStringLiteral(QV_ICON_DIR);

// Largest difference of one channel of one pixel, premultiplied so that invisible pixels
// of differing colour do not count.
int largestDifference(const QImage &a, const QImage &b)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(pa.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(ra[x]) - qRed(rb[x])),
                              std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                              std::abs(qBlue(ra[x]) - qBlue(rb[x])),
                              std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
        }
    }
    return worst;
}

// The clock face's ring (#2f6db5) and the failure mark's dot (#d01010), with room for
// smoothing; both the program's picture and a greyed one count as "drawn".
bool isRing(const QColor &c)
{
    return c.alpha() > 200 && c.blue() > 140 && c.red() < 110;
}
bool isMark(const QColor &c)
{
    return c.alpha() > 200 && c.red() > 160 && c.green() < 80 && c.blue() < 80;
}

// A point of the ring at 12 o'clock (its stroke runs from 12 to 28 of 256) and the middle
// of the mark's dot, for a picture of side pixels.
QPoint ringAt(int side)
{
    return {side * 112 / 256, side * 20 / 256};
}
QPoint markAt(int side)
{
    return {side * 3 / 4, side * 3 / 4};
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void compiledIn_data();
    void compiledIn();
    void svgLoadsThroughPlugin();
    void windowAndTrayUseTheCompiledInIcon();
    void pngsAreRenderingsOfTheSvg_data();
    void pngsAreRenderingsOfTheSvg();
    void theProgramIconIsDrawnFromTheSvgAtAnySize_data();
    void theProgramIconIsDrawnFromTheSvgAtAnySize();
    void trayIconAtPanelSizes_data();
    void trayIconAtPanelSizes();
    void aPaintedTrayIconFollowsThePaintersScale();
};

void TestIcons::compiledIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    // The window and tray icon; the sizes a notification area asks for.
    QTest::newRow("window") << QStringLiteral(":/icons/quorvandelith-32.png") << 32;
    QTest::newRow("16") << QStringLiteral(":/icons/quorvandelith-16.png") << 16;
    QTest::newRow("22") << QStringLiteral(":/icons/quorvandelith-22.png") << 22;
    QTest::newRow("24") << QStringLiteral(":/icons/quorvandelith-24.png") << 24;
    QTest::newRow("48") << QStringLiteral(":/icons/quorvandelith-48.png") << 48;
    QTest::newRow("64") << QStringLiteral(":/icons/quorvandelith-64.png") << 64;
}

void TestIcons::compiledIn()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(" is not in the resources")));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    // A round face on a square: the corners must be see-through in a tray.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size - 1, 0)), 0);
    // And the picture is there, not an empty canvas.
    QVERIFY(qAlpha(image.pixel(size * 7 / 16, size * 7 / 16)) > 200);
}

void TestIcons::svgLoadsThroughPlugin()
{
    // What a QIcon built from the resource does at run time, without QtSvg linked in.
    QImageReader reader(QStringLiteral(":/icons/quorvandelith.svg"));
    reader.setScaledSize(QSize(22, 22));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(22, 22));

    const QIcon icon(QStringLiteral(":/icons/quorvandelith.svg"));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(QSize(64, 64)).size(), QSize(64, 64));
}

void TestIcons::windowAndTrayUseTheCompiledInIcon()
{
    // The windows take their icon from a static library; resources linked into a static
    // library can be dropped by the linker, and then a stand-in picture would show.
    const QImage expected = QImage(QStringLiteral(":/icons/quorvandelith-32.png"))
                                .convertToFormat(QImage::Format_ARGB32);
    const QImage shown =
        ProgramIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(32, 32));
    QCOMPARE(largestDifference(shown, expected), 0);
}

void TestIcons::pngsAreRenderingsOfTheSvg_data()
{
    QTest::addColumn<int>("size");
    const QStringList pngs =
        QDir(kIconDir).entryList({QStringLiteral("quorvandelith-*.png")}, QDir::Files);
    QCOMPARE(pngs.size(), 8); // 16 22 24 32 48 64 128 256, installed into hicolor
    for (const QString &name : pngs) {
        const QString digits = name.section(u'-', 1).section(u'.', 0, 0);
        QTest::newRow(qPrintable(name)) << digits.toInt();
    }
}

void TestIcons::pngsAreRenderingsOfTheSvg()
{
    // The PNGs are committed renderings; an SVG edited without rendering them again would
    // leave the desktop showing the old picture at some sizes.
    QFETCH(int, size);
    const QImage png(kIconDir + QStringLiteral("/quorvandelith-%1.png").arg(size));
    QCOMPARE(png.size(), QSize(size, size));
    const QImage svg = renderIcon(kIconDir + QStringLiteral("/quorvandelith.svg"), size);
    QVERIFY(!svg.isNull());
    QVERIFY2(largestDifference(png, svg) <= 8,
             qPrintable(QStringLiteral("quorvandelith-%1.png differs from the SVG by %2")
                            .arg(size)
                            .arg(largestDifference(png, svg))));
}

void TestIcons::theProgramIconIsDrawnFromTheSvgAtAnySize_data()
{
    QTest::addColumn<int>("size");
    // Sizes panels give (a 28-pixel panel, 22 at scale 2) with no PNG of their own.
    for (const int size : {13, 20, 26, 28, 36, 44, 56})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestIcons::theProgramIconIsDrawnFromTheSvgAtAnySize()
{
    QFETCH(int, size);
    const QIcon icon = ProgramIcon();
    // The window manager is given the 32-pixel picture alone.
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage drawn = icon.pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(drawn.size(), QSize(size, size));
    QCOMPARE(
        largestDifference(drawn, renderIcon(kIconDir + QStringLiteral("/quorvandelith.svg"), size)),
        0);
}

void TestIcons::trayIconAtPanelSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("deactivated");
    for (const int size : {16, 22, 24, 32, 48}) {
        for (const qreal scale : {1.0, 2.0}) {
            const QString at = QStringLiteral("%1 px at %2").arg(size).arg(scale);
            QTest::newRow(qPrintable(at + QStringLiteral(" failed")))
                << size << scale << true << false;
            QTest::newRow(qPrintable(at + QStringLiteral(" deactivated")))
                << size << scale << false << true;
            QTest::newRow(qPrintable(at + QStringLiteral(" both")))
                << size << scale << true << true;
            QTest::newRow(qPrintable(at + QStringLiteral(" plain")))
                << size << scale << false << false;
        }
    }
}

// The tray icon at each size a panel asks for, at scale 1 and 2: the picture whole at that
// size (its ring where the SVG puts it), the failure mark in the lower right corner, greyed
// while deactivated, both together.
void TestIcons::trayIconAtPanelSizes()
{
    QFETCH(int, size);
    QFETCH(qreal, scale);
    QFETCH(bool, failed);
    QFETCH(bool, deactivated);
    const QPixmap pixmap =
        TrayStateIcon(ProgramIcon(), failed, deactivated).pixmap(QSize(size, size), scale);
    const int side = qRound(size * scale);
    QCOMPARE(pixmap.size(), QSize(side, side));
    QCOMPARE(pixmap.devicePixelRatio(), scale);
    const QImage image = pixmap.toImage();

    const QColor ring = image.pixelColor(ringAt(side));
    if (deactivated) {
        QVERIFY2(ring.alpha() > 100 && ring.hsvSaturation() < 20, qPrintable(ring.name()));
    } else {
        QVERIFY2(isRing(ring), qPrintable(ring.name()));
    }
    const QColor mark = image.pixelColor(markAt(side));
    QCOMPARE(isMark(mark), failed);
    // The mark leaves the upper left of the picture alone.
    QVERIFY(!isMark(image.pixelColor(side / 4, side / 4)));
}

// The notification area paints the icon into the rectangle it has, at its own scale: the
// picture is drawn for the device pixels, not scaled up from a smaller one.
void TestIcons::aPaintedTrayIconFollowsThePaintersScale()
{
    QImage panel(44, 26, QImage::Format_ARGB32_Premultiplied);
    panel.setDevicePixelRatio(2.0);
    panel.fill(Qt::transparent);
    {
        QPainter painter(&panel);
        TrayStateIcon(ProgramIcon(), true, false).paint(&painter, QRect(0, 0, 22, 13));
    }
    // 26 device pixels high, about in the middle across.
    const QImage expected =
        TrayStateIcon(ProgramIcon(), true, false).pixmap(QSize(26, 26), 1.0).toImage();
    int left = -1;
    for (int x = 0; x <= 44 - 26 && left < 0; ++x)
        if (largestDifference(panel.copy(x, 0, 26, 26), expected) == 0)
            left = x;
    QVERIFY2(left >= 7 && left <= 11, qPrintable(QString::number(left)));
    QVERIFY(isMark(panel.pixelColor(left + markAt(26).x(), markAt(26).y())));
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
