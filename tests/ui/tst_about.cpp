/*
 * Checks the About window from outside: its texts, its two pictures, its fixed frame and where it
 * opens. Each test that needs a window builds its own frmAbout and finds the labels, boxes and
 * frame by object name, with an index where several share a name. Most checks read geometry and
 * properties without showing the window. The check of the pictures' design shows it, grabs it and
 * compares it pixel by pixel with the resources, and the placement checks go through showCentred.
 */
#include "ui/frmAbout.h"

#include "UiSupport.h"

#include <QtTest>

#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QScreen>
#include <QSysInfo>

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    // Label1 is used by index: 0 is the program's name, 1 the version and 2 the platform line. The
    // positions are compared as well as the texts, so labels that swap places or overlap fail too.
    void texts()
    {
        frmAbout about;
        const QList<QLabel *> label1 = namedChildren<QLabel>(about, "Label1", 3);
        const auto *picture2 = namedChild<QWidget>(about, "Picture2");
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
        QCOMPARE(label1[0]->text(), QStringLiteral("Quorvandelith"));
        QVERIFY(label1[0]->font().bold());
        QCOMPARE(label1[1]->text(), QStringLiteral("Version 2.0"));
        QVERIFY(!label1[1]->font().bold());
        // Name and version on the first line, the platform below.
        QCOMPARE(label1[1]->y(), label1[0]->y());
        // QRect's right() is left + width - 1, the last column inside, so a greater x means that
        // the two labels share no column. The same holds for bottom() and rows below.
        QVERIFY(label1[1]->x() > label1[0]->geometry().right());
        QVERIFY(label1[2]->y() > label1[0]->geometry().bottom());
        // All three fit inside their picture box.
        for (const QLabel *label : label1)
            QVERIFY2(picture2->rect().contains(label->geometry()), qPrintable(label->text()));
    }

    void platformLineNamesThisPlatform()
    {
        const QString line = frmAbout::PlatformText();
        // On Linux the whole line is compared. Elsewhere the expected text borrows the line's own
        // words from the third on, so just the "64 bit " part is really checked: in "64 bit
        // Linux", section(u' ', 2) skips "64" and "bit" and gives "Linux".
        QCOMPARE(line, QStringLiteral("%1 bit %2")
                           .arg(QSysInfo::WordSize)
                           .arg(QSysInfo::kernelType() == QLatin1String("linux")
                                    ? QStringLiteral("Linux")
                                    : line.section(u' ', 2)));
#ifdef Q_OS_LINUX
        QCOMPARE(line, QStringLiteral("%1 bit Linux").arg(QSysInfo::WordSize));
#endif
        QVERIFY(!line.contains(QLatin1String("Windows")));
    }

    // The index picks one of the two Picture1 labels. Both pictures are larger than their boxes,
    // 210 x 275 in 167 x 214 for the first, so the box shows a part of the picture at its own
    // scale.
    void picturesAreOurGifsAtTheirSizes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("box");
        QTest::newRow("beside the text") << 0 << QSize(210, 275) << QRect(219, 11, 167, 214);
        QTest::newRow("along the bottom") << 1 << QSize(394, 102) << QRect(1, 221, 380, 71);
    }
    void picturesAreOurGifsAtTheirSizes()
    {
        QFETCH(int, index);
        QFETCH(QSize, picture);
        QFETCH(QRect, box);
        frmAbout about;
        const QLabel *label = namedChildren<QLabel>(about, "Picture1", 2)[index];
        // The full size of the GIF proves that the pixmap was not scaled down to fit the smaller
        // box.
        QCOMPARE(label->pixmap().size(), picture);
        // Twips inside the frame, whose top edge sits above the client area.
        QCOMPARE(label->geometry().translated(namedChild<QFrame>(about, "Frame1")->pos()), box);
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
        QCOMPARE(label->palette().color(QPalette::Window), QColor(192, 192, 192));
        QVERIFY(label->autoFillBackground());
    }

    // Rendered as the user sees the window: every pixel of a picture's design (anything not
    // the boxes' grey) shows at its place, neither cut by its box nor covered by the other
    // box, and the design spans most of its box.
    void picturesShowTheirWholeDesign_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("resource");
        QTest::newRow("beside the text") << 0 << QStringLiteral(":/about/emblem.gif");
        QTest::newRow("along the bottom") << 1 << QStringLiteral(":/about/banner.gif");
    }
    void picturesShowTheirWholeDesign()
    {
        QFETCH(int, index);
        QFETCH(QString, resource);
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Both images are brought to RGB32, so that a palette or alpha channel cannot make equal
        // colours compare unequal.
        const QImage window = about.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Holds only when one pixel of the grab is one unit of the window. The positions taken
        // from mapTo below are used as pixel positions and rely on it.
        QCOMPARE(window.size(), about.size());
        const QLabel *box = namedChildren<QLabel>(about, "Picture1", 2)[index];
        const QPoint place = box->mapTo(&about, QPoint(0, 0));
        const QImage picture = QImage(resource).convertToFormat(QImage::Format_RGB32);
        const QRgb grey = QColor(192, 192, 192).rgb();

        // Three results are gathered in one pass: how many pixels belong to the design, the
        // smallest rectangle around them, and those that the window does not show.
        qsizetype design = 0;
        QRect bounds;
        QStringList cut;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) == grey)
                    continue;
                ++design;
                // A null rectangle united with another gives the other, so the first design pixel
                // sets the bounds and later ones widen them.
                bounds |= QRect(x, y, 1, 1);
                const QPoint at = place + QPoint(x, y);
                // The bounds are tested first, because pixel() is not valid for a point outside
                // the image.
                if (!window.rect().contains(at) || window.pixel(at) != picture.pixel(x, y))
                    cut << QStringLiteral("(%1,%2)").arg(x).arg(y);
            }
        }
        // Without this a picture that failed to load would pass the next check: a null image has
        // no rows, so the loops find nothing cut.
        QVERIFY(design > 0);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1 of %2 design pixels do not show, "
                                                          "the first at %3")
                                               .arg(cut.size())
                                               .arg(design)
                                               .arg(cut.value(0))));
        // Three quarters of the box each way, multiplied out to avoid rounding. For the box of 167
        // x 214 the design must be at least 126 wide (504 >= 501) and 161 high (644 >= 642).
        QVERIFY2(bounds.width() * 4 >= box->width() * 3 && bounds.height() * 4 >= box->height() * 3,
                 qPrintable(QStringLiteral("the design spans only %1 x %2 of %3 x %4")
                                .arg(bounds.width())
                                .arg(bounds.height())
                                .arg(box->width())
                                .arg(box->height())));
    }

    void resourcesAreGif()
    {
        for (const char *name : {":/about/emblem.gif", ":/about/banner.gif"}) {
            frmAbout about; // loads the resources
            QImageReader reader(QString::fromLatin1(name));
            QCOMPARE(reader.format(), QByteArray("gif"));
            QVERIFY2(reader.canRead(), name);
        }
    }

    void fixedDialogFrame()
    {
        frmAbout about;
        // Equal minimum and maximum sizes are what keep the window from being resized, as the
        // resize at the end of this test confirms.
        QCOMPARE(about.minimumSize(), QSize(394, 292));
        QCOMPARE(about.maximumSize(), QSize(394, 292));
        const Qt::WindowFlags flags = about.windowFlags();
        // The mask is needed because the window types share bits: Qt::Tool contains those of
        // Qt::Dialog and Qt::Popup, so testing single bits would not tell them apart.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // The frame covers the window but its top edge is out of sight.
        const QFrame *frame1 = namedChild<QFrame>(about, "Frame1");
        QVERIFY(frame1->y() < 0);
        // bottom() is the last row inside, 291 in a window 292 high. The frame starts above the
        // window, so it must be taller than the window to end on that row.
        QCOMPARE(frame1->geometry().bottom(), about.rect().bottom());
        QCOMPARE(frame1->width(), about.width());

        about.showCentred();
        // The request goes beyond the maximum size, so QWidget cuts it back to 394 x 292, even
        // once the window has been shown.
        about.resize(600, 500);
        QCOMPARE(about.size(), QSize(394, 292));
    }

    void centredWhenItLoads()
    {
        frmAbout about;
        about.showCentred();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Centred before the window manager adds its frame: within the frame's margins.
        const QPoint off = about.frameGeometry().center() - screen.center();
        QVERIFY2(qAbs(off.x()) <= 8 && qAbs(off.y()) <= 8,
                 qPrintable(QStringLiteral("off by %1,%2").arg(off.x()).arg(off.y())));
        // Moved while open, a second show leaves it where it is.
        about.move(10, 10);
        about.showCentred();
        QCOMPARE(about.pos(), QPoint(10, 10));
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
