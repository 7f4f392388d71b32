#include "platform/DateTimeText.h"

#include "platform/Conversions.h"
#include "platform/Failure.h"

#include <QLocale>
#include <QStringList>
#include <optional>

namespace {

const QDate kEpoch(1899, 12, 30);

std::optional<QTime> parseTimeOfDay(const QString &text)
{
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
    return RoundToInt32(when.time().msecsSinceStartOfDay() / 1000.0);
}

qint64 StartTimeSeconds(const QString &text)
{
    const QString s = text.simplified();
    if (s.isEmpty())
        throw Failure(FailureText::TypeMismatch);
    if (const auto t = parseTimeOfDay(s))
        return t->msecsSinceStartOfDay() / 1000;

    // A date, alone or followed by a time of day.
    if (const auto d = parseDate(s))
        return kEpoch.daysTo(*d) * 86400;
    const qsizetype blank = s.indexOf(u' ');
    if (blank > 0) {
        const auto d = parseDate(s.left(blank));
        const auto t = parseTimeOfDay(s.mid(blank + 1));
        if (d && t)
            return kEpoch.daysTo(*d) * 86400 + t->msecsSinceStartOfDay() / 1000;
    }
    throw Failure(FailureText::TypeMismatch);
}
