/*
 * Checks that a checkable menu action keeps its on/off choice in a settings file and signals a
 * change. Successive switches are built on the same file in a temporary home, so what one writes
 * the next must read. A second test makes the file unwritable and expects the choice to hold in
 * memory while one message reports it.
 */
#include "ui/CatchUpSwitch.h"

#include "TestSupport.h"

#include <QAction>
#include <QSignalSpy>

class TestCatchUpSwitch : public QObject {
    Q_OBJECT

private slots:
    void offUntilChosenThenRemembered()
    {
        TempHome home;
        const QString file = home.file(QStringLiteral("quorvandelith-desktop.conf"));
        RecordingMessages messages;
        {
            // The scope ends this switch before the file is read, so second can only learn the
            // state from disk.
            CatchUpSwitch first(file, messages);
            QCOMPARE(first.action()->objectName(), QStringLiteral("mPopCatchUp"));
            QCOMPARE(first.action()->text(), QStringLiteral("Catch &Up Missed Runs"));
            QVERIFY(first.action()->isCheckable());
            QVERIFY(!first.isOn());
            QSignalSpy changed(&first, &CatchUpSwitch::changed);
            first.action()->trigger();
            QVERIFY(first.isOn());
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed[0][0].toBool(), true);
        }
        QVERIFY(home.read(QStringLiteral("quorvandelith-desktop.conf")).contains("CatchUp=true"));
        CatchUpSwitch second(file, messages);
        QVERIFY(second.isOn());
        second.action()->trigger();
        // second is still alive here, so turning it off must have been written by the trigger
        // itself, not on destruction.
        CatchUpSwitch third(file, messages);
        QVERIFY(!third.isOn());
        QVERIFY(messages.shown.isEmpty());
    }

    void aChoiceThatCannotBeSavedStillHoldsAndIsTold()
    {
        TempHome home;
        // A file where the directory should be: nothing can be written below it.
        home.write(QStringLiteral("blocker"), "x");
        const QString file = home.file(QStringLiteral("blocker/quorvandelith-desktop.conf"));
        RecordingMessages messages;
        CatchUpSwitch choice(file, messages);
        QSignalSpy changed(&choice, &CatchUpSwitch::changed);
        choice.action()->trigger();
        QVERIFY(choice.isOn());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].first,
                 QStringLiteral("Catching up missed runs is on until Quorvandelith ends, but the "
                                "choice could not be saved in ") +
                     file + u'.');
    }
};

QTEST_MAIN(TestCatchUpSwitch)
#include "tst_catchupswitch.moc"
