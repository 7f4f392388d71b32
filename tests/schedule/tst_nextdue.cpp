/*
 * Checks the date arithmetic of the schedule: whether a batch ran today, when it is due next,
 * which dates it missed, which one to catch up, and which date a run stands for. The current time
 * is an argument in each case, so the rows use fixed dates and no clock. Weekdays run from 1 for
 * Sunday to 7 for Saturday, and start times are seconds after midnight. Qt's invalid dates stand
 * for "none" in the tables, and the test slots turn them into empty optionals or back.
 */
#include "schedule/NextDue.h"

#include <QtTest>

namespace {

// 2026-12-16 is a Wednesday (weekday 4); 2026-12-19 a Saturday (7).
const QDate Wednesday(2026, 12, 16);
const QDate Saturday(2026, 12, 19);

QDateTime at(const QDate &date, int hour, int minute = 0)
{
    return QDateTime(date, QTime(hour, minute));
}

} // namespace

// Qt Test finds the rows of a slot by the _data suffix, so the two names of a pair must change
// together.
class TestNextDue : public QObject {
    Q_OBJECT
private slots:
    void ranToday_data();
    void ranToday();
    void nextDue_data();
    void nextDue();
    void missedAndCaughtUp_data();
    void missedAndCaughtUp();
    void scheduledRunDate_data();
    void scheduledRunDate();
};

// The mark is only a weekday and looks the same a week later, so the date of the last recorded run
// has to confirm it. With no recorded run the mark is believed by itself.
void TestNextDue::ranToday_data()
{
    QTest::addColumn<int>("lastBatch");
    QTest::addColumn<QDate>("lastRun"); // invalid: no recorded run
    QTest::addColumn<bool>("ran");
    QTest::newRow("mark of today, run today") << 4 << Wednesday << true;
    // The mark 4 fits Wednesday the 16th, but the run was on the 9th, so today's is still to come.
    QTest::newRow("mark of today, run a week ago") << 4 << Wednesday.addDays(-7) << false;
    QTest::newRow("mark of today, no history") << 4 << QDate() << true;
    // The reverse case: a run recorded today does not count when the mark names another day.
    QTest::newRow("mark of another day") << 3 << Wednesday << false;
    QTest::newRow("mark 0") << 0 << QDate() << false;
}

void TestNextDue::ranToday()
{
    QFETCH(int, lastBatch);
    QFETCH(QDate, lastRun);
    QFETCH(bool, ran);
    QCOMPARE(RanToday(lastBatch, Wednesday,
                      lastRun.isValid() ? std::optional<QDate>(lastRun) : std::nullopt),
             ran);
}

// A start still ahead today gives that time, a start already passed gives now, and a batch that
// ran today moves on to its next listed weekday.
void TestNextDue::nextDue_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<int>("start"); // seconds
    QTest::addColumn<bool>("ranToday");
    QTest::addColumn<QDateTime>("due"); // invalid: never
    const int eight = 8 * 3600;
    QTest::newRow("today, before the start")
        << at(Wednesday, 7) << QList<int>{4} << eight << false << at(Wednesday, 8);
    // The result is the current 9:30, not the 8:00 that has passed.
    QTest::newRow("today, after the start: now")
        << at(Wednesday, 9, 30) << QList<int>{4} << eight << false << at(Wednesday, 9, 30);
    QTest::newRow("ran today: a week on")
        << at(Wednesday, 9) << QList<int>{4} << eight << true << at(Wednesday.addDays(7), 8);
    // Friday the 18th comes before the next Wednesday, the 23rd, so the nearest listed day wins.
    QTest::newRow("ran today, another day first")
        << at(Wednesday, 9) << QList<int>{4, 6} << eight << true << at(Wednesday.addDays(2), 8);
    QTest::newRow("across the week end")
        << at(Saturday, 9) << QList<int>{2} << eight << false << at(Saturday.addDays(2), 8);
    // The search wraps from 7 to 1: Sunday the 20th is found before Saturday the 26th.
    QTest::newRow("Sunday after Saturday")
        << at(Saturday, 23) << QList<int>{1, 7} << eight << true << at(Saturday.addDays(1), 8);
    // The week-old mark is not today's run: due today (the skip that no longer happens).
    QTest::newRow("weekly, mark a week old")
        << at(Wednesday.addDays(7), 9) << QList<int>{4} << eight
        << RanToday(4, Wednesday.addDays(7), Wednesday) << at(Wednesday.addDays(7), 9);
    QTest::newRow("days outside 1-7 only")
        << at(Wednesday, 7) << QList<int>{8, 9} << eight << false << QDateTime();
    // 20000 days' worth of seconds still fits an int but lies far beyond the end of a day, so no
    // day can reach this start.
    QTest::newRow("start with a date")
        << at(Wednesday, 7) << QList<int>{4} << 86400 * 20000 << false << QDateTime();
    QTest::newRow("no days") << at(Wednesday, 7) << QList<int>{} << eight << false << QDateTime();
}

