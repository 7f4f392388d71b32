#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct ListedBatch;

// The Kubernetes manifests that drive a batch file's batches from a cluster (--export
// cronjob): a CronJob per batch that runs it as the scan would (--run N --scheduled) in a
// container of the given image, the ConfigMap that carries the batch file (and the options
// file) into the pod, and the claim of the volume that keeps the scheduler's directory.

// Where the pod keeps things: the claim's mount, the scheduler's directory on it
// (QUORVANDELITH_HOME) and the ConfigMap's mount.
namespace CronJobPaths {
inline const QString Volume = QStringLiteral("/var/lib/quorvandelith");
inline const QString Home = QStringLiteral("/var/lib/quorvandelith/home");
inline const QString Seed = QStringLiteral("/etc/quorvandelith");
} // namespace CronJobPaths

struct CronTiming {
    QString Schedule; // "30 7 * * 1,3": minute, hour, weekdays (0 = Sunday)
    int StartingDeadlineSeconds = 0;
};

// The schedule for days (1 = Sunday ... 7 = Saturday) at startTime, read as the scan reads
// it, and how late the run may still start: without catchUp until the end of the day it
// fires on (the scan runs a batch at any time of its day after its start time, and lets the
// day go after that), with catchUp until the batch fires next. A start time with seconds
// fires at the next whole minute, as cron has no seconds, one in the last minute of a day at
// midnight of the next day (the run counts for the day before). None as WeeklyTimeOf.
std::optional<CronTiming> CronTimingFor(const std::vector<int> &days, const QString &startTime,
                                        bool catchUp, QString *problem);

// The local zone's IANA name, as a CronJob's timeZone names it: tz (the TZ variable) when
// set, a ":" in front aside and a path under zoneinfo taken as its name; else the zone
// etc/localtime links to; else the first line of etc/timezone. Only a name with a file under
// zoneinfo counts. None when the zone has no such name (a POSIX TZ rule, a copied
// /etc/localtime without /etc/timezone): a schedule in a guessed zone would fire at other
// times than the desktop's.
std::optional<QString>
LocalZoneName(const QString &tz, const QString &etc = QStringLiteral("/etc"),
              const QString &zoneinfo = QStringLiteral("/usr/share/zoneinfo"));

// The first line of every manifest file the export writes; a file that does not start with
// the one of its batch file is never touched.
QString CronJobMark(const QString &batchFile);

struct CronJobSetting {
    QString Name;   // the CronJob's: UnitStem
    QString Prefix; // UnitPrefix: the ConfigMap is Prefix-files, the claim Prefix-home
    QString Image;
    QString Zone;
    CronTiming Timing;
};

// The CronJob of one batch: Forbid, its Retries as the backoffLimit, its time limit (plus
// EngineLimitMarginSeconds) as the job's activeDeadlineSeconds, restartPolicy Never; an init
// container copies the files of the ConfigMap onto the volume when they changed there since it last
// copied them (so that the copy on the volume, with its LastBatch marks, is the one that runs),
// then the container runs the batch with QUORVANDELITH_HOME on the volume and TZ at zone.
QString CronJobManifest(const ListedBatch &batch, const QString &batchFile,
                        const CronJobSetting &setting);

// The ConfigMap Prefix-files, holding batchBytes as Quorvandelith.ini and optionsBytes (when
// given) as Quorvandelith.options, each as text when it is UTF-8 without control
// characters other than tab and line ends, else as binaryData (a UTF-16 batch file); and the
// claim Prefix-home (ReadWriteOnce, 1Gi).
QString SharedManifests(const QString &batchFile, const QString &prefix,
                        const QByteArray &batchBytes,
                        const std::optional<QByteArray> &optionsBytes);

// text as a YAML double-quoted scalar that reads back as the same characters.
QString YamlQuoted(const QString &text);
