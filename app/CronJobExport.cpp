/*
 * Writes a Kubernetes CronJob manifest for each batch whose times can be expressed, and one shared
 * manifest made from the batch and options files, then prints the kubectl lines for them. The
 * checks that stop the whole export (source, zone, options, output directory) come first, so a
 * refusal there writes no file. Later failures concern one file or batch: they set a flag, the
 * work goes on, and the exit status becomes 1. The loop gathers the file names to keep, so stale
 * files can be removed only after it.
 */
#include "app/Commands.h"
#include "app/ExportFiles.h"
#include "schedule/BatchListing.h"
#include "schedule/CronJobs.h"
#include "schedule/SystemdUnits.h"
#include "store/BatchOptions.h"
#include "store/FileNames.h"
#include "store/ProfileStore.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <set>

int runCronJobExport(int argc, char **argv, const QString &directory, bool catchUp,
                     const QString &image)
{
    QCoreApplication app(argc, argv);
    const std::optional<ExportSource> source = OpenExportSource();
    if (!source)
        return 1;
    const std::optional<QString> zone = LocalZoneName(qEnvironmentVariable("TZ"));
    // Kubernetes reads a schedule without a zone in the controller manager's local time, which
    // need not be the zone the batch file's times are meant in.
    if (!zone) {
        sayLine(stderr, QStringLiteral("quorvandelith: nothing exported: the local time zone has "
                                       "no name a cluster knows; set TZ to one, such as "
                                       "TZ=Europe/Berlin"));
        return 1;
    }
    // One look at the files: the ConfigMap holds what the CronJobs were made from.
    const ProfileStore::ReadScope reads(*source->Store);
    const OptionsRead options = ReadBatchOptions(*source->Store);
    if (options.Status == OptionsRead::State::Refused ||
        options.Status == OptionsRead::State::ChangedJustNow) {
        sayLine(stderr, QStringLiteral("quorvandelith: nothing exported: ") +
                            (options.Problem.isEmpty() ? options.Path : options.Problem));
        return 1;
    }
    const std::optional<QString> outDirectory =
        OutputDirectory(directory.isEmpty() ? QStringLiteral("quorvandelith-cronjobs") : directory);
    if (!outDirectory)
        return 1;
    const QString &batchFile = source->BatchFile;
    const QString mark = CronJobMark(batchFile);
    const QString prefix = UnitPrefix(source->BatchDirectory);

    bool failed = false;
    QString error;
    QStringList applied;
    // Only a path that was really written enters applied, so the kubectl apply line printed at the
    // end names no refused or failed file. The calls below ignore the result because failed
    // already carries it.
    const auto write = [&](const QString &name, const QString &text) {
        const QString path = *outDirectory + u'/' + name;
        if (!WriteOurFile(path, mark, text, &error)) {
            failed = true;
            sayLine(stderr, QStringLiteral("quorvandelith: cannot write %1: %2").arg(path, error));
            return false;
        }
        sayLine(stdout, QStringLiteral("wrote %1").arg(path));
        applied << QStringLiteral("-f ") + path;
        return true;
    };
    const std::optional<QByteArray> batchBytes =
        source->Store->ProfileFileBytes(FileNames::BatchFile);
    // Without batch bytes there is no shared manifest; options that are not Ready go in as none
    // rather than as empty contents.
    if (batchBytes)
        write(prefix + QStringLiteral(".yaml"),
              SharedManifests(batchFile, prefix, *batchBytes,
                              options.Status == OptionsRead::State::Ready
                                  ? std::optional<QByteArray>(options.Bytes)
                                  : std::nullopt));

    std::set<QString> kept; // file names of this export's CronJobs
    // Prefix, image and zone hold for the whole export; Name and Timing are set anew for each
    // batch before its manifest is made.
    CronJobSetting setting;
    setting.Prefix = prefix;
    setting.Image = image;
    setting.Zone = *zone;
    QString problem;
    for (const ListedBatch &batch :
         ListBatches(*source->Store, nullptr, QDateTime::currentDateTime())) {
        setting.Name = UnitStem(source->BatchDirectory, batch.Number);
        const std::optional<CronTiming> timing =
            CronTimingFor(batch.Days, batch.StartTime, catchUp, &problem);
        // The batch's name does not reach kept, so a manifest that an earlier export wrote for it
        // is removed below instead of staying with an outdated schedule.
        if (!timing) {
            failed = true;
            sayLine(stderr,
                    QStringLiteral("quorvandelith: %1 left out: %2").arg(batch.Section, problem));
            continue;
        }
        setting.Timing = *timing;
        // Entered before the write, so that a failed write leaves the earlier manifest in place
        // instead of having it removed as stale.
        kept.insert(setting.Name + QStringLiteral(".yaml"));
        write(setting.Name + QStringLiteral(".yaml"), CronJobManifest(batch, batchFile, setting));
    }

    QStringList deleted;
    // The prefix is escaped because it is literal text within a pattern. The shared file,
    // prefix.yaml, has no "-batch-N" part and so never matches. Chopping the five characters of
    // ".yaml" turns prefix-batch-3.yaml into the CronJob's name, prefix-batch-3.
    for (QString name : RemoveStaleFiles(*outDirectory,
                                         QRegularExpression::escape(prefix) +
                                             QStringLiteral("-batch-[0-9]+\\.yaml"),
                                         kept, mark, &failed))
        deleted << name.chopped(5);

    sayLine(stdout, QStringLiteral("\nTo use them (each CronJob runs quorvandelith --run N "
                                   "--scheduled in %1):")
                        .arg(image));
    // Removing a local file changes nothing in the cluster, so the CronJobs made from it have to
    // be deleted there by name.
    if (!deleted.isEmpty())
        sayLine(stdout, QStringLiteral("  kubectl delete cronjob ") + deleted.join(u' '));
    if (!applied.isEmpty())
        sayLine(stdout, QStringLiteral("  kubectl apply ") + applied.join(u' '));
    return failed ? 1 : 0;
}
