/*
 * Two table-driven tests, each a data slot that fills rows and a slot of the same stem that Qt
 * Test runs once per row. The timing rows go through CronTimingFor twice, without and with
 * catch-up, and just the deadline may differ between the two. The zone rows are played out in a
 * temporary directory that stands in for /etc and the zoneinfo tree, and its paths are passed to
 * LocalZoneName along with the TZ text. In both tables an empty expected schedule or name means
 * that the function must return no value.
 */
#include "schedule/CronJobs.h"

#include <QtTest>

// What a batch's days and start time become as a CronJob's schedule and starting deadline,
// and how the local zone is named (or found to have no name). That the manifests pass the
// Kubernetes schema and run is shown with the real program in tests/app/tst_cronjob_export.
class TestCronJobs : public QObject {
    Q_OBJECT
private slots:
    void timing_data();
    void timing();
    void zoneName_data();
    void zoneName();
};

// Without catch-up the deadline is the time left from the firing to the end of that day; with it,
// the shortest gap between two of the batch's days. Days count from 1 for Sunday, cron's from 0,
// so each weekday in a schedule is one less than in the batch.
void TestCronJobs::timing_data()
{
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("schedule"); // empty: cannot be expressed
    QTest::addColumn<int>("deadline");     // seconds, without catch-up
    QTest::addColumn<int>("catchUpDeadline");
    QTest::addColumn<QString>("problem");
    const int day = 86400;
    const QList<int> week{1, 2, 3, 4, 5, 6, 7};
    // 7:30 is 27000 seconds into the day, which leaves 59400 of 86400. All seven days become a
    // plain star.
    QTest::newRow("every day") << week << QStringLiteral("7:30") << QStringLiteral("30 7 * * *")
                               << day - 27000 << day << QString();
    // Cron has no seconds, so the start is rounded up, never down to a time before it: 18:15:30
    // fires at 18:16, which is 65760 seconds into the day.
    QTest::newRow("weekdays, seconds to the next minute")
        << QList<int>{2, 3, 4, 5, 6} << QStringLiteral("18:15:30")
        << QStringLiteral("16 18 * * 1,2,3,4,5") << day - 65760 << day << QString();
    QTest::newRow("one day: a week to catch up")
        << QList<int>{1} << QStringLiteral("9:00") << QStringLiteral("0 9 * * 0") << day - 32400
        << 7 * day << QString();
    // The repeated 5 is dropped and the days are sorted. Monday to Thursday is three days and
    // Thursday to Monday four, so the smaller one, three, is the limit.
    QTest::newRow("days in week order, the shortest gap")
        << QList<int>{5, 2, 5} << QStringLiteral("12:00") << QStringLiteral("0 12 * * 1,4")
        << day - 43200 << 3 * day << QString();
    QTest::newRow("midnight") << QList<int>{1, 2, 4, 5, 6, 7} << QStringLiteral("00:00")
                              << QStringLiteral("0 0 * * 0,1,3,4,5,6") << day << day << QString();
    QTest::newRow("23:59") << QList<int>{4} << QStringLiteral("23:59")
                           << QStringLiteral("59 23 * * 3") << 60 << 7 * day << QString();
    // Rounding up 23:59:30 passes midnight, so the weekdays move on too: Saturday (7) becomes
    // cron's 0 and Tuesday (3) becomes 3. The deadline is counted from the new firing time and is
    // a whole day.
    QTest::newRow("the day's last minute fires at the next midnight")
        << QList<int>{7, 3} << QStringLiteral("23:59:30") << QStringLiteral("0 0 * * 0,3") << day
        << 3 * day << QString();
    QTest::newRow("12-hour clock")
        << QList<int>{2} << QStringLiteral("8:05 PM") << QStringLiteral("5 20 * * 1") << day - 72300
        << 7 * day << QString();
    // In the rows that fail, both deadlines are fillers: timing() stops before it compares them.
    QTest::newRow("no days") << QList<int>{} << QStringLiteral("7:30") << QString() << 0 << 0
                             << QStringLiteral("it has no ExecuteDay");
    // One bad day refuses the whole batch, although day 2 alone would give a schedule.
    QTest::newRow("a day out of range")
        << QList<int>{2, 8} << QStringLiteral("7:30") << QString() << 0 << 0
        << QStringLiteral("its day value 8 is no weekday (1 = Sunday ... 7 = Saturday)");
    QTest::newRow("a StartTime that does not convert")
        << QList<int>{2} << QStringLiteral("7.30") << QString() << 0 << 0
        << QStringLiteral("its StartTime \"7.30\" is no time of day");
}

