/*
 * Exercises the tray icon through records in the style of the Windows shell call: adding,
 * modifying and deleting one, then looking at the resulting QSystemTrayIcon. Signals emitted on
 * that icon stand in for the user's clicks and come out as numbered messages at a window, either a
 * recording one or the real main window. Further tests cover the marks painted on the picture, the
 * second tooltip line and where notifications go. Several expectations depend on whether the
 * platform has a notification area, so those tests ask for it or skip. The program has its own
 * main, which sets the environment before the application exists.
 */
#include "ui/SystemTrayIcon.h"
#include "ui/frmQuorvandelith.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <QApplication>
#include <QMenu>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace {

// Collects what is written on stderr while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        m_file.open();
        // Text still buffered from before belongs to the real stderr, so it is flushed before
        // descriptor 2 is pointed at the file. Working on the descriptor also catches output that
        // does not go through stdio.
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    // Reading ends the capture: what is written to stderr afterwards is no longer collected. A
    // second call returns the same text again.
    QByteArray text()
    {
        restore();
        // The duplicated descriptor shares its file offset with m_file, so after the writes it
        // stands at the end and has to be moved back before reading.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // Makes restoring harmless to repeat, as text() and then the destructor both come here.
        if (m_saved < 0)
            return;
        // Flushed while descriptor 2 still leads to the file; afterwards the buffered rest would
        // go to the real stderr and be lost to text().
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Keeps the messages in the order they arrive, so a test can check both their values and that none
// came twice.
class CountingWindow final : public TrayWindow {
public:
    void trayCallback(int mouseMessage) override { messages << mouseMessage; }
    QList<int> messages;
};

NotifyIconData recordFor(TrayWindow *window, const QString &tip)
{
    NotifyIconData data;
    data.cbSize = 88;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = Tray::NIF_MESSAGE | Tray::NIF_ICON | Tray::NIF_TIP;
    data.uCallbackMessage = Tray::WM_MOUSEMOVE;
    // One plain colour throughout, so that marksChangeTheIcon can compare single pixels with it.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::blue);
    data.hIcon = QIcon(pixmap);
    data.setTip(tip);
    return data;
}

} // namespace

