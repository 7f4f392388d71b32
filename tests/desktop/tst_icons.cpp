#include "resources/RenderIcon.h"
#include "ui/ProgramIcon.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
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

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
