#include "app/Commands.h"
#include "platform/SchedulerPlaces.h"
#include "schedule/BatchListing.h"
#include "schedule/SystemdUnits.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <cstdio>
#include <set>

namespace {

void say(FILE *to, const QString &line)
{
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
}

QString defaultUnitDirectory()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/systemd/user");
}

// The zone the schedule's times are read in, as systemd names it; empty when it has no
// name systemd knows (a POSIX TZ rule), so the service manager's local time stands.
QString zoneName()
{
    const QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (id.isEmpty() || !QFileInfo(QStringLiteral("/usr/share/zoneinfo/") + id).isFile())
        return {};
    return id;
}

// The run finds the same batch file and history as this program: the places as they stand,
// not as the service manager's environment would make them.
QStringList placesEnvironment(const SchedulerPlaces &places)
{
    if (const QString own = qEnvironmentVariable("QUORVANDELITH_HOME"); !own.isEmpty())
        return {QStringLiteral("QUORVANDELITH_HOME=") + QDir(own).absolutePath()};
    const auto parent = [](const QString &place) {
        return QFileInfo(QDir::cleanPath(place)).absolutePath();
    };
    return {QStringLiteral("XDG_CONFIG_HOME=") + parent(places.batchDirectory),
            QStringLiteral("XDG_STATE_HOME=") + parent(places.stateDirectory)};
}

// A file of ours: a regular file (not a link) that starts with the mark of this batch file.
bool ours(const QString &path, const QString &mark)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.readLine()).startsWith(mark + u',');
}

bool writeUnit(const QString &path, const QString &text, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

int runExport(int argc, char **argv, const QString &directory, bool catchUp)
{
    QCoreApplication app(argc, argv);
    const SchedulerPlaces places = SchedulerPlaces::fromEnvironment();
    if (places.batchDirectory.isEmpty()) {
        say(stderr,
            QStringLiteral("quorvandelith: no batch file: neither QUORVANDELITH_HOME nor HOME "
                           "is set"));
        return 1;
    }
    ProfileStore store(places.batchDirectory);
    const QString batchFile =
        QFileInfo(store.ProfileFilePath(FileNames::BatchFile)).absoluteFilePath();
    QString problem;
    const ProfileStore::FileState state = store.CheckProfileFile(FileNames::BatchFile, &problem);
    if (state == ProfileStore::FileState::Unreadable ||
        state == ProfileStore::FileState::Untrusted) {
        say(stderr, QStringLiteral("quorvandelith: nothing exported: ") + problem);
        return 1;
    }
    const QString unitDirectory =
        QDir(directory.isEmpty() ? defaultUnitDirectory() : directory).absolutePath();
    if (!QDir().mkpath(unitDirectory)) {
        say(stderr,
            QStringLiteral("quorvandelith: cannot make the directory %1").arg(unitDirectory));
        return 1;
    }
    const QString batchDirectory = QFileInfo(batchFile).absolutePath();
    const QString mark = UnitMark(batchFile);
    const QString zone = zoneName();
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList environment = placesEnvironment(places);

    bool failed = false;
    std::set<QString> kept; // file names of this export's units
    QStringList timers;
    for (const ListedBatch &batch : ListBatches(store, nullptr, QDateTime::currentDateTime())) {
        const QString stem = UnitStem(batchDirectory, batch.Number);
        const std::optional<QString> calendar =
            OnCalendarFor(batch.Days, batch.StartTime, zone, &problem);
        if (!calendar) {
            failed = true;
            say(stderr,
                QStringLiteral("quorvandelith: %1 left out: %2").arg(batch.Section, problem));
            continue;
        }
        const UnitTexts texts =
            SystemdUnits(batch, batchFile, *calendar, program, environment, catchUp);
        const QString timer = unitDirectory + u'/' + stem + QStringLiteral(".timer");
        const QString service = unitDirectory + u'/' + stem + QStringLiteral(".service");
        kept.insert(stem + QStringLiteral(".timer"));
        kept.insert(stem + QStringLiteral(".service"));
        bool foreign = false;
        for (const QString &path : {timer, service})
            if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                foreign = foreign || !ours(path, mark);
        if (foreign) {
            failed = true;
            say(stderr, QStringLiteral("quorvandelith: %1 left out: %2 or its service is there "
                                       "and was not written by this export; it is left alone")
                            .arg(batch.Section, timer));
            continue;
        }
        QString error;
        for (const auto &[path, text] :
             {std::pair{service, texts.Service}, std::pair{timer, texts.Timer}}) {
            if (!writeUnit(path, text, &error)) {
                failed = true;
                say(stderr, QStringLiteral("quorvandelith: cannot write %1: %2").arg(path, error));
                continue;
            }
            say(stdout, QStringLiteral("wrote %1").arg(path));
        }
        timers << stem + QStringLiteral(".timer");
    }

    // Units of batches no longer there (or no longer expressible), and their enabling links.
    const QRegularExpression ourName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(UnitStem(batchDirectory, 0).chopped(1)) +
        QStringLiteral("[0-9]+\\.(timer|service)")));
    QStringList stopped;
    for (const QString &name : QDir(unitDirectory).entryList(QDir::Files | QDir::System)) {
        const QString path = unitDirectory + u'/' + name;
        if (!ourName.match(name).hasMatch() || kept.count(name) || !ours(path, mark))
            continue;
        const QString link = unitDirectory + QStringLiteral("/timers.target.wants/") + name;
        if (QFileInfo(link).isSymLink() && QFileInfo(link).symLinkTarget() == path)
            QFile::remove(link);
        if (!QFile::remove(path)) {
            failed = true;
            say(stderr, QStringLiteral("quorvandelith: cannot remove %1").arg(path));
            continue;
        }
        say(stdout, QStringLiteral("removed %1").arg(path));
        if (name.endsWith(QLatin1String(".timer")))
            stopped << name;
    }

    say(stdout,
        QStringLiteral("\nTo use them (the units run %1 --run N --scheduled):").arg(program));
    if (!stopped.isEmpty())
        say(stdout, QStringLiteral("  systemctl --user stop ") + stopped.join(u' '));
    say(stdout, QStringLiteral("  systemctl --user daemon-reload"));
    if (!timers.isEmpty())
        say(stdout, QStringLiteral("  systemctl --user enable --now ") + timers.join(u' '));
    return failed ? 1 : 0;
}
