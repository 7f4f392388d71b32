/*
 * Checks OnCalendarFor with a table of batches: the data method adds one row per case, and QtTest
 * calls the test method once for each row. A row holds days, a start time and a zone, then either
 * the expression wanted or the problem wanted, with the other left empty. Both are compared, so a
 * success must leave no problem text and a refusal must give no expression.
 */
#include "schedule/SystemdUnits.h"

#include <QtTest>

// What a batch's days and start time become as a timer's OnCalendar=, and which batches
// cannot become one (named, never guessed). That systemd reads the expressions as --list
// does is shown with the real program in tests/app/tst_engines.
class TestSystemdUnits : public QObject {
    Q_OBJECT
private slots:
    void onCalendar_data();
    void onCalendar();
};

void TestSystemdUnits::onCalendar_data()
{
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("expression"); // empty: cannot be expressed
    QTest::addColumn<QString>("problem");
    const QList<int> week{1, 2, 3, 4, 5, 6, 7};
    // The seven days together need no weekday list, and an empty zone leaves nothing after the
    // time.
    QTest::newRow("every day") << week << QStringLiteral("7:30") << QString()
                               << QStringLiteral("*-*-* 07:30:00") << QString();
    // Days count from 1 = Sunday, so 7, 1, 4, 1 is Sat, Sun, Wed, Sun; it comes out sorted and
    // without the repeat.
    QTest::newRow("days in week order, once each")
        << QList<int>{7, 1, 4, 1} << QStringLiteral("23:59:59") << QStringLiteral("Europe/Berlin")
        << QStringLiteral("Sun,Wed,Sat *-*-* 23:59:59 Europe/Berlin") << QString();
    QTest::newRow("12-hour clock")
        << QList<int>{2} << QStringLiteral("8:05 PM") << QStringLiteral("Etc/UTC")
        << QStringLiteral("Mon *-*-* 20:05:00 Etc/UTC") << QString();
    QTest::newRow("midnight") << QList<int>{6} << QStringLiteral("00:00") << QString()
                              << QStringLiteral("Fri *-*-* 00:00:00") << QString();
    QTest::newRow("no days") << QList<int>{} << QStringLiteral("7:30") << QString() << QString()
                             << QStringLiteral("it has no ExecuteDay");
    // One bad value refuses the whole batch: the valid 2 does not become a timer for Monday alone.
    QTest::newRow("a day out of range")
        << QList<int>{2, 8} << QStringLiteral("7:30") << QString() << QString()
        << QStringLiteral("its day value 8 is no weekday (1 = Sunday ... 7 = Saturday)");
    QTest::newRow("a StartTime that does not convert")
        << QList<int>{2} << QStringLiteral("7.30") << QString() << QString()
        << QStringLiteral("its StartTime \"7.30\" is no time of day");
    QTest::newRow("a StartTime with a date")
        << QList<int>{2} << QStringLiteral("2026-12-24 07:00") << QString() << QString()
        << QStringLiteral("its StartTime \"2026-12-24 07:00\" is no time of day");
}

void TestSystemdUnits::onCalendar()
{
    QFETCH(QList<int>, days);
    QFETCH(QString, startTime);
    QFETCH(QString, zone);
    QFETCH(QString, expression);
    QFETCH(QString, problem);
    QString why;
    const std::optional<QString> got =
        OnCalendarFor(std::vector<int>(days.begin(), days.end()), startTime, zone, &why);
    // A refusal (nullopt) becomes an empty string here, to match the empty expression of its row.
    QCOMPARE(got.value_or(QString()), expression);
    QCOMPARE(why, problem);
}

QTEST_GUILESS_MAIN(TestSystemdUnits)
#include "tst_systemdunits.moc"
