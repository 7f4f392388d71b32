/*
 * Writes a systemd user timer and service for each batch, removes units of earlier exports that
 * are no longer wanted, and prints the systemctl lines for the user to run; it does not run them
 * itself. The helpers settle what a unit needs outside this process: where it is written, the zone
 * of its times, and the environment that leads a run back to the same files. The loop collects the
 * unit names to keep, and the removal after it relies on that set being complete. A batch that
 * cannot be exported is named and skipped, the others go on, and the exit status becomes 1.
 */
#include "app/Commands.h"
#include "app/ExportFiles.h"
#include "schedule/BatchListing.h"
#include "schedule/SystemdUnits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <set>

namespace {

QString defaultUnitDirectory()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules have a relative path ignored, so it is treated like an unset variable.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user");
}

// The zone the schedule's times are read in, as systemd names it; empty when it has no
// name systemd knows (a POSIX TZ rule), so the service manager's local time stands.
QString zoneName()
{
    const QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    // A zone counts as known when it has a file in the zone database: Europe/Berlin has one, while
    // Europe alone is a directory and gives an empty name.
    if (id.isEmpty() || !QFileInfo(QStringLiteral("/usr/share/zoneinfo/") + id).isFile())
        return {};
    return id;
}

// The run finds the same batch file and history as this program: the places as they stand,
// not as the service manager's environment would make them.
QStringList placesEnvironment(const SchedulerPlaces &places)
{
    // When set, this variable is passed alone. It is made absolute because the service does not
    // start in the directory this program was called from.
    if (const QString own = qEnvironmentVariable("QUORVANDELITH_HOME"); !own.isEmpty())
        return {QStringLiteral("QUORVANDELITH_HOME=") + QDir(own).absolutePath()};
    // The XDG variables name the directory above the scheduler's own: a batch directory of
    // /home/u/.config/quorvandelith gives XDG_CONFIG_HOME=/home/u/.config. cleanPath drops a
    // trailing slash first, since with one QFileInfo would return the directory itself instead of
    // its parent.
    const auto parent = [](const QString &place) {
        return QFileInfo(QDir::cleanPath(place)).absolutePath();
    };
    return {QStringLiteral("XDG_CONFIG_HOME=") + parent(places.batchDirectory),
            QStringLiteral("XDG_STATE_HOME=") + parent(places.stateDirectory)};
}

} // namespace

int runExport(int argc, char **argv, const QString &directory, bool catchUp)
{
    QCoreApplication app(argc, argv);
    const std::optional<ExportSource> source = OpenExportSource();
    if (!source)
        return 1;
    const std::optional<QString> unitDirectory =
        OutputDirectory(directory.isEmpty() ? defaultUnitDirectory() : directory);
    if (!unitDirectory)
        return 1;
    const QString &batchFile = source->BatchFile;
    const QString mark = UnitMark(batchFile);
    const QString zone = zoneName();
    // Needs the application object made above. The units get this full path, so they do not depend
    // on a search path.
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList environment = placesEnvironment(source->Places);

    bool failed = false;
    std::set<QString> kept; // file names of this export's units
    QStringList timers;
    QString problem;
    for (const ListedBatch &batch :
         ListBatches(*source->Store, nullptr, QDateTime::currentDateTime())) {
        const QString stem = UnitStem(source->BatchDirectory, batch.Number);
        const std::optional<QString> calendar =
            OnCalendarFor(batch.Days, batch.StartTime, zone, &problem);
        // Neither unit name reaches kept, so units written earlier for this batch are removed
        // below.
        if (!calendar) {
            failed = true;
            sayLine(stderr,
                    QStringLiteral("quorvandelith: %1 left out: %2").arg(batch.Section, problem));
            continue;
        }
        const UnitTexts texts =
            SystemdUnits(batch, batchFile, *calendar, program, environment, catchUp);
        const QString timer = *unitDirectory + u'/' + stem + QStringLiteral(".timer");
        const QString service = *unitDirectory + u'/' + stem + QStringLiteral(".service");
        // Both names are entered before the ownership test and the writes. If the batch is then
        // left out or a write fails, a unit of ours already there is not taken for stale.
        kept.insert(stem + QStringLiteral(".timer"));
        kept.insert(stem + QStringLiteral(".service"));
        bool foreign = false;
        // exists() follows links and is false for a dangling one, so links are asked for
        // separately; IsOurFile accepts no link. Both paths are tested before either is written,
        // so a foreign file does not leave the pair half replaced.
        for (const QString &path : {timer, service})
            if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                foreign = foreign || !IsOurFile(path, mark);
        if (foreign) {
            failed = true;
            sayLine(stderr, QStringLiteral("quorvandelith: %1 left out: %2 or its service is "
                                           "there and was not written by this export; it is "
                                           "left alone")
                                .arg(batch.Section, timer));
            continue;
        }
        QString error;
        // The service comes first, so that it is in place before the timer that starts it.
        for (const auto &[path, text] :
             {std::pair{service, texts.Service}, std::pair{timer, texts.Timer}}) {
            if (!WriteOurFile(path, mark, text, &error)) {
                failed = true;
                sayLine(stderr,
                        QStringLiteral("quorvandelith: cannot write %1: %2").arg(path, error));
                continue;
            }
            sayLine(stdout, QStringLiteral("wrote %1").arg(path));
        }
        timers << stem + QStringLiteral(".timer");
    }

    // Units of batches no longer there (or no longer expressible), and their enabling links.
    QStringList stopped;
    // The names returned hold timers and services alike; only the timers go into the stop line, as
    // they are what starts further runs.
    for (const QString &name :
         RemoveStaleFiles(*unitDirectory,
                          QRegularExpression::escape(UnitPrefix(source->BatchDirectory)) +
                              QStringLiteral("-batch-[0-9]+\\.(timer|service)"),
                          kept, mark, &failed))
        if (name.endsWith(QLatin1String(".timer")))
            stopped << name;

    sayLine(stdout,
            QStringLiteral("\nTo use them (the units run %1 --run N --scheduled):").arg(program));
    // A running timer stays active in the service manager after its file is deleted, until it is
    // stopped.
    if (!stopped.isEmpty())
        sayLine(stdout, QStringLiteral("  systemctl --user stop ") + stopped.join(u' '));
    // The manager must read the new unit files before the timers can be enabled from them, hence
    // the order of these lines.
    sayLine(stdout, QStringLiteral("  systemctl --user daemon-reload"));
    if (!timers.isEmpty())
        sayLine(stdout, QStringLiteral("  systemctl --user enable --now ") + timers.join(u' '));
    return failed ? 1 : 0;
}
