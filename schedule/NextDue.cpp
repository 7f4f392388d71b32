/*
 * Works out from a batch's weekdays and its start second when it is next due, which past dates it
 * missed and which date a run counts for. The present moment and the dates already run come in as
 * arguments, and nothing is kept between calls. CatchUpDate builds on MissedDates and relies on
 * its order.
 */
#include "schedule/NextDue.h"

#include "platform/Conversions.h"

#include <algorithm>

bool RanToday(int lastBatch, const QDate &today, const std::optional<QDate> &lastRunDate)
{
    return lastBatch == WeekdayNumber(today) && (!lastRunDate || *lastRunDate == today);
}

std::optional<QDateTime> NextDueTime(const QDateTime &now, const std::vector<int> &days,
                                     qint64 startSeconds, bool ranToday)
{
    constexpr qint64 secondsPerDay = 86400;
    if (startSeconds < 0 || startSeconds >= secondsPerDay)
        return std::nullopt;
    const QTime start = QTime(0, 0).addSecs(int(startSeconds));
    const QDate today = now.date();
    // Eight days, not seven: a batch with Monday as its one day that ran today is next due at
    // ahead 7, the following Monday.
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = today.addDays(ahead);
        if (ahead == 0 && ranToday)
            continue;
        if (std::find(days.begin(), days.end(), WeekdayNumber(day)) == days.end())
            continue;
        const QDateTime due(day, start);
        // With a start at 07:30 and now at 09:00, today's answer is 09:00.
        return ahead == 0 ? std::max(due, now) : due;
    }
    return std::nullopt;
}

namespace {

bool isDayOf(const std::vector<int> &days, const QDate &date)
{
    return std::find(days.begin(), days.end(), WeekdayNumber(date)) != days.end();
}

} // namespace

std::vector<QDate> MissedDates(const QDate &today, const std::vector<int> &days,
                               qint64 startSeconds, const QDate &firstSeen, const QSet<QDate> &ran)
{
    std::vector<QDate> missed;
    // A start time that holds a date is never reached, so never missed either.
    if (!firstSeen.isValid() || startSeconds < 0 || startSeconds >= 86400)
        return missed;
    // Counting down puts the most recent date last, where CatchUpDate looks for it.
    for (int back = MissedDaysLooked; back >= 1; --back) {
        const QDate day = today.addDays(-back);
        if (day > firstSeen && isDayOf(days, day) && !ran.contains(day))
            missed.push_back(day);
    }
    return missed;
}

std::optional<QDate> CatchUpDate(const QDate &today, const std::vector<int> &days,
                                 qint64 startSeconds, const QDate &firstSeen,
                                 const QSet<QDate> &ran)
{
    if (isDayOf(days, today))
        return std::nullopt;
    const std::vector<QDate> missed = MissedDates(today, days, startSeconds, firstSeen, ran);
    for (int back = 1; back <= MissedDaysLooked; ++back) {
        const QDate day = today.addDays(-back);
        // The first match decides. With days Monday and Wednesday and today a Thursday, a
        // Wednesday that ran gives none, even if Monday was missed.
        if (isDayOf(days, day))
            return !missed.empty() && missed.back() == day ? std::optional<QDate>(day)
                                                           : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDate> ScheduledRunDate(const QDateTime &now, const std::vector<int> &days,
                                      qint64 startSeconds)
{
    if (startSeconds < 0 || startSeconds >= 86400)
        return std::nullopt;
    const QDate today = now.date();
    if (isDayOf(days, today) && now.time().msecsSinceStartOfDay() / 1000 >= startSeconds)
        return today;
    // Goes back a full week, so a Monday batch starting at 07:30 but fired on Monday at 06:00
    // counts for the Monday before.
    for (int back = 1; back <= 7; ++back)
        if (isDayOf(days, today.addDays(-back)))
            return today.addDays(-back);
    return std::nullopt;
}
