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
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = today.addDays(ahead);
        if (ahead == 0 && ranToday)
            continue;
        if (std::find(days.begin(), days.end(), WeekdayNumber(day)) == days.end())
            continue;
        const QDateTime due(day, start);
        return ahead == 0 ? std::max(due, now) : due;
    }
    return std::nullopt;
}
