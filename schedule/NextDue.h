#pragma once

#include <QDateTime>
#include <QSet>

#include <optional>
#include <vector>

// Whether a batch counts as run today. LastBatch holds only a weekday, so a mark left from
// the same weekday a week ago reads as today's; the run history, when it knows a run of the
// batch, tells the two apart: LastBatch says today and the last recorded run was today.
// Without a recorded run the mark alone decides.
bool RanToday(int lastBatch, const QDate &today, const std::optional<QDate> &lastRunDate);

// The moment a batch next becomes due: the first day, today included, whose weekday stands
// among days (values 1 = Sunday ... 7 = Saturday; others match no day) at its start time;
// for today only when it has not run today, and not before now (a batch due already is due
// at now). None when no day matches or the start time holds a date (never reached).
std::optional<QDateTime> NextDueTime(const QDateTime &now, const std::vector<int> &days,
                                     qint64 startSeconds, bool ranToday);

// How many days back missed runs are looked for.
constexpr int MissedDaysLooked = 7;

// The dates of the MissedDaysLooked days before today on which a batch of these days and
// start time was due and the schedule did not run it (no date of ran), oldest first. Only
// dates after firstSeen, the day a scan first saw the batch, count; none while it is invalid.
std::vector<QDate> MissedDates(const QDate &today, const std::vector<int> &days,
                               qint64 startSeconds, const QDate &firstSeen, const QSet<QDate> &ran);

// The date a catch-up run of the batch stands for: its most recent due date before today,
// when that one was missed (see MissedDates) and today is not one of its days. On its days
// the day's own run at its start time is the one run that catches up. None otherwise.
std::optional<QDate> CatchUpDate(const QDate &today, const std::vector<int> &days,
                                 qint64 startSeconds, const QDate &firstSeen,
                                 const QSet<QDate> &ran);

// The date a run that an engine outside fires at now (--run N --scheduled) counts for: today
// when it is one of days and its start time has come; else the most recent of its days
// before today, as a timer that fires late (the computer was off) catches up. None when the
// start time is no time of day or no day value matches a weekday.
std::optional<QDate> ScheduledRunDate(const QDateTime &now, const std::vector<int> &days,
                                      qint64 startSeconds);
