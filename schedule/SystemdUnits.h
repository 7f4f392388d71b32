#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

struct ListedBatch;

// The systemd user units that drive one batch from outside (--export systemd): a timer at the
// batch's days and start time, and a oneshot service that runs it as the scan would
// (--run N --scheduled).

// A batch's days and start time as an engine outside fires it: Days[0] Sunday ...
// Days[6] Saturday; Seconds since midnight. None, with *problem saying why, for a batch that
// cannot be expressed: no days, a day value outside 1-7, a StartTime that is no time of day
// (read as the scan reads it).
struct WeeklyTime {
    std::array<bool, 7> Days{};
    int Seconds = 0;
};
std::optional<WeeklyTime> WeeklyTimeOf(const std::vector<int> &days, const QString &startTime,
                                       QString *problem);

// Room beyond a batch's time limit for our own limit to end the command and record "timed
// out" before the engine ends the run.
constexpr int EngineLimitMarginSeconds = 30;

// OnCalendar= for days (1 = Sunday ... 7 = Saturday) at startTime, read as the scan reads
// it, in zone (an IANA name; empty: the service manager's local time):
// "Mon,Wed *-*-* 07:30:00 Europe/Berlin". None as WeeklyTimeOf.
std::optional<QString> OnCalendarFor(const std::vector<int> &days, const QString &startTime,
                                     const QString &zone, QString *problem);

// What every file the exports write for the batch file in batchDirectory is named after:
// quorvandelith-<8 hex digits of the directory's SHA-256>.
QString UnitPrefix(const QString &batchDirectory);

// The units' common name for batch `number` of the batch file in batchDirectory:
// UnitPrefix-batch-N.
QString UnitStem(const QString &batchDirectory, int number);

// The first line of every unit the export writes; a file that does not start with the one
// of its batch file is never touched.
QString UnitMark(const QString &batchFile);

struct UnitTexts {
    QString Timer;
    QString Service;
};

// What goes into the two files. program: this program's path; environment: NAME=VALUE
// settings that give the run this scheduler's places; persistent: the timer catches up a
// time missed while the manager was down. The batch's time limit, with a margin, is the
// service's.
UnitTexts SystemdUnits(const ListedBatch &batch, const QString &batchFile,
                       const QString &onCalendar, const QString &program,
                       const QStringList &environment, bool persistent);