void TestNextDue::nextDue()
{
    QFETCH(QDateTime, now);
    QFETCH(QList<int>, days);
    QFETCH(int, start);
    QFETCH(bool, ranToday);
    QFETCH(QDateTime, due);
    const auto got = NextDueTime(now, std::vector<int>(days.begin(), days.end()), start, ranToday);
    QCOMPARE(got.value_or(QDateTime()), due);
}

// Each row feeds both MissedDates, which lists all the missed dates, and CatchUpDate, which picks
// at most one of them.
void TestNextDue::missedAndCaughtUp_data()
{
    // Today is Saturday 2026-12-19 (weekday 7); dates as days before it.
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<int>("start");         // seconds
    QTest::addColumn<int>("firstSeen");     // days back; 0 for never seen
    QTest::addColumn<QList<int>>("ran");    // days back
    QTest::addColumn<QList<int>>("missed"); // days back, oldest first
    QTest::addColumn<int>("catchUp");       // days back; 0 for none
    const int eight = 8 * 3600;
    QTest::newRow("Wednesday and Thursday missed: one run, for Thursday")
        << QList<int>{4, 5} << eight << 20 << QList<int>{} << QList<int>{3, 2} << 2;
    // Thursday, two days back, ran, so Wednesday stays listed as missed but is too old to be made
    // up for.
    QTest::newRow("the latest ran, an older one missed: shown, not caught up")
        << QList<int>{4, 5} << eight << 20 << QList<int>{2} << QList<int>{3} << 0;
    QTest::newRow("caught up already")
        << QList<int>{5} << eight << 20 << QList<int>{2} << QList<int>{} << 0;
    // Seven days back, Saturday the 12th, is still inside the window; the six days since then all
    // ran.
    QTest::newRow("daily: today is its day, its own run catches up")
        << QList<int>{1, 2, 3, 4, 5, 6, 7} << eight << 20 << QList<int>{1, 2, 3, 4, 5, 6}
        << QList<int>{7} << 0;
    // A batch first seen on Thursday may have been added after its start time, so that day is not
    // held against it. Only dates after the first sighting count, as the next row shows with a
    // sighting one day earlier.
    QTest::newRow("seen on the missed day itself")
        << QList<int>{5} << eight << 2 << QList<int>{} << QList<int>{} << 0;
    QTest::newRow("seen the day before it")
        << QList<int>{5} << eight << 3 << QList<int>{} << QList<int>{2} << 2;
    QTest::newRow("never seen") << QList<int>{5} << eight << 0 << QList<int>{} << QList<int>{} << 0;
    // The batch was first seen 30 days back, yet the Saturdays 14, 21 and 28 days back are not
    // listed. Nothing is caught up, because today's own run is still to come or done.
    QTest::newRow("only the last seven days; today is its day")
        << QList<int>{7} << eight << 30 << QList<int>{} << QList<int>{7} << 0;
    // Sunday the 13th is six days back and today is not a day of this batch, so the run can be
    // caught up now.
    QTest::newRow("a week back, caught up on another day")
        << QList<int>{1} << eight << 30 << QList<int>{} << QList<int>{6} << 6;
    QTest::newRow("a start time with a date is never due")
        << QList<int>{5} << 86400 * 20000 << 20 << QList<int>{} << QList<int>{} << 0;
    QTest::newRow("days outside 1-7")
        << QList<int>{8, 0} << eight << 20 << QList<int>{} << QList<int>{} << 0;
}