void TestCronJobs::timing()
{
    QFETCH(QList<int>, days);
    QFETCH(QString, startTime);
    QFETCH(QString, schedule);
    QFETCH(int, deadline);
    QFETCH(int, catchUpDeadline);
    QFETCH(QString, problem);
    const std::vector<int> dayList(days.begin(), days.end());
    for (const bool catchUp : {false, true}) {
        // Fresh for each pass, so a conversion that succeeds must also leave the reason empty.
        QString why;
        const std::optional<CronTiming> got = CronTimingFor(dayList, startTime, catchUp, &why);
        QCOMPARE(why, problem);
        QCOMPARE(got.has_value(), !schedule.isEmpty());
        if (!got)
            continue;
        QCOMPARE(got->Schedule, schedule);
        QCOMPARE(got->StartingDeadlineSeconds, catchUp ? catchUpDeadline : deadline);
    }
}

// The rows fix the order of the sources: TZ if it is set, then the target of the localtime link,
// then the text of the timezone file.
void TestCronJobs::zoneName_data()
{
    QTest::addColumn<QString>("tz");
    QTest::addColumn<QString>("localtime");   // a link to this under zoneinfo; "file": a copy
    QTest::addColumn<QByteArray>("timezone"); // /etc/timezone; empty: none
    QTest::addColumn<QString>("name");        // empty: it has none
    QTest::newRow("TZ") << QStringLiteral("Europe/Berlin") << QStringLiteral("Asia/Tokyo")
                        << QByteArray() << QStringLiteral("Europe/Berlin");
    QTest::newRow("TZ with a colon") << QStringLiteral(":Europe/Berlin") << QString()
                                     << QByteArray() << QStringLiteral("Europe/Berlin");
    // ZONEINFO is a placeholder for the temporary tree's path, which is known only once zoneName()
    // runs.
    QTest::newRow("TZ as a path under zoneinfo")
        << QStringLiteral(":ZONEINFO/America/New_York") << QString() << QByteArray()
        << QStringLiteral("America/New_York");
    // A TZ that is set but names no zone ends the search: the link to Asia/Tokyo must not be used
    // instead.
    QTest::newRow("a POSIX TZ rule") << QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3")
                                     << QStringLiteral("Asia/Tokyo") << QByteArray() << QString();
    QTest::newRow("TZ that is no zone")
        << QStringLiteral("Mars/Olympus") << QString() << QByteArray() << QString();
    // This path leads to a file that zoneName() really creates beside the tree, so a check for
    // existence alone would wrongly accept it.
    QTest::newRow("TZ out of zoneinfo")
        << QStringLiteral("../zones/Asia/Tokyo") << QString() << QByteArray() << QString();
    QTest::newRow("/etc/localtime's link")
        << QString() << QStringLiteral("Asia/Tokyo") << QByteArray("Europe/Berlin\n")
        << QStringLiteral("Asia/Tokyo");
    // A copy has no link target to take a name from, so the timezone file decides, without its
    // line end.
    QTest::newRow("a copied /etc/localtime and /etc/timezone")
        << QString() << QStringLiteral("file") << QByteArray("Europe/Berlin\n")
        << QStringLiteral("Europe/Berlin");
    QTest::newRow("a copied /etc/localtime alone")
        << QString() << QStringLiteral("file") << QByteArray() << QString();
}

void TestCronJobs::zoneName()
{
    QFETCH(QString, tz);
    QFETCH(QString, localtime);
    QFETCH(QByteArray, timezone);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString zoneinfo = dir.filePath(QStringLiteral("zoneinfo"));
    const QString etc = dir.filePath(QStringLiteral("etc"));
    // The zones are empty files: what the rows vary is paths and names, not zone data.
    for (const QString &zone : {QStringLiteral("Europe/Berlin"), QStringLiteral("Asia/Tokyo"),
                                QStringLiteral("America/New_York")}) {
        QVERIFY(QDir().mkpath(QFileInfo(zoneinfo + u'/' + zone).path()));
        QFile file(zoneinfo + u'/' + zone);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("zones/Asia"))));
    QFile(zoneinfo + QStringLiteral("/Asia/Tokyo"))
        .copy(dir.filePath(QStringLiteral("zones/Asia/Tokyo")));
    QVERIFY(QDir().mkpath(etc));
    if (localtime == QLatin1String("file"))
        QVERIFY(QFile(zoneinfo + QStringLiteral("/Europe/Berlin"))
                    .copy(etc + QStringLiteral("/localtime")));
    else if (!localtime.isEmpty())
        QVERIFY(QFile::link(zoneinfo + u'/' + localtime, etc + QStringLiteral("/localtime")));
    // The file closes at the end of this block, which flushes the text before LocalZoneName reads
    // it.
    if (!timezone.isEmpty()) {
        QFile file(etc + QStringLiteral("/timezone"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(timezone);
    }
    tz.replace(QStringLiteral("ZONEINFO"), zoneinfo);
    QCOMPARE(LocalZoneName(tz, etc, zoneinfo).value_or(QString()), name);
}

QTEST_GUILESS_MAIN(TestCronJobs)
#include "tst_cronjobs.moc"