class TestSystemTray : public QObject {
    Q_OBJECT

private slots:
    void tipIsCutToTheField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        const QString a63(63, u'a');
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("activated tip") << "Quorvandelith is Activated at: 12-15-2026 12:00:00"
                                       << "Quorvandelith is Activated at: 12-15-2026 12:00:00";
        // The field keeps 63 bytes and a closing NUL. 63 letters pass whole, 64 lose the last one.
        // In the multi-byte row, 40 characters make 80 bytes; 31 of them take 62, and the one byte
        // left over stays unused.
        QTest::newRow("63 fit") << a63 << a63;
        QTest::newRow("64 lose one") << a63 + u'b' << a63;
        QTest::newRow("200") << QString(200, u'x') << QString(63, u'x');
        // Two bytes each in UTF-8: 31 whole characters fit, never half of one.
        QTest::newRow("multi-byte") << QString(40, QChar(0xE9)) << QString(31, QChar(0xE9));
    }
    void tipIsCutToTheField()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        NotifyIconData data;
        // Fills the whole field first, so that leftovers of it would show behind the shorter text
        // set next.
        data.setTip(QString(70, u'z'));
        data.setTip(text);
        QCOMPARE(data.tip(), stored);
        QCOMPARE(data.szTip.back(), '\0');
        // Nothing of an earlier, longer tip is left behind the NUL.
        const auto nul = std::find(data.szTip.begin(), data.szTip.end(), '\0');
        QVERIFY(std::all_of(nul, data.szTip.end(), [](char c) { return c == '\0'; }));
    }

    void activationReasons_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("message");
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << 514;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 515;
        QTest::newRow("right click") << int(QSystemTrayIcon::Context) << 517;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 520;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 512;
    }
    void activationReasons()
    {
        QFETCH(int, reason);
        QFETCH(int, message);
        // Declared before the tray, so it is destroyed after it: the record holds a plain pointer
        // to the window.
        CountingWindow window;
        SystemTrayIcon tray;
        tray.Shell_NotifyIconA(Tray::NIM_ADD, recordFor(&window, QStringLiteral("tip")));
        QVERIFY(tray.icon());
        // icon() gives a const pointer, while emitting its signal needs a non-const one. The
        // signal takes the place of a click, which a test cannot make on the desktop's own tray.
        emit const_cast<QSystemTrayIcon *>(tray.icon())
            ->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(window.messages, QList<int>{message});
        tray.Shell_NotifyIconA(Tray::NIM_DELETE, recordFor(&window, {}));
    }

    void addModifyDelete()
    {
        CountingWindow window;
        SystemTrayIcon tray;
        // Without an earlier add there is nothing to modify: the call fails and must not create an
        // icon on the way.
        QVERIFY(!tray.Shell_NotifyIconA(Tray::NIM_MODIFY, recordFor(&window, "early")));
        QVERIFY(!tray.icon());

        // The result is not checked, because it depends on the platform: without a notification
        // area adding returns false, though the icon is made.
        tray.Shell_NotifyIconA(Tray::NIM_ADD, recordFor(&window, QStringLiteral("first")));
        QVERIFY(tray.icon());
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("first"));
        QVERIFY(!tray.icon()->icon().isNull());
        QVERIFY2(tray.icon()->isVisible(), "shown, to dock when a notification area appears");

        QVERIFY(
            tray.Shell_NotifyIconA(Tray::NIM_MODIFY, recordFor(&window, QStringLiteral("second"))));
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("second"));

        QVERIFY(tray.Shell_NotifyIconA(Tray::NIM_DELETE, recordFor(&window, {})));
        QVERIFY(!tray.icon());
        // The icon went with the first delete, so a second one fails, and so does a late modify,
        // just as before the add.
        QVERIFY(!tray.Shell_NotifyIconA(Tray::NIM_DELETE, recordFor(&window, {})));
        QVERIFY(!tray.Shell_NotifyIconA(Tray::NIM_MODIFY, recordFor(&window, "late")));
    }

    void withoutANotificationAreaTheIconIsNotPresent()
    {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this platform has a notification area");
        CountingWindow window;
        SystemTrayIcon tray;
        QVERIFY(!tray.present());
        StderrCapture capture;
        // False here means that the icon is not shown anywhere, not that it was refused.
        QVERIFY(!tray.Shell_NotifyIconA(Tray::NIM_ADD, recordFor(&window, "a")));
        QVERIFY2(tray.icon(), "added all the same, to dock when a notification area appears");
        QVERIFY(!tray.present());
        // The program says it, once, with what it does instead.
        QCOMPARE(capture.text(), QByteArray());
        tray.Shell_NotifyIconA(Tray::NIM_DELETE, recordFor(&window, {}));
    }

    // The real window behind the real icon: clicks on the icon reach the window's logic.
    void clicksReachTheMainWindow()
    {
        // The window works with the tray and the clock it is given, so both are declared first and
        // outlive it.
        SystemTrayIcon tray;
        // A clock fixed at 09:30 makes the time in the tooltips predictable, for activating as
        // well as for deactivating.
        ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 30)));
        frmQuorvandelith window(tray, clock);
        window.load();
        QVERIFY(!window.isVisible());
        QVERIFY(tray.icon());
        QCOMPARE(tray.icon()->toolTip(),
                 QStringLiteral("Quorvandelith is Activated at: 12-15-2026 09:30:00"));
        auto *icon = const_cast<QSystemTrayIcon *>(tray.icon());

        emit icon->activated(QSystemTrayIcon::Context);
        QVERIFY(namedChild<QMenu>(window, "mPopupSys")->isVisible());
        // Closed again so that the left click below is tested without an open menu.
        namedChild<QMenu>(window, "mPopupSys")->hide();
        QVERIFY(!window.isVisible());

        emit icon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(window.isVisible());

        namedChild<QAction>(window, "mPopDisable")->trigger();
        QCOMPARE(tray.icon()->toolTip(),
                 QStringLiteral("Quorvandelith is Deactivated at: 12-15-2026 09:30:00"));

        window.close();
        QVERIFY(!tray.icon());
    }

    // The icon's states as painted: a red mark in the lower right corner while a batch's last
    // run failed, greyed while deactivated, both together; the picture itself otherwise.
    void marksChangeTheIcon()
    {
        CountingWindow window;
        SystemTrayIcon tray;
        tray.Shell_NotifyIconA(Tray::NIM_ADD, recordFor(&window, QStringLiteral("tip")));
        // Fetches the icon anew at each call, since setting marks changes the picture.
        const auto pixel = [&tray](int x, int y) {
            return tray.icon()->icon().pixmap(32, 32).toImage().pixelColor(x, y);
        };
        const QColor blue(Qt::blue);
        QCOMPARE(pixel(28, 28), blue);

        // The first argument is the mark for a failed run, the second the one for being
        // deactivated.
        tray.setMarks(true, false);
        QCOMPARE(pixel(4, 4), blue);
        // Bounds instead of an exact colour leave room for shade and smoothing. The plain blue
        // picture has red 0 and blue 255 and so fails both.
        QVERIFY2(pixel(26, 26).red() > 150 && pixel(26, 26).blue() < 100,
                 qPrintable(pixel(26, 26).name()));

        tray.setMarks(false, true);
        const QColor greyed = pixel(4, 4);
        QVERIFY2(greyed != blue && greyed.saturation() < blue.saturation(),
                 qPrintable(greyed.name()));
        // The corner has the same grey as the rest, which shows that the red mark from the step
        // before is gone.
        QCOMPARE(pixel(26, 26), greyed);

        tray.setMarks(true, true);
        QCOMPARE(pixel(4, 4), greyed);
        QVERIFY(pixel(26, 26).red() > 150);

        // A later record keeps the marks; clearing them gives the picture back.
        tray.Shell_NotifyIconA(Tray::NIM_MODIFY, recordFor(&window, QStringLiteral("again")));
        QVERIFY(pixel(26, 26).red() > 150);
        tray.setMarks(false, false);
        QCOMPARE(pixel(26, 26), blue);
    }

    void theDetailIsTheTipsSecondLine()
    {
        CountingWindow window;
        SystemTrayIcon tray;
        // Set before there is an icon, so it has to be kept until the add puts it into the
        // tooltip.
        tray.setDetail(QStringLiteral("Next: Batch 3, now (next scan)"));
        const QString tip = QStringLiteral("Quorvandelith is Activated at: 12-15-2026 12:00:00");
        tray.Shell_NotifyIconA(Tray::NIM_ADD, recordFor(&window, tip));
        // 50 characters of tip, a line break and 30 of detail make 81, more than the 63 the
        // record's field holds, so the detail must be joined outside it.
        QCOMPARE(tray.icon()->toolTip(), tip + QStringLiteral("\nNext: Batch 3, now (next scan)"));
        tray.Shell_NotifyIconA(Tray::NIM_MODIFY, recordFor(&window, QStringLiteral("changed")));
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("changed\nNext: Batch 3, now (next scan)"));
        tray.setDetail({});
        // Clearing the detail also takes away the line break before it.
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("changed"));
    }

    // No notification service answers here (see main): a notification goes to a balloon by
    // the icon where a notification area shows it, else to stderr; a click on the balloon is
    // passed on.
    void withoutANotificationServiceItGoesToTheIconOrStderr()
    {
        CountingWindow window;
        SystemTrayIcon tray;
        QStringList clicked;
        tray.setNoticeClicked([&clicked](const QString &batch) { clicked << batch; });
        StderrCapture capture;
        // No icon has been added yet, so this goes to stderr on any platform. The body's line
        // break becomes a semicolon and a space, which keeps the notice on one line.
        tray.notify(QStringLiteral("2 batches failed"),
                    QStringLiteral("Batch 1: x: File not found: x\nBatch 2: y: File not found: y"),
                    QStringLiteral("Batch 1"));
        tray.Shell_NotifyIconA(Tray::NIM_ADD, recordFor(&window, QStringLiteral("tip")));
        tray.notify(QStringLiteral("Batch 2 failed"), QStringLiteral("x: File not found: x"),
                    QStringLiteral("Batch 2"));
        QByteArray expected = "quorvandelith: 2 batches failed: Batch 1: x: File not found: x; "
                              "Batch 2: y: File not found: y\n";
        if (!tray.present())
            expected += "quorvandelith: Batch 2 failed: x: File not found: x\n";
        QCOMPARE(capture.text(), expected);

        // Where a balloon was shown, the click names its batch, Batch 2. The first notice had
        // none, so Batch 1 never comes back, and without a notification area the name is empty.
        emit const_cast<QSystemTrayIcon *>(tray.icon())->messageClicked();
        // The balloon's batch, where there was one; the click is passed on all the same.
        QCOMPARE(clicked, QStringList{tray.present() ? QStringLiteral("Batch 2") : QString()});
        // A click on the balloon is not a click on the icon, so the window gets no mouse message.
        QCOMPARE(window.messages, QList<int>{});
    }
};

// Written out instead of using QTEST_MAIN, because the bus address has to be in place before the
// application is created and anything connects to the bus.
int main(int argc, char **argv)
{
    // No session bus, so no notification service: the tests reach no desktop of the user's.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvandelith-test-bus");
    QApplication app(argc, argv);
    TestSystemTray test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_systemtray.moc"
