#include "schedule/SystemdUnits.h"

#include "platform/DateTimeText.h"
#include "platform/Failure.h"
#include "schedule/BatchListing.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

const char *const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A value as systemd reads it in a unit file: specifiers ("%h") and quotes kept literal.
QString unitQuoted(const QString &value)
{
    QString out = value;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    out.replace(u'%', QStringLiteral("%%"));
    return u'"' + out + u'"';
}

QString literal(QString text)
{
    return text.replace(u'%', QStringLiteral("%%"));
}

} // namespace

std::optional<WeeklyTime> WeeklyTimeOf(const std::vector<int> &days, const QString &startTime,
                                       QString *problem)
{
    if (days.empty()) {
        *problem = QStringLiteral("it has no ExecuteDay");
        return std::nullopt;
    }
    WeeklyTime time;
    for (const int day : days) {
        if (day < 1 || day > 7) {
            *problem = QStringLiteral("its day value %1 is no weekday (1 = Sunday ... 7 = "
                                      "Saturday)")
                           .arg(day);
            return std::nullopt;
        }
        time.Days[day - 1] = true;
    }
    qint64 seconds = -1;
    try {
        seconds = StartTimeSeconds(startTime);
    } catch (const Failure &) {
    }
    if (seconds < 0 || seconds >= 86400) {
        *problem = QStringLiteral("its StartTime \"%1\" is no time of day").arg(startTime);
        return std::nullopt;
    }
    time.Seconds = int(seconds);
    return time;
}

std::optional<QString> OnCalendarFor(const std::vector<int> &days, const QString &startTime,
                                     const QString &zone, QString *problem)
{
    const std::optional<WeeklyTime> time = WeeklyTimeOf(days, startTime, problem);
    if (!time)
        return std::nullopt;
    QStringList names;
    for (int d = 0; d < 7; ++d)
        if (time->Days[d])
            names << QLatin1String(DayNames[d]);
    QString expression = names.size() == 7 ? QString() : names.join(u',') + u' ';
    expression += QStringLiteral("*-*-* %1:%2:%3")
                      .arg(time->Seconds / 3600, 2, 10, QLatin1Char('0'))
                      .arg(time->Seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(time->Seconds % 60, 2, 10, QLatin1Char('0'));
    if (!zone.isEmpty())
        expression += u' ' + zone;
    return expression;
}

QString UnitPrefix(const QString &batchDirectory)
{
    const QByteArray hash =
        QCryptographicHash::hash(batchDirectory.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("quorvandelith-") + QString::fromLatin1(hash.left(8));
}

QString UnitStem(const QString &batchDirectory, int number)
{
    return UnitPrefix(batchDirectory) + QStringLiteral("-batch-%1").arg(number);
}

QString UnitMark(const QString &batchFile)
{
    return QStringLiteral("# Written by quorvandelith --export systemd for ") + batchFile;
}

UnitTexts SystemdUnits(const ListedBatch &batch, const QString &batchFile,
                       const QString &onCalendar, const QString &program,
                       const QStringList &environment, bool persistent)
{
    const QString head = UnitMark(batchFile) + QStringLiteral(", ") + batch.Section +
                         QStringLiteral("; the next export rewrites or removes it\n[Unit]\n"
                                        "Description=Quorvandelith: ") +
                         literal(batch.Section) + QStringLiteral(" of ") + literal(batchFile);
    UnitTexts units;
    units.Timer = head + QStringLiteral(" (") + literal(batch.DayNames()) + QStringLiteral(" at ") +
                  literal(batch.StartTime) + QStringLiteral(")\n\n[Timer]\nOnCalendar=") +
                  onCalendar + QStringLiteral("\nAccuracySec=1s\n");
    if (persistent)
        units.Timer += QStringLiteral("Persistent=true\n");
    units.Timer += QStringLiteral("\n[Install]\nWantedBy=timers.target\n");

    units.Service = head + u'\n';
    // Room for every retry's start: the default of 5 starts in 10 s stops a fast one.
    if (batch.Retries > 0)
        units.Service += QStringLiteral("StartLimitBurst=%1\n").arg(batch.Retries + 2);
    units.Service += QStringLiteral("\n[Service]\nType=oneshot\n");
    for (const QString &setting : environment)
        units.Service += QStringLiteral("Environment=") + unitQuoted(setting) + u'\n';
    units.Service += QStringLiteral("ExecStart=") + unitQuoted(program) +
                     QStringLiteral(" --run %1 --scheduled\n").arg(batch.Number);
    // The program's own limit ends the command first and records it; no limit of its own is
    // none here either, not systemd's default of 90 seconds.
    units.Service += QStringLiteral("TimeoutStartSec=") +
                     (batch.TimeLimit ? QString::number(*batch.TimeLimit + EngineLimitMarginSeconds)
                                      : QStringLiteral("infinity")) +
                     u'\n';
    // A stop goes to the program, which passes it on to the command and records its end.
    units.Service += QStringLiteral("KillMode=mixed\n");
    // A run that failed with a retry left exits 75 and is started again after the delay; the
    // last failure exits 1, which leaves the unit failed (OnFailure=). A oneshot service
    // takes no RestartForceExitStatus=, so on-failure with 1 kept out. The ledger decides.
    if (batch.Retries > 0)
        units.Service += QStringLiteral("Restart=on-failure\nRestartPreventExitStatus=1\n"
                                        "RestartSec=%1\n")
                             .arg(qint64(batch.RetryDelay) * 60);
    return units;
}
