/*
 * Formats moments in fixed patterns and reads start times into seconds. A start time is tried as a
 * time of day first, then as a date, then as a date and a time split at the first blank; the first
 * reading that succeeds wins. Within each reading the fixed forms come before those of the system
 * locale, so the locale decides only what they leave open.
 */
#include "platform/DateTimeText.h"

#include "platform/Conversions.h"
#include "platform/Failure.h"

#include <QLocale>
#include <QStringList>
#include <optional>

namespace {

// Day 0 of the scale that dates are counted on: 1900-01-01 is day 2.
const QDate kEpoch(1899, 12, 30);

// "H:mm" and "H:mm:ss", the common forms, without building a format parser: a listing of a
// large batch file reads every start time.
std::optional<QTime> parsePlainTime(const QString &text)
{
    const auto digit = [&](qsizetype i) { return text.at(i) >= u'0' && text.at(i) <= u'9'; };
    const auto value = [&](qsizetype i) { return text.at(i).unicode() - u'0'; };
    const qsizetype n = text.size();
    const qsizetype colon = text.indexOf(u':');
    // Fixes the length to exactly two or five characters after the first colon, which keeps every
    // index used below inside the text: "8:05" has its colon at 1 and length 4.
    if (colon < 1 || colon > 2 || (n != colon + 3 && n != colon + 6))
        return std::nullopt;
    // The place of a second colon is skipped here and checked after the loop.
    for (qsizetype i = 0; i < n; ++i)
        if (i != colon && i != colon + 3 && !digit(i))
            return std::nullopt;
    if (n == colon + 6 && text.at(colon + 3) != u':')
        return std::nullopt;
    const int hour = colon == 1 ? value(0) : value(0) * 10 + value(1);
    const int minute = value(colon + 1) * 10 + value(colon + 2);
    const int second = n == colon + 6 ? value(colon + 4) * 10 + value(colon + 5) : 0;
    const QTime t(hour, minute, second);
    // QTime refuses values out of range, so "24:00" gives nothing here and goes on to the slower
    // formats.
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

std::optional<QTime> parseTimeOfDay(const QString &text)
{
    if (const auto t = parsePlainTime(text))
        return t;
    static const QStringList formats = {
        QStringLiteral("H:mm"),       QStringLiteral("H:mm:ss"), QStringLiteral("h:mm AP"),
        QStringLiteral("h:mm:ss AP"), QStringLiteral("h:mmAP"),  QStringLiteral("h:mm:ssAP"),
        QStringLiteral("h AP"),       QStringLiteral("hAP"),
    };
    for (const QString &format : formats) {
        const QTime t = QTime::fromString(text, format);
        if (t.isValid())
            return t;
    }
    const QLocale locale = QLocale::system();
    for (const auto kind : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QTime t = locale.toTime(text, kind);
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

std::optional<QDate> parseDate(const QString &text)
{
    QDate d = QDate::fromString(text, Qt::ISODate);
    if (d.isValid())
        return d;
    d = QLocale::system().toDate(text, QLocale::ShortFormat);
    if (d.isValid())
        return d;
    return std::nullopt;
}

} // namespace

QString DateText(const QDateTime &when)
{
    return when.date().toString(QStringLiteral("MM-dd-yyyy"));
}

QString TimeText(const QDateTime &when)
{
    return when.time().toString(QStringLiteral("HH:mm:ss"));
}

qint32 SecondsSinceMidnight(const QDateTime &when)
{
    // From 23:59:59.500 on this gives 86400, one more than the largest value a start time of day
    // can have.
    return RoundToInt32(when.time().msecsSinceStartOfDay() / 1000.0);
}

qint64 StartTimeSeconds(const QString &text)
{
    // Trims the ends and shrinks inner runs of white space to one blank, which the split below
    // relies on.
    const QString s = text.simplified();
    if (s.isEmpty())
        throw Failure(FailureText::TypeMismatch);
    if (const auto t = parseTimeOfDay(s))
        return t->msecsSinceStartOfDay() / 1000;

    // A date, alone or followed by a time of day.
    if (const auto d = parseDate(s))
        return kEpoch.daysTo(*d) * 86400;
    // Splitting at the first blank leaves a later one to the time, as in "8:30 PM".
    const qsizetype blank = s.indexOf(u' ');
    if (blank > 0) {
        const auto d = parseDate(s.left(blank));
        const auto t = parseTimeOfDay(s.mid(blank + 1));
        // Both halves must be readable. Day 2 at 8:00 gives 2 * 86400 + 28800 = 201600.
        if (d && t)
            return kEpoch.daysTo(*d) * 86400 + t->msecsSinceStartOfDay() / 1000;
    }
    throw Failure(FailureText::TypeMismatch);
}

QString StampText(const QDateTime &when)
{
    return DateText(when) + QStringLiteral(" KL. ") + TimeText(when);
}