void TestNextDue::missedAndCaughtUp()
{
    QFETCH(QList<int>, days);
    QFETCH(int, start);
    QFETCH(int, firstSeen);
    QFETCH(QList<int>, ran);
    QFETCH(QList<int>, missed);
    QFETCH(int, catchUp);
    const std::vector<int> dayList(days.begin(), days.end());
    // A firstSeen of 0 becomes an invalid date, which stands for a batch never seen.
    const QDate seen = firstSeen ? Saturday.addDays(-firstSeen) : QDate();
    QSet<QDate> ranDates;
    for (const int back : ran)
        ranDates.insert(Saturday.addDays(-back));
    // The comparison below is sensitive to order, so this also checks that the oldest date comes
    // first.
    QList<QDate> expected;
    for (const int back : missed)
        expected << Saturday.addDays(-back);
    const std::vector<QDate> got = MissedDates(Saturday, dayList, start, seen, ranDates);
    QCOMPARE(QList<QDate>(got.begin(), got.end()), expected);
    QCOMPARE(CatchUpDate(Saturday, dayList, start, seen, ranDates).value_or(QDate()),
             catchUp ? Saturday.addDays(-catchUp) : QDate());
}

// The date is the latest listed day whose start time has come by now, today included.
void TestNextDue::scheduledRunDate_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<int>("start");  // seconds
    QTest::addColumn<QDate>("date"); // invalid: none
    const int eight = 8 * 3600;
    // The start time itself already counts as reached; one second earlier would belong to the week
    // before.
    QTest::newRow("its day, at the start")
        << at(Wednesday, 8) << QList<int>{4} << eight << Wednesday;
    QTest::newRow("its day, midnight start") << at(Wednesday, 0) << QList<int>{4} << 0 << Wednesday;
    // Fired late after the computer was off: it stands for the day it missed.
    QTest::newRow("its day, before the start: the week before")
        << at(Wednesday, 7) << QList<int>{4} << eight << Wednesday.addDays(-7);
    QTest::newRow("daily, before the start: yesterday")
        << at(Wednesday, 7) << QList<int>{1, 2, 3, 4, 5, 6, 7} << eight << Wednesday.addDays(-1);
    // Both Monday the 14th and Wednesday the 16th have passed; the later one is taken.
    QTest::newRow("another day: its latest day")
        << at(Saturday, 9) << QList<int>{2, 4} << eight << Wednesday;
    QTest::newRow("across the week end")
        << at(Saturday.addDays(1), 9) << QList<int>{7} << eight << Saturday;
    QTest::newRow("days outside 1-7 only")
        << at(Wednesday, 9) << QList<int>{0, 8} << eight << QDate();
    // Here too a start beyond the end of the day gives no date at all, rather than some earlier
    // Wednesday.
    QTest::newRow("start with a date")
        << at(Wednesday, 9) << QList<int>{4} << 86400 * 20000 << QDate();
    QTest::newRow("no days") << at(Wednesday, 9) << QList<int>{} << eight << QDate();
}

void TestNextDue::scheduledRunDate()
{
    QFETCH(QDateTime, now);
    QFETCH(QList<int>, days);
    QFETCH(int, start);
    QFETCH(QDate, date);
    const auto got = ScheduledRunDate(now, std::vector<int>(days.begin(), days.end()), start);
    QCOMPARE(got.value_or(QDate()), date);
}

QTEST_GUILESS_MAIN(TestNextDue)
#include "tst_nextdue.moc"
